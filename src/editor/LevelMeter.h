#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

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
