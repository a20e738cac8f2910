#pragma once

// The detectors' per-sample loop, written once for every vector width. Included by one source
// file per instruction set, each compiled for its own set: the kernel lives in an unnamed namespace.

#include "dsp/DetectorBatch.h"
#include "dsp/SimdVec.h"

namespace tl::detectorbatch
{

namespace
{
    /** Vectors [first, first + G) of lanes over n rows. Each vector's filter and envelope are
        one recursion that waits on itself at every sample; G of them side by side keep the
        processor busy meanwhile, and few enough that their state stays in registers. */
    template <class Isa, int G>
    void followGroup (DetectorLanes& d, int firstLane, const double* rows, int n) noexcept
    {
        using V = simd::Vec<Isa>;
        constexpr int W = Isa::kWidth;

        V b0[G], b1[G], b2[G], a1[G], a2[G], s1[G], s2[G], peak[G], envelope[G], attack[G], release[G];
        typename Isa::Index signal[G];

        for (int g = 0; g < G; ++g)
        {
            const int at = firstLane + g * W;
            b0[g] = V::load (d.b0 + at);
            b1[g] = V::load (d.b1 + at);
            b2[g] = V::load (d.b2 + at);
            a1[g] = V::load (d.a1 + at);
            a2[g] = V::load (d.a2 + at);
            s1[g] = V::load (d.s1 + at);
            s2[g] = V::load (d.s2 + at);
            peak[g] = V::load (d.peak + at);
            envelope[g] = V::load (d.envelope + at);
            attack[g] = V::load (d.attack + at);
            release[g] = V::load (d.release + at);
            signal[g] = Isa::loadIndex (d.signal + at);
        }

        for (int i = 0; i < n; ++i)
        {
            const double* row = rows + kDetectorSignals * i;

            for (int g = 0; g < G; ++g)
            {
                const V x = Isa::pick (row, signal[g]);
                const V y = fmadd (b0[g], x, s1[g]);
                s1[g] = fnmadd (a1[g], y, fmadd (b1[g], x, s2[g]));
                s2[g] = fnmadd (a2[g], y, b2[g] * x);

                // The peak jumps up to the level or falls towards it; the envelope rises towards
                // the peak or, the peak below it, takes the peak: the step towards the peak never
                // passes it, so the lower of the two is that choice.
                const V magnitude = abs (y);
                const V level = max (magnitude, V (Isa::swapPairs (magnitude.v)));
                peak[g] = max (level, fmadd (release[g], peak[g] - level, level));
                envelope[g] = min (fmadd (attack[g], envelope[g] - peak[g], peak[g]), peak[g]);
            }
        }

        for (int g = 0; g < G; ++g)
        {
            const int at = firstLane + g * W;
            s1[g].store (d.s1 + at);
            s2[g].store (d.s2 + at);
            peak[g].store (d.peak + at);
            envelope[g].store (d.envelope + at);
        }
    }

    /** Vectors [first, first + g) as one group of the largest size up to G that fits. */
    template <class Isa, int G>
    void followVectors (int g, DetectorLanes& d, int firstVector, const double* rows, int n) noexcept
    {
        if constexpr (G > 1)
        {
            if (g < G)
            {
                followVectors<Isa, G - 1> (g, d, firstVector, rows, n);
                return;
            }
        }

        followGroup<Isa, G> (d, firstVector * Isa::kWidth, rows, n);
    }

    template <class Isa>
    void followDetectors (DetectorLanes& d, const double* rows, int n) noexcept
    {
        constexpr int kGroup = 3;
        const int vectors = (2 * d.bands + Isa::kWidth - 1) / Isa::kWidth;

        for (int v = 0; v < vectors; v += kGroup)
            followVectors<Isa, kGroup> (vectors - v < kGroup ? vectors - v : kGroup, d, v, rows, n);
    }

    template <class Isa>
    void computeGains (GainLanes& g) noexcept
    {
        using V = simd::Vec<Isa>;
        constexpr double dbPerNeper = 20.0 / 2.302585092994045684;
        constexpr double halfKnee = kDetectorKneeDb / 2.0;

        for (int i = 0; i < g.bands; i += Isa::kWidth)
        {
            const V envelope = V::load (g.envelope + i);
            const V level = select (1e-10 < envelope, dbPerNeper * log (envelope), kDetectorFloorDb);

            const V over = level - V::load (g.threshold + i);
            const V inKnee = (over + halfKnee) * (over + halfKnee) / (2.0 * kDetectorKneeDb);
            const V above = select (halfKnee <= over, over, select (-halfKnee < over, inKnee, 0.0));

            const V range = V::load (g.range + i);
            const V amount = min (above * V::load (g.slope + i), abs (range));

            level.store (g.levelDb + i);
            select (range < 0.0, -amount, amount).store (g.offsetDb + i);
        }
    }
} // namespace

/** The loop on the wider instruction sets, each in its own source file built for its set. */
void followDetectorsAvx2 (DetectorLanes&, const double* rows, int n) noexcept;
void followDetectorsAvx512 (DetectorLanes&, const double* rows, int n) noexcept;
void computeGainsAvx2 (GainLanes&) noexcept;
void computeGainsAvx512 (GainLanes&) noexcept;

} // namespace tl::detectorbatch
