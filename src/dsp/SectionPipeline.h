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

inline constexpr int kMaxPipelineSections = kNumBands * 4;

namespace pipeline
{
    inline constexpr int kMaxLanes = 2 * kMaxPipelineSections;

    /** A chain spread over vector lanes: lane 2k is section k's left channel, lane 2k + 1 its
        right; the chain is padded with pass-through sections to whole vectors. The coefficients
        are stored vector by vector, [b0 b1 b2 a1 a2] each one vector wide, so one stream feeds
        the loop. */
    struct Lanes
    {
        alignas (64) double coefficients[5 * kMaxLanes];
        alignas (64) double s1[kMaxLanes];
        alignas (64) double s2[kMaxLanes];

        // A lane's input x turned to kept·x + swapped·(its pair's other lane): (1, 0) leaves it.
        alignas (64) double kept[kMaxLanes];
        alignas (64) double swapped[kMaxLanes];
        bool turning = false;           // some section turns its input

        int vectors = 0;
    };
} // namespace pipeline

/** A chain of sections laid out in vector lanes once, then run over stretch after stretch for as
    long as its sections' coefficients hold still: laying out the coefficients costs as much as
    filtering a few dozen frames, which short blocks would otherwise pay each time. Each run
    reads the sections' states from where they keep them and writes them back. */
class PipelineChain
{
public:
    PipelineChain() = default;

    // A copy starts unbuilt: the states the original runs belong to the original's owner.
    PipelineChain (const PipelineChain&) noexcept {}
    PipelineChain& operator= (const PipelineChain&) noexcept
    {
        built = statesLoaded = false;
        return *this;
    }

    /** Lays out the sections in chain order for the path, which must be supported; at most
        kMaxPipelineSections. The coefficients are copied; the states stay where the sections
        keep them, and must stay there for as long as the chain runs. */
    void build (SimdPath path, const PipelineSection* chain, int count) noexcept;

    /** Lays out the sections' coefficients again from where the sections keep them, for a chain
        whose sections changed their values but not their places. */
    void refresh() noexcept;

    /** Forgets the chain: it must be built again before it runs. */
    void clear() noexcept { built = false; }

    /** Built, and for this path. */
    bool isBuiltFor (SimdPath path) const noexcept { return built && builtPath == path; }

    /** Filters n interleaved frames [left, right, left, ...] in place through the sections in
        chain order, each turning its input first as it says, as running each section over the
        whole stretch in turn would (up to the rounding of fused multiply-adds). The sections run
        staggered, each one sample behind the one before it, so that the lanes of a vector work
        on different sections at once instead of waiting on one recursion. */
    void run (double* frames, int n) noexcept;

private:
    pipeline::Lanes lanes;
    const Biquad* sections[kMaxPipelineSections][2];    // [section][channel], the first count set
    double* states[kMaxPipelineSections][2];
    int count = 0;
    int width = 2;
    SimdPath builtPath = SimdPath::sse2;
    bool built = false;
    bool statesLoaded = false;      // by the build, for the first run after it
};

/** What two sections over four channels remember, [frame][channel] so that the channels of each
    load as one vector: the last two inputs, and the last two outputs of each section, as it keeps
    them (see `weighFourChannels`). All zero is a pair at rest. */
struct FourChannelStates
{
    alignas (32) double inputs[2][4] {};
    alignas (32) double firstOutputs[2][4] {};
    alignas (32) double secondOutputs[2][4] {};
};

/** Runs four channels of n samples each through two sections, the second after the first and a
    high pass whose numerator is b0·(1, −2, 1), and adds each output sample's square, weighed by
    weights[place], to its channel's sum: the weighted energy of two stereo signals measured at
    once. Places run from 1 to `period`, the first sample's being `place`; a sample at place
    `period` completes the sums, which go to the next row of `finished` and begin again from 0 at
    place 1. The running sums in `sums` are kept divided by (b0 of the first · b0 of the second)²,
    as the states keep the outputs divided by the b0s. Returns the number of rows written. Each
    sum grows sample after sample in order, so stretches split anywhere give the same sums. The
    four channels' recursions run side by side in one vector, so that measuring two stereo
    signals waits on one recursion rather than four. Each section's b0 must not be 0. */
int weighFourChannels (SimdPath path, const Biquad& first, const Biquad& second, FourChannelStates&,
                       const double* const channels[4], const double* weights, int period, int place,
                       double sums[4], double (*finished)[4], int n) noexcept;

/** Two channels of n samples into the frames a chain runs on, and back. */
void interleave (SimdPath path, const double* left, const double* right, double* frames, int n) noexcept;
void deinterleave (SimdPath path, const double* frames, double* left, double* right, int n) noexcept;

} // namespace tl
