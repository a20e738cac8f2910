#pragma once

#include "dsp/Band.h"
#include "dsp/SectionPipeline.h"

#include <cstdint>

namespace tl
{

/** What the detectors hear at one sample, side by side: the band input's left, right, mid and
    side, then the sidechain's. A mono input stands in its places (see Dynamics::fillRows). */
inline constexpr int kDetectorSignals = 8;

/** Detectors measured together, a band per pair of vector lanes. Lane 2k hears band k's left or
    only signal; lane 2k + 1 its right one, or for a band that hears one signal that signal again
    from the same state, so that the louder of the two lanes is that signal's level. Rows are
    whole vectors long on every path; lanes past the bands' run too and are not read. */
struct DetectorLanes
{
    static constexpr int kCapacity = 2 * kNumBands;

    alignas (64) double b0[kCapacity] {};           // the band's filter (transposed direct form II)
    alignas (64) double b1[kCapacity] {};
    alignas (64) double b2[kCapacity] {};
    alignas (64) double a1[kCapacity] {};
    alignas (64) double a2[kCapacity] {};
    alignas (64) double s1[kCapacity] {};           // and its state
    alignas (64) double s2[kCapacity] {};
    alignas (64) double peak[kCapacity] {};         // the same in both lanes of a band
    alignas (64) double envelope[kCapacity] {};
    alignas (64) double attack[kCapacity] {};       // one-pole coefficients
    alignas (64) double release[kCapacity] {};
    alignas (64) std::int64_t signal[kCapacity] {}; // which of a row's kDetectorSignals the lane hears
    int bands = 0;
};

/** Measures n rows of kDetectorSignals values for every band in the lanes: each lane's signal
    through its filter; the louder of a band's two lanes sets the level; the peak jumps to any
    higher level and falls with the release coefficient; the envelope rises towards the peak
    with the attack coefficient and follows it straight down. Every lane's arithmetic is the one
    a scalar loop over that band would do, up to the rounding of fused multiply-adds on the paths
    that have them, and does not depend on the lanes beside it. The path must be supported.
    Allocation-free: safe on the audio thread. */
void followDetectors (SimdPath path, DetectorLanes& lanes, const double* rows, int n) noexcept;

/** The gain computers of bands measured together, a band per lane. */
struct GainLanes
{
    static constexpr int kCapacity = kNumBands;

    alignas (64) double envelope[kCapacity] {};     // the detected level, linear
    alignas (64) double threshold[kCapacity] {};    // dB
    alignas (64) double slope[kCapacity] {};        // 1 - 1/ratio
    alignas (64) double range[kCapacity] {};        // dB, signed: a cut or a boost
    alignas (64) double levelDb[kCapacity] {};      // results
    alignas (64) double offsetDb[kCapacity] {};
    int bands = 0;
};

inline constexpr double kDetectorKneeDb = 6.0;
inline constexpr double kDetectorFloorDb = -200.0;  // the level of silence

/** For every band in the lanes, its level in dB (kDetectorFloorDb at or below 1e-10) and the
    offset its gain takes: the part of the level above the threshold, through a kDetectorKneeDb
    soft knee and times the slope, towards the range and never beyond it. The path must be
    supported. Allocation-free: safe on the audio thread. */
void computeGains (SimdPath path, GainLanes& gains) noexcept;

} // namespace tl
