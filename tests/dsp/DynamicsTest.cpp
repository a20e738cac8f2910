#include "dsp/Design.h"
#include "dsp/Dynamics.h"
#include "DspTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace tltest;

namespace
{
double toDb (double ratio) { return 20.0 * std::log10 (ratio); }

tl::Band dynamicBand (int type, double freq, double gain, int ch, double threshold, double ratio, double range,
                      double attack = 10.0, double release = 150.0)
{
    auto b = makeBand (type, freq, gain, type == tl::Bell ? 1.0 : 0.7, ch);
    b.dynamics = { true, threshold, ratio, range, attack, release };
    return b;
}

// The gain computer as users read it: the level above the threshold through a 6 dB soft knee,
// times (1 - 1/ratio), towards the range and never past it.
double expectedOffset (double levelDb, const tl::BandDynamics& d, double scale)
{
    const double over = levelDb - d.threshold;
    const double above = over <= -3.0 ? 0.0 : over >= 3.0 ? over : (over + 3.0) * (over + 3.0) / 12.0;
    const double range = d.range * scale;
    return std::copysign (std::min (above * (1.0 - 1.0 / d.ratio), std::abs (range)), range);
}

struct SteadyCase
{
    const char* name;
    tl::Band band;
    double toneHz;
    double left, right;         // the tone's amplitude on each channel (negative: inverted)
    double scale = 1.0;
    bool mono = false;
};

std::ostream& operator<< (std::ostream& os, const SteadyCase& c) { return os << c.name; }

// The level the band's detector sees from the tone: its routing's signal, the louder channel
// for Stereo.
double detectedAmplitude (const SteadyCase& c)
{
    if (c.mono)
        return c.band.ch == tl::Side ? 0.0 : std::abs (c.left);

    switch (c.band.ch)
    {
        case tl::Mid:   return std::abs (c.left + c.right) / 2.0;
        case tl::Side:  return std::abs (c.left - c.right) / 2.0;
        case tl::Left:  return std::abs (c.left);
        case tl::Right: return std::abs (c.right);
        default:        return std::max (std::abs (c.left), std::abs (c.right));
    }
}

struct Steady : ::testing::TestWithParam<SteadyCase> {};
} // namespace

TEST_P (Steady, ToneInTheBandSettlesOnTheComputedOffset)
{
    const auto& c = GetParam();
    auto s = filtersOnly();
    s.bands[3] = c.band;
    s.scale = c.scale;

    const int n = (int) (1.5 * kFs);
    const auto tone = sine (n, c.toneHz, kFs);
    std::vector<double> left (tone), right (tone);
    for (int i = 0; i < n; ++i)
    {
        left[(size_t) i] *= c.left;
        right[(size_t) i] *= c.right;
    }
    const auto inL = left, inR = right;

    tl::Tirel engine;
    start (engine, s);
    play (engine, s, left.data(), c.mono ? nullptr : right.data(), n);

    const double offset = expectedOffset (toDb (detectedAmplitude (c)), c.band.dynamics, c.scale);
    EXPECT_NEAR (engine.dynamicOffsetDb (3), offset, 0.1);

    // What the band does to the tone is the static gain moved by that offset, on both channels
    // of a Stereo band alike.
    auto moved = c.band;
    moved.gain = c.band.gain * c.scale + offset;
    const int from = n - (int) (0.25 * kFs);

    const auto gainOn = [&] (const std::vector<double>& out, const std::vector<double>& in, bool routed)
    {
        if (rms (in, from, n) == 0.0)
        {
            return;
        }
        const double expected = routed ? tl::analogMagDb (moved, c.toneHz) : 0.0;
        EXPECT_NEAR (toDb (rms (out, from, n) / rms (in, from, n)), expected, 0.1);
    };

    const int ch = c.band.ch;
    gainOn (left, inL, ch != tl::Right);
    if (! c.mono)
        gainOn (right, inR, ch != tl::Left);
}

INSTANTIATE_TEST_SUITE_P (Dynamics, Steady, ::testing::Values (
    SteadyCase { "bell cut above the knee", dynamicBand (tl::Bell, 1000.0, 0.0, tl::Stereo, -24.0, 2.0, -12.0), 1000.0, 0.5, 0.5 },
    SteadyCase { "bell boost limited by the range", dynamicBand (tl::Bell, 1000.0, 3.0, tl::Stereo, -24.0, 2.0, 6.0), 1000.0, 0.5, 0.5 },
    SteadyCase { "inside the knee", dynamicBand (tl::Bell, 2000.0, -2.0, tl::Stereo, -13.0, 20.0, -12.0), 2000.0, 0.25, 0.25 },
    SteadyCase { "below the knee", dynamicBand (tl::Bell, 2000.0, 4.0, tl::Stereo, -6.0, 20.0, -12.0), 2000.0, 0.25, 0.25 },
    SteadyCase { "low shelf", dynamicBand (tl::LowShelf, 1000.0, 0.0, tl::Stereo, -30.0, 3.0, -9.0), 100.0, 0.1, 0.1 },
    // Sample peaks of a tone at a simple fraction of the rate would miss its true peak.
    SteadyCase { "high shelf on mid", dynamicBand (tl::HighShelf, 2000.0, 2.0, tl::Mid, -20.0, 4.0, -10.0), 10300.0, 0.3, 0.3 },
    SteadyCase { "side", dynamicBand (tl::Bell, 3000.0, 0.0, tl::Side, -30.0, 2.0, 8.0), 3000.0, 0.2, -0.2 },
    SteadyCase { "left", dynamicBand (tl::Bell, 500.0, 0.0, tl::Left, -30.0, 8.0, -20.0), 500.0, 0.3, 0.0 },
    SteadyCase { "right", dynamicBand (tl::Bell, 500.0, 0.0, tl::Right, -30.0, 8.0, -20.0), 500.0, 0.05, 0.3 },
    SteadyCase { "stereo takes the louder channel", dynamicBand (tl::Bell, 1000.0, 0.0, tl::Stereo, -30.0, 4.0, -12.0), 1000.0, 0.05, 0.5 },
    SteadyCase { "scale shrinks the range", dynamicBand (tl::Bell, 1000.0, 4.0, tl::Stereo, -40.0, 10.0, -6.0), 1000.0, 0.5, 0.5, 0.5 },
    SteadyCase { "inverted scale inverts the range", dynamicBand (tl::Bell, 1000.0, 4.0, tl::Stereo, -40.0, 10.0, -6.0), 1000.0, 0.5, 0.5, -1.0 },
    SteadyCase { "mono stream", dynamicBand (tl::Bell, 1000.0, 0.0, tl::Stereo, -24.0, 2.0, -12.0), 1000.0, 0.5, 0.0, 1.0, true },
    // A mono stream has no side: a Side band leaves it alone, and its detector hears silence.
    SteadyCase { "side on a mono stream", dynamicBand (tl::Bell, 1000.0, 0.0, tl::Side, -40.0, 4.0, -12.0), 1000.0, 0.5, 0.0, 1.0, true }));

namespace
{
struct TimeCase { double attack, release; };

std::ostream& operator<< (std::ostream& os, const TimeCase& c) { return os << c.attack << " ms / " << c.release << " ms"; }

struct TimeConstants : ::testing::TestWithParam<TimeCase> {};
} // namespace

TEST_P (TimeConstants, LevelRisesWithTheAttackAndFallsWithTheRelease)
{
    const auto& c = GetParam();
    tl::Dynamics detector;
    detector.prepare (kFs);
    std::array<tl::Band, tl::kNumBands> bands {};
    bands[0] = dynamicBand (tl::Bell, 4000.0, 0.0, tl::Stereo, -40.0, 2.0, -12.0, c.attack, c.release);
    detector.set (bands, 1.0);

    const double amplitude = 0.5;
    const double level = toDb (amplitude);
    const auto tone = sine (int (10.0 * c.attack * kFs / 1000.0 + 0.2 * kFs), 4000.0, kFs, amplitude);

    // The time the level takes to reach 1 - 1/e of the tone's envelope...
    int rise = -1;
    for (int i = 0; i < (int) tone.size(); ++i)
    {
        detector.detect ({ &tone[(size_t) i], &tone[(size_t) i] }, {}, 1);
        if (rise < 0 && detector.levelDb (0) >= level + toDb (1.0 - std::exp (-1.0)))
            rise = i;
    }
    ASSERT_GE (rise, 0);
    EXPECT_NEAR (rise / kFs * 1000.0, c.attack, 0.1 * c.attack);
    EXPECT_NEAR (detector.levelDb (0), level, 0.25);

    // ... and, the tone stopped, to fall to 1/e of it: a hold would lengthen this.
    const double zero = 0.0;
    int fall = -1;
    for (int i = 0; fall < 0 && i < (int) (5.0 * c.release * kFs / 1000.0); ++i)
    {
        detector.detect ({ &zero, &zero }, {}, 1);
        if (detector.levelDb (0) <= level - toDb (std::exp (1.0)))
            fall = i;
    }
    ASSERT_GE (fall, 0);
    EXPECT_NEAR (fall / kFs * 1000.0, c.release, 0.1 * c.release);
}

INSTANTIATE_TEST_SUITE_P (Dynamics, TimeConstants, ::testing::Values (
    TimeCase { 10.0, 150.0 }, TimeCase { 2.0, 40.0 }, TimeCase { 50.0, 1000.0 }, TimeCase { 200.0, 5.0 }));

TEST (Dynamics, RangeIsNeverExceeded)
{
    // Far above the threshold with the steepest ratio and the fastest attack: the offset meets
    // the range and stays there, for cuts and boosts alike.
    for (double range : { -3.0, 3.0 })
    {
        auto s = filtersOnly();
        s.bands[0] = dynamicBand (tl::Bell, 1000.0, 1.0, tl::Stereo, -60.0, 20.0, range, 0.1, 5.0);

        tl::Tirel engine;
        start (engine, s);
        auto left = noise (48000, 3, 0.9), right = noise (48000, 4, 0.9);
        double furthest = 0.0;

        for (int done = 0; done < 48000; done += 16)
        {
            play (engine, s, left.data() + done, right.data() + done, 16);
            furthest = std::max (furthest, std::abs (engine.dynamicOffsetDb (0)));
            EXPECT_GE (engine.dynamicOffsetDb (0) * range, 0.0);
        }

        EXPECT_LE (furthest, std::abs (range)) << range;
        EXPECT_NEAR (furthest, std::abs (range), 1e-9) << range;
    }
}

TEST (Dynamics, ToneOutsideTheBandLeavesItStatic)
{
    // Each detector keeps to its band's range: a loud tone elsewhere is never measured, and the
    // band filters exactly as a static one.
    struct Case { tl::Band band; double toneHz; };
    const Case cases[] = {
        { dynamicBand (tl::Bell, 4000.0, 3.0, tl::Stereo, -20.0, 4.0, -12.0), 200.0 },
        { dynamicBand (tl::LowShelf, 200.0, -4.0, tl::Stereo, -30.0, 4.0, -12.0), 8000.0 },
        { dynamicBand (tl::HighShelf, 8000.0, 5.0, tl::Mid, -30.0, 4.0, 12.0), 100.0 },
    };

    for (const auto& c : cases)
    {
        auto dynamic = filtersOnly();
        dynamic.bands[5] = c.band;
        auto fixed = dynamic;
        fixed.bands[5].dynamics.on = false;

        const int n = 24000;
        auto a = sine (n, c.toneHz, kFs, 0.5), b = a;
        auto ar = sine (n, c.toneHz, kFs, 0.4), br = ar;

        tl::Tirel withDynamics, without;
        start (withDynamics, dynamic);
        start (without, fixed);
        play (withDynamics, dynamic, a.data(), ar.data(), n);
        play (without, fixed, b.data(), br.data(), n);

        EXPECT_EQ (withDynamics.dynamicOffsetDb (5), 0.0) << c.band.type;
        EXPECT_TRUE (sameSamples (a, b)) << c.band.type;
        EXPECT_TRUE (sameSamples (ar, br)) << c.band.type;
    }
}

TEST (Dynamics, SwitchedOffOrUnavailableDynamicsChangeNothing)
{
    // Dynamics settings on bands where they do not act (switched off, a band that is off, a
    // type without them) leave every sample as without any, in each mode.
    tl::Curve curve;
    curve.bands[0] = makeBand (tl::Bell, 120.0, 4.0, 0.8);
    curve.bands[1] = makeBand (tl::Notch, 3000.0, 0.0, 4.0, tl::Mid);
    curve.bands[2] = makeBand (tl::LowCut, 40.0, 0.0, 1.0, tl::Stereo, 24);
    curve.bands[3] = makeBand (tl::Tilt, 1000.0, -2.0, 1.0, tl::Side);
    curve.bands[4] = switchedOff (makeBand (tl::HighShelf, 6000.0, 3.0, 0.7));
    curve.bands[5] = makeBand (tl::LowShelf, 300.0, -3.0, 0.7, tl::Left);

    auto withSettings = curve;
    for (int b = 0; b < 6; ++b)
        withSettings.bands[(size_t) b].dynamics = { b != 0 && b != 5, -50.0, 10.0, 12.0, 0.1, 5.0 };

    for (int mode : { 0, 1 })
    {
        auto plain = filtersOnly();
        plain.mode = mode;
        plain.bands = curve.bands;
        auto inert = plain;
        inert.bands = withSettings.bands;

        const int n = 20000;
        auto l1 = noise (n, 11), r1 = noise (n, 12);
        auto l2 = l1, r2 = r1;

        tl::Tirel a, b;
        start (a, plain);
        start (b, inert);
        play (a, plain, l1.data(), r1.data(), n, 333);
        play (b, inert, l2.data(), r2.data(), n, 333);

        EXPECT_TRUE (sameSamples (l2, l1)) << "mode " << mode;
        EXPECT_TRUE (sameSamples (r2, r1)) << "mode " << mode;
    }
}

TEST (Dynamics, LinearModesApplyTheOffsetToTheAudioItMeasured)
{
    // A burst after silence, on the band's own input or on the sidechain under a steady tone:
    // in Linear Phase the cut begins a latency later than in Zero Latency, on the delayed audio
    // that caused it, never before.
    for (int key : { tl::Own, tl::Sidechain })
    {
        auto s = filtersOnly();
        s.bands[2] = dynamicBand (tl::Bell, 1000.0, 0.0, tl::Stereo, -40.0, 20.0, -12.0, 1.0, 150.0);
        s.bands[2].dynamics.key = key;

        const int silence = 12000, burst = 24000;
        const auto onsetOfCut = [&] (int mode, int length)
        {
            auto settings = s;
            settings.mode = mode;
            std::vector<double> left ((size_t) length, 0.0), sidechain ((size_t) length, 0.0);
            const auto tone = sine (burst, 1000.0, kFs, 0.5);
            std::copy (tone.begin(), tone.end(), (key == tl::Own ? left : sidechain).begin() + silence);
            if (key == tl::Sidechain)
                left = sine (length, 1000.0, kFs, 0.5);
            auto right = left;

            tl::Tirel engine;
            start (engine, settings);
            for (int done = 0; done < length; done += 512)
            {
                engine.set (settings);
                const int k = std::min (512, length - done);
                engine.process (left.data() + done, right.data() + done, k, sidechain.data() + done, nullptr);
            }

            // The first millisecond of the output whose peak shows a cut of more than 6 dB.
            for (int w = 0; w + 48 <= length; w += 48)
            {
                double peak = 0.0;
                for (int i = w; i < w + 48; ++i)
                    peak = std::max (peak, std::abs (left[(size_t) i]));
                if (peak > 0.01 && peak < 0.5 * std::pow (10.0, -6.0 / 20.0))
                    return std::pair { w, engine.latency() };
            }
            return std::pair { -1, engine.latency() };
        };

        const auto [zeroLatency, none] = onsetOfCut (0, silence + burst);
        const auto [linear, latency] = onsetOfCut (1, silence + burst + 9216);
        EXPECT_EQ (none, 0);
        ASSERT_EQ (latency, 9216);
        EXPECT_GE (zeroLatency, silence) << key;
        EXPECT_NEAR (linear - latency, zeroLatency, 96) << key;
    }
}

TEST (Dynamics, ChangingTheKeyLetsGoOfTheOldSignal)
{
    // A narrow low bell held down by a loud tone on its own input, keyed over to a silent
    // sidechain: the level falls with the 5 ms release, where the old tone ringing on in the
    // detector's filter (a fifth of a second at Q 20 and 30 Hz) would hold the cut for most of
    // a second.
    auto own = filtersOnly();
    own.bands[0] = dynamicBand (tl::Bell, 30.0, 0.0, tl::Stereo, -40.0, 20.0, -12.0, 1.0, 5.0);
    own.bands[0].q = 20.0;
    auto keyed = own;
    keyed.bands[0].dynamics.key = tl::Sidechain;

    const int n = kFs;
    auto left = sine (n, 30.0, kFs, 0.5), right = left;
    const std::vector<double> silence ((size_t) n, 0.0);
    tl::Tirel engine;
    start (engine, own);
    for (int done = 0; done < n; done += 480)
    {
        const auto& s = done < n / 2 ? own : keyed;
        engine.set (s);
        engine.process (left.data() + done, right.data() + done, 480, silence.data() + done, nullptr);

        if (done + 480 == n / 2)
        {
            ASSERT_NEAR (engine.dynamicOffsetDb (0), -12.0, 0.1);
        }
        if (done + 480 == n / 2 + 4800)        // 100 ms after the change
        {
            EXPECT_GT (engine.dynamicOffsetDb (0), -0.1);
        }
    }
}

TEST (Dynamics, SwitchingDynamicsOnAndOffNeverSteps)
{
    // A tone far above the threshold, so that the band sits at its full cut; switching its
    // dynamics off cross-fades to the static band, and on again the cut comes back with the
    // attack: no sample jumps further than the tone itself moves between samples.
    auto on = filtersOnly();
    on.bands[0] = dynamicBand (tl::Bell, 1000.0, 0.0, tl::Stereo, -40.0, 20.0, -12.0, 0.1, 150.0);
    auto off = on;
    off.bands[0].dynamics.on = false;

    const int n = 3 * 24000;
    auto left = sine (n, 1000.0, kFs, 0.5), right = left;
    tl::Tirel engine;
    start (engine, on);
    for (int done = 0; done < n; done += 256)
        play (engine, done < 24000 || done >= 48000 ? on : off, left.data() + done, right.data() + done, std::min (256, n - done));

    const double tonesLargestStep = 0.5 * 2.0 * pi * 1000.0 / kFs;
    double largestStep = 0.0;
    for (int i = 12000; i < n; ++i)
        largestStep = std::max (largestStep, std::abs (left[(size_t) i] - left[(size_t) i - 1]));
    EXPECT_LT (largestStep, 1.05 * tonesLargestStep);

    // And it did move: cut, static, cut again.
    EXPECT_NEAR (toDb (rms (left, 18000, 24000) / (0.5 / std::sqrt (2.0))), -12.0, 0.1);
    EXPECT_NEAR (toDb (rms (left, 42000, 48000) / (0.5 / std::sqrt (2.0))), 0.0, 0.1);
    EXPECT_NEAR (toDb (rms (left, 66000, 72000) / (0.5 / std::sqrt (2.0))), -12.0, 0.1);
}

namespace
{
struct SettingChange
{
    const char* name;
    double threshold, ratio, range, scale;      // after the change
    double settlesAtDb;                         // the tone's gain once it has settled
};

std::ostream& operator<< (std::ostream& os, const SettingChange& c) { return os << c.name; }

struct SettingChanges : ::testing::TestWithParam<SettingChange> {};
} // namespace

TEST_P (SettingChanges, GlideLikeTheGainInsteadOfStepping)
{
    // A tone far above the threshold holds its band at the full cut. A change of threshold,
    // ratio, range or scale then moves the gain as a change of the band's gain would, over about
    // 20 ms: no millisecond's level moves by more than 1.5 dB, where a step would move it by the
    // whole 12 or 24 dB at once.
    const auto& c = GetParam();
    auto before = filtersOnly();
    before.bands[0] = dynamicBand (tl::Bell, 5000.0, 0.0, tl::Stereo, -40.0, 20.0, -12.0);
    auto after = before;
    after.bands[0].dynamics.threshold = c.threshold;
    after.bands[0].dynamics.ratio = c.ratio;
    after.bands[0].dynamics.range = c.range;
    after.scale = c.scale;

    const int n = kFs, change = kFs / 2, window = 48;     // 1 ms: five periods of the tone
    const double amplitude = 0.5;
    auto left = sine (n, 5000.0, kFs, amplitude), right = left;
    tl::Tirel engine;
    start (engine, before);
    for (int done = 0; done < n; done += 128)
        play (engine, done < change ? before : after, left.data() + done, right.data() + done, 128);

    const double toneRms = amplitude / std::sqrt (2.0);
    ASSERT_NEAR (toDb (rms (left, change - window, change) / toneRms), -12.0, 0.1);

    double largestMove = 0.0;
    for (int at = change; at + window <= n; at += window)
        largestMove = std::max (largestMove, std::abs (toDb (rms (left, at, at + window) / rms (left, at - window, at))));
    EXPECT_LT (largestMove, 1.5);
    EXPECT_NEAR (toDb (rms (left, n - window, n) / toneRms), c.settlesAtDb, 0.1);
}

INSTANTIATE_TEST_SUITE_P (Dynamics, SettingChanges, ::testing::Values (
    SettingChange { "range to 0 dB", -40.0, 20.0, 0.0, 1.0, 0.0 },
    SettingChange { "threshold above the tone", 0.0, 20.0, -12.0, 1.0, 0.0 },
    SettingChange { "ratio 1 to 1", -40.0, 1.0, -12.0, 1.0, 0.0 },
    SettingChange { "scale 0", -40.0, 20.0, -12.0, 0.0, 0.0 },
    SettingChange { "scale reversed", -40.0, 20.0, -12.0, -1.0, 12.0 }),
    [] (const auto& test) { std::string name = test.param.name; for (auto& ch : name) if (! std::isalnum ((unsigned char) ch)) ch = '_'; return name; });
