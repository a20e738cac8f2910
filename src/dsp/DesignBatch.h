#pragma once

#include "dsp/Band.h"
#include "dsp/SectionPipeline.h"

#include <limits>

namespace tl
{

/** Bands of one kind (bells, or shelves) to design at once, one per vector lane: lane i of every
    row belongs to the same band. Rows are as long as the bank has bands, a whole number of
    vectors on every path. */
struct BandBatch
{
    static constexpr int kCapacity = kNumBands;

    alignas (64) double logFreq[kCapacity] {};      // the natural logarithm of the frequency in Hz
    alignas (64) double logQ[kCapacity] {};         // and of Q (clamped again as `design` clamps it)
    alignas (64) double gain[kCapacity] {};         // dB, not 0
    alignas (64) double highShelf[kCapacity] {};    // shelves: 1 for a high shelf, 0 for a low one
    alignas (64) double b0[kCapacity] {}, b1[kCapacity] {}, b2[kCapacity] {}, a1[kCapacity] {}, a2[kCapacity] {};
    int count = 0;

    // Bells: what depends on the frequency and rate alone, and on Q alone, kept per lane from the
    // batch before with the logarithms it came from: where a vector of bells has not moved it
    // (dynamic bells move only their gains, gliding ones often keep their Q), it is taken again
    // instead of worked out. It is a function of those alone, so a design is the same either
    // way, whichever band held the lane.
    alignas (64) double knownLogFreq[kCapacity] {}, knownLogQ[kCapacity] {};
    alignas (64) double f0[kCapacity] {}, q[kCapacity] {}, sinHalfW0[kCapacity] {};
    double knownSampleRate = 0.0;

    BandBatch() noexcept { forgetTerms(); }

    /** Nothing kept matches any band: NaN equals nothing. */
    void forgetTerms() noexcept
    {
        for (int lane = 0; lane < kCapacity; ++lane)
            knownLogFreq[lane] = knownLogQ[lane] = std::numeric_limits<double>::quiet_NaN();
    }

    /** The section designed in a lane. */
    Biquad section (int lane) const noexcept { return { b0[lane], b1[lane], b2[lane], a1[lane], a2[lane] }; }
};

/** Designs the batch's bells, each as `design` designs a bell of frequency e^logFreq and Q e^logQ,
    with the same formulas across the lanes of a vector; only the exponentials and sines differ,
    by an ulp or two. A bell's result does not depend on the lanes beside it. The path must be
    supported. Allocation-free: safe on the audio thread. */
void designBells (SimdPath path, BandBatch& batch, double sampleRate) noexcept;

/** Designs the batch's shelves in the same way, each as `design` designs a low or high shelf. */
void designShelves (SimdPath path, BandBatch& batch, double sampleRate) noexcept;

} // namespace tl
