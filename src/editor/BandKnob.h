#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "processor/BandParams.h"

#include <memory>

/** A rotary knob of the band strip bound to one parameter of the band shown: it takes the
    parameter's range and value text, typed values by the editor's rule, a double-click back to
    the parameter's default, and each drag, wheel step or typed value as one undo step.
*/
class BandKnob : public juce::Slider
{
public:
    /** The caption and tooltip are bilingual texts (ui::tip). */
    BandKnob (const char* shortId, const juce::String& caption, const juce::String& tooltip);

    /** The height of the value text under the dial. */
    static constexpr int kTextHeight = 16;
    ~BandKnob() override;

    /** Binds the knob to a band's parameter (band ≥ 0) or to none (band < 0). A drag still held
        on the previous band ends its host gesture, since its attachment goes with it. */
    void bind (BandParams&, int band, juce::UndoManager&);

    const char* const shortId;
    const juce::String caption;

private:
    std::unique_ptr<juce::SliderParameterAttachment> attachment;
    juce::RangedAudioParameter* parameter = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BandKnob)
};
