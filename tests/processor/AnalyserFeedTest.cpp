/*
 * Checks how processBlock feeds the analyser: each instant's input and output land at the same
 * index of analyserPre and analyserPost, a full FIFO drops the newest samples and raises
 * analyserGap instead of waiting, a switched-off analyser writes nothing, and a mono layout feeds
 * from channel 0. The fixture prepares at 48 kHz with 512-sample blocks before each test.
 * writePosition peeks at the FIFO's write index without moving it.
 */
#include "processor/PluginProcessor.h"
#include "ProcessorTestUtils.h"

#include <gtest/gtest.h>

namespace
{
struct AnalyserFeedTest : ::testing::Test
{
    TirelAudioProcessor processor;
    juce::MidiBuffer midi;

    void SetUp() override { processor.prepareToPlay (48000.0, 512); }

    void play (juce::AudioBuffer<float>& buffer) { processor.processBlock (buffer, midi); }

    int writePosition() const
    {
        int start1, size1, start2, size2;
        // Asking to write zero items returns the current write index in start1 and commits
        // nothing, because only a finishedWrite call would advance it.
        processor.analyserFifo.prepareToWrite (0, start1, size1, start2, size2);
        return start1;
    }
};
} // namespace

TEST_F (AnalyserFeedTest, InputAndOutputOfAnInstantShareAPosition)
{
    tltest::setPlain (processor, "output", -6.0f);
    processor.prepareToPlay (48000.0, 512);     // starts at the new gain at once

    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    block.setSample (0, 100, 0.8f);             // a click on the left
    block.setSample (1, 100, 0.4f);
    play (block);

    ASSERT_EQ (processor.analyserFifo.getNumReady(), 512);
    // The pre value is the mean of both channels, (0.8 + 0.4) / 2 = 0.6. The post value is the
    // same sample after the -6 dB output gain, 0.6 × 0.5012 ≈ 0.301.
    EXPECT_FLOAT_EQ (processor.analyserPre[100], 0.6f);
    EXPECT_NEAR (processor.analyserPost[100], 0.6f * 0.5012f, 1e-3f);
    EXPECT_EQ (processor.analyserPre[99], 0.0f);
    EXPECT_EQ (processor.analyserPost[99], 0.0f);
}

TEST_F (AnalyserFeedTest, FullFifoDropsTheNewestAndNeverBlocks)
{
    juce::AudioBuffer<float> block (2, 3000);
    for (int i = 0; i < 3000; ++i)
        block.setSample (0, i, (float) i), block.setSample (1, i, (float) i);

    processor.apvts.getParameter ("match")->setValueNotifyingHost (0.0f);
    processor.apvts.getParameter ("output")->setValueNotifyingHost (0.5f);    // 0 dB

    // An AbstractFifo of capacity N holds at most N - 1 items, so held is the most the analyser
    // FIFO can keep. wholeBlocks is how many complete 3000-sample ramps fit in that space.
    const int held = TirelAudioProcessor::kAnalyserCapacity - 1;
    const int wholeBlocks = held / 3000;
    for (int pass = 0; pass < wholeBlocks; ++pass)
    {
        auto copy = block;
        play (copy);
    }
    EXPECT_FALSE (processor.analyserGap.load());

    // The whole blocks, then what fits of the next one; the reader is told of the gap after it.
    auto last = block;
    play (last);
    const int lastStart = wholeBlocks * 3000;
    EXPECT_EQ (processor.analyserFifo.getNumReady(), held);
    // Each block is a ramp 0, 1, 2, …, so the first sample of the last block reads 0 at index
    // lastStart, and slot held - 1 holds ramp value held - 1 - lastStart.
    EXPECT_EQ (processor.analyserPre[(size_t) lastStart], 0.0f);
    EXPECT_EQ (processor.analyserPre[(size_t) held - 1], (float) (held - 1 - lastStart));
    EXPECT_TRUE (processor.analyserGap.load());

    auto more = block;
    play (more);
    EXPECT_EQ (processor.analyserFifo.getNumReady(), held);
    // The last slot still holds the same value after a further block, so new samples were dropped
    // rather than written over old ones.
    EXPECT_EQ (processor.analyserPre[(size_t) held - 1], (float) (held - 1 - lastStart));
}

TEST_F (AnalyserFeedTest, SwitchedOffWritesNothing)
{
    processor.analyserOn = false;
    const int before = writePosition();

    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    play (block);

    EXPECT_EQ (writePosition(), before);
    EXPECT_EQ (processor.analyserFifo.getNumReady(), 0);
}

TEST_F (AnalyserFeedTest, MonoFeedsChannelZero)
{
    ASSERT_TRUE (processor.setBusesLayout (tltest::layoutOf (juce::AudioChannelSet::mono())));
    processor.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> block (1, 64);
    block.clear();
    block.setSample (0, 10, 0.25f);
    play (block);

    EXPECT_EQ (processor.analyserPre[10], 0.25f);
    EXPECT_EQ (processor.analyserPost[10], 0.25f);
}
