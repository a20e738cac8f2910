/*
 * Builds the host parameter layout and the texts that show parameter values. createLayout
 * registers, in order, seven parameters per band for 24 bands, then six globals, then six dynamics
 * parameters per band, then one key choice per band. Every band id comes from bandParamId.
 * Frequency, Q, ratio and time ranges use logRange. Each float parameter gets one of the text
 * functions through floatParam, and those texts are printed with snprintf.
 */
#include "processor/Parameters.h"

#include <cmath>
#include <cstdio>

namespace
{
    // Printed as the standard stream would: fixed with a count of decimals, or the general
    // notation (six significant digits, trailing zeros dropped).
    juce::String fixed (double value, int decimals)
    {
        char text[64];
        // The precision comes from the argument, so fixed (9.996, 2) rounds up to "10.00"; the
        // text functions' 9.995 thresholds are set by this rounding.
        std::snprintf (text, sizeof (text), "%.*f", decimals, value);
        return text;
    }

    juce::String general (double value)
    {
        char text[64];
        // For example, 440.0 prints "440" and 123.456789 prints "123.457".
        std::snprintf (text, sizeof (text), "%g", value);
        return text;
    }

    std::unique_ptr<juce::AudioParameterFloat> floatParam (const juce::String& id, const juce::String& name,
                                                           juce::NormalisableRange<float> range, float defaultValue,
                                                           juce::String (*text) (float, int))
    {
        // Every parameter uses version 1 in its ParameterID, and the given function supplies its
        // displayed text.
        return std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name, range, defaultValue,
                                                            juce::AudioParameterFloatAttributes().withStringFromValueFunction (text));
    }

    std::unique_ptr<juce::AudioParameterChoice> choiceParam (const juce::String& id, const juce::String& name,
                                                             const juce::StringArray& items, int defaultIndex)
    {
        return std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, items, defaultIndex);
    }

    std::unique_ptr<juce::AudioParameterBool> boolParam (const juce::String& id, const juce::String& name, bool defaultValue)
    {
        return std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, defaultValue);
    }

    // Shared by each band's "ch" choice and the global "monitor", so both store the same indices,
    // from 0 for Stereo to 4 for Right.
    const juce::StringArray channelNames { "Stereo", "Mid", "Side", "Left", "Right" };
}

juce::NormalisableRange<float> logRange (float min, float max)
{
    // The three lambdas map from normalised, map to normalised, and snap. For 10 to 22000, a
    // normalised 0.5 gives 10 × 2200^0.5 ≈ 469 Hz. Snapping clamps the value to the range and
    // leaves values inside it unchanged. Every caller passes a positive minimum, as the logarithm
    // requires.
    return { min, max,
             [] (float start, float end, float normalised) { return start * std::pow (end / start, normalised); },
             [] (float start, float end, float value) { return std::log (value / start) / std::log (end / start); },
             [] (float start, float end, float value) { return value < start ? start : std::min (end, value); } };
}

juce::String bandParamId (int band, const char* shortId)
{
    // Band 0 gives "b01_" and band 23 gives "b24_"; the padding keeps the numbers two digits wide.
    return "b" + juce::String (band + 1).paddedLeft ('0', 2) + "_" + shortId;
}

juce::AudioProcessorValueTreeState::ParameterLayout createLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (int band = 0; band < 24; ++band)
    {
        const auto id = [band] (const char* shortId) { return bandParamId (band, shortId); };
        const auto name = [band] (const char* suffix) { return "Band " + juce::String (band + 1) + " " + suffix; };

        // The order inside a band matches kBandParamIds. The defaults are off, Bell, 1000 Hz, 0
        // dB, Q 1, "24 dB/oct" (index 3) and Stereo.
        layout.add (boolParam (id ("on"), name ("On"), false),
                    choiceParam (id ("type"), name ("Type"),
                                 { "Bell", "Low Shelf", "High Shelf", "Tilt", "Low Cut", "High Cut", "Notch" }, 0),
                    floatParam (id ("freq"), name ("Freq"), logRange (10.0f, 22000.0f), 1000.0f, hzText),
                    floatParam (id ("gain"), name ("Gain"), { -30.0f, 30.0f }, 0.0f, dbText),
                    floatParam (id ("q"), name ("Q"), logRange (0.1f, 40.0f), 1.0f, qText),
                    choiceParam (id ("slope"), name ("Slope"),
                                 { "6 dB/oct", "12 dB/oct", "18 dB/oct", "24 dB/oct", "36 dB/oct", "48 dB/oct" }, 3),
                    choiceParam (id ("ch"), name ("Channel"), channelNames, 0));
    }

    layout.add (floatParam ("scale", "Scale", { -100.0f, 100.0f }, 100.0f, pctText),
                floatParam ("output", "Output", { -24.0f, 24.0f }, 0.0f, dbText),
                boolParam ("match", "Level Match", true),
                boolParam ("bypass", "Bypass", false),
                boolParam ("delta", "Delta", false),
                choiceParam ("monitor", "Monitor", channelNames, 0));

    for (int band = 0; band < 24; ++band)
    {
        const auto id = [band] (const char* shortId) { return bandParamId (band, shortId); };
        const auto name = [band] (const char* suffix) { return "Band " + juce::String (band + 1) + " " + suffix; };

        const auto& d = kDynamicDefaults;

        // d[0] > 0.5 turns the stored 0 or 1 into the bool default. Threshold and range move in
        // steps of 0.1 dB.
        layout.add (boolParam (id ("dyn"), name ("Dynamic"), d[0] > 0.5f),
                    floatParam (id ("thr"), name ("Threshold"), { -60.0f, 0.0f, 0.1f }, d[1], dbText),
                    floatParam (id ("ratio"), name ("Ratio"), logRange (1.0f, 20.0f), d[2], ratioText),
                    floatParam (id ("range"), name ("Range"), { -24.0f, 24.0f, 0.1f }, d[3], dbText),
                    floatParam (id ("att"), name ("Attack"), logRange (0.1f, 200.0f), d[4], msText),
                    floatParam (id ("rel"), name ("Release"), logRange (5.0f, 2000.0f), d[5], msText));
    }

    for (int band = 0; band < 24; ++band)
        layout.add (choiceParam (bandParamId (band, kKeyParamId), "Band " + juce::String (band + 1) + " Key", { "Own", "Sidechain" }, 0));

    return layout;
}

juce::String dbText (float value, int)
{
    // The plus sign appears only above 0.05, because anything smaller prints as "0.0" at one
    // decimal. So 0.06 gives "+0.1 dB" and 0.03 gives "0.0 dB".
    return (value > 0.05f ? "+" : "") + fixed (value, 1) + " dB";
}

// Values reach these texts through the host's normalised values, so 1000 Hz may arrive as
// 999.9999. The unit and the count of decimals follow the value as it would print, never
// giving "1000 Hz" or "10.00 kHz".
juce::String hzText (float value, int)
{
    // For example, 999.9999 prints "1.00 kHz", while 999.999 stays below the threshold and prints
    // "999.999 Hz".
    if (value >= 999.9995f)
    {
        const double kHz = (double) value / 1000.0;
        // 9996 Hz prints "10.0 kHz" and 9994 Hz prints "9.99 kHz".
        return fixed (kHz, kHz < 9.995 ? 2 : 1) + " kHz";
    }

    return general (value) + " Hz";
}

juce::String qText (float value, int)
{
    // At the same threshold, a Q of 9.996 prints "10.0" instead of "10.00".
    return fixed (value, value < 9.995f ? 2 : 1);
}

juce::String pctText (float value, int)
{
    // 100 prints "+100 %" and 0.3 prints "0.3 %".
    return (value > 0.5f ? "+" : "") + general (value) + " %";
}

juce::String ratioText (float value, int)
{
    // A ratio of 2 prints "2.0:1".
    return fixed (value, 1) + ":1";
}

// Two decimals below 10 ms, one below 100 ms, none above, as the knob's width allows.
juce::String msText (float value, int)
{
    // 99.96 rounds to 100.0 at one decimal, so from 99.95 up no decimals are shown: "100 ms".
    return fixed (value, value < 9.995f ? 2 : (value < 99.95f ? 1 : 0)) + " ms";
}
