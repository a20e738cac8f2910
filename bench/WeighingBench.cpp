#include "dsp/SectionPipeline.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

// Level match's weighing per vector path: two stereo signals through the loudness weighting's
// shelf and high pass, squared and summed over 32-sample periods, in pieces of 256 samples as
// the engine hands them over. Items are samples of all four channels.
static void weighFourChannels (benchmark::State& state)
{
    const auto path = (tl::SimdPath) state.range (0);
    if (! tl::supports (path))
    {
        state.SkipWithError ("path not available on this processor");
        return;
    }

    // The weighting's two sections at 48 kHz.
    const tl::Biquad shelf { 1.53512485958697, -2.69169618940638, 1.19839281085285, -1.69065929318241, 0.73248077421585 };
    const tl::Biquad highPass { 1.0, -2.0, 1.0, -1.99004745483398, 0.99007225036621 };

    constexpr int kPiece = 256, kPeriod = 32;
    std::mt19937 random (3);
    std::uniform_real_distribution<double> noise (-0.5, 0.5);
    std::vector<std::vector<double>> samples (4, std::vector<double> (kPiece));
    for (auto& channel : samples)
        for (auto& x : channel)
            x = noise (random);
    const double* const channels[4] { samples[0].data(), samples[1].data(), samples[2].data(), samples[3].data() };
    const std::vector<double> weights (kPeriod + 1, 1.0 / kPeriod);

    tl::FourChannelStates states;
    double sums[4] {}, finished[kPiece / kPeriod][4];
    for (auto _ : state)
    {
        tl::weighFourChannels (path, shelf, highPass, states, channels, weights.data(), kPeriod, 1, sums, finished, kPiece);
        benchmark::DoNotOptimize (finished);
    }
    state.SetItemsProcessed (state.iterations() * kPiece);
}
BENCHMARK (weighFourChannels)->DenseRange ((int) tl::SimdPath::sse2, (int) tl::SimdPath::avx2);
