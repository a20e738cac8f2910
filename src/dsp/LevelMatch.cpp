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

    const FourChannelStates before = weighting;
    const double sumsBefore[] { pendingSums[0], pendingSums[1], pendingSums[2], pendingSums[3] };

    // A mono stream runs its left channels in the right lanes too, where they count for nothing,
    // and leaves the right filters and sums as they were, for when it turns stereo.
    for (int i = 0; i < n; i += kPieceSize)
    {
        const double* const channels[] { dryL + i, (stereo ? dryR : dryL) + i, wetL + i, (stereo ? wetR : wetL) + i };
        processPiece (on, stereo, channels, gains + i, std::min (kPieceSize, n - i));
    }

    if (on && ! stereo)
        for (int frame = 0; frame < 2; ++frame)
            for (int channel : { kDryRight, kWetRight })
            {
                weighting.inputs[frame][channel] = before.inputs[frame][channel];
                weighting.firstOutputs[frame][channel] = before.firstOutputs[frame][channel];
                weighting.secondOutputs[frame][channel] = before.secondOutputs[frame][channel];
                pendingSums[channel] = sumsBefore[channel];
            }
}

namespace
{
    // A stretch of at most n samples from a place in the period: up to and with the next
    // update's own sample, where `first` counts the place as 1 to 32 (32: place 0).
    struct Run
    {
        int first, length;
        bool updates;
    };

    Run runFrom (int place, int n) noexcept
    {
        const int first = place == 0 ? LevelMatch::kUpdatePeriod : place;
        const int length = std::min (n, LevelMatch::kUpdatePeriod + 1 - first);
        return { first, length, first + length == LevelMatch::kUpdatePeriod + 1 };
    }

    // 1 to 32: the ramp's steps read from memory rather than converted from each sample's count.
    constexpr auto kStepsTaken = []
    {
        std::array<double, LevelMatch::kUpdatePeriod> steps {};
        for (size_t k = 0; k < steps.size(); ++k)
            steps[k] = (double) (k + 1);
        return steps;
    }();

    // The gains of n samples from a place in the period on, on the ramp from `from` to `to`. A
    // step of a 32nd is exact, so from + step·c equals from + (to − from)·c / 32 to the last bit.
    inline void writeRamp (double* gains, double from, double to, int place, int n) noexcept
    {
        if (from == to)
        {
            std::fill (gains, gains + n, to);
            return;
        }

        const double step = (to - from) / LevelMatch::kUpdatePeriod;
        const double* const taken = kStepsTaken.data() + place;
        for (int j = 0; j < n; ++j)
            gains[j] = from + step * taken[j];
    }
} // namespace

void LevelMatch::processPiece (bool on, bool stereo, const double* const channels[4], double* gains, int n) noexcept
{
    const int updates = measure (on, stereo, channels, n);
    correct (on, updates);
    writeGains (on, gains, n);
}

int LevelMatch::measure (bool on, bool stereo, const double* const channels[4], int n) noexcept
{
    const int first = runFrom (counter, n).first;
    const int toFirstUpdate = kUpdatePeriod + 1 - first;

    if (! on)
        return n < toFirstUpdate ? 0 : 1 + (n - toFirstUpdate) / kUpdatePeriod;

    // Only the updates read the powers: each sample's energy counts by its distance from the
    // update, so no recursion runs per sample and the sums never depend on where blocks begin.
    double finished[kMaxUpdates][4];
    const int updates = weighFourChannels (simdPath, shelfSection, highPassSection, weighting, channels,
                                           weightAtPlace.data(), kUpdatePeriod, first, pendingSums, finished, n);
    const auto both = [stereo] (double left, double right) { return stereo ? left + right : left; };

    // Samples too large to square (above 1e154, beyond any float stream) leave a power that is
    // no longer finite, which would make the correction NaN for good: such an update counts as
    // silence, and the measurement starts afresh after the piece.
    bool overflowed = false;

    for (int k = 0; k < updates; ++k)
    {
        const double decay = powerDecay[(size_t) (k == 0 ? pendingSamples + toFirstUpdate : kUpdatePeriod)];
        dryPower = decay * dryPower + both (finished[k][kDryLeft], finished[k][kDryRight]);
        wetPower = decay * wetPower + both (finished[k][kWetLeft], finished[k][kWetRight]);

        if (! (isFiniteSample (dryPower) && isFiniteSample (wetPower)))
        {
            overflowed = true;
            dryPower = wetPower = 0.0;
        }

        dryPowerAt[k] = dryPower;
        wetPowerAt[k] = wetPower;
    }

    pendingSamples = updates == 0 ? pendingSamples + n : (n - toFirstUpdate) % kUpdatePeriod;

    if (overflowed)
        startMeasuring();

    return updates;
}

void LevelMatch::correct (bool on, int updates) noexcept
{
    // Silence on either side freezes the correction rather than driving it to a limit.
    bool heard[kMaxUpdates] {};
    double diffs[kMaxUpdates] {};

    if (on)
        for (int k = 0; k < updates; ++k)
            if (dryPowerAt[k] > 1e-8 && wetPowerAt[k] > 1e-12)
            {
                heard[k] = true;
                diffs[k] = std::clamp (kDbPerNeper * 0.5 * std::log (dryPowerAt[k] / wetPowerAt[k]), -kLimitDb, kLimitDb);
            }

    // Switched off, the correction decays with the same time constant.
    double db = matchDb;

    for (int k = 0; k < updates; ++k)
    {
        if (! on)
        {
            db *= diffCoeff;

            if (std::abs (db) < 0.0001)
                db = 0.0;
        }
        else if (heard[k])
        {
            db = diffs[k] + (db - diffs[k]) * diffCoeff;

            if (diffs[k] == 0.0 && std::abs (db) < 0.0001)
                db = 0.0;
        }

        correctionAt[k] = db;
    }

    for (int k = 0; k < updates; ++k)
        gainAt[k] = correctionAt[k] == 0.0 ? 1.0 : std::exp (correctionAt[k] / kDbPerNeper);
}

TL_VECTOR_CLONES void LevelMatch::writeGains (bool on, double* gains, int n) noexcept
{
    for (int i = 0, update = 0; i < n;)
    {
        if (! on && isSettled())
        {
            std::fill (gains + i, gains + n, 1.0);
            return;
        }

        // The samples before the update move on the ramp that runs; the update's own starts the
        // next one.
        const Run run = runFrom (counter, n - i);
        writeRamp (gains + i, gainFrom, gainTo, run.first, run.updates ? run.length - 1 : run.length);

        if (run.updates)
        {
            matchDb = correctionAt[update];
            gainFrom = gainTo;
            gainTo = gainAt[update];
            ++update;
            gains[i + run.length - 1] = gainFrom + (gainTo - gainFrom) / kUpdatePeriod;
        }

        counter = (run.first + run.length) % kUpdatePeriod;
        i += run.length;
    }
}

void LevelMatch::startMeasuring() noexcept
{
    measuring = true;

    weighting = {};

    dryPower = wetPower = 0.0;
    std::fill (std::begin (pendingSums), std::end (pendingSums), 0.0);
    pendingSamples = 0;
}

} // namespace tl
