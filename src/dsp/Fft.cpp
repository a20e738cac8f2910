/*
 * Builds the tables a RealPairFft reads (roots, the radix-4 step list and its twiddles) and picks
 * the kernel table for the vector path, then forwards every transform and tail sum to those
 * kernels through a plain FftPlan. `prepare` must run before any other call, since each reads
 * `kernels` and the tables.
 */
#include "dsp/Fft.h"

#include "dsp/FftKernels.h"

#include <cmath>
#include <utility>

namespace tl
{

void RealPairFft::prepare (int n, SimdPath path)
{
    size = n;
    log2Size = 0;
    // The smallest exponent with 2^log2Size ≥ n: 4 for n = 16.
    while ((1 << log2Size) < n)
        ++log2Size;

    const double pi = 3.14159265358979323846;
    const int half = n / 2;
    roots.resize ((size_t) n);
    for (int k = 0; k < half; ++k)
    {
        roots[(size_t) k] = std::cos (-2.0 * pi * k / n);
        roots[(size_t) (half + k)] = std::sin (-2.0 * pi * k / n);
    }

    steps.clear();
    stepTwiddles.clear();
    // The first radix-2 step takes one level and each radix-4 step two. For n = 16, levels is 3:
    // one step with quarter 2, then 1 level left, so endsWithPairs. For n = 32: quarters 4 and 1,
    // none left.
    int levels = log2Size - 1;
    for (int quarter = n / 8; levels >= 2; quarter /= 4, levels -= 2)
    {
        // w^(power·k), w = e^(-2πi/4·quarter), taken from the roots: e^(-2πi·m/n) with
        // m = power·k·n/(4·quarter), and -e^(-2πi·(m - n/2)/n) past the first half.
        steps.push_back ({ quarter, (std::int32_t) stepTwiddles.size() });
        for (int power = 1; power <= 3; ++power)
        {
            // Part 0 writes the real parts and part 1 the imaginary parts, so each power's block
            // is 2·quarter long: radix4 reads w at tw[k] and tw[q + k], w² from 2q and w³ from 4q.
            for (int part = 0; part < 2; ++part)
            {
                for (int k = 0; k < quarter; ++k)
                {
                    const int m = power * k * (n / (4 * quarter));
                    const double root = roots[(size_t) (part * half + m % half)];
                    stepTwiddles.push_back (m < half ? root : -root);
                }
            }
        }
    }
    endsWithPairs = levels == 1;

    // Any path other than AVX-512 or AVX2 gets the SSE2 kernels.
    kernels = path == SimdPath::avx512 ? &spectralKernelsAvx512()
            : path == SimdPath::avx2   ? &spectralKernelsAvx2()
                                       : &spectralKernelsSse2();
}

void RealPairFft::forward (const double* a0, const double* a1, const double* b0, const double* b1,
                           double* outA, double* outB, std::ptrdiff_t stride, double* work) const noexcept
{
    kernels->forward (plan(), a0, a1, b0, b1, work, outA, outB, stride);
}

void RealPairFft::inverse (const double* inA, const double* inB, std::ptrdiff_t stride, double* a0, double* a1, double* b0, double* b1,
                           double scale, double* work) const noexcept
{
    kernels->inverse (plan(), inA, inB, stride, work, a0, a1, b0, b1, scale);
}

FftPlan RealPairFft::plan() const noexcept
{
    FftPlan p;
    p.size = size;
    p.roots = roots.data();
    p.steps = steps.data();
    p.stepTwiddles = stepTwiddles.data();
    p.stepCount = (int) steps.size();
    // Steps run from the widest groups down, so counting stops at the first step whose 4·quarter
    // points fit. For n = 4096, quarter 512 (2048 points) is wide and quarter 128 is not:
    // wideSteps is 1.
    while (p.wideSteps < p.stepCount && 4 * steps[(size_t) p.wideSteps].quarter > FftPlan::kLocalPoints)
        ++p.wideSteps;
    p.endsWithPairs = endsWithPairs;
    return p;
}

int RealPairFft::binOf (int q) const noexcept
{
    // q must be at least 1, as the header requires.
    const int h = 1 << (31 - __builtin_clz ((unsigned) q));     // the highest power of two in q

    // The position's bits reversed: halves, quarters, … swapped over 32 bits, then shifted down.
    auto v = (std::uint32_t) (2 * h + (q - h));
    v = ((v >> 1) & 0x55555555u) | ((v & 0x55555555u) << 1);
    v = ((v >> 2) & 0x33333333u) | ((v & 0x33333333u) << 2);
    v = ((v >> 4) & 0x0f0f0f0fu) | ((v & 0x0f0f0f0fu) << 4);
    v = ((v >> 8) & 0x00ff00ffu) | ((v & 0x00ff00ffu) << 8);
    v = (v >> 16) | (v << 16);
    return (int) (v >> (32 - log2Size));
}

void RealPairFft::sumTails (const TailProducts& products, int channels, bool matrix, double* acc0, double* acc1, int from, int to) const noexcept
{
    // The rows follow kernelsFor: forms 1, 2 and 4; the column takes the Ahead variant when
    // ahead[0] is given.
    const int form = channels == 1 ? 0 : matrix ? 2 : 1;
    kernels->sumTails[form][products.ahead[0] != nullptr ? 1 : 0] (products, acc0, acc1, from, to);
}

namespace
{
    struct Sse2Kernels {};
}

const SpectralKernels& spectralKernelsSse2() noexcept
{
    static constexpr SpectralKernels kernels = spectral::kernelsFor<Sse2Kernels, 2>();
    return kernels;
}

} // namespace tl
