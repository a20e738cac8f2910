#pragma once

// The processor's buses as a host asks for them: the main input and output, and the sidechain
// input (disabled unless given). Shared by the tests of the processor and of the built bundles.

#include <juce_audio_processors/juce_audio_processors.h>

namespace tltest
{
inline juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out,
                                                   const juce::AudioChannelSet& sidechain = juce::AudioChannelSet::disabled())
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.inputBuses.add (sidechain);
    layout.outputBuses.add (out);
    return layout;
}
} // namespace tltest
