/*
 * Measures the level of each dynamic band and turns it into a gain offset. Each BandDetector keeps
 * one band's detector filter, peak, envelope and gliding settings; Dynamics lays the active ones
 * out as two lanes per band for the batch detectors and one lane per band for the gain computers,
 * then feeds the lanes rows of input signals. The lanes stay live across detect calls and are
 * copied back into the detectors by takeBackLanes before set, reset or a change in the inputs'
 * channels. offsetDb and levelDb compute gains lazily, after gainsStale is raised. prepare must
 * come first.
 */
#include "dsp/Dynamics.h"

#include "dsp/Design.h"

#include <algorithm>

namespace tl
{

namespace
{
    constexpr double pi = 3.14159265358979323846;

    // The detector's filters by the bilinear transform: its band-pass passes the centre at
    // exactly 0 dB, so a tone at the band's frequency reads at its own level.
    Biquad detectorFilter (std::int32_t type, double freq, double q, double sampleRate) noexcept
    {
        // For example, 1 kHz at 48 kHz gives w0 = 2π·1000/48000 ≈ 0.131; the clamp keeps the
        // frequency between 1 Hz and 0.49 of the rate.
        const double w0 = 2.0 * pi * std::clamp (freq, 1.0, 0.49 * sampleRate) / sampleRate;
        const double cosW = std::cos (w0);
        // A bell's detector takes the band's Q; every other type takes 1/√2.
        const double alpha = std::sin (w0) / (2.0 * (type == Bell ? q : 1.0 / std::sqrt (2.0)));
        const double a0 = 1.0 + alpha;

        double b0, b1, b2;

        if (type == Bell)
        {
            // With b0 = alpha and b2 = -alpha, the band-pass has a gain of exactly 1 at w0.
            b0 = alpha;
            b1 = 0.0;
            b2 = -alpha;
        }
        else if (type == LowShelf)
        {
            // A low shelf is detected through a low-pass, and every other type through a
            // high-pass.
            b0 = b2 = (1.0 - cosW) / 2.0;
            b1 = 1.0 - cosW;
        }
        else
        {
            b0 = b2 = (1.0 + cosW) / 2.0;
            b1 = -(1.0 + cosW);
        }

        return { b0 / a0, b1 / a0, b2 / a0, -2.0 * cosW / a0, (1.0 - alpha) / a0 };
    }

    // One-pole coefficient for a time constant in milliseconds.
    double coefficientFor (double ms, double sampleRate) noexcept
    {
        // Computes exp(-1/(τ·rate)) with τ in seconds: 10 ms at 48 kHz gives exp(-1000/480000) ≈
        // 0.9979. The 0.01 ms floor keeps a zero or negative time from dividing by zero.
        return std::exp (-1000.0 / (std::max (ms, 0.01) * sampleRate));
    }
} // namespace

void BandDetector::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    // Unless a band carries exactly these values, the next set redesigns the filter and both
    // coefficients for the new rate.
    designedFreq = designedQ = attackMs = releaseMs = -1.0;
    reset();
}

void BandDetector::forgetSignal() noexcept
{
    // Only the filter's memory is cleared: the peak and envelope stay, so the level carries on.
    stateL[0] = stateL[1] = stateR[0] = stateR[1] = 0.0;
}

void BandDetector::reset() noexcept
{
    forgetSignal();
    peak = envelope = 0.0;
    // The next set then takes its settings at once instead of gliding to them.
    settingsTaken = false;
}

void BandDetector::set (const Band& band, double scale) noexcept
{
    const double q = clampedQ (band);

    // The Q compared is clampedQ's result, so changes that it maps to the same value cause no
    // redesign.
    if (band.freq != designedFreq || q != designedQ || band.type != type || band.ch != ch)
    {
        // A new routing measures another signal: its memory would belong to the old one.
        if (band.ch != ch)
            forgetSignal();

        filter = detectorFilter (band.type, band.freq, q, sampleRate);
        designedFreq = band.freq;
        designedQ = q;
        type = band.type;
        ch = band.ch;
    }

    const auto& d = band.dynamics;

    if (d.attack != attackMs)
    {
        attackCoeff = coefficientFor (d.attack, sampleRate);
        attackMs = d.attack;
    }

    if (d.release != releaseMs)
    {
        releaseCoeff = coefficientFor (d.release, sampleRate);
        releaseMs = d.release;
    }

    targetThreshold = d.threshold;
    // A ratio of 4 gives 0.75; a ratio at or below 1 gives 0, so the offset stays 0.
    targetSlope = 1.0 - 1.0 / std::max (1.0, d.ratio);
    targetRange = d.range * scale;

    if (! settingsTaken)
    {
        threshold = targetThreshold;
        slope = targetSlope;
        range = targetRange;
        settingsTaken = true;
    }
}

bool BandDetector::glide (double coeff) noexcept
{
    // Returns false when nothing is moving, so glideSettings leaves the gain lanes alone.
    if (threshold == targetThreshold && slope == targetSlope && range == targetRange)
        return false;

    glideTowards (threshold, targetThreshold, coeff, 0.001);
    glideTowards (slope, targetSlope, coeff, 1e-6);
    glideTowards (range, targetRange, coeff, 0.001);
    return true;
}

void BandDetector::toLanes (DetectorLanes& lanes, int k, bool sidechain, bool mono) const noexcept
{
    // The row's signals: left, right, mid, side. Only Stereo hears two, and then on a stereo input.
    const bool twoSignals = ch == Stereo && ! mono;
    // Sidechain signals sit in the upper half of each row, at positions 4 to 7.
    const std::int64_t first = sidechain ? kDetectorSignals / 2 : 0;
    // Left hears 0, Right 1, Mid 2, Side 3, and any other channel 0: Side on the sidechain hears 4
    // + 3 = 7.
    const std::int64_t heard = ch == Mid ? 2 : ch == Side ? 3 : ch == Right ? 1 : 0;

    const int l = 2 * k, r = 2 * k + 1;
    // With one signal, the right lane starts from the left lane's state, so both lanes compute the
    // same values.
    const SectionState& right = twoSignals ? stateR : stateL;

    for (const int lane : { l, r })
    {
        lanes.b0[lane] = filter.b0;
        lanes.b1[lane] = filter.b1;
        lanes.b2[lane] = filter.b2;
        lanes.a1[lane] = filter.a1;
        lanes.a2[lane] = filter.a2;
        lanes.peak[lane] = peak;
        lanes.envelope[lane] = envelope;
        lanes.attack[lane] = attackCoeff;
        lanes.release[lane] = releaseCoeff;
    }

    lanes.s1[l] = stateL[0];
    lanes.s2[l] = stateL[1];
    lanes.s1[r] = right[0];
    lanes.s2[r] = right[1];
    lanes.signal[l] = first + heard;
    lanes.signal[r] = first + (twoSignals ? 1 : heard);
}

void BandDetector::fromLanes (const DetectorLanes& lanes, int k) noexcept
{
    const int l = 2 * k, r = 2 * k + 1;
    stateL[0] = lanes.s1[l];
    stateL[1] = lanes.s2[l];

    // A band that heard one signal leaves its right state as it was, unused.
    if (lanes.signal[r] != lanes.signal[l])
    {
        stateR[0] = lanes.s1[r];
        stateR[1] = lanes.s2[r];
    }

    // The kernel keeps the peak and envelope equal in a band's two lanes, so the left lane's
    // values stand for both.
    peak = lanes.peak[l];
    envelope = lanes.envelope[l];
}

void BandDetector::toGainLanes (GainLanes& gains, int k) const noexcept
{
    gains.envelope[k] = envelope;
    settingsToGainLanes (gains, k);
}

void BandDetector::settingsToGainLanes (GainLanes& gains, int k) const noexcept
{
    gains.threshold[k] = threshold;
    gains.slope[k] = slope;
    gains.range[k] = range;
}

void Dynamics::prepare (double sampleRate, SimdPath path) noexcept
{
    simdPath = path;
    // Live lanes are dropped here, not taken back: the detectors are reset just below.
    lanesLive = false;
    gainsStale = true;

    for (auto& d : detectors)
        d.prepare (sampleRate);

    active.fill (false);
    keyedToSidechain.fill (false);
    activeCount = sidechainCount = 0;
}

void Dynamics::reset() noexcept
{
    // Taking the lanes back ends their life, so the next detect lays them out from the reset
    // detectors instead of carrying on from the old state.
    takeBackLanes();
    gainsStale = true;

    for (auto& d : detectors)
        d.reset();
}

void Dynamics::set (const std::array<Band, kNumBands>& bands, double scale) noexcept
{
    // Active bands, keys and filters may change, so the lanes are laid out afresh at the next
    // detect.
    takeBackLanes();
    gainsStale = true;
    activeCount = sidechainCount = 0;

    for (size_t b = 0; b < bands.size(); ++b)
    {
        const bool dynamic = bands[b].isDynamic();
        const bool sidechain = dynamic && bands[b].dynamics.key == Sidechain;

        // A detector that stops measuring forgets; one that changes its key carries on from the
        // level it had, so that the gain moves to the new signal's with the attack and release,
        // but its filter forgets the old signal, which would otherwise ring on in it.
        if (active[b] && ! dynamic)
            detectors[b].reset();
        else if (active[b] && sidechain != keyedToSidechain[b])
            detectors[b].forgetSignal();

        if (dynamic)
        {
            detectors[b].set (bands[b], scale);
            ++activeCount;
            sidechainCount += sidechain ? 1 : 0;
        }

        active[b] = dynamic;
        keyedToSidechain[b] = sidechain;
    }
}

void Dynamics::glideSettings (double coeff) noexcept
{
    for (size_t b = 0; b < detectors.size(); ++b)
    {
        if (active[b] && detectors[b].glide (coeff))
        {
            // Live lanes keep their gains laid out; otherwise they are laid out afresh.
            if (lanesLive)
                detectors[b].settingsToGainLanes (gains, gainLane[b]);
            gainsStale = true;
        }
    }
}

void Dynamics::detect (DetectorInput own, DetectorInput sidechain, int n) noexcept
{
    if (activeCount == 0)
        return;

    const bool ownIsMono = own.right == nullptr;
    // Without bands keyed to the sidechain, its channels do not matter, and a missing sidechain
    // forces no new layout.
    const bool sidechainIsMono = sidechainCount > 0 && sidechain.right == nullptr;

    // Which signal each lane hears depends on the inputs' channels, so a change saves the lanes'
    // state and lays them out again.
    if (lanesLive && (ownIsMono != ownMono || sidechainIsMono != sidechainMono))
        takeBackLanes();

    if (! lanesLive)
        layOutLanes (ownIsMono, sidechainIsMono);

    // Works in blocks of at most kRowFrames rows; the last pass takes the remaining n - done.
    for (int done = 0; done < n; done += kRowFrames)
    {
        const int m = std::min (kRowFrames, n - done);
        fillRows (own, 0, true, done, m);
        if (sidechainCount > 0)
            fillRows (sidechain, kDetectorSignals / 2, false, done, m);

        followDetectors (simdPath, lanes, rows, m);
    }

    // The gain lanes share the detector lanes' numbering, and a band's envelope is the same in
    // both of its lanes.
    for (int k = 0; k < lanes.bands; ++k)
        gains.envelope[k] = lanes.envelope[2 * k];

    gainsStale = true;
}

void Dynamics::layOutLanes (bool ownIsMono, bool sidechainIsMono) noexcept
{
    // Each band hears one signal or two, so a band's lanes depend on the inputs' channels.
    lanes.bands = 0;

    for (size_t b = 0; b < detectors.size(); ++b)
    {
        if (! active[b])
            continue;

        // Active bands take consecutive lanes in band order; laneBand and gainLane map between the
        // two numberings.
        const int k = lanes.bands++;
        detectors[b].toLanes (lanes, k, keyedToSidechain[b], keyedToSidechain[b] ? sidechainIsMono : ownIsMono);
        detectors[b].toGainLanes (gains, k);
        laneBand[(size_t) k] = (std::int32_t) b;
        gainLane[b] = k;
    }

    gains.bands = lanes.bands;
    ownMono = ownIsMono;
    sidechainMono = sidechainIsMono;
    lanesLive = true;
}

void Dynamics::takeBackLanes() noexcept
{
    if (! lanesLive)
        return;

    for (int k = 0; k < lanes.bands; ++k)
        detectors[(size_t) laneBand[(size_t) k]].fromLanes (lanes, k);

    lanesLive = false;
}

void Dynamics::fillRows (DetectorInput input, int firstSignal, bool monoHasNoSide, int from, int n) noexcept
{
    double* row = rows + firstSignal;

    for (int i = 0; i < n; ++i, row += kDetectorSignals)
    {
        const double l = input.left[from + i];

        if (input.right == nullptr)
        {
            // A mono input stands in for left, right and mid. Its side is 0 for the band's own
            // input and the signal itself for the sidechain.
            row[0] = row[1] = row[2] = l;
            row[3] = monoHasNoSide ? 0.0 : l;
            continue;
        }

        const double r = input.right[from + i];
        row[0] = l;
        row[1] = r;
        // Mid and side are halved: l = 1 and r = 0 give a mid of 0.5 and a side of 0.5.
        row[2] = (l + r) * 0.5;
        row[3] = (l - r) * 0.5;
    }
}

void Dynamics::computeGainsIfStale() const noexcept
{
    if (! gainsStale)
        return;

    // Live lanes have the gains laid out beside them, their envelopes taken after each
    // measurement; otherwise the detectors hold the envelopes.
    if (! lanesLive)
    {
        // Rebuilds the gain lanes from the detectors, numbering the active bands in order as
        // layOutLanes does.
        gains.bands = 0;

        for (size_t b = 0; b < detectors.size(); ++b)
        {
            if (active[b])
            {
                gainLane[b] = gains.bands;
                detectors[b].toGainLanes (gains, gains.bands++);
            }
        }
    }

    computeGains (simdPath, gains);
    gainsStale = false;
}

double Dynamics::offsetDb (int band) const noexcept
{
    // An inactive band's gainLane entry may be left over from an earlier layout, so it is not
    // read.
    if (! active[(size_t) band])
        return 0.0;

    computeGainsIfStale();
    return gains.offsetDb[gainLane[(size_t) band]];
}

double Dynamics::levelDb (int band) const noexcept
{
    if (! active[(size_t) band])
        return BandDetector::kFloorDb;

    computeGainsIfStale();
    return gains.levelDb[gainLane[(size_t) band]];
}

} // namespace tl
