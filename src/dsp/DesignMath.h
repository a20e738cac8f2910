#pragma once

// The matched design's formulas, written once for a double and for a vector of them
// (simd::Vec): `design` runs them on one band, the batch kernels on a band per lane. Included by
// Design.cpp and by one batch source file per instruction set, so everything sits in an unnamed
// namespace and each file compiles its own copy for its own set.
//
// A branch is a `select` here, so that lanes can take different sides; the scalar versions of
// the helpers below keep the C library's functions and pick one side only.

#include "dsp/SimdVec.h"

#include <cmath>

namespace tl
{

namespace
{

namespace designmath
{
    constexpr double pi = 3.14159265358979323846;
    constexpr double ln10Over40 = 2.302585092994045684 / 40.0;

    inline double select (bool condition, double a, double b) noexcept { return condition ? a : b; }
    inline double sinUpToHalfPi (double x) noexcept { return std::sin (x); }
    using std::exp;
    using std::sqrt;
    using std::abs;

    template <class T>
    TL_VECTOR_INLINE T square (T x) noexcept { return x * x; }

    template <class T>
    TL_VECTOR_INLINE T clamp (T x, double low, double high) noexcept { return select (x < low, low, select (high < x, high, x)); }

    /** 10^(|gain|/40) for a gain in dB: squared it is the gain. As an exponential, which costs
        less than the power every gliding band pays at each tick. */
    template <class T>
    TL_VECTOR_INLINE T halfGainAmplitude (T gain) noexcept { return exp (abs (gain) * ln10Over40); }

    /** The coefficients of one section for either number type. */
    template <class T>
    struct Section
    {
        T b0, b1, b2, a1, a2;
    };

    /** a where asked, b elsewhere. */
    template <class M, class T>
    TL_VECTOR_INLINE Section<T> selectSection (M where, const Section<T>& a, const Section<T>& b) noexcept
    {
        return { select (where, a.b0, b.b0), select (where, a.b1, b.b1), select (where, a.b2, b.b2),
                 select (where, a.a1, b.a1), select (where, a.a2, b.a2) };
    }

    /** The section whose response is 1/H, where asked. Divisions are the slowest operations
        there are, across lanes most of all: one here. */
    template <class M, class T>
    TL_VECTOR_INLINE Section<T> inverseWhere (M inverted, const Section<T>& s) noexcept
    {
        const T g = 1.0 / s.b0;
        return selectSection (inverted, Section<T> { g, s.a1 * g, s.a2 * g, s.b1 * g, s.b2 * g }, s);
    }

    /** A band's frequency in Hz and gain in dB as the design uses them: the frequency below 0.49
        of the rate, its digital and warped forms (h is Nyquist over f0), and the half-gain amplitude. */
    template <class T>
    struct Terms
    {
        T f0, w0, h, f0OverNyquist, A;

        TL_VECTOR_INLINE Terms (T freq, T gain, double sampleRate) noexcept
            : f0 (clamp (freq, 1.0, 0.49 * sampleRate)),
              w0 (f0 * (2.0 * pi / sampleRate)),
              h ((sampleRate / 2.0) / f0),
              f0OverNyquist (f0 * (2.0 / sampleRate)),
              A (halfGainAmplitude (gain))
        {
        }
    };

    /** cos(w·√(1 - ζ²)) for an underdamped pole pair, cosh(w·√(ζ² - 1)) for an overdamped one. */
    inline double poleCosine (double w, double zeta) noexcept
    {
        return zeta <= 1.0 ? std::cos (w * std::sqrt (1.0 - zeta * zeta))
                           : std::cosh (w * std::sqrt (zeta * zeta - 1.0));
    }

    template <class T>
    TL_VECTOR_INLINE T poleCosine (T w, T zeta) noexcept
    {
        // |1 - ζ²| is ζ² - 1 exactly where that is positive: rounding is symmetric about 0.
        const T angle = w * sqrt (abs (1.0 - zeta * zeta));
        const auto overdamped = zeta > 1.0;
        T c = cosUpToPi (angle);

        if (any (overdamped))
        {
            const T e = exp (angle);
            c = select (overdamped, (e + 1.0 / e) * 0.5, c);
        }

        return c;
    }

    /** Denominator of a second-order section with pole frequency w and damping zeta = 1/(2q)
        (matched z). */
    template <class T>
    TL_VECTOR_INLINE void polesOfDamping (T w, T zeta, T& a1, T& a2) noexcept
    {
        const T r = exp (-zeta * w);
        a2 = r * r;
        a1 = -2.0 * r * poleCosine (w, zeta);
    }

    /** The same for quality q. */
    template <class T>
    TL_VECTOR_INLINE void poles (T w, T q, T& a1, T& a2) noexcept
    {
        polesOfDamping (w, T (0.5 / q), a1, a2);
    }

    /** Numerator giving the squared magnitudes dc (given as its square root, the magnitude),
        nyquist and at (at the digital frequency w <= pi, given as sin(w/2)) over the
        denominator a1, a2. Square roots and divisions are the slowest operations there are,
        across lanes most of all: √(dc·A0) is taken as √dc·|1 + a1 + a2|. */
    template <class T>
    TL_VECTOR_INLINE Section<T> matchedAt (T a1, T a2, T rootDc, T nyquist, T at, T sinHalfW) noexcept
    {
        const T phi1 = square (sinHalfW);
        const T phi0 = 1.0 - phi1;
        const T phi2 = 4.0 * phi0 * phi1;

        const T sum0 = 1.0 + a1 + a2;
        const T A0 = square (sum0);
        const T A1 = square (1.0 - a1 + a2);
        const T A2 = -4.0 * a2;

        const T rootB0 = rootDc * abs (sum0);
        const T B0 = square (rootB0);
        const T B1 = nyquist * A1;
        const T B2 = ((A0 * phi0 + A1 * phi1 + A2 * phi2) * at - B0 * phi0 - B1 * phi1) / phi2;

        const T rootB1 = sqrt (B1);
        const T W = (rootB0 + rootB1) * 0.5;
        const T R = W * W + B2;
        const T b0 = (W + select (R > 0.0, sqrt (R), T (0.0))) * 0.5;

        // As a product with 1/b0, which an inverse of the section takes again: one division.
        return { b0, (rootB0 - rootB1) * 0.5, -B2 * 0.25 * (1.0 / b0), a1, a2 };
    }

    /** The same for the squared magnitude dc and the digital frequency w itself. */
    template <class T>
    TL_VECTOR_INLINE Section<T> matched (T a1, T a2, T dc, T nyquist, T at, T w) noexcept
    {
        return matchedAt (a1, a2, T (sqrt (dc)), nyquist, at, T (sinUpToHalfPi (w * 0.5)));
    }

    /** A bell of the band's terms and Q (clamped), cutting where the gain is negative; sinHalfW0
        is sin(w0/2), which depends on the frequency alone. */
    template <class T>
    TL_VECTOR_INLINE Section<T> bell (const Terms<T>& t, T sinHalfW0, T gain, T q) noexcept
    {
        const T A = t.A;
        const T perAq = 1.0 / (A * q);      // the poles' quality is A·q; one division for its three uses

        T a1, a2;
        polesOfDamping (t.w0, T (0.5 * perAq), a1, a2);

        // The prototype at Nyquist, ((A·h/q)² + (1 - h²)²) / ((h/(A·q))² + (1 - h²)²) with h the
        // Nyquist frequency over f0, times 1/h⁴ above and below: u = 1/h² needs no division.
        const T u = square (t.f0OverNyquist);
        const T uu = square (u - 1.0);
        const T nyquist = (square (A * A * perAq) * u + uu) / (square (perAq) * u + uu);
        return inverseWhere (gain < 0.0, matchedAt (a1, a2, T (1.0), nyquist, square (A * A), sinHalfW0));
    }
    /** The low-shelf prototype's squared magnitude at analogue frequency squared x, without the
        outer gain factor. */
    template <class T>
    TL_VECTOR_INLINE T shelfRatio (T A, T q, T x) noexcept
    {
        const T damping = A * x / (q * q);
        return (square (A - x) + damping) / (square (1.0 - A * x) + damping);
    }

    /** A low shelf, or a high one where asked, of the band's terms and Q (clamped), cutting
        where the gain is not positive. */
    template <class M, class T>
    TL_VECTOR_INLINE Section<T> shelf (const Terms<T>& t, M high, T gain, T q, double sampleRate) noexcept
    {
        const T A = t.A, h = t.h;
        const T G = A * A;
        const T r = sqrt (A);

        T a1, a2;
        poles (T (t.w0 / r), q, a1, a2);

        // The knee frequency f0·√A when it lies well below Nyquist, otherwise f0 itself.
        const auto matchAtKnee = t.f0 * r < sampleRate / 4.0;
        const T w = select (matchAtKnee, T (t.w0 * r), t.w0);
        const T at = select (matchAtKnee, A, T (1.0));

        const auto s = matchedAt (a1, a2, G, G * shelfRatio (A, q, T (h * h)), G * shelfRatio (A, q, at),
                                  T (sinUpToHalfPi (w * 0.5)));

        // A high shelf is the low one mirrored: its boost the inverse scaled by G², its cut
        // the section over G².
        const auto boost = 0.0 < gain;
        const T g = 1.0 / s.b0, perG = 1.0 / G;
        const Section<T> highBoost { G * g, G * s.a1 * g, G * s.a2 * g, s.b1 * g, s.b2 * g };
        const Section<T> highCut { s.b0 * perG, s.b1 * perG, s.b2 * perG, s.a1, s.a2 };

        return selectSection (high, selectSection (boost, highBoost, highCut), inverseWhere (gain <= 0.0, s));
    }
} // namespace designmath

} // namespace

} // namespace tl
