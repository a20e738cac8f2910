#include "processor/PluginProcessor.h"
#include "ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// A dynamic band keyed to the sidechain bus: what it hears, on which routing, and that the bus
// changes nothing for bands keyed to their own input.

namespace
{
using Set = juce::AudioChannelSet;

constexpr double kSampleRate = 48000.0;
constexpr int kBlock = 512;
constexpr double kBandHz = 1000.0;
constexpr double pi = 3.14159265358979323846;

double toDb (double ratio) { return 20.0 * std::log10 (ratio); }

struct SidechainTest : ::testing::Test
{
    TirelAudioProcessor processor;

    void set (const juce::String& id, float plainValue) { tltest::setPlain (processor, id, plainValue); }

    // Band 1: a dynamic bell at 1 kHz that cuts by up to 9 dB, keyed as asked.
    void dynamicBell (int key, int routing = tl::Stereo)
    {
        set ("match", 0.0f);
        set ("b01_on", 1.0f);
        set ("b01_freq", (float) kBandHz);
        set ("b01_ch", (float) routing);
        set ("b01_dyn", 1.0f);
        set ("b01_thr", -40.0f);
        set ("b01_ratio", 20.0f);
        set ("b01_range", -9.0f);
        set ("b01_key", (float) key);
    }

    void use (const Set& main, const Set& sidechain)
    {
        ASSERT_TRUE (processor.setBusesLayout (tltest::layoutOf (main, main, sidechain)));
        processor.prepareToPlay (kSampleRate, kBlock);
    }

    // One second in host blocks: the main bus's channels, then the sidechain's.
    void play (juce::AudioBuffer<float>& signal)
    {
        juce::MidiBuffer midi;
        for (int start = 0; start < signal.getNumSamples(); start += kBlock)
        {
            juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), signal.getNumChannels(), start,
                                            std::min (kBlock, signal.getNumSamples() - start));
            processor.processBlock (block, midi);
        }
    }

    // The gain in dB the main bus's first channel got over the last quarter second.
    static double gainOfLastQuarter (const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& in, int channel = 0)
    {
        const int n = out.getNumSamples(), from = n - n / 4;
        return toDb (out.getRMSLevel (channel, from, n - from) / in.getRMSLevel (channel, from, n - from));
    }
};

void addTone (juce::AudioBuffer<float>& b, int channel, double hz, double amplitude)
{
    for (int i = 0; i < b.getNumSamples(); ++i)
        b.addSample (channel, i, (float) (amplitude * std::sin (2.0 * pi * hz * i / kSampleRate)));
}

juce::AudioBuffer<float> silence (int channels) { juce::AudioBuffer<float> b (channels, (int) kSampleRate); b.clear(); return b; }
} // namespace

TEST_F (SidechainTest, KeyChoosesWhichSignalMovesTheBand)
{
    // A quiet tone in the band on the main bus, a loud one on the sidechain: only the band keyed
    // to the sidechain cuts; with the loud tone on the main bus instead, only the band keyed to
    // its own input does.
    struct Case { int key; double mainAmplitude, sidechainAmplitude; bool cuts; };
    const Case cases[] = {
        { tl::Sidechain, 0.005, 0.5, true }, { tl::Own, 0.005, 0.5, false },
        { tl::Own, 0.5, 0.005, true }, { tl::Sidechain, 0.5, 0.005, false },
    };

    for (const auto& c : cases)
    {
        dynamicBell (c.key);
        use (Set::stereo(), Set::stereo());

        auto signal = silence (4);
        for (int ch : { 0, 1 })
        {
            addTone (signal, ch, kBandHz, c.mainAmplitude);
            addTone (signal, ch + 2, kBandHz, c.sidechainAmplitude);
        }
        const auto input = signal;
        play (signal);

        const double expected = c.cuts ? -9.0 : 0.0;
        EXPECT_NEAR (gainOfLastQuarter (signal, input, 0), expected, 0.1) << c.key << " " << c.mainAmplitude;
        EXPECT_NEAR (gainOfLastQuarter (signal, input, 1), expected, 0.1) << c.key << " " << c.mainAmplitude;
        EXPECT_NEAR (processor.dynamicOffsetDb[0].load(), expected, 0.1);
        processor.releaseResources();
    }
}

TEST_F (SidechainTest, BandHearsTheSidechainOnItsRouting)
{
    // The loud tone sits on one part of the sidechain; a band cuts when its routing takes that
    // part. A mono sidechain feeds every routing.
    struct Case { int routing; Set sidechain; double left, right; bool cuts; };
    const Case cases[] = {
        { tl::Left, Set::stereo(), 0.5, 0.0, true }, { tl::Right, Set::stereo(), 0.5, 0.0, false },
        { tl::Right, Set::stereo(), 0.0, 0.5, true }, { tl::Left, Set::stereo(), 0.0, 0.5, false },
        { tl::Mid, Set::stereo(), 0.5, 0.5, true }, { tl::Side, Set::stereo(), 0.5, 0.5, false },
        { tl::Side, Set::stereo(), 0.5, -0.5, true }, { tl::Mid, Set::stereo(), 0.5, -0.5, false },
        { tl::Stereo, Set::stereo(), 0.0, 0.5, true },
        { tl::Stereo, Set::mono(), 0.5, 0.0, true }, { tl::Side, Set::mono(), 0.5, 0.0, true },
        { tl::Right, Set::mono(), 0.5, 0.0, true },
    };

    for (const auto& c : cases)
    {
        dynamicBell (tl::Sidechain, c.routing);
        use (Set::stereo(), c.sidechain);

        auto signal = silence (2 + c.sidechain.size());
        addTone (signal, 0, kBandHz, 0.01);
        addTone (signal, 1, kBandHz, 0.01);
        addTone (signal, 2, kBandHz, c.left);
        if (c.sidechain.size() > 1)
            addTone (signal, 3, kBandHz, c.right);
        const auto input = signal;
        play (signal);

        // A Mid or Side band's cut reaches the main channels as a cut of their mid or side.
        const auto ch = [&] { return c.routing == tl::Right ? 1 : 0; }();
        const bool reachesMain = c.routing != tl::Side;
        EXPECT_NEAR (gainOfLastQuarter (signal, input, ch), c.cuts && reachesMain ? -9.0 : 0.0, 0.1)
            << c.routing << " " << c.sidechain.getDescription() << " " << c.left << "/" << c.right;
        EXPECT_NEAR (processor.dynamicOffsetDb[0].load(), c.cuts ? -9.0 : 0.0, 0.1)
            << c.routing << " " << c.sidechain.getDescription() << " " << c.left << "/" << c.right;
        processor.releaseResources();
    }
}

TEST_F (SidechainTest, WithoutASidechainKeyedBandsStayStaticAndNothingElseChanges)
{
    // For the same main signal and settings the output is the same, sample for sample, with the
    // bus disabled, connected but silent, or carrying nothing but NaN and infinity; a band keyed
    // to it then sounds exactly as a static band.
    const auto outputWith = [] (const Set& sidechain, float sidechainValue, bool dynamic)
    {
        TirelAudioProcessor p;
        const auto setP = [&p] (const char* id, float v) { tltest::setPlain (p, id, v); };
        setP ("b01_on", 1.0f); setP ("b01_gain", 4.0f); setP ("b01_freq", (float) kBandHz);
        setP ("b01_dyn", dynamic ? 1.0f : 0.0f); setP ("b01_thr", -60.0f); setP ("b01_key", 1.0f);
        setP ("b02_on", 1.0f); setP ("b02_type", 1.0f); setP ("b02_gain", -3.0f); setP ("b02_ch", 1.0f);
        EXPECT_TRUE (p.setBusesLayout (tltest::layoutOf (Set::stereo(), Set::stereo(), sidechain)));
        p.prepareToPlay (kSampleRate, kBlock);

        auto signal = tltest::noiseBuffer (2 + sidechain.size(), (int) kSampleRate / 2, 9u, 0.5f);
        for (int ch = 2; ch < signal.getNumChannels(); ++ch)
            for (int i = 0; i < signal.getNumSamples(); ++i)
                signal.setSample (ch, i, i % 3 == 0 ? sidechainValue : 0.0f);

        juce::MidiBuffer midi;
        for (int start = 0; start < signal.getNumSamples(); start += kBlock)
        {
            juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), signal.getNumChannels(), start,
                                            std::min (kBlock, signal.getNumSamples() - start));
            p.processBlock (block, midi);
        }

        juce::AudioBuffer<float> main (2, signal.getNumSamples());
        for (int ch : { 0, 1 })
            main.copyFrom (ch, 0, signal, ch, 0, signal.getNumSamples());
        return main;
    };

    const auto same = [] (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        for (int ch : { 0, 1 })
            for (int i = 0; i < a.getNumSamples(); ++i)
                if (a.getSample (ch, i) != b.getSample (ch, i))
                    return false;
        return true;
    };

    const auto reference = outputWith (Set::disabled(), 0.0f, false);
    EXPECT_TRUE (same (outputWith (Set::disabled(), 0.0f, true), reference));
    EXPECT_TRUE (same (outputWith (Set::stereo(), 0.0f, true), reference));
    EXPECT_TRUE (same (outputWith (Set::mono(), 0.0f, true), reference));
    EXPECT_TRUE (same (outputWith (Set::stereo(), std::numeric_limits<float>::quiet_NaN(), true), reference));
    EXPECT_TRUE (same (outputWith (Set::stereo(), std::numeric_limits<float>::infinity(), true), reference));
}

TEST_F (SidechainTest, TheEditorSeesOffsetsAndLevelsFallBackOnceNoBandIsDynamic)
{
    // What the editor's meters read after each block: the band's offset and detected level
    // while it is dynamic, then no offset and silence after its dynamics are switched off.
    dynamicBell (tl::Own);
    use (Set::stereo(), Set::disabled());
    auto loud = silence (2);
    for (int ch : { 0, 1 })
        addTone (loud, ch, kBandHz, 0.5);
    play (loud);
    ASSERT_NEAR (processor.dynamicOffsetDb[0].load(), -9.0f, 0.1f);
    ASSERT_GT (processor.detectedLevelDb[0].load(), -12.0f);

    set ("b01_dyn", 0.0f);
    play (loud);
    EXPECT_EQ (processor.dynamicOffsetDb[0].load(), 0.0f);
    EXPECT_EQ (processor.detectedLevelDb[0].load(), -200.0f);
}
