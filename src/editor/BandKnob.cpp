#include "editor/BandKnob.h"

#include "editor/TypedEntry.h"

namespace
{
    constexpr int kTextBoxWidth = 72;
    constexpr double kFineSensitivity = 0.25;      // shift-drags move a quarter as far
}

BandKnob::BandKnob (const char* id, const juce::String& captionText, const juce::String& tooltip)
    : shortId (id), caption (captionText)
{
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setTextBoxStyle (juce::Slider::TextBoxBelow, false, kTextBoxWidth, kTextHeight);

    // Shift swaps in the velocity drag: the fine adjustment the tooltips announce.
    setVelocityModeParameters (kFineSensitivity, 1, 0.0, true, juce::ModifierKeys::shiftModifier);
    setTooltip (tooltip);
}

BandKnob::~BandKnob() = default;

void BandKnob::bind (BandParams& params, int band, juce::UndoManager& undoManager)
{
    if (parameter != nullptr && isMouseButtonDown())
        parameter->endChangeGesture();

    attachment.reset();
    parameter = band >= 0 ? params.param (band, shortId) : nullptr;

    if (parameter == nullptr)
        return;

    // The attachment brings the parameter's range, value text and default for the double-click,
    // and its own reading of typed text, which gives way to the editor's rule: text without a
    // number keeps the value.
    attachment = std::make_unique<juce::SliderParameterAttachment> (*parameter, *this, &undoManager);
    valueFromTextFunction = [this] (const juce::String& text) { return parseTyped (text).value_or (getValue()); };
    updateText();
}
