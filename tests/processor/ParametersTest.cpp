/*
 * Checks the processor's parameters as a host sees them: the order, IDs, names and flags of all
 * 342, the text each shows at its default, the choice lists, how normalised values map to plain
 * units, and how typed text is parsed and clamped. A last test checks the text formatters one
 * value at a time. Each fixture builds a fresh TirelAudioProcessor and reads its parameters
 * through apvts, so these tests run no audio.
 */
#include "processor/Parameters.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
struct ParametersTest : ::testing::Test
{
    TirelAudioProcessor processor;

    // Looks a parameter up by ID through the tree state; a missing ID is reported with that ID in
    // the failure message.
    juce::RangedAudioParameter& param (const juce::String& id)
    {
        auto* p = processor.apvts.getParameter (id);
        EXPECT_NE (p, nullptr) << id;
        return *p;
    }
};
} // namespace

TEST_F (ParametersTest, OrderIdentifiersAndNames)
{
    const auto& params = processor.getParameters();
    // 342 is 24 bands of seven, six globals, 24 bands of six dynamics and 24 keys. The closing
    // check that index equals params.size() confirms that every parameter was walked in that
    // order.
    ASSERT_EQ (params.size(), 342);

    const char* suffixes[] = { "On", "Type", "Freq", "Gain", "Q", "Slope", "Channel" };
    int index = 0;

    // Band parameters come first, band by band, so band n's seven sit at indices 7n to 7n + 6.
    for (int band = 0; band < 24; ++band)
        for (size_t i = 0; i < kBandParamIds.size(); ++i, ++index)
        {
            const auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[index]);
            ASSERT_NE (p, nullptr);
            EXPECT_EQ (p->getParameterID(), bandParamId (band, kBandParamIds[i]));
            EXPECT_EQ (p->getName (100), "Band " + juce::String (band + 1) + " " + suffixes[i]);
            EXPECT_EQ (p->getVersionHint(), 1);
            EXPECT_TRUE (p->isAutomatable());
            EXPECT_FALSE (p->isMetaParameter());
            EXPECT_TRUE (p->getLabel().isEmpty());
        }

    const char* globalNames[] = { "Scale", "Output", "Level Match", "Bypass", "Delta", "Monitor" };

    for (size_t i = 0; i < kGlobalParamIds.size(); ++i, ++index)
    {
        const auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[index]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), kGlobalParamIds[i]);
        EXPECT_EQ (p->getName (100), globalNames[i]);
    }

    // The dynamics come after the globals, so older automation and states keep their meaning.
    const char* dynamicSuffixes[] = { "Dynamic", "Threshold", "Ratio", "Range", "Attack", "Release" };

    for (int band = 0; band < 24; ++band)
        for (size_t i = 0; i < kDynamicParamIds.size(); ++i, ++index)
        {
            const auto* p = dynamic_cast<juce::RangedAudioParameter*> (params[index]);
            ASSERT_NE (p, nullptr);
            EXPECT_EQ (p->getParameterID(), bandParamId (band, kDynamicParamIds[i]));
            EXPECT_EQ (p->getName (100), "Band " + juce::String (band + 1) + " " + dynamicSuffixes[i]);
            EXPECT_EQ (p->getVersionHint(), 1);
            // The default is held normalised, so it is mapped back to plain units before it is
            // compared with kDynamicDefaults.
            EXPECT_NEAR (p->convertFrom0to1 (p->getDefaultValue()), kDynamicDefaults[i], 1e-4f) << p->getParameterID();
        }

    // Then each band's detector key.
    for (int band = 0; band < 24; ++band, ++index)
    {
        const auto* p = dynamic_cast<juce::AudioParameterChoice*> (params[index]);
        ASSERT_NE (p, nullptr);
        EXPECT_EQ (p->getParameterID(), bandParamId (band, kKeyParamId));
        EXPECT_EQ (p->getName (100), "Band " + juce::String (band + 1) + " Key");
        EXPECT_EQ (p->choices.joinIntoString ("|"), "Own|Sidechain");
        // Index 0 is "Own", so every band starts keyed to its own input.
        EXPECT_EQ (p->getIndex(), 0);
    }
    EXPECT_EQ (index, params.size());

    // With seven per band, index 56 is 8 × 7, the first parameter of the ninth band. IDs add one
    // to the zero-based band and pad it to two digits, so 8 gives b09 and 9 gives b10.
    EXPECT_EQ (params[56]->getName (100), "Band 9 On");
    EXPECT_EQ (bandParamId (8, "on"), "b09_on");
    EXPECT_EQ (bandParamId (9, "on"), "b10_on");
    EXPECT_EQ (bandParamId (23, "ch"), "b24_ch");
}

TEST_F (ParametersTest, DefaultTextsAndChoiceLists)
{
    struct Case { const char* id; const char* text; };
    const Case cases[] = {
        { "b01_on", "Off" }, { "b01_type", "Bell" }, { "b01_freq", "1.00 kHz" }, { "b01_gain", "0.0 dB" },
        { "b01_q", "1.00" }, { "b01_slope", "24 dB/oct" }, { "b01_ch", "Stereo" },
        { "scale", "+100 %" }, { "output", "0.0 dB" }, { "match", "On" }, { "bypass", "Off" },
        { "delta", "Off" }, { "monitor", "Stereo" },
        { "b01_dyn", "Off" }, { "b01_thr", "-24.0 dB" }, { "b01_ratio", "2.0:1" }, { "b01_range", "-6.0 dB" },
        { "b01_att", "10.0 ms" }, { "b01_rel", "150 ms" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (param (c.id).getCurrentValueAsText(), c.text) << c.id;

    auto* type = dynamic_cast<juce::AudioParameterChoice*> (&param ("b24_type"));
    auto* slope = dynamic_cast<juce::AudioParameterChoice*> (&param ("b24_slope"));
    auto* channel = dynamic_cast<juce::AudioParameterChoice*> (&param ("b24_ch"));
    auto* monitor = dynamic_cast<juce::AudioParameterChoice*> (&param ("monitor"));
    ASSERT_TRUE (type && slope && channel && monitor);
    EXPECT_EQ (type->choices.joinIntoString ("|"), "Bell|Low Shelf|High Shelf|Tilt|Low Cut|High Cut|Notch");
    EXPECT_EQ (slope->choices.joinIntoString ("|"), "6 dB/oct|12 dB/oct|18 dB/oct|24 dB/oct|36 dB/oct|48 dB/oct");
    EXPECT_EQ (channel->choices.joinIntoString ("|"), "Stereo|Mid|Side|Left|Right");
    // The monitor choice and each band's channel choice share the same five-entry list.
    EXPECT_EQ (monitor->choices, channel->choices);
}

TEST_F (ParametersTest, RangesAndLogMapping)
{
    auto& freq = param ("b05_freq");
    EXPECT_EQ (freq.convertFrom0to1 (0.0f), 10.0f);
    EXPECT_EQ (freq.convertFrom0to1 (1.0f), 22000.0f);
    // Frequency maps logarithmically. The midpoint is the geometric mean of the ends, √(10 ×
    // 22000) ≈ 469.04 Hz, and the 1 kHz default sits at log(1000/10)/log(22000/10) ≈ 0.59837.
    EXPECT_NEAR (freq.convertFrom0to1 (0.5f), 469.04f, 0.01f);
    EXPECT_NEAR (freq.getDefaultValue(), 0.59837f, 1e-5f);

    auto& q = param ("b05_q");
    // Q is logarithmic too: the midpoint is √(0.1 × 40) = 2, and the default of 1.0 normalises to
    // log(10)/log(400) ≈ 0.38431.
    EXPECT_NEAR (q.convertFrom0to1 (0.5f), 2.0f, 1e-5f);
    EXPECT_NEAR (q.getDefaultValue(), 0.38431f, 1e-5f);
    EXPECT_NEAR (q.convertFrom0to1 (0.0f), 0.1f, 1e-7f);
    EXPECT_NEAR (q.convertFrom0to1 (1.0f), 40.0f, 1e-5f);

    // Linear ranges.
    EXPECT_EQ (param ("b05_gain").convertFrom0to1 (0.25f), -15.0f);
    EXPECT_EQ (param ("scale").convertFrom0to1 (0.25f), -50.0f);
    EXPECT_EQ (param ("output").convertFrom0to1 (1.0f), 24.0f);

    // The dynamics' ranges: logarithmic ratio and times, 0.1 dB steps for threshold and range.
    const struct { const char* id; float low, high, middle; } dynamicRanges[] = {
        { "b05_thr", -60.0f, 0.0f, -30.0f }, { "b05_ratio", 1.0f, 20.0f, 4.4721f }, { "b05_range", -24.0f, 24.0f, 0.0f },
        { "b05_att", 0.1f, 200.0f, 4.4721f }, { "b05_rel", 5.0f, 2000.0f, 100.0f },
    };

    // Ratio (1 to 20) and attack (0.1 to 200 ms) both have √20 ≈ 4.4721 as their logarithmic
    // midpoint, and release has √(5 × 2000) = 100 ms. Threshold and range are linear, so their
    // midpoints are plain averages.
    for (const auto& r : dynamicRanges)
    {
        auto& p = param (r.id);
        EXPECT_NEAR (p.convertFrom0to1 (0.0f), r.low, 1e-4f) << r.id;
        EXPECT_NEAR (p.convertFrom0to1 (1.0f), r.high, 1e-3f) << r.id;
        EXPECT_NEAR (p.convertFrom0to1 (0.5f), r.middle, 1e-3f) << r.id;
    }

    // -12.34 dB snaps to the 0.1 dB grid on the way to normalised and back, giving -12.3.
    EXPECT_NEAR (param ("b05_thr").convertFrom0to1 (param ("b05_thr").convertTo0to1 (-12.34f)), -12.3f, 1e-5f);

    // Typed text is read in the parameter's own unit and limited to the range.
    struct Case { const char* id; const char* text; float expected; };
    // Text is read as a bare number in the parameter's unit, so "1.5 kHz" is taken as 1.5 Hz and
    // clamps up to the 10 Hz floor. Choice parameters accept a choice's name and give back its
    // index.
    const Case typed[] = {
        { "b05_freq", "5", 10.0f }, { "b05_freq", "30000", 22000.0f }, { "b05_freq", "1.5 kHz", 10.0f },
        { "b05_freq", "440", 440.0f }, { "b05_gain", "-45", -30.0f }, { "b05_q", "0.01", 0.1f },
        { "b05_type", "Notch", 6.0f }, { "b05_slope", "48 dB/oct", 5.0f }, { "match", "Off", 0.0f },
        { "b05_ratio", "4.0:1", 4.0f }, { "b05_ratio", "50", 20.0f }, { "b05_att", "0.01 ms", 0.1f },
        { "b05_rel", "300 ms", 300.0f }, { "b05_thr", "-80", -60.0f },
    };

    for (const auto& c : typed)
    {
        auto& p = param (c.id);
        // The tolerance scales with the expected value, so a zero expectation such as match's Off
        // must match exactly.
        EXPECT_NEAR (p.convertFrom0to1 (p.getValueForText (c.text)), c.expected, std::abs (c.expected) * 1e-5f) << c.id << " " << c.text;
    }
}

// Pins the formatters' rounding and unit switches. dB shows a plus sign for 0.06 but not for 0.05,
// although both round to 0.1; percent does the same with 0.6 and 0.5. Hz keeps up to three
// decimals and switches to kHz at 1 kHz with two decimals, then one decimal from 10 kHz. Q drops
// to one decimal from 10. Milliseconds keep two decimals below 10 ms, one below 100 ms and none
// from there up.
TEST (ValueTexts, Examples)
{
    struct Case { juce::String (*text) (float, int); float value; const char* expected; };
    const Case cases[] = {
        { dbText, 3.0f, "+3.0 dB" }, { dbText, -6.0f, "-6.0 dB" }, { dbText, 0.0f, "0.0 dB" },
        { dbText, 0.04f, "0.0 dB" }, { dbText, 0.05f, "0.1 dB" }, { dbText, 0.06f, "+0.1 dB" },
        { hzText, 440.0f, "440 Hz" }, { hzText, 31.5f, "31.5 Hz" }, { hzText, 999.9f, "999.9 Hz" },
        { hzText, 123.4567f, "123.457 Hz" }, { hzText, 1000.0f, "1.00 kHz" }, { hzText, 2500.0f, "2.50 kHz" },
        { hzText, 9990.0f, "9.99 kHz" }, { hzText, 10000.0f, "10.0 kHz" }, { hzText, 12500.0f, "12.5 kHz" },
        { hzText, 22000.0f, "22.0 kHz" },
        { qText, 0.71f, "0.71" }, { qText, 1.0f, "1.00" }, { qText, 9.99f, "9.99" }, { qText, 10.0f, "10.0" },
        { qText, 12.0f, "12.0" },
        // As they arrive through normalised values: never "1000 Hz" or "10.00 kHz".
        { hzText, 999.99988f, "1.00 kHz" }, { hzText, 9999.999f, "10.0 kHz" }, { hzText, 999.99f, "999.99 Hz" },
        { qText, 9.9999f, "10.0" }, { qText, 0.99999994f, "1.00" },
        { pctText, 100.0f, "+100 %" }, { pctText, 0.0f, "0 %" }, { pctText, -50.0f, "-50 %" },
        { pctText, 0.5f, "0.5 %" }, { pctText, 0.6f, "+0.6 %" },
        { ratioText, 1.0f, "1.0:1" }, { ratioText, 2.0f, "2.0:1" }, { ratioText, 20.0f, "20.0:1" },
        { msText, 0.1f, "0.10 ms" }, { msText, 9.99f, "9.99 ms" }, { msText, 9.999f, "10.0 ms" }, { msText, 99.9f, "99.9 ms" },
        { msText, 99.96f, "100 ms" }, { msText, 2000.0f, "2000 ms" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.text (c.value, 0), c.expected) << c.value;
}
