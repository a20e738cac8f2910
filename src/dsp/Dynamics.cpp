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
        const double w0 = 2.0 * pi * std::clamp (freq, 1.0, 0.49 * sampleRate) / sampleRate;
        const double cosW = std::cos (w0);
        const double alpha = std::sin (w0) / (2.0 * (type == Bell ? q : 1.0 / std::sqrt (2.0)));
        const double a0 = 1.0 + alpha;

        double b0, b1, b2;

        if (type == Bell)
        {
            b0 = alpha;
            b1 = 0.0;
            b2 = -alpha;
        }
        else if (type == LowShelf)
        {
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
        return std::exp (-1000.0 / (std::max (ms, 0.01) * sampleRate));
    }
} // namespace

void BandDetector::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    designedFreq = designedQ = attackMs = releaseMs = -1.0;
    reset();
}

void BandDetector::reset() noexcept
{
    stateL[0] = stateL[1] = stateR[0] = stateR[1] = 0.0;
    peak = envelope = 0.0;
}

void BandDetector::set (const Band& band, double scale) noexcept
{
    const double q = clampedQ (band);

    if (band.freq != designedFreq || q != designedQ || band.type != type || band.ch != ch)
    {
        // A new routing measures another signal: its memory would belong to the old one.
        if (band.ch != ch)
            stateL[0] = stateL[1] = stateR[0] = stateR[1] = 0.0;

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

    threshold = d.threshold;
    slope = 1.0 - 1.0 / std::max (1.0, d.ratio);
    range = d.range * scale;
}

template <typename Input>
void BandDetector::follow (Input input, int n) noexcept
{
    // The peak falls with the release from the moment the level drops and jumps to any higher
    // sample; the envelope rises towards it with the attack and follows it straight down, so
    // the release alone sets how fast the level falls.
    double p = peak, e = envelope;
    const double a = attackCoeff, r = releaseCoeff;

    for (int i = 0; i < n; ++i)
    {
        const double x = input (i);
        p = std::max (x, x + r * (p - x));
        e = p < e ? p : p + a * (e - p);
    }

    peak = p;
    envelope = e;
}

void BandDetector::detect (DetectorInput input, int n) noexcept
{
    const Biquad f = filter;
    const double* left = input.left;
    const double* right = input.right;

    if (right == nullptr)
    {
        follow ([&] (int i) { return std::abs (runSection (f, stateL, left[i])); }, n);
        return;
    }

    switch (ch)
    {
        case Mid:   follow ([&] (int i) { return std::abs (runSection (f, stateL, (left[i] + right[i]) * 0.5)); }, n); break;
        case Side:  follow ([&] (int i) { return std::abs (runSection (f, stateL, (left[i] - right[i]) * 0.5)); }, n); break;
        case Left:  follow ([&] (int i) { return std::abs (runSection (f, stateL, left[i])); }, n); break;
        case Right: follow ([&] (int i) { return std::abs (runSection (f, stateL, right[i])); }, n); break;
        default:
            // Stereo: the louder channel, so that both get the same gain.
            follow ([&] (int i) { return std::max (std::abs (runSection (f, stateL, left[i])),
                                                   std::abs (runSection (f, stateR, right[i]))); }, n);
            break;
    }
}

double BandDetector::levelDb() const noexcept
{
    return envelope > 1e-10 ? 20.0 * std::log10 (envelope) : kFloorDb;
}

double BandDetector::offsetFor (double level) const noexcept
{
    const double over = level - threshold;
    double above = 0.0;

    if (over >= kKneeDb / 2.0)
        above = over;
    else if (over > -kKneeDb / 2.0)
        above = (over + kKneeDb / 2.0) * (over + kKneeDb / 2.0) / (2.0 * kKneeDb);

    const double amount = std::min (above * slope, std::abs (range));
    return range < 0.0 ? -amount : amount;
}

double BandDetector::offsetDb() const noexcept
{
    return offsetFor (levelDb());
}

void Dynamics::prepare (double sampleRate) noexcept
{
    for (auto& d : detectors)
        d.prepare (sampleRate);

    active.fill (false);
    keyedToSidechain.fill (false);
    activeCount = sidechainCount = 0;
}

void Dynamics::reset() noexcept
{
    for (auto& d : detectors)
        d.reset();
}

void Dynamics::set (const std::array<Band, kNumBands>& bands, double scale) noexcept
{
    activeCount = sidechainCount = 0;

    for (size_t b = 0; b < bands.size(); ++b)
    {
        const bool dynamic = bands[b].isDynamic();
        const bool sidechain = dynamic && bands[b].dynamics.key == Sidechain;

        // A detector that stops measuring forgets; one that changes its key carries on from the
        // level it had, so that the gain moves to the new signal's with the attack and release.
        if (active[b] && ! dynamic)
            detectors[b].reset();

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

void Dynamics::detect (DetectorInput own, DetectorInput sidechain, int n) noexcept
{
    if (activeCount == 0)
        return;

    for (size_t b = 0; b < detectors.size(); ++b)
        if (active[b])
            detectors[b].detect (keyedToSidechain[b] ? sidechain : own, n);
}

double Dynamics::offsetDb (int band) const noexcept
{
    return active[(size_t) band] ? detectors[(size_t) band].offsetDb() : 0.0;
}

double Dynamics::levelDb (int band) const noexcept
{
    return active[(size_t) band] ? detectors[(size_t) band].levelDb() : BandDetector::kFloorDb;
}

} // namespace tl
