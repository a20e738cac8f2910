#include "dsp/LevelMatch.h"

#include <algorithm>

namespace tl
{

namespace
{
    // 20 / ln 10: decibels of amplitude per neper, so that the updates take the cheaper natural
    // logarithm and exponential.
    constexpr double kDbPerNeper = 8.6858896380650365530;
} // namespace

void LevelMatch::prepare (double sampleRate) noexcept
{
    // K-weighting of loudness measurement: a +4 dB high shelf near 1.7 kHz, then a high pass
    // at 38 Hz, as tabled for loudness metering.
    {
        const double K = std::tan (5284.078578647628 / sampleRate);
        const double Q = 0.7071752369554196;
        const double Vh = 1.5848647011308556;
        const double Vb = 1.2587209302325617;
        const double a0 = 1.0 + K / Q + K * K;
        shelfSection = { (Vh + Vb * K / Q + K * K) / a0, 2.0 * (K * K - Vh) / a0, (Vh - Vb * K / Q + K * K) / a0,
                         2.0 * (K * K - 1.0) / a0, (1.0 - K / Q + K * K) / a0 };
    }
    {
        const double K = std::tan (119.8061151453059 / sampleRate);
        const double Q = 0.5003270373238773;
        const double a0 = 1.0 + K / Q + K * K;
        highPassSection = { 1.0, -2.0, 1.0, 2.0 * (K * K - 1.0) / a0, (1.0 - K / Q + K * K) / a0 };
    }

    // The smoothing over k samples: the old power decays by c^k, a sample d samples before
    // the end counts (1 − c)·c^d.
    // A sample's energy counts by its place in the update period: the update's own sample,
    // place 0, ends the period, and place k lies 32 − k samples before its end. Weights run by
    // place from 1 to 32, where 32 stands for place 0, so that a run up to an update reads them
    // in order.
    const double powerCoeff = std::exp (-1.0 / (1.5 * sampleRate));
    for (int k = 0; k <= kUpdatePeriod; ++k)
        powerDecay[(size_t) k] = std::pow (powerCoeff, k);
    for (int k = 1; k <= kUpdatePeriod; ++k)
        weightAtPlace[(size_t) k] = (1.0 - powerCoeff) * powerDecay[(size_t) (kUpdatePeriod - k)];

    diffCoeff = std::exp (-double (kUpdatePeriod) / (0.4 * sampleRate));

    startMeasuring();
    matchDb = 0.0;
    gainFrom = gainTo = 1.0;
    counter = 0;
    measuring = false;
}

void LevelMatch::process (bool on, bool stereo, const double* dryL, const double* dryR, const double* wetL,
                          const double* wetR, double* gains, int n) noexcept
{
    if (on && ! measuring)
        startMeasuring();
    measuring = on;

    // A mono stream runs its left channels in the right lanes too, where they count for nothing,
    // and leaves the right filters as they were, for when it turns stereo.
    const double* const channels[] { dryL, stereo ? dryR : dryL, wetL, stereo ? wetR : wetL };
    const double channelWeights[] { 1.0, stereo ? 1.0 : 0.0, 1.0, stereo ? 1.0 : 0.0 };
    const FourChannelStates before = weighting;

    // Run by run, each up to and with the next update's own sample.
    for (int i = 0; i < n;)
    {
        if (! on && isSettled())
        {
            std::fill (gains + i, gains + n, 1.0);
            return;
        }

        const int first = counter == 0 ? kUpdatePeriod : counter;
        const int m = std::min (n - i, kUpdatePeriod + 1 - first);
        const bool updates = first + m == kUpdatePeriod + 1;

        if (on)
        {
            // Only the updates read the powers: each sample's energy counts by its distance
            // from the update, so no recursion runs per sample and the sums never depend on
            // where blocks begin.
            const double* const run[] { channels[0] + i, channels[1] + i, channels[2] + i, channels[3] + i };
            weighFourChannels (simdPath, shelfSection, highPassSection, weighting, run, weightAtPlace.data() + first,
                               channelWeights, pendingSums, m);
            pendingSamples += m;
        }

        // The samples before the update move on the ramp that runs; the update's own starts the
        // next one.
        writeRamp (gains + i, first, updates ? m - 1 : m);

        if (updates)
        {
            if (on)
            {
                dryPower = powerDecay[(size_t) pendingSamples] * dryPower + (pendingSums[kDryLeft] + pendingSums[kDryRight]);
                wetPower = powerDecay[(size_t) pendingSamples] * wetPower + (pendingSums[kWetLeft] + pendingSums[kWetRight]);
                std::fill (std::begin (pendingSums), std::end (pendingSums), 0.0);
                pendingSamples = 0;
                updateMeasured();
            }
            else
            {
                updateDecaying();
            }

            writeRamp (gains + i + m - 1, 0, 1);
        }

        counter = (first + m) % kUpdatePeriod;
        i += m;
    }

    if (on && ! stereo)
        for (int frame = 0; frame < 2; ++frame)
            for (int channel : { kDryRight, kWetRight })
            {
                weighting.inputs[frame][channel] = before.inputs[frame][channel];
                weighting.firstOutputs[frame][channel] = before.firstOutputs[frame][channel];
                weighting.secondOutputs[frame][channel] = before.secondOutputs[frame][channel];
            }
}

void LevelMatch::writeRamp (double* gains, int place, int n) const noexcept
{
    // The gains are read into locals, which stores to `gains` cannot alias. A step of a 32nd is
    // exact, so from + step·c equals from + (to − from)·c / 32 to the last bit.
    const double from = gainFrom, to = gainTo;
    if (from == to)
    {
        std::fill (gains, gains + n, to);
        return;
    }

    const double step = (to - from) / kUpdatePeriod;
    for (int j = 0; j < n; ++j)
        gains[j] = from + step * (double) (place + j + 1);
}

void LevelMatch::startMeasuring() noexcept
{
    measuring = true;

    weighting = {};

    dryPower = wetPower = 0.0;
    std::fill (std::begin (pendingSums), std::end (pendingSums), 0.0);
    pendingSamples = 0;
}

void LevelMatch::updateMeasured() noexcept
{
    // Silence on either side freezes the correction rather than driving it to a limit.
    if (dryPower > 1e-8 && wetPower > 1e-12)
    {
        const double diff = std::clamp (kDbPerNeper * 0.5 * std::log (dryPower / wetPower), -kLimitDb, kLimitDb);
        matchDb = diff + (matchDb - diff) * diffCoeff;

        if (diff == 0.0 && std::abs (matchDb) < 0.0001)
            matchDb = 0.0;
    }

    moveGainTo (matchDb);
}

void LevelMatch::updateDecaying() noexcept
{
    matchDb *= diffCoeff;

    if (std::abs (matchDb) < 0.0001)
        matchDb = 0.0;

    moveGainTo (matchDb);
}

void LevelMatch::moveGainTo (double db) noexcept
{
    gainFrom = gainTo;
    gainTo = db == 0.0 ? 1.0 : std::exp (db / kDbPerNeper);
}

} // namespace tl
