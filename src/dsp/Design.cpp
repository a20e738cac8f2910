/*
 * Turns one equaliser band into digital biquad sections and evaluates its analogue prototype.
 * `design` dispatches on the type: bells, shelves and the notch give one section, tilt one
 * first-order section, cuts a Butterworth cascade. A zero gain on a type with gain gives an empty
 * cascade, which passes the signal unchanged. `AnalogResponse` works out the frequency-independent
 * terms once, and the free functions build one per call.
 */
#include "dsp/Design.h"

#include "dsp/DesignMath.h"

#include <algorithm>
#include <cmath>

namespace tl
{

namespace
{
    using designmath::pi;
    using designmath::shelfRatio;
    using designmath::square;

    Biquad toBiquad (const designmath::Section<double>& s) noexcept { return { s.b0, s.b1, s.b2, s.a1, s.a2 }; }

    // Butterworth order of a cut slope in dB/oct.
    int butterworthOrder (std::int32_t slope) noexcept
    {
        if (slope < 6)  return 1;
        if (slope < 54) return slope / 6;
        return 8;
    }

    Cascade single (const Biquad& section) noexcept
    {
        Cascade c;
        c.sections[0] = section;
        c.count = 1;
        return c;
    }

    Cascade designTilt (const Band& band, double A, double h, double w0) noexcept
    {
        const double G = A * A;
        // at reduces to 1, since (1/G + 1)·G = G + 1, so the section has unity power at w0 and
        // power G at DC; a positive gain takes its inverse.
        const double at = (1.0 / G + 1.0) * G / (G + 1.0);
        const auto s = detail::firstOrder (G, (h * h + G) / (G * h * h + 1.0), at, w0);
        return single (band.gain > 0.0 ? s.inverse() : s);
    }

    Cascade designCut (const Band& band, double h, double w0) noexcept
    {
        const bool highCut = band.type == HighCut;
        const int slope = band.slope;

        // Slope 18 gives order 3, so one second-order section plus a first-order one; 48 gives
        // four second-order sections. The count never exceeds the four slots.
        int order = 1, secondOrderCount = 0;

        if (slope > 53)
        {
            order = 8;
            secondOrderCount = 4;
        }
        else if (slope >= 6)
        {
            order = slope / 6;
            secondOrderCount = slope / 12;
        }

        const bool firstOrderNeeded = (order % 2) != 0;
        const double h2 = h * h;

        Cascade c;

        for (int k = 0; k < secondOrderCount; ++k)
        {
            // Butterworth pole Q of pair k: at order 4, k = 0 gives about 1.31 and k = 1 about
            // 0.54.
            const double u = std::sin ((2.0 * k + 1.0) * pi / (2.0 * order));
            const double qk = 1.0 / (2.0 * u);

            double a1, a2;
            detail::poles (w0, qk, a1, a2);
            // The second-order low-pass prototype's power at normalised frequency h; a high cut
            // matches 1 at DC, this at Nyquist and qk² at w0.
            const double atNyquist = 1.0 / (square (1.0 - h2) + square (h / qk));

            if (highCut)
            {
                c.sections[(size_t) k] = detail::matched (a1, a2, 1.0, atNyquist, qk * qk, w0);
            }
            else
            {
                // A double zero at DC; only the Nyquist magnitude is matched.
                const double g = std::sqrt (square (1.0 - a1 + a2) * h2 * h2 * atNyquist);
                // At z = -1 the numerator is g and the denominator 1 - a1 + a2, so this g gives
                // the high-pass power h⁴·atNyquist there.
                c.sections[(size_t) k] = { g / 4.0, -g / 2.0, g / 4.0, a1, a2 };
            }
        }

        c.count = secondOrderCount;

        if (firstOrderNeeded)
        {
            // The first-order low-pass power at h; the high-pass one is h²·t, and both reach half
            // power at w0.
            const double t = 1.0 / (h2 + 1.0);
            c.sections[(size_t) c.count++] = highCut ? detail::firstOrder (1.0, t, 0.5, w0)
                                                     : detail::firstOrder (0.0, h2 * t, 0.5, w0);
        }

        return c;
    }

    Cascade designNotch (double q, double w0) noexcept
    {
        double a1, a2;
        detail::poles (w0, q, a1, a2);
        const double c = std::cos (w0);
        // Zeros on the unit circle at w0; t scales the numerator so that DC passes at unity.
        const double t = (1.0 + a1 + a2) / (2.0 - 2.0 * c);
        return single ({ t, -2.0 * c * t, t, a1, a2 });
    }
} // namespace

double clampedQ (const Band& band) noexcept
{
    return std::clamp (band.q, kMinQ, (band.type == LowShelf || band.type == HighShelf) ? kMaxShelfQ : kMaxQ);
}

namespace detail
{
    void poles (double w, double q, double& a1, double& a2) noexcept
    {
        designmath::poles (w, q, a1, a2);
    }

    Biquad matched (double a1, double a2, double dc, double nyquist, double at, double w) noexcept
    {
        return toBiquad (designmath::matched (a1, a2, dc, nyquist, at, w));
    }

    Biquad firstOrder (double dc, double nyquist, double at, double w) noexcept
    {
        const double phi = square (std::sin (w / 2.0));
        // x is the squared pole term that puts the power `at` at w; it is floored so that a
        // non-positive or NaN value still yields a finite pole.
        double x = (nyquist - at) * phi / ((at - dc) * (1.0 - phi));

        if (! (x > 1e-30))    // also catches NaN
            x = 1e-30;

        const double g = std::sqrt (x);
        const double a1 = (g - 1.0) / (g + 1.0);
        const double p = (1.0 + a1) * std::sqrt (dc);
        const double m = (1.0 - a1) * std::sqrt (nyquist);
        // At z = 1 the section gives p/(1 + a1) = √dc, and at z = -1 it gives m/(1 - a1) =
        // √nyquist.
        return { (p + m) / 2.0, (p - m) / 2.0, 0.0, a1, 0.0 };
    }
} // namespace detail

Cascade design (const Band& band, double sampleRate) noexcept
{
    if (band.type < Bell || band.type > Notch)
        return {};

    const designmath::Terms<double> terms (band.freq, band.gain, sampleRate);
    const double A = terms.A, h = terms.h, w0 = terms.w0;
    const double q = clampedQ (band);

    switch (band.type)
    {
        case Bell:      return band.gain == 0.0 ? Cascade {} : single (toBiquad (designmath::bell (terms, std::sin (w0 * 0.5), band.gain, q)));
        case LowShelf:
        case HighShelf: return band.gain == 0.0 ? Cascade {}
                                                : single (toBiquad (designmath::shelf (terms, band.type == HighShelf, band.gain, q, sampleRate)));
        case Tilt:      return band.gain == 0.0 ? Cascade {} : designTilt (band, A, h, w0);
        case LowCut:
        case HighCut:   return designCut (band, h, w0);
        case Notch:     return designNotch (q, w0);
        default:        return {};
    }
}

AnalogResponse::AnalogResponse (const Band& band) noexcept
    : type (band.type),
      freq (band.freq),
      A (designmath::halfGainAmplitude (band.gain)),
      q (clampedQ (band)),
      order (band.type == LowCut || band.type == HighCut ? butterworthOrder (band.slope) : 0),
      cut (band.gain < 0.0)
{
}

double AnalogResponse::power (double frequency) const noexcept
{
    // The frequency is normalised to the band's, except that a band frequency below 1 Hz is not
    // divided by.
    const double omega = freq >= 1.0 ? frequency / freq : frequency;
    const double x = omega * omega;

    // Formulas give the boost; a cut is its inverse.
    const auto forGain = [this] (double boost) { return cut ? 1.0 / boost : boost; };

    switch (type)
    {
        case Bell:
        {
            const double xx = square (1.0 - x);
            // At the centre x = 1 the power is A⁴; at DC it is 1.
            return forGain ((square (A * omega / q) + xx) / (square (omega / (A * q)) + xx));
        }
        case LowShelf:  return forGain (A * A * shelfRatio (A, q, x));
        case HighShelf: return forGain (square (A * A) / (A * A * shelfRatio (A, q, x)));
        case Tilt:      return forGain ((A * A * x + 1.0) / (x + A * A));
        case LowCut:
        case HighCut:
        {
            double p = 1.0;     // Ω^(2N)
            for (int i = order; i > 0; --i)
                p *= x;
            // At Ω = 1, p is 1, so both cuts give half power.
            return type == LowCut ? p / (p + 1.0) : 1.0 / (p + 1.0);
        }
        case Notch:
        {
            const double xx = square (1.0 - x);
            // Floored at 1e-30, so magDb gives -300 dB at the centre instead of minus infinity.
            return std::max (1e-30, xx / (xx + x / (q * q)));
        }
        default:        return 1.0;
    }
}

double AnalogResponse::magDb (double frequency) const noexcept
{
    return 10.0 * std::log10 (power (frequency));
}

double analogPower (const Band& band, double frequency) noexcept
{
    return AnalogResponse (band).power (frequency);
}

double analogMagDb (const Band& band, double frequency) noexcept
{
    return AnalogResponse (band).magDb (frequency);
}

} // namespace tl
