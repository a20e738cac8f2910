#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The host-automatable parameters: 24 bands of seven, then six globals, then the dynamics of
    the 24 bands, six each, then the 24 bands' detector keys, in a fixed order that hosts rely on
    for automation.
*/
juce::AudioProcessorValueTreeState::ParameterLayout createLayout();

/** A range mapped so that equal steps of the normalised value are equal ratios. */
juce::NormalisableRange<float> logRange (float min, float max);

/** Identifier of a band parameter: band index 0..23 and short id ("on", "type", "freq",
    "gain", "q", "slope", "ch", "dyn", "thr", "ratio", "range", "att", "rel", "key") give "b01_on" ...
    "b24_key". */
juce::String bandParamId (int band, const char* shortId);

/** The band parameters' short ids in registration order. */
inline constexpr std::array<const char*, 7> kBandParamIds { "on", "type", "freq", "gain", "q", "slope", "ch" };

/** The short ids of a band's dynamics in registration order, after the globals. */
inline constexpr std::array<const char*, 6> kDynamicParamIds { "dyn", "thr", "ratio", "range", "att", "rel" };

/** Their defaults, in the same order: off, -24 dB, 2:1, -6 dB, 10 ms, 150 ms. */
inline constexpr std::array<float, 6> kDynamicDefaults { 0.0f, -24.0f, 2.0f, -6.0f, 10.0f, 150.0f };

/** The key of each band's detector, one per band after the dynamics: "bNN_key". */
inline constexpr const char* kKeyParamId = "key";

/** The global parameters' ids in registration order, after the bands. */
inline constexpr std::array<const char*, 6> kGlobalParamIds { "scale", "output", "match", "bypass", "delta", "monitor" };

// Value texts shown by hosts and the editor; the length argument is ignored.
juce::String dbText (float value, int maximumLength = 0);
juce::String hzText (float value, int maximumLength = 0);
juce::String qText (float value, int maximumLength = 0);
juce::String pctText (float value, int maximumLength = 0);
juce::String ratioText (float value, int maximumLength = 0);
juce::String msText (float value, int maximumLength = 0);
