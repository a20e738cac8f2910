#include "dsp/Tirel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

// Cost of the Zero Latency engine per stereo frame at 48 kHz in host blocks of 512 and of 64
// samples, including the once-per-block settings hand-over.
namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kSourceLength = 48128;        // a second, in whole blocks of either size

enum class Scene { allOff, restingBells, restingBellsMatched, routedBells, mixedRouting, glidingBells, dynamicBells, sidechainBells, dynamicShelves };

// The settings for the block that starts at `sample`.
tl::Settings settingsFor (Scene scene, int sample)
{
    tl::Settings s;
    s.match = scene == Scene::restingBellsMatched || scene == Scene::mixedRouting;

    if (scene == Scene::allOff)
        return s;

    for (int b = 0; b < tl::kNumBands; ++b)
    {
        auto& band = s.bands[(size_t) b];
        band.on = true;
        band.type = tl::Bell;
        band.freq = 40.0 * std::pow (1.25, b);
        band.gain = (b % 2 == 0 ? 3.0 : -3.0);
        band.q = 1.5;

        if (scene == Scene::routedBells)
        {
            // What routing alone costs: the resting bells on Mid, Side, Left and Right in turn.
            band.ch = (std::int32_t) (1 + b % 4);
        }
        else if (scene == Scene::mixedRouting)
        {
            band.ch = (std::int32_t) (1 + b % 4);
            band.type = (std::int32_t) (b % 7);
            band.slope = tl::kSlopes[(size_t) (b % 6)];
        }
        else if (scene == Scene::dynamicBells || scene == Scene::sidechainBells || scene == Scene::dynamicShelves)
        {
            if (scene == Scene::dynamicShelves)
            {
                band.type = b % 2 == 0 ? tl::LowShelf : tl::HighShelf;
                band.q = 0.7;
            }

            // Thresholds across the noise's band levels, fast times: every offset keeps moving.
            band.dynamics = { true, -30.0 - b % 4 * 6.0, 4.0, b % 2 == 0 ? -9.0 : 6.0, 1.0, 40.0,
                              scene == Scene::sidechainBells ? tl::Sidechain : tl::Own };
        }
        else if (scene == Scene::glidingBells)
        {
            const double wobble = std::sin (sample / 512 * 0.05 + b);
            band.freq *= 1.0 + 0.2 * wobble;
            band.gain += 2.0 * wobble;
        }
    }

    return s;
}

void engineFrames (benchmark::State& state, Scene scene)
{
    const int blockSize = (int) state.range (0);
    const int blocks = kSourceLength / blockSize;

    tl::Tirel engine;
    engine.prepare (kSampleRate);
    engine.set (settingsFor (scene, 0));

    // A second of noise, swelling and fading so that dynamic bands move with it.
    std::mt19937 random (7);
    std::uniform_real_distribution<double> noise (-0.25, 0.25);
    std::vector<double> sourceL (kSourceLength), sourceR (kSourceLength), left ((size_t) blockSize), right ((size_t) blockSize);
    const bool keyed = scene == Scene::sidechainBells;
    for (size_t i = 0; i < sourceL.size(); ++i)
    {
        const double swell = 0.55 + 0.45 * std::sin (2.0 * 3.14159265358979 * 3.0 * (double) i / (double) sourceL.size());
        sourceL[i] = swell * noise (random);
        sourceR[i] = swell * noise (random);
    }

    // The settings of each block worked out beforehand: what a host's parameters cost is not the engine's.
    std::vector<tl::Settings> settings;
    for (int b = 0; b < blocks; ++b)
        settings.push_back (settingsFor (scene, b * blockSize));

    // As in the processor, which hands the engine settings only when a parameter moved since the
    // block before, or when the engine still needs them.
    std::vector<bool> moved;
    for (int b = 0; b < blocks; ++b)
        moved.push_back (! (settings[(size_t) b] == settings[(size_t) ((b + blocks - 1) % blocks)]));

    int block = 0;

    for (auto _ : state)
    {
        const auto from = (std::ptrdiff_t) ((block % blocks) * blockSize);
        std::copy (sourceL.begin() + from, sourceL.begin() + from + blockSize, left.begin());
        std::copy (sourceR.begin() + from, sourceR.begin() + from + blockSize, right.begin());
        const auto b = (size_t) (block++ % blocks);
        if (moved[b] || engine.needsSettings())
            engine.set (settings[b]);

        // The sidechain: the same swelling noise half a second later.
        const auto keyFrom = (std::ptrdiff_t) (((block + blocks / 2) % blocks) * blockSize);
        engine.process (left.data(), right.data(), blockSize, keyed ? sourceL.data() + keyFrom : nullptr,
                        keyed ? sourceR.data() + keyFrom : nullptr);
        benchmark::DoNotOptimize (left.data());
        benchmark::DoNotOptimize (right.data());
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
    state.counters["ns/frame"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK_CAPTURE (engineFrames, allOff, Scene::allOff)->Arg (512)->Arg (64);
BENCHMARK_CAPTURE (engineFrames, restingBells, Scene::restingBells)->Arg (512)->Arg (64);
BENCHMARK_CAPTURE (engineFrames, restingBellsMatched, Scene::restingBellsMatched)->Arg (512)->Arg (64);
BENCHMARK_CAPTURE (engineFrames, routedBells, Scene::routedBells)->Arg (512)->Arg (64);
BENCHMARK_CAPTURE (engineFrames, mixedRouting, Scene::mixedRouting)->Arg (512)->Arg (64);
BENCHMARK_CAPTURE (engineFrames, glidingBells, Scene::glidingBells)->Arg (512)->Arg (64);
BENCHMARK_CAPTURE (engineFrames, dynamicBells, Scene::dynamicBells)->Arg (512)->Arg (64);
BENCHMARK_CAPTURE (engineFrames, sidechainBells, Scene::sidechainBells)->Arg (512)->Arg (64);
BENCHMARK_CAPTURE (engineFrames, dynamicShelves, Scene::dynamicShelves)->Arg (512)->Arg (64);
