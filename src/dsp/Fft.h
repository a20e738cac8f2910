#pragma once

#include "dsp/SectionPipeline.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tl
{

/** The loops behind RealPairFft and the convolver's spectral products, for one instruction set. */
struct SpectralKernels;
struct TailProducts;

/** A radix-4 step over groups of 4·quarter points, and where its twiddles start. */
struct FftStep
{
    std::int32_t quarter;
    std::int32_t offset;
};

/** What the kernels read of a prepared RealPairFft, as plain pointers and counts. */
struct FftPlan
{
    /** Points whose real and imaginary parts (16 KiB) stay in the first-level cache through the
        steps that work within them. */
    static constexpr int kLocalPoints = 1024;

    int size = 0;
    const double* roots = nullptr;
    const FftStep* steps = nullptr;
    const double* stepTwiddles = nullptr;
    int stepCount = 0;
    int wideSteps = 0;              // the first steps, whose groups are wider than kLocalPoints
    bool endsWithPairs = false;
};

/** Transforms two real signals of a power-of-two size n ≥ 16 at once, one as the real and one as
    the imaginary part of a complex FFT, into their half spectra, and back. A half spectrum holds
    n/2 entries: entry 0 holds bin 0 in its real part and bin n/2 in its imaginary part (both real
    for a real signal), and entry q ≥ 1 holds bin `binOf (q)`, an order the radix-4 steps leave
    behind without a reordering pass. Products of two half spectra entry by entry (entry 0 part by
    part) are therefore the products of the bins. Entries are kept in groups of kGroup: the real
    parts of entries 8g … 8g + 7, then their imaginary parts, each group `stride` doubles after the
    one before (2·kGroup when they follow each other), so that a convolver can keep the groups of
    all its partitions side by side. Unscaled in both directions. Tables are built by `prepare`;
    the transforms allocate nothing and use the fastest instruction set the processor has.
*/
class RealPairFft
{
public:
    static constexpr int kGroup = 8;

    /** Builds the tables for a power-of-two size of at least 16, for the fastest path the
        processor has or for the one given, which it must support. */
    void prepare (int n) { prepare (n, fastestSimdPath()); }
    void prepare (int n, SimdPath path);

    /** Doubles of scratch the transforms need. */
    int workSize() const noexcept { return 2 * size; }

    /** Where entry q of a half spectrum keeps its real part; the imaginary part is kGroup on. */
    static std::ptrdiff_t place (int q, std::ptrdiff_t stride) noexcept { return (q / kGroup) * stride + q % kGroup; }

    /** The half spectra of a = [a0, a1] and b = [b0, b1], each half n/2 samples long, into outA
        and outB, groups `stride` apart. */
    void forward (const double* a0, const double* a1, const double* b0, const double* b1,
                  double* outA, double* outB, std::ptrdiff_t stride, double* work) const noexcept;

    /** The signals whose half spectra are inA and inB (groups `stride` apart), times scale, into
        the halves a0, a1 and b0, b1; a0 and b0 may both be null when only the second halves are
        wanted. */
    void inverse (const double* inA, const double* inB, std::ptrdiff_t stride, double* a0, double* a1, double* b0, double* b1,
                  double scale, double* work) const noexcept;

    /** The bin held by entry q (1 ≤ q < n/2) of a half spectrum. */
    int binOf (int q) const noexcept;

    /** Entries [from, to) of the sums base + Σ x·h over the partitions: with one input channel
        into acc0; with two, each through sub-filter 0 (`matrix` false) or through the matrix LL,
        LR, RL, RR into acc0 and acc1. With products.ahead, also the same sums over partitions
        t ≥ 1 with the inputs of t - 1, which the next block's sums start from. Overwrites those
        entries, in consecutive groups; from and to are multiples of kGroup. */
    void sumTails (const TailProducts& products, int channels, bool matrix, double* acc0, double* acc1, int from, int to) const noexcept;

    std::int32_t size = 0;
    std::int32_t log2Size = 0;
    std::vector<double> roots;          // e^(-2πik/size), k < size/2: real parts, then imaginary
    std::vector<FftStep> steps;         // after the first radix-2 step, in forward order
    std::vector<double> stepTwiddles;   // per step: w, w², w³ for k < quarter, w = e^(-2πik/4·quarter)
    bool endsWithPairs = false;         // a radix-2 step of span 1 after the radix-4 steps

private:
    FftPlan plan() const noexcept;

    const SpectralKernels* kernels = nullptr;
};

/** The tail partitions of a uniformly partitioned convolution, for RealPairFft::sumTails. */
struct TailProducts
{
    static constexpr int kMaxCount = 32;

    const double* x[2][kMaxCount];      // per input channel and partition: the input's half spectrum
    const double* h[4][kMaxCount];      // per sub-filter and partition: the filter's half spectrum
    const double* base[2] = {};         // per output channel: what the sums start from, or null for 0
    double* ahead[2] = {};              // per output channel: the next block's sums over partitions 2 …, or null
    std::ptrdiff_t xStride = 0;         // between the groups of an input's half spectrum
    std::ptrdiff_t hStride = 0;         // between the groups of a filter's half spectrum
    int count = 0;                      // partitions
};

struct SpectralKernels
{
    void (*forward) (const FftPlan&, const double*, const double*, const double*, const double*,
                     double*, double*, double*, std::ptrdiff_t) noexcept;
    void (*inverse) (const FftPlan&, const double*, const double*, std::ptrdiff_t, double*,
                     double*, double*, double*, double*, double) noexcept;
    void (*sumTails[3][2]) (const TailProducts&, double*, double*, int, int) noexcept;
};

/** The kernels built for SSE2, AVX2 with FMA, and AVX-512; the wider ones only for processors
    that have them. */
const SpectralKernels& spectralKernelsSse2() noexcept;
const SpectralKernels& spectralKernelsAvx2() noexcept;
const SpectralKernels& spectralKernelsAvx512() noexcept;

} // namespace tl
