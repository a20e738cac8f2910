#include "dsp/Design.h"
#include "dsp/DesignBatch.h"

#include "DspTestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using tltest::makeBand;

struct BellCase
{
    double freq, gain, q;
};

// Bands across the ranges they take, and a dynamic offset past them: every octave, cuts and
// boosts small and large, Q from 0.1 (overdamped poles, more so once a bell's gain widens it)
// to the type's limit.
std::vector<BellCase> bandTable (int type = tl::Bell)
{
    std::vector<BellCase> bells;
    for (double freq = 10.0; freq < 24000.0; freq *= 2.03)
        for (double gain : { -45.0, -30.0, -6.0, -0.01, 0.5, 6.0, 30.0 })
            for (double q : { 0.1, 0.35, 0.71, 1.4, type == tl::Bell ? 40.0 : 2.0 })
                bells.push_back ({ freq, gain, q });
    return bells;
}

std::vector<BellCase> bellTable() { return bandTable(); }

// The batch's section in a lane, designed among the given bands of one type.
std::vector<tl::Biquad> designInBatches (tl::SimdPath path, const std::vector<BellCase>& bells, double fs, int type = tl::Bell)
{
    std::vector<tl::Biquad> sections;
    tl::BandBatch batch;

    for (size_t first = 0; first < bells.size(); first += tl::BandBatch::kCapacity)
    {
        batch.count = (int) std::min (bells.size() - first, (size_t) tl::BandBatch::kCapacity);
        for (int lane = 0; lane < batch.count; ++lane)
        {
            const auto& b = bells[first + (size_t) lane];
            batch.logFreq[lane] = std::log (b.freq);
            batch.logQ[lane] = std::log (b.q);
            batch.gain[lane] = b.gain;
            batch.highShelf[lane] = type == tl::HighShelf ? 1.0 : 0.0;
        }

        if (type == tl::Bell)
            tl::designBells (path, batch, fs);
        else
            tl::designShelves (path, batch, fs);

        for (int lane = 0; lane < batch.count; ++lane)
            sections.push_back (batch.section (lane));
    }

    return sections;
}

double powerAt (const tl::Biquad& s, double w)
{
    const double c1 = std::cos (w), s1 = std::sin (w), c2 = std::cos (2.0 * w), s2 = std::sin (2.0 * w);
    const double nr = s.b0 + s.b1 * c1 + s.b2 * c2, ni = -(s.b1 * s1 + s.b2 * s2);
    const double dr = 1.0 + s.a1 * c1 + s.a2 * c2, di = -(s.a1 * s1 + s.a2 * s2);
    return (nr * nr + ni * ni) / (dr * dr + di * di);
}

using BandBatchPath = tltest::OnEachSimdPath;
} // namespace

TEST_P (BandBatchPath, MatchesTheScalarDesignOnATableOfBands)
{
    // Only the exponentials and sines round differently, by an ulp or two. What a section makes
    // of an ulp grows with the square of how close its poles come to the unit circle: their
    // quality (or for overdamped ones its inverse) over their frequency, a bell's A·Q at w0, a
    // shelf's Q at w0/√A. Far below audibility for every band, and near 0.01 dB only for the
    // narrowest bells at 10 Hz at 192 kHz, where the scalar design itself is no closer to the
    // analogue bell.
    for (int type : { tl::Bell, tl::LowShelf, tl::HighShelf })
        for (double fs : { 44100.0, 48000.0, 192000.0 })
        {
            const auto bands = bandTable (type);
            const auto sections = designInBatches (GetParam(), bands, fs, type);

            for (size_t i = 0; i < bands.size(); ++i)
            {
                const auto& b = bands[i];
                const auto expected = tl::design (makeBand (type, std::exp (std::log (b.freq)), b.gain, std::exp (std::log (b.q))), fs);
                ASSERT_EQ (expected.count, 1);

                const double w0 = 2.0 * tltest::pi * std::min (b.freq, 0.49 * fs) / fs;
                const double A = std::pow (10.0, std::abs (b.gain) / 40.0);
                const double poleQ = type == tl::Bell ? A * b.q : b.q;
                const double poleW = type == tl::Bell ? w0 : w0 / std::sqrt (A);
                const double sharpness = std::max (poleQ, 1.0 / poleQ) / poleW;
                const double toleranceDb = 1e-10 + 1e-13 * sharpness * sharpness;

                for (double f : { 20.0, b.freq / 2.0, b.freq, 2.0 * b.freq, 0.45 * fs })
                {
                    const double w = 2.0 * tltest::pi * std::min (f, 0.49 * fs) / fs;
                    ASSERT_NEAR (10.0 * std::log10 (powerAt (sections[i], w)), 10.0 * std::log10 (powerAt (expected.sections[0], w)), toleranceDb)
                        << "type " << type << ", " << b.freq << " Hz, " << b.gain << " dB, Q " << b.q << " at " << fs
                        << ", measured at " << f << " Hz";
                }
            }
        }
}

TEST_P (BandBatchPath, ALanesDesignDoesNotDependOnTheLanesBesideIt)
{
    // The engine batches whichever bells move at a tick: the same bell must come out bit for bit
    // the same wherever it sits and whatever surrounds it, or the output would depend on them.
    const BellCase bell { 1234.5, -7.25, 2.5 };
    auto bells = bellTable();
    bells.resize (40);

    tl::Biquad alone {};
    for (int at : { 0, 1, 5, 7, 8, 13, 23 })
    {
        auto mixed = bells;
        mixed.insert (mixed.begin() + at, bell);
        mixed.resize ((size_t) at + 1 + (size_t) at % 3);       // batches of every fill
        const auto s = designInBatches (GetParam(), mixed, 48000.0)[(size_t) at];

        if (at == 0)
            alone = s;

        EXPECT_EQ (s.b0, alone.b0) << "lane " << at;
        EXPECT_EQ (s.b1, alone.b1) << "lane " << at;
        EXPECT_EQ (s.b2, alone.b2) << "lane " << at;
        EXPECT_EQ (s.a1, alone.a1) << "lane " << at;
        EXPECT_EQ (s.a2, alone.a2) << "lane " << at;
    }
}

TEST_P (BandBatchPath, EngineGlidingBandsFollowTheScalarDesign)
{
    // Gliding bells and shelves in the engine are designed by the batches at every tick: its
    // output stays within -140 dB of a chain redesigned by `design` on the same glide.
    auto settings = tltest::filtersOnly();
    for (int b = 0; b < 6; ++b)
        settings.bands[(size_t) b] = makeBand (b % 3, 90.0 * std::pow (2.2, b), b % 2 ? 5.0 : -8.0, b % 3 == 0 ? 0.3 + b : 0.3 + 0.3 * b);

    const int n = 9600;
    const auto input = tltest::noise (n, 11);

    auto render = [&] (bool scalarDesigns)
    {
        tl::IirEngine bank;
        bank.simdPath = GetParam();
        bank.prepare (tltest::kFs);
        for (int b = 0; b < 6; ++b)
        {
            auto& slot = bank.slots[(size_t) b];
            slot.type = settings.bands[(size_t) b].type;
            slot.on = true;
            slot.logFreq = slot.targetLogFreq = std::log (settings.bands[(size_t) b].freq);
            slot.logQ = slot.targetLogQ = std::log (settings.bands[(size_t) b].q);
            slot.gainDb = slot.targetGain = settings.bands[(size_t) b].gain;
        }

        auto x = input;
        for (int done = 0; done < n; done += tl::IirEngine::kControlPeriod)
        {
            // New targets every 16 samples keep every bell moving.
            for (int b = 0; b < 6; ++b)
            {
                auto& slot = bank.slots[(size_t) b];
                slot.targetLogFreq = std::log (settings.bands[(size_t) b].freq * (1.0 + 0.5 * std::sin (done * 1e-3 + b)));
                slot.targetGain = settings.bands[(size_t) b].gain + 3.0 * std::cos (done * 2e-3 + b);
            }

            bank.tick();

            if (scalarDesigns)
                for (int b = 0; b < 6; ++b)
                    bank.slots[(size_t) b].designStage (tltest::kFs);

            bank.run (x.data() + done, nullptr, tl::IirEngine::kControlPeriod);
        }
        return x;
    };

    const auto batch = render (false), scalar = render (true);
    double error = 0.0, power = 0.0;
    for (int i = 0; i < n; ++i)
    {
        error += (batch[(size_t) i] - scalar[(size_t) i]) * (batch[(size_t) i] - scalar[(size_t) i]);
        power += scalar[(size_t) i] * scalar[(size_t) i];
    }
    EXPECT_LT (std::sqrt (error / power), 1e-7);
}

TL_INSTANTIATE_ON_EACH_SIMD_PATH (BandBatchPath);

TEST_P (BandBatchPath, BellsMovingOnlyTheirGainComeOutAsIfDesignedAfresh)
{
    // A batch keeps what depends on frequency, Q and rate for the next one; it must make no
    // difference, also when the bands change lanes or the rate changes.
    auto bells = bellTable();
    bells.resize (48);

    tl::BandBatch kept;
    auto designWith = [&] (tl::BandBatch& batch, const std::vector<BellCase>& table, double fs)
    {
        batch.count = (int) table.size();
        for (int lane = 0; lane < batch.count; ++lane)
        {
            batch.logFreq[lane] = std::log (table[(size_t) lane].freq);
            batch.logQ[lane] = std::log (table[(size_t) lane].q);
            batch.gain[lane] = table[(size_t) lane].gain;
        }
        tl::designBells (GetParam(), batch, fs);
    };

    const std::vector<BellCase> first (bells.begin(), bells.begin() + 24);
    auto moved = first;
    for (auto& b : moved)
        b.gain += 1.5;
    auto reordered = moved;
    std::reverse (reordered.begin(), reordered.end());

    for (const auto& [table, fs] : { std::pair { first, 48000.0 }, { moved, 48000.0 }, { reordered, 48000.0 }, { reordered, 96000.0 } })
    {
        tl::BandBatch fresh;
        designWith (kept, table, fs);
        designWith (fresh, table, fs);

        for (int lane = 0; lane < fresh.count; ++lane)
        {
            const auto a = kept.section (lane), e = fresh.section (lane);
            ASSERT_TRUE (a.b0 == e.b0 && a.b1 == e.b1 && a.b2 == e.b2 && a.a1 == e.a1 && a.a2 == e.a2)
                << "lane " << lane << " at " << fs;
        }
    }
}
