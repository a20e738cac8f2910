#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "editor/BandKnob.h"
#include "editor/LevelMeter.h"
#include "processor/BandParams.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

class TirelAudioProcessor;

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
        the band; cheap enough for every refresh of the editor. */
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

    juce::TextButton onButton, dynButton, typeButton, slopeButton, keyButton, deleteButton;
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
