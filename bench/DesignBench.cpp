#include "dsp/Design.h"
#include "dsp/DesignBatch.h"

#include <benchmark/benchmark.h>

#include <cmath>

// The IIR engine redesigns a gliding band every 16 samples on the audio thread; this is the
// price of one redesign per band type.
static void designBand (benchmark::State& state)
{
    tl::Band band;
    band.on = true;
    band.type = (std::int32_t) state.range (0);
    band.gain = 4.5;
    band.q = 0.8;
    band.slope = 48;

    double freq = 1000.0;

    for (auto _ : state)
    {
        band.freq = freq;
        benchmark::DoNotOptimize (tl::design (band, 48000.0));
        freq = freq < 15000.0 ? freq * 1.001 : 1000.0;
    }
}
BENCHMARK (designBand)->DenseRange (tl::Bell, tl::Notch);

static void analogCurve (benchmark::State& state)
{
    tl::Band band;
    band.type = tl::Bell;
    band.gain = 4.5;

    double f = 20.0;

    for (auto _ : state)
    {
        benchmark::DoNotOptimize (tl::analogMagDb (band, f));
        f = f < 20000.0 ? f * 1.01 : 20.0;
    }
}
BENCHMARK (analogCurve);

// A tick of 24 gliding bells designed together, per vector path: the price per bell.
static void designBellBatch (benchmark::State& state)
{
    const auto path = (tl::SimdPath) state.range (0);
    if (! tl::supports (path))
    {
        state.SkipWithError ("path not available on this processor");
        return;
    }

    tl::BandBatch batch;
    batch.count = tl::BandBatch::kCapacity;
    double freq = 1000.0;

    for (auto _ : state)
    {
        const double logFreq = std::log (freq);

        for (int i = 0; i < batch.count; ++i)
        {
            batch.logFreq[i] = logFreq + 0.01 * i;
            batch.logQ[i] = std::log (0.8);
            batch.gain[i] = i % 2 == 0 ? 4.5 : -4.5;
        }

        tl::designBells (path, batch, 48000.0);
        benchmark::DoNotOptimize (batch.b0);
        freq = freq < 15000.0 ? freq * 1.001 : 1000.0;
    }

    state.SetItemsProcessed (state.iterations() * batch.count);
}
BENCHMARK (designBellBatch)->DenseRange ((int) tl::SimdPath::sse2, (int) tl::SimdPath::avx512);
