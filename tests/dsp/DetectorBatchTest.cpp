#include "dsp/Design.h"
#include "dsp/Dynamics.h"

#include "DspTestUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using tltest::makeBand;

constexpr double pi = 3.14159265358979323846;

// One band's detector as a plain loop, sample by sample: the bilinear band-pass, low-pass or
// high-pass on the band's routing, the louder channel of a stereo band, the peak and envelope.
struct ReferenceDetector
{
    tl::Biquad filter {};
    tl::SectionState left {}, right {};
    double peak = 0.0, envelope = 0.0, attack = 0.0, release = 0.0;
    tl::Band band {};

    ReferenceDetector (const tl::Band& b, double fs) : band (b)
    {
        const double w0 = 2.0 * pi * std::clamp (b.freq, 1.0, 0.49 * fs) / fs;
        const double cosW = std::cos (w0);
        const double alpha = std::sin (w0) / (2.0 * (b.type == tl::Bell ? tl::clampedQ (b) : 1.0 / std::sqrt (2.0)));
        const double a0 = 1.0 + alpha;
        double b0 = alpha, b1 = 0.0, b2 = -alpha;
        if (b.type == tl::LowShelf)
        {
            b0 = b2 = (1.0 - cosW) / 2.0;
            b1 = 1.0 - cosW;
        }
        else if (b.type == tl::HighShelf)
        {
            b0 = b2 = (1.0 + cosW) / 2.0;
            b1 = -(1.0 + cosW);
        }
        filter = { b0 / a0, b1 / a0, b2 / a0, -2.0 * cosW / a0, (1.0 - alpha) / a0 };
        attack = std::exp (-1000.0 / (b.dynamics.attack * fs));
        release = std::exp (-1000.0 / (b.dynamics.release * fs));
    }

    void detect (const double* l, const double* r, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            double x;
            if (r == nullptr)     // a mono band input has no side; a mono sidechain keys every routing
                x = std::abs (tl::runSection (filter, left, band.ch == tl::Side && band.dynamics.key == tl::Own ? 0.0 : l[i]));
            else if (band.ch == tl::Stereo)
                x = std::max (std::abs (tl::runSection (filter, left, l[i])), std::abs (tl::runSection (filter, right, r[i])));
            else
            {
                const double heard = band.ch == tl::Mid ? (l[i] + r[i]) * 0.5 : band.ch == tl::Side ? (l[i] - r[i]) * 0.5
                                   : band.ch == tl::Left ? l[i] : r[i];
                x = std::abs (tl::runSection (filter, left, heard));
            }

            peak = std::max (x, x + release * (peak - x));
            envelope = peak < envelope ? peak : peak + attack * (envelope - peak);
        }
    }

    double levelDb() const { return envelope > 1e-10 ? 20.0 * std::log10 (envelope) : tl::BandDetector::kFloorDb; }

    double offsetDb (double scale) const
    {
        const auto& d = band.dynamics;
        const double over = levelDb() - d.threshold;
        const double above = over >= 3.0 ? over : over > -3.0 ? (over + 3.0) * (over + 3.0) / 12.0 : 0.0;
        const double range = d.range * scale;
        const double amount = std::min (above * (1.0 - 1.0 / d.ratio), std::abs (range));
        return range < 0.0 ? -amount : amount;
    }
};

// Dynamic bands of every type and routing, keyed to the band input or the sidechain, with
// thresholds across the signals' levels so that offsets take every part of the gain computer.
std::array<tl::Band, tl::kNumBands> dynamicBands (int count)
{
    std::array<tl::Band, tl::kNumBands> bands {};
    for (int b = 0; b < count; ++b)
    {
        auto& band = bands[(size_t) (b * 23 % tl::kNumBands)];      // spread over the slots
        band = makeBand (b % 3, 60.0 * std::pow (1.4, b), 2.0, 0.5 + 0.3 * b, b % 5);
        band.dynamics = { true, -36.0 + 2.5 * b, 1.5 + b % 4, b % 2 ? 9.0 : -12.0, 0.5 + b, 20.0 + 7.0 * b,
                          b % 4 == 3 ? tl::Sidechain : tl::Own };
    }
    return bands;
}

struct DetectorCase
{
    int bands;
    bool monoInput, monoSidechain;
    bool alternating = false;   // the input turns mono and stereo again, piece by piece
};

struct DetectorBatchPath : ::testing::TestWithParam<std::tuple<tl::SimdPath, DetectorCase>>
{
    void SetUp() override
    {
        if (! tl::supports (std::get<0> (GetParam())))
            GTEST_SKIP() << tltest::nameOf (std::get<0> (GetParam())) << " is not available on this processor";
    }
};
} // namespace

TEST_P (DetectorBatchPath, LevelsAndOffsetsMatchAPlainLoopPerBand)
{
    const auto [path, c] = GetParam();
    const double fs = 48000.0, scale = 0.8;
    const auto bands = dynamicBands (c.bands);

    tl::Dynamics dynamics;
    dynamics.prepare (fs, path);
    dynamics.set (bands, scale);

    std::vector<ReferenceDetector> references;
    for (const auto& band : bands)
        references.emplace_back (band, fs);

    // Noise swelling from silence to full scale and back, in pieces of every length.
    const int n = 12000;
    auto ownL = tltest::noise (n, 1, 1.0), ownR = tltest::noise (n, 2, 1.0), sideL = tltest::noise (n, 3, 0.3), sideR = tltest::noise (n, 4, 0.3);
    for (int i = 0; i < n; ++i)
    {
        const double swell = std::pow (std::sin (pi * i / n), 3.0);
        for (auto* x : { &ownL, &ownR, &sideL, &sideR })
            (*x)[(size_t) i] *= swell;
    }

    const int pieces[] = { 1, 16, 16, 7, 33, 64, 200, 3 };
    double worstLevel = 0.0, worstOffset = 0.0;

    for (int done = 0, p = 0; done < n; ++p)
    {
        // The same settings again now and then: the detectors must carry on as they were.
        if (p % 5 == 4)
            dynamics.set (bands, scale);

        const int m = std::min (pieces[p % 8], n - done);
        const bool monoInput = c.alternating ? p % 3 == 0 : c.monoInput;
        const tl::DetectorInput own { ownL.data() + done, monoInput ? nullptr : ownR.data() + done };
        const tl::DetectorInput side { sideL.data() + done, c.monoSidechain ? nullptr : sideR.data() + done };
        dynamics.detect (own, side, m);

        for (int b = 0; b < tl::kNumBands; ++b)
        {
            if (! bands[(size_t) b].isDynamic())
                continue;

            auto& r = references[(size_t) b];
            const auto& input = bands[(size_t) b].dynamics.key == tl::Sidechain ? side : own;
            r.detect (input.left, input.right, m);

            worstLevel = std::max (worstLevel, std::abs (dynamics.levelDb (b) - r.levelDb()));
            worstOffset = std::max (worstOffset, std::abs (dynamics.offsetDb (b) - r.offsetDb (scale)));
        }

        done += m;
    }

    // The filters and envelopes are the loop's to the last bit; only the logarithm rounds apart.
    EXPECT_LT (worstLevel, 1e-11);
    EXPECT_LT (worstOffset, 1e-11);
}

INSTANTIATE_TEST_SUITE_P (Paths, DetectorBatchPath,
    ::testing::Combine (::testing::Values (tl::SimdPath::sse2, tl::SimdPath::avx2, tl::SimdPath::avx512),
                        ::testing::Values (DetectorCase { 1, false, false }, DetectorCase { 7, false, true },
                                           DetectorCase { 13, true, false }, DetectorCase { 24, false, false },
                                           DetectorCase { 9, false, false, true })),
    [] (const auto& p)
    {
        const auto& c = std::get<1> (p.param);
        return std::string (tltest::nameOf (std::get<0> (p.param))) + "_" + std::to_string (c.bands) + "Bands"
             + (c.monoInput ? "MonoInput" : "") + (c.monoSidechain ? "MonoSidechain" : "") + (c.alternating ? "TurningMono" : "");
    });

TEST (DynamicBands, OutputIsTheSameForAnyHostBlockSize)
{
    // Offsets move the designs at every tick and are worked out when first asked for: whatever
    // the host's blocks, the same ticks see the same offsets.
    auto settings = tltest::filtersOnly();
    const auto bands = dynamicBands (9);
    std::copy (bands.begin(), bands.end(), settings.bands.begin());

    const int n = 6000;
    const auto inL = tltest::noise (n, 21, 0.9), inR = tltest::noise (n, 22, 0.9);
    const auto keyL = tltest::noise (n, 23, 0.9), keyR = tltest::noise (n, 24, 0.9);

    auto render = [&] (const std::vector<int>& blocks)
    {
        auto left = inL, right = inR;
        tl::Tirel engine;
        tltest::start (engine, settings);
        for (int done = 0, b = 0; done < n; ++b)
        {
            const int m = std::min (blocks[(size_t) b % blocks.size()], n - done);
            engine.set (settings);
            engine.process (left.data() + done, right.data() + done, m, keyL.data() + done, keyR.data() + done);
            done += m;
        }
        left.insert (left.end(), right.begin(), right.end());
        return left;
    };

    const auto whole = render ({ 512 });
    for (const auto& blocks : { std::vector<int> { 1, 15, 16, 17, 255 }, std::vector<int> { 64 }, std::vector<int> { 13, 480, 7 } })
        EXPECT_TRUE (tltest::sameSamples (render (blocks), whole)) << "first block " << blocks.front();
}
