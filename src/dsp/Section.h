#pragma once

#include "dsp/Band.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace tl
{

/** The two state values of one section in transposed direct form II. */
using SectionState = double[2];

/** One sample through one section (transposed direct form II). */
inline double runSection (const Biquad& s, SectionState& state, double x) noexcept
{
    const double y = s.b0 * x + state[0];
    state[0] = s.b1 * x - s.a1 * y + state[1];
    state[1] = s.b2 * x - s.a2 * y;
    return y;
}

/** One sample through the sections of a cascade in order, one state pair per section. */
inline double runCascade (const Cascade& c, SectionState* states, double x) noexcept
{
    for (int i = 0; i < c.count; ++i)
        x = runSection (c.sections[(size_t) i], states[i], x);
    return x;
}

/** False for NaN and the infinities. */
inline bool isFiniteSample (double x) noexcept { return std::abs (x) <= DBL_MAX; }

/** A sample's magnitude as an integer that orders as the magnitude does, with the infinities and
    NaN above every finite value. A running test over a block is worked in vectors when it is
    made on these, where on doubles the compiler tests sample after sample. */
inline std::int64_t magnitudeBits (double x) noexcept
{
    std::int64_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits & 0x7fff'ffff'ffff'ffff;
}

/** True when any of n samples has a magnitude above that of `limit` (NaN included). */
inline bool anyMagnitudeAbove (const double* x, int n, double limit) noexcept
{
    const std::int64_t bound = magnitudeBits (limit);
    std::int64_t over = 0;

    for (int i = 0; i < n; ++i)
        over |= bound - magnitudeBits (x[i]);      // negative only above the bound

    return over < 0;
}

/** Multiplies n samples by their gains and by `gain`, and tells in the same pass whether any
    product has a magnitude above that of `limit` (NaN included). */
inline bool scaleFindingMagnitudeAbove (double* x, const double* gains, double gain, int n, double limit) noexcept
{
    const std::int64_t bound = magnitudeBits (limit);
    std::int64_t over = 0;

    for (int i = 0; i < n; ++i)
    {
        x[i] = x[i] * gains[i] * gain;
        over |= bound - magnitudeBits (x[i]);
    }

    return over < 0;
}

/** Replaces non-finite samples by 0; true when there were any. Only reads when all are finite. */
inline bool silenceNonFinite (double* x, int n) noexcept
{
    if (! anyMagnitudeAbove (x, n, DBL_MAX))
        return false;

    for (int i = 0; i < n; ++i)
        x[i] = isFiniteSample (x[i]) ? x[i] : 0.0;

    return true;
}

/** One step of a one-pole glide that lands exactly on the target once within `snap` of it, so
    that a value at rest compares equal to its target. */
inline void glideTowards (double& value, double target, double coeff, double snap) noexcept
{
    value = target + coeff * (value - target);
    if (std::abs (value - target) <= snap)
        value = target;
}

/** Moves value one step towards target without passing it. */
inline void rampTowards (double& value, double target, double step) noexcept
{
    if (value < target)
        value = std::min (target, value + step);
    else if (value > target)
        value = std::max (target, value - step);
}

} // namespace tl
