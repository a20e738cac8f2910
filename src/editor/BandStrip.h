#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "processor/BandParams.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

class TirelAudioProcessor;

/** A rotary knob of the band strip bound to one parameter of the band shown: it takes the
    parameter's range and value text, typed values by the editor's rule, a double-click back to
    the parameter's default, and each drag, wheel step or typed value as one undo step.
*/
class BandKnob : public juce::Slider
{
public:
    /** The caption and tooltip are bilingual texts (ui::tip). */
    BandKnob (const char* shortId, const juce::String& caption, const juce::String& tooltip);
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

/** A thin vertical meter of a dynamic band's detected level, on the scale of the threshold
    beside it, with the threshold marked, so the user can set the threshold by eye. It repaints
    only when what it draws changes, which a silent or static band never does.
*/
class LevelMeter : public juce::Component
{
public:
    /** The meter's scale in dB, bottom to top: the threshold's range. */
    LevelMeter (float bottomDb, float topDb);
    ~LevelMeter() override;

    /** Shows a level and a threshold in dB; levels below the scale read as empty. */
    void show (float levelDb, float thresholdDb);

    float levelDb() const noexcept { return shownLevel; }
    float thresholdDb() const noexcept { return shownThreshold; }

    void paint (juce::Graphics&) override;

    juce::Colour colour;

private:
    float heightOf (float db) const noexcept;

    const float bottom, top;
    float shownLevel, shownThreshold;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};

/** The panel under the graph with full-size controls for the primary selected band: on/off and
    dynamics switches, type, slope, channel buttons, frequency, gain and Q knobs, the dynamics'
    threshold (with a meter of the band's detected level), ratio, range, attack and release
    knobs, and delete.
*/
class BandStrip : public juce::Component
{
public:
    explicit BandStrip (TirelAudioProcessor&);
    ~BandStrip() override;

    /** Shows a band (0..23) or none (-1): binds the knobs and enables the controls. */
    void setBand (int band);

    /** Brings the buttons' texts and states, the enabled knobs and the meter up to date with
        the band; cheap enough for every timer tick. */
    void refresh();

    /** The slope menu of the shown band, and what choosing its item does. */
    juce::PopupMenu slopeMenu() const;
    void applySlopeChoice (int result);

    void paint (juce::Graphics&) override;
    void resized() override;

    std::function<void()> onDelete;

    TirelAudioProcessor& processor;
    BandParams params;
    int band = -1;
    juce::Colour accent;

    juce::TextButton onButton, dynButton, typeButton, slopeButton, deleteButton;
    std::array<juce::TextButton, 5> channelButtons;
    BandKnob freqKnob, gainKnob, qKnob;
    BandKnob thresholdKnob, ratioKnob, rangeKnob, attackKnob, releaseKnob;
    LevelMeter meter;
    juce::Rectangle<int> bandLabel;

    /** Every knob in the order shown, and the dynamics' five. */
    std::array<BandKnob*, 8> knobs();
    std::array<BandKnob*, 5> dynamicsKnobs();

private:
    std::vector<juce::Component*> controls();
    void showControls (bool shown);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BandStrip)
};
