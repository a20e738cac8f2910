#include "dsp/LevelMatch.h"

#include <algorithm>

namespace tl
{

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
    const double powerCoeff = std::exp (-1.0 / (1.5 * sampleRate));
    for (int k = 0; k <= kUpdatePeriod; ++k)
    {
        powerDecay[(size_t) k] = std::pow (powerCoeff, k);
        if (k < kUpdatePeriod)
            powerWeights[(size_t) k] = (1.0 - powerCoeff) * powerDecay[(size_t) k];
    }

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
    if (on)
    {
        if (! measuring)
            startMeasuring();

        weigh (dry, stereo, dryL, dryR, n);
        weigh (wet, stereo, wetL, wetR, n);
    }
    else
    {
        measuring = false;
    }

    for (int i = 0; i < n; ++i)
    {
        if (! on && isSettled())
        {
            std::fill (gains + i, gains + n, 1.0);
            return;
        }

        if (on)
        {
            // Only the updates read the powers: each sample adds its share of the one-pole
            // smoothing as it will stand at the next update, so no recursion runs per sample,
            // and the sums never depend on where blocks begin.
            const double weight = powerWeights[(size_t) ((kUpdatePeriod - counter) % kUpdatePeriod)];
            const int at = 2 * i;
            pendingDry += weight * (square (dry.frames[at]) + (stereo ? square (dry.frames[at + 1]) : 0.0));
            pendingWet += weight * (square (wet.frames[at]) + (stereo ? square (wet.frames[at + 1]) : 0.0));
            ++pendingSamples;

            if (counter == 0)
            {
                dryPower = powerDecay[(size_t) pendingSamples] * dryPower + pendingDry;
                wetPower = powerDecay[(size_t) pendingSamples] * wetPower + pendingWet;
                pendingDry = pendingWet = 0.0;
                pendingSamples = 0;
                updateMeasured();
            }
        }
        else if (counter == 0)
        {
            updateDecaying();
        }

        const int c = counter + 1;
        counter = c % kUpdatePeriod;
        gains[i] = gainFrom == gainTo ? gainTo : gainFrom + (gainTo - gainFrom) * c / kUpdatePeriod;
    }
}

void LevelMatch::weigh (Weighting& side, bool stereo, const double* left, const double* right, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        side.frames[2 * i] = left[i];
        side.frames[2 * i + 1] = stereo ? right[i] : 0.0;
    }

    // A mono stream leaves the right filters as they are, for when it turns stereo.
    double unusedState[2] {};
    const PipelineSection chain[] {
        { &shelfSection, stereo ? &shelfSection : &passThrough, side.shelf[0], stereo ? side.shelf[1] : unusedState },
        { &highPassSection, stereo ? &highPassSection : &passThrough, side.highPass[0], stereo ? side.highPass[1] : unusedState },
    };

    runPipeline (simdPath, chain, 2, side.frames, n);
}

void LevelMatch::startMeasuring() noexcept
{
    measuring = true;

    for (auto* side : { &dry, &wet })
        for (int ch = 0; ch < 2; ++ch)
            side->shelf[ch][0] = side->shelf[ch][1] = side->highPass[ch][0] = side->highPass[ch][1] = 0.0;

    dryPower = wetPower = pendingDry = pendingWet = 0.0;
    pendingSamples = 0;
}

void LevelMatch::updateMeasured() noexcept
{
    // Silence on either side freezes the correction rather than driving it to a limit.
    if (dryPower > 1e-8 && wetPower > 1e-12)
    {
        const double diff = std::clamp (10.0 * std::log10 (dryPower / wetPower), -kLimitDb, kLimitDb);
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
    gainTo = db == 0.0 ? 1.0 : std::pow (10.0, db / 20.0);
}

} // namespace tl
