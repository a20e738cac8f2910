#include "processor/BandParams.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

// The processor's whole block as a host calls it, framework excluded: the float channels in and
// out, the parameters checked, the engine, the analyser's feed, what the editor reads. Beside
// the engine alone (tirel_dsp_bench), it shows what the per-block work adds to short blocks.
// Counter ns/frame: CPU time per stereo frame.
namespace
{
enum class Scene { allOff, restingBells, restingBellsMatched };

void setScene (TirelAudioProcessor& processor, Scene scene)
{
    // The engine benchmark's resting bells: 40 Hz upwards in steps of a quarter, ±3 dB, Q 1.5.
    const BandParams params (processor);
    if (scene != Scene::allOff)
        for (int b = 0; b < tl::kNumBands; ++b)
        {
            params.set (b, "type", (float) tl::Bell);
            params.set (b, "freq", (float) (40.0 * std::pow (1.25, b)));
            params.set (b, "gain", b % 2 == 0 ? 3.0f : -3.0f);
            params.set (b, "q", 1.5f);
            params.set (b, "on", 1.0f);
        }

    processor.apvts.getParameter ("match")->setValueNotifyingHost (scene == Scene::restingBellsMatched ? 1.0f : 0.0f);
}

void processorFrames (benchmark::State& state, Scene scene)
{
    const int block = (int) state.range (0);
    TirelAudioProcessor processor;
    processor.setPlayConfigDetails (2, 2, 48000.0, block);
    processor.prepareToPlay (48000.0, block);
    setScene (processor, scene);

    juce::AudioBuffer<float> source (2, block), buffer (2, block);
    std::mt19937 random (1);
    std::uniform_real_distribution<float> noise (-0.25f, 0.25f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < block; ++i)
            source.setSample (ch, i, noise (random));

    // Each block starts from the same noise, as a host hands in new input: fed its own output
    // again and again, the boosts would grow it past the largest double, and the timing would
    // be that of silencing non-finite samples. The copy is timed with the block.
    auto processFreshBlock = [&]
    {
        for (int ch = 0; ch < 2; ++ch)
            buffer.copyFrom (ch, 0, source, ch, 0, block);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    };

    // Past the glides to the settings and the analyser's feed filling up, as in a running session.
    for (int i = 0; i < 48000 / block; ++i)
        processFreshBlock();

    for (auto _ : state)
        processFreshBlock();

    state.counters["ns/frame"] = benchmark::Counter ((double) state.iterations() * block,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK_CAPTURE (processorFrames, allOff, Scene::allOff)->Arg (512)->Arg (64);
BENCHMARK_CAPTURE (processorFrames, restingBells, Scene::restingBells)->Arg (512)->Arg (64);
BENCHMARK_CAPTURE (processorFrames, restingBellsMatched, Scene::restingBellsMatched)->Arg (512)->Arg (64);
