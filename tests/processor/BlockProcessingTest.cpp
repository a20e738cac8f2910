/*
 * Tests processBlock as a whole. The output must not depend on how the host splits the signal. A
 * NaN or infinite sample must act as silence without disturbing its neighbours. Parameter changes
 * must act on the next block. Denormals are flushed only for the length of the call. Mono must
 * work, the level-match and clip flags must be published, and no layout or setting may make the
 * audio thread allocate or lock. The fixture's helpers set plain parameter values, set up five
 * bands that cover every channel routing, and feed a long buffer through in host-sized pieces.
 */
#include "processor/PluginProcessor.h"
#include "ProcessorTestUtils.h"
#include "RealtimeGuard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <mutex>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kPrepared = 512;

struct BlockProcessingTest : ::testing::Test
{
    TirelAudioProcessor processor;

    void set (const juce::String& id, float plainValue) { tltest::setPlain (processor, id, plainValue); }

    // A band set that exercises every routing and level match.
    void setMixedBands()
    {
        set ("b01_on", 1.0f); set ("b01_gain", 6.0f); set ("b01_freq", 1000.0f);
        // The b0N_ch values 1 to 4 across bands 2 to 5, together with band 1's default, give each
        // band a different channel routing.
        set ("b02_on", 1.0f); set ("b02_type", 4.0f); set ("b02_freq", 80.0f); set ("b02_ch", 1.0f);
        set ("b03_on", 1.0f); set ("b03_type", 2.0f); set ("b03_gain", -4.0f); set ("b03_freq", 6000.0f); set ("b03_ch", 2.0f);
        set ("b04_on", 1.0f); set ("b04_type", 6.0f); set ("b04_freq", 300.0f); set ("b04_ch", 3.0f);
        set ("b05_on", 1.0f); set ("b05_type", 3.0f); set ("b05_gain", 3.0f); set ("b05_ch", 4.0f);
    }

    // Processes the whole signal in host blocks of the given size.
    void processInBlocks (juce::AudioBuffer<float>& signal, int blockSize)
    {
        juce::MidiBuffer midi;
        for (int start = 0; start < signal.getNumSamples(); start += blockSize)
        {
            // The last piece is shorter when the length is not a multiple of the block size. For
            // example, 12000 samples in blocks of 777 give 15 full blocks and a final block of
            // 345.
            const int n = std::min (blockSize, signal.getNumSamples() - start);
            // This buffer points into signal's own memory at offset start, so processing it writes
            // the result back into signal in place.
            juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), signal.getNumChannels(), start, n);
            processor.processBlock (block, midi);
        }
    }

    void useLayout (const juce::AudioChannelSet& set) { ASSERT_TRUE (processor.setBusesLayout (tltest::layoutOf (set))); }
};

// Assumes b has at least as many channels and samples as a. It returns the largest absolute
// per-sample difference over all channels.
float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float worst = 0.0f;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    return worst;
}
} // namespace

TEST_F (BlockProcessingTest, OutputDoesNotDependOnHostBlockSize)
{
    setMixedBands();
    const auto input = tltest::noiseBuffer (2, 12000, 1);

    juce::AudioBuffer<float> reference;

    // The sizes include a single sample, a block larger than the prepared 512, and 777, which is
    // not a power of two, so any dependence on block boundaries would show.
    for (int blockSize : { 512, 1, 64, 3000, 777 })
    {
        // Preparing again resets all filter and smoothing state. Without it, each pass would start
        // from the previous pass's tail and could not match the reference exactly.
        processor.prepareToPlay (kSampleRate, kPrepared);
        auto signal = input;
        processInBlocks (signal, blockSize);

        // The first pass, at the prepared size of 512, becomes the reference that the later passes
        // are compared against.
        if (reference.getNumSamples() == 0)
            reference = signal;
        else
            EXPECT_EQ (maxDifference (signal, reference), 0.0f) << "block size " << blockSize;
    }

    // Without this check, a processor that left the signal untouched would pass the block-size
    // comparison trivially.
    EXPECT_GT (maxDifference (reference, input), 0.01f);     // the bands did something
}

TEST_F (BlockProcessingTest, NonFiniteInputBecomesSilenceAtThatSampleOnly)
{
    setMixedBands();
    const auto input = tltest::noiseBuffer (2, 4096, 1);

    processor.prepareToPlay (kSampleRate, kPrepared);
    // The reference has zeros exactly where the dirty runs have NaN or infinity. An exact match
    // means a non-finite sample is replaced by silence before filtering, and filter state carried
    // into later samples is not poisoned.
    auto clean = input;
    clean.setSample (0, 1000, 0.0f);
    clean.setSample (1, 2000, 0.0f);
    processInBlocks (clean, 256);

    for (float bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity() })
    {
        processor.prepareToPlay (kSampleRate, kPrepared);
        auto dirty = input;
        dirty.setSample (0, 1000, bad);
        dirty.setSample (1, 2000, bad);
        processInBlocks (dirty, 256);

        EXPECT_EQ (maxDifference (dirty, clean), 0.0f) << bad;
    }
}

TEST_F (BlockProcessingTest, AParameterChangeIsHeardFromTheNextBlockWhicheverWayItCame)
{
    // Steady input through a flat equaliser comes out unchanged; a lower output gain starts
    // gliding down within the very next block, whether the host, a loaded state or the editor
    // (which sets values as a host does) changed it, and after any number of unchanged blocks.
    struct Route { const char* what; std::function<void (TirelAudioProcessor&)> lowerTheOutput; };
    const Route routes[] = {
        { "host", [] (TirelAudioProcessor& p) { tltest::setPlain (p, "output", -12.0f); } },
        { "state", [] (TirelAudioProcessor& p)
          {
              juce::MemoryBlock chunk;
              p.getStateInformation (chunk);
              // The state chunk is XML in binary form. Its children carry an "id" and a "value"
              // property, so the output value is edited in the tree and then written back through
              // setStateInformation.
              auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
              ASSERT_NE (xml, nullptr);
              auto tree = juce::ValueTree::fromXml (*xml);
              for (auto child : tree)
                  if (child.getProperty ("id").toString() == "output")
                      child.setProperty ("value", -12.0f, nullptr);
              juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), chunk);
              p.setStateInformation (chunk.getData(), (int) chunk.getSize());
          } },
    };

    for (const auto& route : routes)
    {
        SCOPED_TRACE (route.what);
        TirelAudioProcessor fresh;
        // With level match off, a flat equaliser passes the steady 0.5 through, so any drop comes
        // from the output gain alone.
        tltest::setPlain (fresh, "match", 0.0f);
        fresh.prepareToPlay (kSampleRate, kPrepared);

        juce::MidiBuffer midi;
        juce::AudioBuffer<float> block (2, 256);
        // Eight unchanged blocks let any smoothing settle, so the next block starts from a steady
        // state. The value is asserted exact just after this loop.
        for (int b = 0; b < 8; ++b)
        {
            block.clear();
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (block.getWritePointer (ch), 0.5f, 256);
            fresh.processBlock (block, midi);
        }
        ASSERT_EQ (block.getSample (0, 255), 0.5f);

        route.lowerTheOutput (fresh);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (block.getWritePointer (ch), 0.5f, 256);
        fresh.processBlock (block, midi);
        // -12 dB would take 0.5 down to about 0.125. Being below 0.49 by the end of the very next
        // block shows that the glide has started there, on both channels.
        EXPECT_LT (block.getSample (0, 255), 0.49f);
        EXPECT_LT (block.getSample (1, 255), 0.49f);
    }
}

TEST_F (BlockProcessingTest, DenormalsAreFlushedForTheCall)
{
    // With the equaliser flat, the output is the input; a subnormal input only reads as zero
    // when the processor treats denormals as zero inside the call.
    set ("match", 0.0f);
    processor.prepareToPlay (kSampleRate, kPrepared);

    juce::AudioBuffer<float> block (2, 64);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i)
            block.setSample (ch, i, std::numeric_limits<float>::denorm_min() * (float) (i + 1));

    juce::MidiBuffer midi;
    processor.processBlock (block, midi);

    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (block.getSample (0, i), 0.0f) << i;

    // The caller's floating-point mode is restored afterwards.
    volatile float tiny = std::numeric_limits<float>::denorm_min();
    EXPECT_GT (tiny * 2.0f, 0.0f);
}

TEST_F (BlockProcessingTest, MonoProcessesChannelZero)
{
    useLayout (juce::AudioChannelSet::mono());
    set ("match", 0.0f);
    set ("b01_on", 1.0f);
    set ("b01_gain", 12.0f);
    set ("b02_on", 1.0f);
    set ("b02_gain", 12.0f);
    set ("b02_ch", 2.0f);     // Side: nothing to filter in mono

    processor.prepareToPlay (kSampleRate, kPrepared);

    // A 1 kHz sine rises by the bell's 12 dB; the Side band adds nothing.
    juce::AudioBuffer<float> signal (1, 9600);
    // 9600 samples is 200 ms at 48 kHz, processed in 480-sample blocks.
    for (int i = 0; i < signal.getNumSamples(); ++i)
        signal.setSample (0, i, 0.1f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / kSampleRate));

    processInBlocks (signal, 480);
    // Only the second half, samples 4800 to 9599, is measured so that the filter has settled. The
    // ratio to 0.1 / √2 ≈ 0.0707, the RMS of the unfiltered sine, is the band's gain in dB.
    EXPECT_NEAR (juce::Decibels::gainToDecibels (signal.getRMSLevel (0, 4800, 4800) / (0.1f / std::sqrt (2.0f))), 12.0f, 0.05f);
}

TEST_F (BlockProcessingTest, PublishesLevelMatchAndClip)
{
    set ("b01_on", 1.0f);
    set ("b01_type", 1.0f);       // a broad low shelf makes most of the noise louder
    set ("b01_freq", 5000.0f);
    set ("b01_gain", 6.0f);
    processor.prepareToPlay (kSampleRate, kPrepared);

    // Three seconds of noise give the level match time to measure the louder wet side and settle
    // its compensation.
    auto signal = tltest::noiseBuffer (2, 48000 * 3, 1);
    signal.applyGain (0.2f);
    processInBlocks (signal, 512);
    EXPECT_LT (processor.matchGainDb.load(), -1.0f);     // the louder wet side is turned down
    EXPECT_FALSE (processor.clipLatch.load());

    set ("match", 0.0f);
    // With level match off, +24 dB on full-scale noise cannot be turned back down, so samples
    // exceed full scale. exchange(false) reads the latch and clears it.
    set ("output", 24.0f);
    auto loud = tltest::noiseBuffer (2, 4800, 1);
    processInBlocks (loud, 512);
    EXPECT_TRUE (processor.clipLatch.exchange (false));
}

TEST_F (BlockProcessingTest, AudioThreadNeitherAllocatesNorLocks)
{
    // Each step edits on top of all earlier ones, so the order matters: "monitor" clears delta,
    // "bypass" clears monitor, and the mode steps run with every earlier setting still in place.
    struct Step { const char* what; std::function<void (BlockProcessingTest&)> edit; };
    const Step steps[] = {
        { "bands", [] (BlockProcessingTest& t) { t.setMixedBands(); } },
        { "frequency glide", [] (BlockProcessingTest& t) { t.set ("b01_freq", 3000.0f); t.set ("b01_q", 6.0f); } },
        { "type change", [] (BlockProcessingTest& t) { t.set ("b01_type", 5.0f); t.set ("b02_slope", 5.0f); } },
        { "channel change", [] (BlockProcessingTest& t) { t.set ("b03_ch", 3.0f); } },
        { "band off", [] (BlockProcessingTest& t) { t.set ("b05_on", 0.0f); } },
        { "listen", [] (BlockProcessingTest& t) { t.processor.listenBand = 0; } },
        { "listen elsewhere", [] (BlockProcessingTest& t) { t.processor.listenBand = 1; } },
        { "listen off", [] (BlockProcessingTest& t) { t.processor.listenBand = -1; } },
        { "delta", [] (BlockProcessingTest& t) { t.set ("delta", 1.0f); } },
        { "monitor", [] (BlockProcessingTest& t) { t.set ("delta", 0.0f); t.set ("monitor", 2.0f); } },
        { "bypass", [] (BlockProcessingTest& t) { t.set ("monitor", 0.0f); t.set ("bypass", 1.0f); } },
        { "bypass off", [] (BlockProcessingTest& t) { t.set ("bypass", 0.0f); } },
        { "scale and output", [] (BlockProcessingTest& t) { t.set ("scale", -60.0f); t.set ("output", -6.0f); } },
        { "level match off", [] (BlockProcessingTest& t) { t.set ("match", 0.0f); } },
        { "dynamics", [] (BlockProcessingTest& t) { t.set ("b01_type", 0.0f); t.set ("b01_dyn", 1.0f); t.set ("b01_thr", -50.0f);
                                                     t.set ("b04_dyn", 1.0f); t.set ("b04_att", 0.1f); t.set ("b04_range", 12.0f); } },
        { "keyed to the sidechain", [] (BlockProcessingTest& t) { t.set ("b01_key", 1.0f); } },
        { "dynamics off", [] (BlockProcessingTest& t) { t.set ("b04_dyn", 0.0f); } },
        { "linear phase with the sidechain", [] (BlockProcessingTest& t) { t.processor.chooseMode (1); } },
        { "zero latency again", [] (BlockProcessingTest& t) { t.processor.chooseMode (0); } },
    };

    using Set = juce::AudioChannelSet;
    // Each main layout is tried without a sidechain and with a sidechain of the same width.
    // Layouts are applied before prepareToPlay.
    const std::pair<Set, Set> layouts[] { { Set::stereo(), Set::disabled() }, { Set::mono(), Set::disabled() },
                                          { Set::stereo(), Set::stereo() }, { Set::mono(), Set::mono() } };

    for (const auto& [layout, sidechain] : layouts)
    {
        ASSERT_TRUE (processor.setBusesLayout (tltest::layoutOf (layout, layout, sidechain)));
        processor.prepareToPlay (kSampleRate, kPrepared);
        juce::MidiBuffer midi;

        for (const auto& step : steps)
        {
            step.edit (*this);

            for (int blockSize : { 512, 37, 2048 })     // 2048 is longer than prepared: processed in pieces
            {
                // The buffer has channels for the main bus plus the sidechain. It is seeded by
                // block size, so each size gets its own noise.
                auto block = tltest::noiseBuffer (layout.size() + sidechain.size(), blockSize, (unsigned) blockSize);
                // Any allocation, free or lock taken during this processBlock call is counted and
                // checked below for each step, block size and layout.
                const auto counts = tltest::processGuarded (processor, block, midi);
                EXPECT_EQ (counts.allocations, 0) << step.what << ", " << layout.getDescription();
                EXPECT_EQ (counts.frees, 0) << step.what << ", " << layout.getDescription();
                EXPECT_EQ (counts.locks, 0) << step.what << ", " << layout.getDescription();
            }
        }
    }
}

// Confirms that RealtimeGuard really counts one allocation, one free and one lock, so the zero
// counts in the tests above carry weight.
TEST (RealtimeGuard, SeesAllocationsAndLocks)
{
    static void* volatile sink = nullptr;     // keeps the compiler from eliding the pair
    std::mutex m;
    long allocations, frees, locks;
    {
        RealtimeGuard guard;
        sink = ::operator new (16);
        ::operator delete (sink);
        m.lock();
        m.unlock();
        // The counts are read while the guard is still in scope, before its destructor runs.
        allocations = guard.allocations();
        frees = guard.frees();
        locks = guard.locks();
    }
    EXPECT_EQ (allocations, 1);
    EXPECT_EQ (frees, 1);
    EXPECT_EQ (locks, 1);
}
