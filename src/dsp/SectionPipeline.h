#pragma once

#include "dsp/Band.h"

#include <cstdint>

namespace tl
{

/** How a section takes its input from the section before it (the first, from the frames): as it
    is, or turned from left/right to mid/side, m = (l + r)·½ and s = (l − r)·½, or back,
    l = m + s and r = m − s. Stages of every domain so run in one chain. */
enum class Turn : std::uint8_t
{
    none,
    toMidSide,
    toLeftRight
};

/** One section of a two-channel chain: the coefficients each channel runs and where each keeps
    its two state values. A channel the section leaves alone runs `passThrough`. */
struct PipelineSection
{
    const Biquad* left;
    const Biquad* right;
    double* stateLeft;
    double* stateRight;
    Turn turn = Turn::none;
};

/** The section that passes its input unchanged: y = x exactly while its state stays 0. */
inline constexpr Biquad passThrough {};

/** The vector instruction sets a chain can run on. Every x86-64 processor has SSE2. */
enum class SimdPath
{
    sse2,
    avx2,
    avx512
};

/** True when this processor can run the path. */
bool supports (SimdPath path) noexcept;

/** The fastest path this processor can run, found once. */
SimdPath fastestSimdPath() noexcept;

/** Filters n interleaved frames [left, right, left, ...] in place through the sections in
    chain order, each turning its input first as it says, as running each section over the whole
    stretch in turn would (up to the rounding of fused multiply-adds). The sections run staggered, each one sample behind the one
    before it, so that the lanes of a vector work on different sections at once instead of
    waiting on one recursion. At most kMaxPipelineSections sections; the path must be supported. */
void runPipeline (SimdPath path, const PipelineSection* chain, int count, double* frames, int n) noexcept;

inline constexpr int kMaxPipelineSections = kNumBands * 4;

/** Two channels of n samples into the frames a chain runs on, and back. */
void interleave (SimdPath path, const double* left, const double* right, double* frames, int n) noexcept;
void deinterleave (SimdPath path, const double* frames, double* left, double* right, int n) noexcept;

} // namespace tl
