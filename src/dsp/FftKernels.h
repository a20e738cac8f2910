#pragma once

// The loops of RealPairFft and of the convolver's spectral products, written once for any vector
// width. Each source file that includes this instantiates them with a tag type of its own from an
// unnamed namespace, so that copies compiled for different instruction sets never meet at link
// time; callers reach them through the SpectralKernels table. Every function here is templated on
// that tag and reads only plain data (FftPlan, TailProducts), so no copy of an inline function
// with external linkage is compiled for a wider instruction set.

#include "dsp/Fft.h"

#include <cstddef>
#include <cstring>
#include <utility>

namespace tl::spectral
{

template <int W> struct VectorOf;
template <> struct VectorOf<2> { typedef double V __attribute__ ((vector_size (16))); };
template <> struct VectorOf<4> { typedef double V __attribute__ ((vector_size (32))); };
template <> struct VectorOf<8> { typedef double V __attribute__ ((vector_size (64))); };

template <class Tag, int W>
struct Lanes
{
    using V = typename VectorOf<W>::V;

    static V load (const double* p) noexcept { V v; std::memcpy (&v, p, sizeof v); return v; }
    static void store (double* p, V v) noexcept { std::memcpy (p, &v, sizeof v); }
    static V splat (double x) noexcept { V v; for (int l = 0; l < W; ++l) v[l] = x; return v; }

    // __builtin_shufflevector: both GCC (12 on) and Clang take it, with constant lane numbers.
    template <std::size_t... Lane>
    static V reversed (V v, std::index_sequence<Lane...>) noexcept { return __builtin_shufflevector (v, v, (W - 1 - (int) Lane)...); }

    // The W values that end at p, last first.
    static V loadReversed (const double* p) noexcept
    {
        return reversed (load (p - (W - 1)), std::make_index_sequence<W> {});
    }

    static void storeReversed (double* p, V v) noexcept
    {
        store (p - (W - 1), reversed (v, std::make_index_sequence<W> {}));
    }
};

//==============================================================================
// Forward: the first radix-2 step reads the two halves of both signals, packed as the real and
// imaginary parts; radix-4 steps follow, then one radix-2 step of span 1 when the remaining
// levels are odd. Decimation in frequency leaves the spectrum in bit-reversed order, which the
// split step reads in place.

template <class Tag, int W>
void firstStep (const FftPlan& f, const double* a0, const double* a1, const double* b0, const double* b1,
                double* __restrict re, double* __restrict im) noexcept
{
    using L = Lanes<Tag, W>;
    const int h = f.size / 2;
    const double* cr = f.roots;
    const double* ci = cr + h;

    for (int k = 0; k < h; k += W)
    {
        const auto xr = L::load (a0 + k), xi = L::load (b0 + k), yr = L::load (a1 + k), yi = L::load (b1 + k);
        const auto wr = L::load (cr + k), wi = L::load (ci + k);
        const auto dr = xr - yr, di = xi - yi;
        L::store (re + k, xr + yr);
        L::store (im + k, xi + yi);
        L::store (re + h + k, dr * wr - di * wi);
        L::store (im + h + k, dr * wi + di * wr);
    }
}

template <class Tag, int W>
void lastStep (const FftPlan& f, const double* __restrict re, const double* __restrict im,
               double* a0, double* a1, double* b0, double* b1, double scale) noexcept
{
    using L = Lanes<Tag, W>;
    const int h = f.size / 2;
    const double* cr = f.roots;
    const double* ci = cr + h;
    const auto s = L::splat (scale);

    for (int k = 0; k < h; k += W)
    {
        const auto xr = L::load (re + k), xi = L::load (im + k), yr = L::load (re + h + k), yi = L::load (im + h + k);
        const auto wr = L::load (cr + k), wi = L::load (ci + k);
        // Times the conjugate root.
        const auto ur = yr * wr + yi * wi, ui = yi * wr - yr * wi;
        if (a0 != nullptr)
        {
            L::store (a0 + k, (xr + ur) * s);
            L::store (b0 + k, (xi + ui) * s);
        }
        L::store (a1 + k, (xr - ur) * s);
        L::store (b1 + k, (xi - ui) * s);
    }
}

// One radix-4 step over groups of 4q points; tw holds w, w², w³ (real parts, then imaginary)
// for k < q, w = e^(-2πik/4q).
template <class Tag, bool Inverse>
void radix4Scalar (double* re, double* im, int n, int q, const double* tw) noexcept
{
    for (int g = 0; g < n; g += 4 * q)
    {
        for (int k = 0; k < q; ++k)
        {
            double* r = re + g + k;
            double* i = im + g + k;
            const double w1r = tw[k], w1i = tw[q + k], w2r = tw[2 * q + k], w2i = tw[3 * q + k], w3r = tw[4 * q + k], w3i = tw[5 * q + k];

            if constexpr (! Inverse)
            {
                const double s02r = r[0] + r[2 * q], s02i = i[0] + i[2 * q], d02r = r[0] - r[2 * q], d02i = i[0] - i[2 * q];
                const double s13r = r[q] + r[3 * q], s13i = i[q] + i[3 * q], d13r = r[q] - r[3 * q], d13i = i[q] - i[3 * q];
                const double tr = s02r - s13r, ti = s02i - s13i;
                const double ur = d02r + d13i, ui = d02i - d13r;
                const double vr = d02r - d13i, vi = d02i + d13r;
                r[0] = s02r + s13r;
                i[0] = s02i + s13i;
                r[q] = tr * w2r - ti * w2i;
                i[q] = tr * w2i + ti * w2r;
                r[2 * q] = ur * w1r - ui * w1i;
                i[2 * q] = ur * w1i + ui * w1r;
                r[3 * q] = vr * w3r - vi * w3i;
                i[3 * q] = vr * w3i + vi * w3r;
            }
            else
            {
                const double z0r = r[0], z0i = i[0];
                const double u1r = r[q] * w2r + i[q] * w2i, u1i = i[q] * w2r - r[q] * w2i;
                const double u2r = r[2 * q] * w1r + i[2 * q] * w1i, u2i = i[2 * q] * w1r - r[2 * q] * w1i;
                const double u3r = r[3 * q] * w3r + i[3 * q] * w3i, u3i = i[3 * q] * w3r - r[3 * q] * w3i;
                const double s02r = z0r + u1r, s02i = z0i + u1i, s13r = z0r - u1r, s13i = z0i - u1i;
                const double d02r = u2r + u3r, d02i = u2i + u3i;
                const double d13r = u3i - u2i, d13i = u2r - u3r;     // i·(u2 - u3)
                r[0] = s02r + d02r;
                i[0] = s02i + d02i;
                r[2 * q] = s02r - d02r;
                i[2 * q] = s02i - d02i;
                r[q] = s13r + d13r;
                i[q] = s13i + d13i;
                r[3 * q] = s13r - d13r;
                i[3 * q] = s13i - d13i;
            }
        }
    }
}

// The step of span 1, where the twiddles are all 1, on four groups at once: the 4 × 4 block of
// their points transposed so that each vector holds one point of every group.
template <class Tag, bool Inverse>
void radix4Span1 (double* re, double* im, int n) noexcept
{
    using L = Lanes<Tag, 4>;
    using V = typename L::V;

    const auto transpose = [] (V& a, V& b, V& c, V& d)
    {
        const V abLow = __builtin_shufflevector (a, b, 0, 4, 1, 5), abHigh = __builtin_shufflevector (a, b, 2, 6, 3, 7);
        const V cdLow = __builtin_shufflevector (c, d, 0, 4, 1, 5), cdHigh = __builtin_shufflevector (c, d, 2, 6, 3, 7);
        a = __builtin_shufflevector (abLow, cdLow, 0, 1, 4, 5);
        b = __builtin_shufflevector (abLow, cdLow, 2, 3, 6, 7);
        c = __builtin_shufflevector (abHigh, cdHigh, 0, 1, 4, 5);
        d = __builtin_shufflevector (abHigh, cdHigh, 2, 3, 6, 7);
    };

    for (int g = 0; g < n; g += 16)
    {
        V x0r = L::load (re + g), x1r = L::load (re + g + 4), x2r = L::load (re + g + 8), x3r = L::load (re + g + 12);
        V x0i = L::load (im + g), x1i = L::load (im + g + 4), x2i = L::load (im + g + 8), x3i = L::load (im + g + 12);
        transpose (x0r, x1r, x2r, x3r);
        transpose (x0i, x1i, x2i, x3i);

        V y0r, y0i, y1r, y1i, y2r, y2i, y3r, y3i;
        if constexpr (! Inverse)
        {
            const V s02r = x0r + x2r, s02i = x0i + x2i, d02r = x0r - x2r, d02i = x0i - x2i;
            const V s13r = x1r + x3r, s13i = x1i + x3i, d13r = x1r - x3r, d13i = x1i - x3i;
            y0r = s02r + s13r; y0i = s02i + s13i;
            y1r = s02r - s13r; y1i = s02i - s13i;
            y2r = d02r + d13i; y2i = d02i - d13r;
            y3r = d02r - d13i; y3i = d02i + d13r;
        }
        else
        {
            const V s02r = x0r + x1r, s02i = x0i + x1i, s13r = x0r - x1r, s13i = x0i - x1i;
            const V d02r = x2r + x3r, d02i = x2i + x3i;
            const V d13r = x3i - x2i, d13i = x2r - x3r;
            y0r = s02r + d02r; y0i = s02i + d02i;
            y2r = s02r - d02r; y2i = s02i - d02i;
            y1r = s13r + d13r; y1i = s13i + d13i;
            y3r = s13r - d13r; y3i = s13i - d13i;
        }

        transpose (y0r, y1r, y2r, y3r);
        transpose (y0i, y1i, y2i, y3i);
        L::store (re + g, y0r);
        L::store (re + g + 4, y1r);
        L::store (re + g + 8, y2r);
        L::store (re + g + 12, y3r);
        L::store (im + g, y0i);
        L::store (im + g + 4, y1i);
        L::store (im + g + 8, y2i);
        L::store (im + g + 12, y3i);
    }
}

template <class Tag, int W, bool Inverse>
void radix4 (double* re, double* im, int n, int q, const double* tw) noexcept
{
    if constexpr (W >= 4)
    {
        if (q == 1)
        {
            radix4Span1<Tag, Inverse> (re, im, n);
            return;
        }
    }

    if (q < W)
    {
        // The late steps with short spans run on narrower vectors, down to one value.
        if constexpr (W > 2)
            radix4<Tag, W / 2, Inverse> (re, im, n, q, tw);
        else
            radix4Scalar<Tag, Inverse> (re, im, n, q, tw);
        return;
    }

    using L = Lanes<Tag, W>;

    for (int g = 0; g < n; g += 4 * q)
    {
        for (int k = 0; k < q; k += W)
        {
            double* r = re + g + k;
            double* i = im + g + k;
            const auto w1r = L::load (tw + k), w1i = L::load (tw + q + k);
            const auto w2r = L::load (tw + 2 * q + k), w2i = L::load (tw + 3 * q + k);
            const auto w3r = L::load (tw + 4 * q + k), w3i = L::load (tw + 5 * q + k);
            const auto x0r = L::load (r), x0i = L::load (i), x1r = L::load (r + q), x1i = L::load (i + q);
            const auto x2r = L::load (r + 2 * q), x2i = L::load (i + 2 * q), x3r = L::load (r + 3 * q), x3i = L::load (i + 3 * q);

            if constexpr (! Inverse)
            {
                const auto s02r = x0r + x2r, s02i = x0i + x2i, d02r = x0r - x2r, d02i = x0i - x2i;
                const auto s13r = x1r + x3r, s13i = x1i + x3i, d13r = x1r - x3r, d13i = x1i - x3i;
                const auto tr = s02r - s13r, ti = s02i - s13i;
                const auto ur = d02r + d13i, ui = d02i - d13r;
                const auto vr = d02r - d13i, vi = d02i + d13r;
                L::store (r, s02r + s13r);
                L::store (i, s02i + s13i);
                L::store (r + q, tr * w2r - ti * w2i);
                L::store (i + q, tr * w2i + ti * w2r);
                L::store (r + 2 * q, ur * w1r - ui * w1i);
                L::store (i + 2 * q, ur * w1i + ui * w1r);
                L::store (r + 3 * q, vr * w3r - vi * w3i);
                L::store (i + 3 * q, vr * w3i + vi * w3r);
            }
            else
            {
                const auto u1r = x1r * w2r + x1i * w2i, u1i = x1i * w2r - x1r * w2i;
                const auto u2r = x2r * w1r + x2i * w1i, u2i = x2i * w1r - x2r * w1i;
                const auto u3r = x3r * w3r + x3i * w3i, u3i = x3i * w3r - x3r * w3i;
                const auto s02r = x0r + u1r, s02i = x0i + u1i, s13r = x0r - u1r, s13i = x0i - u1i;
                const auto d02r = u2r + u3r, d02i = u2i + u3i;
                const auto d13r = u3i - u2i, d13i = u2r - u3r;
                L::store (r, s02r + d02r);
                L::store (i, s02i + d02i);
                L::store (r + 2 * q, s02r - d02r);
                L::store (i + 2 * q, s02i - d02i);
                L::store (r + q, s13r + d13r);
                L::store (i + q, s13i + d13i);
                L::store (r + 3 * q, s13r - d13r);
                L::store (i + 3 * q, s13i - d13i);
            }
        }
    }
}

// Span 1: its own inverse.
template <class Tag>
void radix2Pairs (double* re, double* im, int n) noexcept
{
    for (int g = 0; g < n; g += 2)
    {
        const double ar = re[g], ai = im[g], br = re[g + 1], bi = im[g + 1];
        re[g] = ar + br;
        im[g] = ai + bi;
        re[g + 1] = ar - br;
        im[g + 1] = ai - bi;
    }
}

constexpr int kGroup = RealPairFft::kGroup;

// Where entry q of a half spectrum laid out in groups `stride` doubles apart keeps its real part;
// its imaginary part is kGroup further on.
template <class Tag>
std::ptrdiff_t place (int q, std::ptrdiff_t stride) noexcept
{
    return (q / kGroup) * stride + q % kGroup;
}

// The two half spectra from the packed one in bit-reversed order. Bin k sits at position p and
// bin n - k at position p', mirrored within p's octave [2h, 4h): p = 2h + i, p' = 4h - 1 - i.
template <class Tag, int W>
void split (const FftPlan& f, const double* __restrict re, const double* __restrict im,
            double* __restrict outA, double* __restrict outB, std::ptrdiff_t stride) noexcept
{
    using L = Lanes<Tag, W>;
    const int half = f.size / 2;

    outA[0] = re[0];
    outA[kGroup] = re[1];
    outB[0] = im[0];
    outB[kGroup] = im[1];

    const auto one2 = L::splat (0.5);

    for (int h = 1; h < half; h *= 2)
    {
        if (h < W)
        {
            for (int i = 0; i < h; ++i)
            {
                const int p = 2 * h + i, m = 4 * h - 1 - i;
                const auto at = place<Tag> (h + i, stride);
                outA[at] = 0.5 * (re[p] + re[m]);
                outA[at + kGroup] = 0.5 * (im[p] - im[m]);
                outB[at] = 0.5 * (im[p] + im[m]);
                outB[at + kGroup] = 0.5 * (re[m] - re[p]);
            }
            continue;
        }

        for (int i = 0; i < h; i += W)
        {
            const int p = 2 * h + i, m = 4 * h - 1 - i;
            const auto at = place<Tag> (h + i, stride);
            const auto zr = L::load (re + p), zi = L::load (im + p);
            const auto mr = L::loadReversed (re + m), mi = L::loadReversed (im + m);
            L::store (outA + at, one2 * (zr + mr));
            L::store (outA + at + kGroup, one2 * (zi - mi));
            L::store (outB + at, one2 * (zi + mi));
            L::store (outB + at + kGroup, one2 * (mr - zr));
        }
    }
}

// The packed spectrum a + i·b in bit-reversed order from two half spectra.
template <class Tag, int W>
void join (const FftPlan& f, const double* __restrict inA, const double* __restrict inB, std::ptrdiff_t stride,
           double* __restrict re, double* __restrict im) noexcept
{
    using L = Lanes<Tag, W>;
    const int half = f.size / 2;

    re[0] = inA[0];
    im[0] = inB[0];
    re[1] = inA[kGroup];
    im[1] = inB[kGroup];

    for (int h = 1; h < half; h *= 2)
    {
        if (h < W)
        {
            for (int i = 0; i < h; ++i)
            {
                const int p = 2 * h + i, m = 4 * h - 1 - i;
                const auto at = place<Tag> (h + i, stride);
                const double ar = inA[at], ai = inA[at + kGroup], br = inB[at], bi = inB[at + kGroup];
                re[p] = ar - bi;
                im[p] = ai + br;
                re[m] = ar + bi;
                im[m] = br - ai;
            }
            continue;
        }

        for (int i = 0; i < h; i += W)
        {
            const int p = 2 * h + i, m = 4 * h - 1 - i;
            const auto at = place<Tag> (h + i, stride);
            const auto xr = L::load (inA + at), xi = L::load (inA + at + kGroup);
            const auto yr = L::load (inB + at), yi = L::load (inB + at + kGroup);
            L::store (re + p, xr - yi);
            L::store (im + p, xi + yr);
            L::storeReversed (re + m, xr + yi);
            L::storeReversed (im + m, yr - xi);
        }
    }
}

constexpr int kLocalPoints = FftPlan::kLocalPoints;

template <class Tag, int W>
void forwardPair (const FftPlan& f, const double* a0, const double* a1, const double* b0, const double* b1,
                  double* work, double* outA, double* outB, std::ptrdiff_t stride) noexcept
{
    const int n = f.size;
    double* re = work;
    double* im = work + n;

    firstStep<Tag, W> (f, a0, a1, b0, b1, re, im);

    // The wide steps over the whole transform, then each stretch of kLocalPoints through all the
    // steps that stay inside it, while it is in the first-level cache.
    const int local = n < kLocalPoints ? n : kLocalPoints;
    for (int i = 0; i < f.wideSteps; ++i)
        radix4<Tag, W, false> (re, im, n, f.steps[i].quarter, f.stepTwiddles + f.steps[i].offset);

    for (int b = 0; b < n; b += local)
    {
        for (int i = f.wideSteps; i < f.stepCount; ++i)
            radix4<Tag, W, false> (re + b, im + b, local, f.steps[i].quarter, f.stepTwiddles + f.steps[i].offset);

        if (f.endsWithPairs)
            radix2Pairs<Tag> (re + b, im + b, local);
    }

    split<Tag, W> (f, re, im, outA, outB, stride);
}

template <class Tag, int W>
void inversePair (const FftPlan& f, const double* inA, const double* inB, std::ptrdiff_t stride, double* work,
                  double* a0, double* a1, double* b0, double* b1, double scale) noexcept
{
    const int n = f.size;
    double* re = work;
    double* im = work + n;

    join<Tag, W> (f, inA, inB, stride, re, im);

    const int local = n < kLocalPoints ? n : kLocalPoints;
    for (int b = 0; b < n; b += local)
    {
        if (f.endsWithPairs)
            radix2Pairs<Tag> (re + b, im + b, local);

        for (int i = f.stepCount; i-- > f.wideSteps;)
            radix4<Tag, W, true> (re + b, im + b, local, f.steps[i].quarter, f.stepTwiddles + f.steps[i].offset);
    }

    for (int i = f.wideSteps; i-- > 0;)
        radix4<Tag, W, true> (re, im, n, f.steps[i].quarter, f.stepTwiddles + f.steps[i].offset);

    lastStep<Tag, W> (f, re, im, a0, a1, b0, b1, scale);
}

//==============================================================================
// Products of half spectra. Entry 0 holds two real bins, 0 and n, in its real and imaginary
// parts: multiplied part by part, not as one complex value.

// The sums over a convolver's tail partitions for entries [from, to), started from p.base when
// it is given: every product of a bin is added up in registers and stored once, so each input
// and filter entry is read once and the sums are never read back. Inputs: x[in][t]; filters:
// h[sub][t]; Form 1 is one channel, Form 2 two channels through the same filter, Form 4 two
// channels through the matrix LL, LR, RL, RR. With Ahead, each filter entry read also meets the
// input one partition older, x[in][t - 1], for the sums of the block after (in p.ahead): the
// filters are read once for two blocks. The sums are laid out in consecutive groups.
template <class Tag, int W, int Form, bool Ahead>
void sumTails (const TailProducts& p, double* __restrict acc0, double* __restrict acc1, int from, int to) noexcept
{
    using L = Lanes<Tag, W>;
    using V = typename L::V;
    const int count = p.count;
    const auto zero = L::splat (0.0);

    const auto mac = [] (V& sr, V& si, V xr, V xi, V hr, V hi)
    {
        sr += xr * hr - xi * hi;
        si += xr * hi + xi * hr;
    };

    for (int g = from / kGroup; g < to / kGroup; ++g)
    {
        const std::ptrdiff_t xg = g * p.xStride, hg = g * p.hStride, ag = g * 2 * kGroup;

        for (int l = 0; l < kGroup; l += W)
        {
            V o0r = zero, o0i = zero, o1r = zero, o1i = zero;       // outputs 0 and 1
            V n0r = zero, n0i = zero, n1r = zero, n1i = zero;       // the same for the block after
            V plr = zero, pli = zero, prr = zero, pri = zero;       // the inputs one partition older

            if (p.base[0] != nullptr)
            {
                o0r = L::load (p.base[0] + ag + l);
                o0i = L::load (p.base[0] + ag + kGroup + l);
                if constexpr (Form != 1)
                {
                    o1r = L::load (p.base[1] + ag + l);
                    o1i = L::load (p.base[1] + ag + kGroup + l);
                }
            }

            // The first partition's products are summed apart and added last: a block that starts
            // from the next-block sums of the one before adds that partition last as well, so both
            // ways give the same sums to the last bit and the output never depends on which way a
            // block went (nor, through that, on the host's block sizes).
            V f0r = zero, f0i = zero, f1r = zero, f1i = zero;

            const auto partition = [&] (int t, V& s0r, V& s0i, V& s1r, V& s1i)
            {
                const double* x0 = p.x[0][t] + xg + l;
                const auto xlr = L::load (x0), xli = L::load (x0 + kGroup);
                const double* h0 = p.h[0][t] + hg + l;
                const auto h0r = L::load (h0), h0i = L::load (h0 + kGroup);

                if constexpr (Form == 1)
                {
                    mac (s0r, s0i, xlr, xli, h0r, h0i);
                    if constexpr (Ahead)
                        mac (n0r, n0i, plr, pli, h0r, h0i);
                }
                else
                {
                    const double* x1 = p.x[1][t] + xg + l;
                    const auto xrr = L::load (x1), xri = L::load (x1 + kGroup);

                    if constexpr (Form == 2)
                    {
                        mac (s0r, s0i, xlr, xli, h0r, h0i);
                        mac (s1r, s1i, xrr, xri, h0r, h0i);
                        if constexpr (Ahead)
                        {
                            mac (n0r, n0i, plr, pli, h0r, h0i);
                            mac (n1r, n1i, prr, pri, h0r, h0i);
                        }
                    }
                    else
                    {
                        mac (s0r, s0i, xlr, xli, h0r, h0i);
                        if constexpr (Ahead)
                            mac (n0r, n0i, plr, pli, h0r, h0i);

                        const double* h1 = p.h[1][t] + hg + l;
                        const auto h1r = L::load (h1), h1i = L::load (h1 + kGroup);
                        mac (s0r, s0i, xrr, xri, h1r, h1i);
                        if constexpr (Ahead)
                            mac (n0r, n0i, prr, pri, h1r, h1i);

                        const double* h2 = p.h[2][t] + hg + l;
                        const auto h2r = L::load (h2), h2i = L::load (h2 + kGroup);
                        mac (s1r, s1i, xlr, xli, h2r, h2i);
                        if constexpr (Ahead)
                            mac (n1r, n1i, plr, pli, h2r, h2i);

                        const double* h3 = p.h[3][t] + hg + l;
                        const auto h3r = L::load (h3), h3i = L::load (h3 + kGroup);
                        mac (s1r, s1i, xrr, xri, h3r, h3i);
                        if constexpr (Ahead)
                            mac (n1r, n1i, prr, pri, h3r, h3i);
                    }

                    prr = xrr;
                    pri = xri;
                }

                plr = xlr;
                pli = xli;
            };

            if (count > 0)
                partition (0, f0r, f0i, f1r, f1i);

            for (int t = 1; t < count; ++t)
                partition (t, o0r, o0i, o1r, o1i);

            o0r += f0r;
            o0i += f0i;
            o1r += f1r;
            o1i += f1i;

            L::store (acc0 + ag + l, o0r);
            L::store (acc0 + ag + kGroup + l, o0i);
            if constexpr (Form != 1)
            {
                L::store (acc1 + ag + l, o1r);
                L::store (acc1 + ag + kGroup + l, o1i);
            }

            if constexpr (Ahead)
            {
                L::store (p.ahead[0] + ag + l, n0r);
                L::store (p.ahead[0] + ag + kGroup + l, n0i);
                if constexpr (Form != 1)
                {
                    L::store (p.ahead[1] + ag + l, n1r);
                    L::store (p.ahead[1] + ag + kGroup + l, n1i);
                }
            }
        }
    }

    if (from == 0)
    {
        // Entry 0: bins 0 and n, each real, part by part.
        for (int part = 0; part < 2; ++part)
        {
            const int i = part * kGroup;
            double o[2] = { p.base[0] != nullptr ? p.base[0][i] : 0.0, p.base[0] != nullptr && Form != 1 ? p.base[1][i] : 0.0 };
            double next[2] = {}, first[2] = {};     // first: as in the vector loop above

            for (int t = 0; t < count; ++t)
            {
                for (int older = 0; older < (Ahead && t > 0 ? 2 : 1); ++older)
                {
                    double* sums = older == 1 ? next : t == 0 ? first : o;
                    const double a = p.x[0][t - older][i];
                    const double c = Form == 1 ? 0.0 : p.x[1][t - older][i];
                    if constexpr (Form == 4)
                    {
                        sums[0] += a * p.h[0][t][i] + c * p.h[1][t][i];
                        sums[1] += a * p.h[2][t][i] + c * p.h[3][t][i];
                    }
                    else
                    {
                        sums[0] += a * p.h[0][t][i];
                        sums[1] += c * p.h[0][t][i];
                    }
                }
            }

            acc0[i] = o[0] + first[0];
            if constexpr (Form != 1)
                acc1[i] = o[1] + first[1];

            if constexpr (Ahead)
            {
                p.ahead[0][i] = next[0];
                if constexpr (Form != 1)
                    p.ahead[1][i] = next[1];
            }
        }
    }
}

template <class Tag, int W>
constexpr SpectralKernels kernelsFor() noexcept
{
    return { &forwardPair<Tag, W>, &inversePair<Tag, W>,
             { { &sumTails<Tag, W, 1, false>, &sumTails<Tag, W, 1, true> },
               { &sumTails<Tag, W, 2, false>, &sumTails<Tag, W, 2, true> },
               { &sumTails<Tag, W, 4, false>, &sumTails<Tag, W, 4, true> } } };
}

} // namespace tl::spectral
