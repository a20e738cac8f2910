#include "dsp/Design.h"
#include "dsp/SectionPipeline.h"
#include "dsp/Tirel.h"

#include "DspTestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

namespace
{
using tltest::kFs;
using tltest::makeBand;

// Every path is checked on the machine that runs the tests.
using PipelinePath = tltest::OnEachSimdPath;

std::vector<double> noise (int n, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> uniform (-0.5, 0.5);
    std::vector<double> x ((size_t) n);
    for (auto& sample : x)
        sample = uniform (random);
    return x;
}

// Runs a chain over planar channels, interleaving them as the kernels take them: built for this
// run, or the one given, built before.
void runOnChannels (tl::SimdPath path, const std::vector<tl::PipelineSection>& chain, double* left, double* right, int n,
                    tl::PipelineChain* kept = nullptr)
{
    std::vector<double> frames (2 * (size_t) n);
    for (int i = 0; i < n; ++i)
    {
        frames[2 * (size_t) i] = left[i];
        frames[2 * (size_t) i + 1] = right[i];
    }

    tl::PipelineChain once;
    if (kept == nullptr)
    {
        once.build (path, chain.data(), (int) chain.size());
        kept = &once;
    }
    kept->run (frames.data(), n);

    for (int i = 0; i < n; ++i)
    {
        left[i] = frames[2 * (size_t) i];
        right[i] = frames[2 * (size_t) i + 1];
    }
}

// Root of the mean square difference, relative to the reference's own.
double relativeError (const std::vector<double>& x, const std::vector<double>& reference)
{
    double difference = 0.0, power = 0.0;
    for (size_t i = 0; i < x.size(); ++i)
    {
        difference += (x[i] - reference[i]) * (x[i] - reference[i]);
        power += reference[i] * reference[i];
    }
    return std::sqrt (difference / power);
}

// A chain of real designs as a mix uses them: cuts of every slope at the ends of the range,
// bells, shelves and notches across it, some on one channel only.
struct Chain
{
    std::vector<tl::Biquad> left, right;        // section by section, pass-through where unused
    std::vector<tl::Turn> turns;                // how each section takes its input
    std::vector<double> states;

    // With `turning`, sections turn their input to mid/side and back now and then, as stages of
    // mixed routings do.
    explicit Chain (int sections, bool turning = false)
    {
        for (int b = 0; (int) left.size() < sections; ++b)
        {
            const int type = b % 7 == 3 ? tl::Bell : b % 7;
            const double freq = type == tl::LowCut ? 25.0 + b : type == tl::HighCut ? 18000.0 - 50.0 * b
                                                                                    : 40.0 * std::pow (1.3, b % 24);
            const auto cascade = tl::design (makeBand (type, freq, b % 2 ? 6.0 : -4.0, 0.7 + b % 3,
                                                       tl::Stereo, tl::kSlopes[(size_t) (b % 6)]), kFs);

            for (int k = 0; k < cascade.count && (int) left.size() < sections; ++k)
            {
                left.push_back (b % 5 == 4 ? tl::passThrough : cascade.sections[(size_t) k]);
                right.push_back (b % 5 == 3 ? tl::passThrough : cascade.sections[(size_t) k]);
            }
        }

        states.assign (4 * left.size(), 0.0);

        for (size_t k = 0; k < left.size(); ++k)
            turns.push_back (! turning || k % 3 != 1 ? tl::Turn::none : k % 2 == 0 ? tl::Turn::toMidSide : tl::Turn::toLeftRight);
    }

    std::vector<tl::PipelineSection> sections()
    {
        std::vector<tl::PipelineSection> chain;
        for (size_t k = 0; k < left.size(); ++k)
            chain.push_back ({ &left[k], &right[k], &states[4 * k], &states[4 * k + 2], turns[k] });
        return chain;
    }

    // Section after section over the whole stream, plain transposed direct form II.
    void reference (std::vector<double>& l, std::vector<double>& r) const
    {
        for (size_t k = 0; k < left.size(); ++k)
        {
            tl::SectionState stateLeft {}, stateRight {};
            for (size_t i = 0; i < l.size(); ++i)
            {
                const double a = l[i], b = r[i];
                if (turns[k] == tl::Turn::toMidSide)
                {
                    l[i] = (a + b) * 0.5;
                    r[i] = (a - b) * 0.5;
                }
                else if (turns[k] == tl::Turn::toLeftRight)
                {
                    l[i] = a + b;
                    r[i] = a - b;
                }

                l[i] = tl::runSection (left[k], stateLeft, l[i]);
                r[i] = tl::runSection (right[k], stateRight, r[i]);
            }
        }
    }
};

TEST_P (PipelinePath, MatchesSectionAfterSectionForEveryLengthAndStretch)
{
    // Stretches shorter and longer than the pipeline, and longer than the kernels' own stretch.
    const std::vector<int> stretches { 1, 2, 3, 5, 16, 17, 64, 255, 256, 257, 600, 7, 13, 1000 };
    int total = 0;
    for (int m : stretches)
        total += m;

    for (int sections : { 1, 2, 3, 4, 5, 8, 13, 23, 24, 25, 49, tl::kMaxPipelineSections })
    for (bool turning : { false, true })
    for (bool kept : { false, true })
    {
        Chain chain (sections, turning);
        auto left = noise (total, 1), right = noise (total, 2);
        auto expectedLeft = left, expectedRight = right;
        chain.reference (expectedLeft, expectedRight);

        // Built for each stretch, or built once and kept for them all.
        const auto pipeline = chain.sections();
        tl::PipelineChain keptChain;
        keptChain.build (GetParam(), pipeline.data(), (int) pipeline.size());
        int done = 0;
        for (int m : stretches)
        {
            runOnChannels (GetParam(), pipeline, left.data() + done, right.data() + done, m,
                           kept ? &keptChain : nullptr);
            done += m;
        }

        // Within -140 dB: reordered and fused sums round a little differently, a wrong lane or
        // step would be off by the signal itself.
        SCOPED_TRACE (::testing::Message() << sections << " sections" << (turning ? ", turning" : "")
                                           << (kept ? ", kept" : ""));
        EXPECT_LT (relativeError (left, expectedLeft), 1e-7);
        EXPECT_LT (relativeError (right, expectedRight), 1e-7);
    }
}

TEST_P (PipelinePath, PassThroughLanesLeaveTheirChannelBitIdenticalAndTheirStateZero)
{
    std::vector<tl::Biquad> sections (11);
    for (size_t k = 0; k < sections.size(); ++k)
        sections[k] = tl::design (makeBand (tl::Bell, 100.0 * (double) (k + 1), 3.0), kFs).sections[0];

    std::vector<double> states (4 * sections.size(), 0.0);
    std::vector<tl::PipelineSection> chain;
    for (size_t k = 0; k < sections.size(); ++k)
        chain.push_back ({ &sections[k], &tl::passThrough, &states[4 * k], &states[4 * k + 2] });

    auto left = noise (700, 3), right = noise (700, 4);
    const auto untouched = right;
    runOnChannels (GetParam(), chain, left.data(), right.data(), 700);

    EXPECT_EQ (right, untouched);
    for (size_t k = 0; k < sections.size(); ++k)
    {
        EXPECT_EQ (states[4 * k + 2], 0.0);
        EXPECT_EQ (states[4 * k + 3], 0.0);
    }
}

TEST_P (PipelinePath, FourChannelsWeighTheirOutputsLikeSectionAfterSection)
{
    const auto first = tl::design (makeBand (tl::HighShelf, 1700.0, 4.0, 0.7), kFs).sections[0];
    const auto second = tl::design (makeBand (tl::LowCut, 38.0, 0.0, 0.5, tl::Stereo, 12), kFs).sections[0];
    ASSERT_EQ (second.b1, -2.0 * second.b0);       // the high pass the weighing takes
    ASSERT_EQ (second.b2, second.b0);
    const int n = 1500, period = 37, firstPlace = 30;

    std::vector<std::vector<double>> channels;
    for (unsigned c = 0; c < 4; ++c)
        channels.push_back (noise (n, 20 + c));
    const auto weights = noise (period + 1, 30);     // by place, 1 to `period`

    // In stretches that end anywhere in a period, so that the states and sums carry over.
    tl::FourChannelStates states;
    double sums[4] {};
    std::vector<std::array<double, 4>> rows;
    for (int done = 0, place = firstPlace; done < n;)
    {
        const int m = std::min (n - done, 1 + done % 90);
        const double* const at[] { channels[0].data() + done, channels[1].data() + done, channels[2].data() + done,
                                   channels[3].data() + done };
        double finished[4][4];
        const int count = tl::weighFourChannels (GetParam(), first, second, states, at, weights.data(), period, place, sums,
                                                 finished, m);
        for (int row = 0; row < count; ++row)
            rows.push_back ({ finished[row][0], finished[row][1], finished[row][2], finished[row][3] });
        done += m;
        place = (place - 1 + m) % period + 1;
    }

    // Plain filtering, section after section, with the sums cut at each period's end.
    const int periodsEnded = (n - (period + 1 - firstPlace)) / period + 1;
    ASSERT_EQ (rows.size(), (size_t) periodsEnded);

    for (size_t c = 0; c < 4; ++c)
    {
        tl::SectionState a {}, b {};
        std::vector<double> expectedRows;
        double expected = 0.0, last = 0.0;
        for (int i = 0, place = firstPlace; i < n; ++i)
        {
            const double y = tl::runSection (second, b, tl::runSection (first, a, channels[c][(size_t) i]));
            expected += weights[(size_t) place] * y * y;
            last = y;

            if (place == period)
            {
                expectedRows.push_back (expected);
                expected = 0.0;
            }
            place = place % period + 1;
        }
        expectedRows.push_back (expected);      // the period still running

        for (size_t row = 0; row < expectedRows.size(); ++row)
        {
            const double gain = first.b0 * second.b0;
            const double measured = row < rows.size() ? rows[row][c] : sums[c] * gain * gain;
            EXPECT_NEAR (measured, expectedRows[row], 1e-9 * std::abs (expectedRows[row]))
                << "channel " << c << ", period " << row;
        }

        // The states carry on where plain filtering left off: the second section's last output,
        // kept divided by both sections' b0.
        EXPECT_NEAR (states.secondOutputs[0][c] * first.b0 * second.b0, last, 1e-9) << "channel " << c;
    }
}

// The whole engine on each path against the plain one, over every routing, glides and fades.
TEST_P (PipelinePath, EngineOutputMatchesThePlainPathWithinAHundredFortyDecibels)
{
    auto settings = tltest::filtersOnly();
    for (int b = 0; b < tl::kNumBands; ++b)
        settings.bands[(size_t) b] = makeBand (b % 7, 40.0 * std::pow (1.25, b), b % 2 ? 4.0 : -5.0, 1.2,
                                               b % 5, tl::kSlopes[(size_t) (b % 6)]);

    auto render = [&] (tl::SimdPath path)
    {
        tl::Tirel engine;
        engine.iir.simdPath = path;
        tltest::start (engine, settings);
        auto left = noise (48000, 5), right = noise (48000, 6);

        for (int done = 0; done < 48000; done += 480)
        {
            auto s = settings;
            s.bands[3].freq *= 1.0 + 0.5 * std::sin (done * 1e-3);        // glides
            s.bands[9].ch = done < 24000 ? tl::Mid : tl::Left;            // a fade
            engine.set (s);
            engine.process (left.data() + done, right.data() + done, 480);
        }

        left.insert (left.end(), right.begin(), right.end());
        return left;
    };

    EXPECT_LT (relativeError (render (GetParam()), render (tl::SimdPath::sse2)), 1e-7);
}

// Resting bands run a chain laid out once: a change after a long rest must reach it. A second of
// the new settings leaves the first ones' memory far below -140 dB.
TEST_P (PipelinePath, ABankKeptAtRestTakesTheNextChange)
{
    auto before = tltest::filtersOnly();
    for (int b = 0; b < 12; ++b)
        before.bands[(size_t) b] = makeBand (tl::Bell, 100.0 * (b + 1), 3.0, 1.0, b % 5);
    auto after = before;
    after.bands[4].gain = -9.0;
    after.bands[7].ch = tl::Side;

    auto lastTenth = [] (tl::Tirel& engine, const tl::Settings& s, int length)
    {
        auto left = noise (length, 7), right = noise (length, 8);
        for (int done = 0; done < length; done += 64)
        {
            engine.set (s);
            engine.process (left.data() + done, right.data() + done, 64);
        }
        std::vector<double> tail (left.end() - length / 10, left.end());
        tail.insert (tail.end(), right.end() - length / 10, right.end());
        return tail;
    };

    tl::Tirel changed, fresh;
    changed.iir.simdPath = fresh.iir.simdPath = GetParam();
    tltest::start (changed, before);
    tltest::start (fresh, after);
    lastTenth (changed, before, 48000);
    EXPECT_LT (relativeError (lastTenth (changed, after, 48000), lastTenth (fresh, after, 48000)), 1e-7);
}

TL_INSTANTIATE_ON_EACH_SIMD_PATH (PipelinePath);
} // namespace
