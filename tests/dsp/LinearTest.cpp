/*
 * Checks the linear-phase FIR path end to end: the FIR sizes and latencies chosen per mode and
 * sample rate, the partitioned spectra that lin::buildSpectra makes from a band curve, how a
 * Convolver plays, swaps, cross-fades and retires those sets, and how the tl::Tirel engine takes
 * sets and stages and switches modes. Expected values are worked out apart from the code under
 * check: expectedAt chains 2×2 stereo matrices built from each band's analogue magnitude, tapsOf
 * inverts the stored partitions with a plain FFT, and impulseResponses with centredResponse
 * measure what a convolver really plays. The sets belong to the tests through unique_ptr, while
 * convolvers and the engine hold raw pointers and hand them back through retire rings, which the
 * tests drain, count and sometimes push back. A convolver must be prepared before sets are
 * offered, and offers take effect only at block ends as the samples run through.
 */
#include "dsp/Design.h"
#include "dsp/Fft.h"
#include "dsp/Linear.h"
#include "dsp/Tirel.h"

#include "DspTestUtils.h"
#include "PlainFft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{
namespace lin = tl::linear;
using lin::Convolver;
using lin::Spectra;

using tltest::makeBand;
using tltest::noise;
using tltest::pi;
using tltest::rms;
using tltest::sameSamples;
using tltest::sine;
using tltest::switchedOff;

constexpr int kPhase = lin::linearPhase;
constexpr int kHq = lin::linearHQ;

// Copies the bands in list order into slots 0, 1, 2 …; slots past the list keep Curve's default
// bands. The list must fit in Curve::bands, since the index is not checked against its size.
tl::Curve curveOf (std::initializer_list<tl::Band> bands, double scale = 1.0)
{
    tl::Curve c;
    size_t i = 0;
    for (const auto& b : bands)
        c.bands[i++] = b;
    c.scale = scale;
    return c;
}

// Starts from tltest::filtersOnly() and overrides only bands, scale and mode. The default
// tl::Curve {} is what the tests use as a flat curve: buildSpectra turns it into a set with flat
// set and no bins.
tl::Settings settingsFor (int mode, const tl::Curve& curve = {})
{
    auto s = tltest::filtersOnly();
    s.bands = curve.bands;
    s.scale = curve.scale;
    s.mode = mode;
    return s;
}

//==============================================================================
// What a curve should do, straight from the bands' analogue prototypes.

struct Matrix2
{
    // Starts as the identity, so a curve with no active band leaves both channels untouched. The
    // order ll, lr, rl, rr is the index out·2 + in read by entry() and used for the impulse
    // responses.
    double ll = 1.0, lr = 0.0, rl = 0.0, rr = 1.0;    // rows: output L, R; columns: input L, R
};

// Returns f·m: f acts after m. expectedAt calls it as m = times (f, m), so each later band
// multiplies from the left, as a later stage in the chain would.
Matrix2 times (const Matrix2& f, const Matrix2& m)
{
    return { f.ll * m.ll + f.lr * m.rl, f.ll * m.lr + f.lr * m.rr,
             f.rl * m.ll + f.rr * m.rl, f.rl * m.lr + f.rr * m.rr };
}

// The band is taken by value, so scaling its gain leaves the caller's curve as it is. Scale
// reaches only types with a gain: with scale -0.5 a 12 dB bell becomes a -6 dB bell, while a cut
// keeps its full slope.
double amplitudeOf (tl::Band b, double scale, double freq)
{
    if (tl::hasGain (b.type))
        b.gain *= scale;
    const double db = tl::analogMagDb (b, freq);
    // Any magnitude below -120 dB is clamped to 1e-6, which is exactly -120 dB, the floor the
    // builder is expected to keep (see LinearFloor).
    return db < -120.0 ? 1e-6 : std::pow (10.0, db / 20.0);
}

// Each band acts on its own component of the stereo signal, one after another in band order;
// Mid and Side act on (L + R)/2 and (L - R)/2. In mono every band but the Side ones acts on the
// one channel.
Matrix2 expectedAt (const tl::Curve& curve, bool mono, double freq)
{
    Matrix2 m;

    for (const auto& b : curve.bands)
    {
        // Switched-off bands leave m unchanged; in mono, Side bands are skipped since there is no
        // side signal.
        if (! b.on || (mono && b.ch == tl::Side))
            continue;

        const double u = amplitudeOf (b, curve.scale, freq);
        // Scales both channels alike: the case for Stereo bands and for every band that passes in
        // mono.
        Matrix2 f { u, 0.0, 0.0, u };

        if (! mono)
        {
            switch (b.ch)
            {
                case tl::Left:  f = { u, 0.0, 0.0, 1.0 }; break;
                case tl::Right: f = { 1.0, 0.0, 0.0, u }; break;
                // With M = (L + R)/2 scaled by u, L' = L + (u - 1)·M, which gives ll = (1 + u)/2
                // and lr = (u - 1)/2, and likewise for R'. Example u = 2: L' = 1.5·L + 0.5·R.
                case tl::Mid:   f = { (1.0 + u) / 2.0, (u - 1.0) / 2.0, (u - 1.0) / 2.0, (1.0 + u) / 2.0 }; break;
                // With S = (L - R)/2 scaled by u, L' = L + (u - 1)·S and R' = R - (u - 1)·S, so
                // the cross terms change sign compared with Mid. Example u = 2: L' = 1.5·L -
                // 0.5·R.
                case tl::Side:  f = { (1.0 + u) / 2.0, (1.0 - u) / 2.0, (1.0 - u) / 2.0, (1.0 + u) / 2.0 }; break;
                default:        break;
            }
        }

        // Band order matters once a matrix is involved: a Left band before a Mid band is not the
        // same as the reverse (see the LeftThenMid case).
        m = times (f, m);
    }

    return m;
}

// index = out·2 + in: 0 = LL, 1 = LR, 2 = RL, 3 = RR, matching the sub-filter order of a matrix
// set and the arrays from impulseResponses.
double entry (const Matrix2& m, int index)
{
    const double e[] = { m.ll, m.lr, m.rl, m.rr };
    return e[index];
}

//==============================================================================
// What a built set holds.

// The taps of one sub-filter, recovered from its transformed partitions. Each partition is the
// half spectrum of B taps followed by B zeros, as RealPairFft orders it and Spectra lays it out; `padding` collects the
// largest value found where the zeros should be. The bins are put back in natural order and
// inverted with the plain FFT, so that this does not rely on the transform it checks.
std::vector<double> tapsOf (const Spectra& set, int sub, double* padding = nullptr)
{
    // One partition's spectrum describes 2·b real samples, so both transforms are prepared for 2·b
    // points.
    const int b = set.block;
    // Used only through binOf, to learn where the packed bin q sits in natural order.
    tl::RealPairFft order;
    order.prepare (2 * b);
    tltest::PlainFft fft;
    fft.prepare (2 * b);

    std::vector<double> taps ((size_t) (set.partitions * b));
    std::vector<std::complex<double>> z ((size_t) (2 * b));
    double worst = 0.0;

    for (int k = 0; k < set.partitions; ++k)
    {
        // Points at the stored values of packed bin q of partition k of sub-filter sub; the real
        // part sits at offset 0 and the imaginary part kGroup further on.
        const auto entry = [&] (int q) { return set.bins.data() + set.at (sub, k, q); };
        // Packed bin 0 holds two real values: DC at offset 0 and the Nyquist bin (natural index b)
        // at offset kGroup.
        z[0] = entry (0)[0];
        z[(size_t) b] = entry (0)[tl::RealPairFft::kGroup];
        for (int q = 1; q < b; ++q)
        {
            const int j = order.binOf (q);
            z[(size_t) j] = { entry (q)[0], entry (q)[tl::RealPairFft::kGroup] };
            // Filling the mirror bin with the conjugate makes the inverse transform real, as a
            // real FIR needs.
            z[(size_t) (2 * b - j)] = std::conj (z[(size_t) j]);
        }

        // The values are divided by 2·b afterwards, so the plain inverse is treated as unscaled.
        fft.inverse (z.data());

        for (int i = 0; i < b; ++i)
        {
            // The first b samples of partition k are FIR taps k·b … k·b + b - 1.
            taps[(size_t) (k * b + i)] = z[(size_t) i].real() / (2.0 * b);
            // The second half must come out as zeros; the largest magnitude found there is kept
            // for the padding check.
            worst = std::max (worst, std::abs (z[(size_t) (b + i)]) / (2.0 * b));
        }
    }

    if (padding != nullptr)
        *padding = worst;
    return taps;
}

// Tap length/2 + l of the FIR a zero-phase response sampled at bins 0 … length/2 should give:
// the inverse transform, centred, windowed flat over the middle 75 % and by a half cosine beyond.
double expectedTap (const std::vector<double>& response, int length, int l)
{
    const int half = length / 2;
    // The window ends at ±half, so taps at or past that offset must be zero.
    if (std::abs (l) >= half)
        return 0.0;

    // DC counts once; the Nyquist bin contributes cos(π·l), which is +1 for even l and -1 for odd
    // l.
    double sum = response[0] + response[(size_t) half] * (l % 2 == 0 ? 1.0 : -1.0);
    for (int k = 1; k < half; ++k)
    {
        // Reducing k·l modulo length keeps the cosine argument within one period; adding length
        // first handles negative l, e.g. length 16, k = 3, l = -2: -6 % 16 = -6, +16 = 10.
        const auto phase = ((long long) k * l % length + length) % length;
        // Bins 1 … half-1 stand for a conjugate pair each, hence the factor 2.
        sum += 2.0 * response[(size_t) k] * std::cos (2.0 * pi * (double) phase / length);
    }

    const double v = sum / length;
    const double r = std::abs (l) / (double) half;
    // Flat up to r = 0.75, then a half cosine falling from 1 to 0 at r = 1, since 4π·0.25 = π.
    // Example r = 0.875: cos(π/2) = 0, so the tap is halved.
    return r <= 0.75 ? v : v * (1.0 + std::cos (4.0 * pi * (r - 0.75))) / 2.0;
}

// The response of taps centred at their middle: real for a linear-phase filter.
std::complex<double> centredResponse (const std::vector<double>& h, double freq, double fs)
{
    // The phasor starts at e^{jw·centre}, so tap n is weighted by e^{-jw(n - centre)}; for taps
    // symmetric about centre the imaginary parts cancel pair by pair, and only tap 0, which has no
    // mirror, could add any.
    const int centre = (int) h.size() / 2;
    const double w = 2.0 * pi * freq / fs;
    const auto step = std::polar (1.0, -w);
    auto phasor = std::polar (1.0, w * centre);
    std::complex<double> sum;

    for (double tap : h)
    {
        sum += tap * phasor;
        phasor *= step;
    }
    return sum;
}

std::vector<double> logFrequencies (double from, double to, int count)
{
    std::vector<double> f;
    for (int i = 0; i < count; ++i)
        f.push_back (from * std::pow (to / from, i / (count - 1.0)));
    return f;
}

//==============================================================================
// Driving a convolver.

void run (Convolver& c, std::vector<double>& l, std::vector<double>& r, int begin, int end, int channels = 2)
{
    // Processes samples [begin, end) of both vectors in place, as one host block.
    double* ch[] = { l.data() + begin, r.data() + begin };
    c.process (ch, channels, end - begin);
}

// The impulse responses a convolver plays with a set: [out·2 + in] (LL, LR, RL, RR), each `length`
// taps long, taken once the set has taken over and its fade-in has ended.
std::array<std::vector<double>, 4> impulseResponses (Spectra& set, int mode, double fs, int channels)
{
    Convolver conv;
    conv.prepare (mode, fs);
    const int b = conv.block;
    // The first block start after b + fadeLength samples. Linear Phase at 48 kHz: (1024 +
    // 960)/1024 = 1, plus 1, times 1024 gives 2048; the set offered at 0 takes over at 1024 and
    // its fade ends at 1984.
    const int t0 = ((b + conv.fadeLength) / b + 1) * b;
    // Long enough to capture set.length samples starting b after the impulse.
    const int n = t0 + b + set.length;

    std::array<std::vector<double>, 4> h;
    for (int in = 0; in < channels; ++in)
    {
        // Each input column is measured from a fresh state; reset gives the set back, so it is
        // offered again.
        conv.reset();
        conv.offer (&set);
        std::vector<double> x[2] { std::vector<double> ((size_t) n), std::vector<double> ((size_t) n) };
        // A unit impulse on one input at a time yields the column `in` of the response matrix.
        x[in][(size_t) t0] = 1.0;
        run (conv, x[0], x[1], 0, n, channels);

        for (int out = 0; out < channels; ++out)
            h[(size_t) (out * 2 + in)].assign (x[out].begin() + t0 + b, x[out].begin() + t0 + b + set.length);
    }
    return h;
}

std::vector<Spectra*> drain (lin::RetireQueue& ring)
{
    std::vector<Spectra*> out;
    // Pops until the ring reports empty; the order is the order of retirement, which RetireQueue
    // keeps.
    while (auto* s = ring.pop())
        out.push_back (s);
    return out;
}

::testing::AssertionResult delayedBy (const std::vector<double>& out, const std::vector<double>& in, int delay)
{
    for (size_t i = 0; i < out.size(); ++i)
    {
        // Compares with != on purpose: a pure delay must reproduce the input bit for bit.
        const double expected = (int) i < delay ? 0.0 : in[i - (size_t) delay];
        if (out[i] != expected)
            return ::testing::AssertionFailure() << "sample " << i << " is " << out[i] << " instead of " << expected;
    }
    return ::testing::AssertionSuccess();
}

} // namespace

//==============================================================================
// Sizes.

TEST (LinearSizes, RateBandsSwitchAt88200And176400)
{
    struct Row { double fs; int phaseLength, phaseBlock, hqLength, hqBlock; };
    // Each rate threshold is checked just below and at its value, so a boundary off by one band
    // shows up.
    const Row rows[] = {
        { 44100.0, 16384, 1024, 65536, 4096 },
        { 88199.99, 16384, 1024, 65536, 4096 },
        { 88200.0, 32768, 2048, 131072, 8192 },
        { 176399.99, 32768, 2048, 131072, 8192 },
        { 176400.0, 65536, 4096, 262144, 16384 },
        { 384000.0, 65536, 4096, 262144, 16384 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.fs);
        const auto phase = lin::sizesFor (kPhase, row.fs);
        const auto hq = lin::sizesFor (kHq, row.fs);
        EXPECT_EQ (phase.length, row.phaseLength);
        EXPECT_EQ (phase.block, row.phaseBlock);
        // Latency is half the FIR plus one block: 16384/2 + 1024 = 9216 at 44.1 kHz.
        EXPECT_EQ (phase.latency(), row.phaseLength / 2 + row.phaseBlock);
        EXPECT_EQ (hq.length, row.hqLength);
        EXPECT_EQ (hq.block, row.hqBlock);
        EXPECT_EQ (hq.latency(), row.hqLength / 2 + row.hqBlock);
    }
}

//==============================================================================
// Latency: the FIR is centred at length/2 and the convolver adds one block.

namespace
{
struct LatencyCase
{
    const char* name;
    int mode;
    double fs;
    int latency;
};

// Lets gtest print a case by its name in failure messages instead of its raw bytes.
void PrintTo (const LatencyCase& c, std::ostream* os) { *os << c.name; }

class LinearLatency : public ::testing::TestWithParam<LatencyCase> {};
} // namespace

TEST_P (LinearLatency, ImpulseComesOutCentredOnTheLatencyAndShapedByTheTaps)
{
    const auto& c = GetParam();
    // A stereo bell: one sub-filter, so matrix must stay false.
    auto set = lin::buildSpectra (c.mode, c.fs, false, curveOf ({ makeBand (tl::Bell, 1000.0, 9.0, 2.0) }));
    const auto sizes = lin::sizesFor (c.mode, c.fs);

    ASSERT_FALSE (set->flat);
    EXPECT_FALSE (set->matrix);
    EXPECT_EQ (set->sampleRate, c.fs);
    EXPECT_EQ (set->length, sizes.length);
    EXPECT_EQ (set->block, sizes.block);
    // 16 partitions in every mode and rate, since length/block = 16384/1024 = 65536/4096 = 16.
    EXPECT_EQ (set->partitions, 16);
    // Each partition stores 2·block doubles: the packed half spectrum of 2·block real samples.
    EXPECT_EQ (set->bins.size(), (size_t) (16 * 2 * sizes.block));

    Convolver conv;
    conv.prepare (c.mode, c.fs);
    ASSERT_EQ (conv.latency, c.latency);
    // The cross-fade lasts 20 ms, rounded: 882 samples at 44.1 kHz, 960 at 48 kHz.
    EXPECT_EQ (conv.fadeLength, (int) std::lround (0.02 * c.fs));

    // The impulse arrives once the set plays alone.
    const int b = conv.block;
    // The same first block start after the set's fade-in as in impulseResponses.
    const int t0 = ((b + conv.fadeLength) / b + 1) * b;
    const int n = t0 + b + set->length;
    std::vector<double> l ((size_t) n), r ((size_t) n);
    l[(size_t) t0] = 1.0;
    // A scaled impulse on the right must come out as the same taps scaled by -0.5, since the set
    // is stereo.
    r[(size_t) t0] = -0.5;
    conv.offer (set.get());
    run (conv, l, r, 0, n);

    double padding = 0.0;
    const auto taps = tapsOf (*set, 0, &padding);
    // A padding near zero confirms each partition holds b taps followed by b zeros.
    EXPECT_LT (padding, 1e-12);

    const auto peak = std::max_element (l.begin(), l.end(), [] (double a, double x) { return std::abs (a) < std::abs (x); });
    // The taps peak at tap length/2, which arrives one block after the impulse: t0 + length/2 +
    // block = t0 + latency.
    EXPECT_EQ (peak - l.begin(), t0 + c.latency);

    // Before t0 + b only the earlier, silent input can have come out.
    for (int i = 0; i < t0 + b; ++i)
        ASSERT_EQ (l[(size_t) i], 0.0) << "sample " << i << " is ahead of the filter";

    for (int m = 0; m < set->length; ++m)
    {
        const auto i = (size_t) (t0 + b + m);
        ASSERT_NEAR (l[i], taps[(size_t) m], 1e-12) << "tap " << m;
        ASSERT_NEAR (r[i], -0.5 * taps[(size_t) m], 1e-12) << "tap " << m;
    }

    // The played response is symmetric about t0 + latency, which is what makes it linear-phase.
    for (int k = 1; k < set->length / 2; ++k)
        ASSERT_NEAR (l[(size_t) (t0 + c.latency + k)], l[(size_t) (t0 + c.latency - k)], 1e-12) << k << " samples off the centre";
}

TEST_P (LinearLatency, WithoutASetOrWithAFlatOneTheInputIsDelayedExactly)
{
    const auto& c = GetParam();
    // An all-default curve does nothing, so the builder gives a flat set that holds no spectra.
    auto flat = lin::buildSpectra (c.mode, c.fs, false, tl::Curve {});
    ASSERT_TRUE (flat->flat);
    EXPECT_TRUE (flat->bins.empty());

    Convolver conv;
    conv.prepare (c.mode, c.fs);
    // Enough for the delayed signal plus four more blocks.
    const int n = c.latency + 4 * conv.block;
    const auto inL = noise (n, 1), inR = noise (n, 2);

    auto l = inL, r = inR;
    run (conv, l, r, 0, n);
    EXPECT_TRUE (delayedBy (l, inL, c.latency));
    EXPECT_TRUE (delayedBy (r, inR, c.latency));

    // Swapping the empty slot for a flat set, once the delayed signal is flowing, keeps the timing.
    conv.reset();
    l = inL;
    r = inR;
    // Offered one block after the delayed signal starts, so a timing slip at the swap would show
    // in output that is not silent.
    const int offerAt = c.latency + conv.block;
    run (conv, l, r, 0, offerAt);
    conv.offer (flat.get());
    run (conv, l, r, offerAt, n);
    // The flat set now plays, yet the output below must stay the plain delayed input.
    EXPECT_EQ (conv.playing, flat.get());

    for (int i = 0; i < n; ++i)
    {
        const double expectedL = i < c.latency ? 0.0 : inL[(size_t) (i - c.latency)];
        const double expectedR = i < c.latency ? 0.0 : inR[(size_t) (i - c.latency)];
        ASSERT_DOUBLE_EQ (l[(size_t) i], expectedL) << "sample " << i;
        ASSERT_DOUBLE_EQ (r[(size_t) i], expectedR) << "sample " << i;
    }
}

// Latencies as length/2 + block: Phase 44.1 kHz 8192 + 1024 = 9216; Hq 48 kHz 32768 + 4096 =
// 36864; Phase 96 kHz 16384 + 2048 = 18432; Hq 96 kHz 65536 + 8192 = 73728; Phase 192 kHz 32768 +
// 4096 = 36864; Hq 192 kHz 131072 + 16384 = 147456.
INSTANTIATE_TEST_SUITE_P (LinearModes, LinearLatency,
    ::testing::Values (LatencyCase { "Phase44k", kPhase, 44100.0, 9216 },
                       LatencyCase { "Hq48k", kHq, 48000.0, 36864 },
                       LatencyCase { "Phase96k", kPhase, 96000.0, 18432 },
                       LatencyCase { "Hq96k", kHq, 96000.0, 73728 },
                       LatencyCase { "Phase192k", kPhase, 192000.0, 36864 },
                       LatencyCase { "Hq192k", kHq, 192000.0, 147456 }),
    [] (const auto& row) { return std::string (row.param.name); });

//==============================================================================
// Which bands take part, and whether left and right need their own filters.

namespace
{
// flat: the builder found nothing to filter and keeps no bins; matrix: left and right need four
// sub-filters (LL, LR, RL, RR) instead of one shared filter.
struct BuildCase
{
    const char* name;
    tl::Curve curve;
    bool mono;
    bool flat;
    bool matrix;
};

void PrintTo (const BuildCase& c, std::ostream* os) { *os << c.name; }

class LinearBuild : public ::testing::TestWithParam<BuildCase> {};
} // namespace

TEST_P (LinearBuild, FlatAndMatrixFollowWhatTheBandsDo)
{
    const auto& c = GetParam();
    const auto set = lin::buildSpectra (kPhase, 48000.0, c.mono, c.curve);

    EXPECT_EQ (set->flat, c.flat);
    EXPECT_EQ (set->matrix, c.matrix);
    EXPECT_EQ (set->length, 16384);
    EXPECT_EQ (set->block, 1024);
    EXPECT_EQ (set->partitions, 16);
    EXPECT_EQ (set->sampleRate, 48000.0);
    // 1 or 4 sub-filters, times 16 partitions, times 2048 doubles each at 48 kHz, or nothing at
    // all for a flat set.
    EXPECT_EQ (set->bins.size(), c.flat ? 0u : (size_t) ((c.matrix ? 4 : 1) * 16 * 2048));
}

// Scale 0 silences gain types but leaves cuts and notches; a 0 dB Mid bell beside a stereo bell
// needs no matrix; identical Left and Right bands, or identical Mid and Side bands, act like one
// stereo band; in mono a Left band acts on the one channel and Side bands are dropped.
INSTANTIATE_TEST_SUITE_P (LinearCurves, LinearBuild, ::testing::Values (
    BuildCase { "EveryBandOff", curveOf ({ switchedOff (makeBand (tl::Bell, 1000.0, 6.0)), switchedOff (makeBand (tl::LowCut, 100.0)),
                                           switchedOff (makeBand (tl::Notch, 3000.0)) }), false, true, false },
    BuildCase { "OnlyBellsAt0dB", curveOf ({ makeBand (tl::Bell, 1000.0, 0.0), makeBand (tl::Bell, 80.0, 0.0, 4.0, tl::Mid) }),
                false, true, false },
    BuildCase { "Scale0SilencesGainTypes", curveOf ({ makeBand (tl::Bell, 1000.0, 6.0), makeBand (tl::LowShelf, 100.0, -4.0),
                                                      makeBand (tl::HighShelf, 8000.0, 3.0, 0.7, tl::Left),
                                                      makeBand (tl::Tilt, 1000.0, 2.0) }, 0.0), false, true, false },
    BuildCase { "Scale0LeavesCuts", curveOf ({ makeBand (tl::Bell, 1000.0, 6.0), makeBand (tl::LowCut, 40.0) }, 0.0),
                false, false, false },
    BuildCase { "MonoDropsSideBands", curveOf ({ makeBand (tl::Bell, 1000.0, 6.0, 1.0, tl::Side),
                                                 makeBand (tl::LowCut, 100.0, 0.0, 1.0, tl::Side) }), true, true, false },
    BuildCase { "StereoBell", curveOf ({ makeBand (tl::Bell, 1000.0, 6.0) }), false, false, false },
    BuildCase { "StereoCutAndNotch", curveOf ({ makeBand (tl::LowCut, 80.0), makeBand (tl::Notch, 3000.0, 0.0, 4.0) }),
                false, false, false },
    BuildCase { "MidBell", curveOf ({ makeBand (tl::Bell, 1000.0, 6.0, 1.0, tl::Mid) }), false, false, true },
    BuildCase { "SideShelf", curveOf ({ makeBand (tl::HighShelf, 5000.0, -3.0, 0.7, tl::Side) }), false, false, true },
    BuildCase { "LeftNotch", curveOf ({ makeBand (tl::Notch, 2000.0, 0.0, 2.0, tl::Left) }), false, false, true },
    BuildCase { "RightLowCut", curveOf ({ makeBand (tl::LowCut, 120.0, 0.0, 1.0, tl::Right) }), false, false, true },
    BuildCase { "MidBellAt0dBDoesNothing", curveOf ({ makeBand (tl::Bell, 1000.0, 6.0), makeBand (tl::Bell, 300.0, 0.0, 1.0, tl::Mid) }),
                false, false, false },
    BuildCase { "LeftAndRightAlike", curveOf ({ makeBand (tl::Bell, 1000.0, 6.0, 1.0, tl::Left),
                                                makeBand (tl::Bell, 1000.0, 6.0, 1.0, tl::Right) }), false, false, false },
    BuildCase { "MidAndSideAlike", curveOf ({ makeBand (tl::Bell, 1000.0, 6.0, 1.0, tl::Mid),
                                              makeBand (tl::Bell, 1000.0, 6.0, 1.0, tl::Side) }), false, false, false },
    BuildCase { "MonoLeftBell", curveOf ({ makeBand (tl::Bell, 1000.0, 6.0, 1.0, tl::Left) }), true, false, false },
    BuildCase { "MonoMidAndSide", curveOf ({ makeBand (tl::Bell, 1000.0, 6.0, 1.0, tl::Mid),
                                             makeBand (tl::Bell, 200.0, -6.0, 1.0, tl::Side) }), true, false, false }),
    [] (const auto& row) { return std::string (row.param.name); });

//==============================================================================
// The taps themselves.

namespace
{
// subFilters is 1 for a shared filter and 4 for a matrix set, read in the order LL, LR, RL, RR.
struct TapCase
{
    const char* name;
    int mode;
    double fs;
    tl::Curve curve;
    int subFilters;
};

void PrintTo (const TapCase& c, std::ostream* os) { *os << c.name; }

class LinearTaps : public ::testing::TestWithParam<TapCase> {};
} // namespace

TEST_P (LinearTaps, AreTheWindowedCentredInverseTransformOfTheTarget)
{
    const auto& c = GetParam();
    const auto set = lin::buildSpectra (c.mode, c.fs, false, c.curve);
    const int length = set->length;
    const int half = length / 2;
    ASSERT_EQ (set->matrix ? 4 : 1, c.subFilters);

    for (int sub = 0; sub < c.subFilters; ++sub)
    {
        SCOPED_TRACE ("sub-filter " + std::to_string (sub));
        std::vector<double> target ((size_t) half + 1);
        for (int k = 0; k <= half; ++k)
            target[(size_t) k] = entry (expectedAt (c.curve, false, std::max (0.1, k * c.fs / length)), sub);

        double padding = 0.0;
        const auto taps = tapsOf (*set, sub, &padding);
        ASSERT_EQ ((int) taps.size(), length);
        EXPECT_LT (padding, 1e-12);

        // Tap 0 sits at offset -half, where the window reaches zero.
        EXPECT_LT (std::abs (taps[0]), 1e-15);
        const auto peak = std::max_element (taps.begin(), taps.end(), [] (double a, double x) { return std::abs (a) < std::abs (x); });
        // The peak must fall on the centre tap, half, for every case here.
        EXPECT_EQ (peak - taps.begin(), half);

        // Symmetry about the centre to 1e-13: the FIR is exactly linear-phase.
        for (int k = 1; k < half; ++k)
            ASSERT_NEAR (taps[(size_t) (half + k)], taps[(size_t) (half - k)], 1e-13) << k << " taps off the centre";

        // Across the flat middle, the taper and its end.
        const double spots[] = { 0.0, 1.0, 2.0, 7.0, 100.0, 0.5, 0.6, 0.7, 0.72, 0.74, 0.75, 0.76, 0.8, 0.875, 0.95, 0.999 };
        for (double spot : spots)
        {
            // Spots below 1 are fractions of half, the others whole tap offsets; with half = 8192,
            // 0.875 is tap offset 7168, inside the taper, and 0.999 is 8183, near its end.
            const int l = spot < 1.0 ? (int) (spot * half) : (int) spot;
            for (int signedL : { l, -l })
                EXPECT_NEAR (taps[(size_t) (half + signedL)], expectedTap (target, length, signedL), 1e-12)
                    << "tap " << half + signedL;
        }
    }
}

// One case per concern: the long Hq FIR, a magnitude floored on an exact bin, ringing reaching the
// taper, and the four sub-filters of a matrix set.
INSTANTIATE_TEST_SUITE_P (LinearFirs, LinearTaps, ::testing::Values (
    // Linear HQ at 44.1 kHz: 65536 taps, centred on tap 32768.
    TapCase { "HqBellAt44k", kHq, 44100.0, curveOf ({ makeBand (tl::Bell, 1000.0, 6.0) }), 1 },
    // A notch sitting exactly on bin 341 of 16384 reaches no signal at all there: floored at -120 dB.
    TapCase { "NotchOnABin", kPhase, 48000.0, curveOf ({ makeBand (tl::Notch, 341.0 * 48000.0 / 16384.0, 0.0, 0.5) }), 1 },
    // Rings for longer than half the FIR, so the window's taper carries real signal.
    TapCase { "RingingLowNotch", kPhase, 48000.0, curveOf ({ makeBand (tl::Notch, 50.0, 0.0, 40.0) }), 1 },
    // The four sub-filters in the order LL, LR, RL, RR.
    TapCase { "MidBellAndLeftShelf", kPhase, 48000.0,
              curveOf ({ makeBand (tl::Bell, 1000.0, 6.0, 1.0, tl::Mid), makeBand (tl::LowShelf, 300.0, -6.0, 0.7, tl::Left) }), 4 }),
    [] (const auto& row) { return std::string (row.param.name); });

TEST (LinearFloor, ResponseNeverFallsBelowMinus120dB)
{
    // A 48 dB/oct low cut at 20 kHz is far below -120 dB through the mids.
    const auto curve = curveOf ({ makeBand (tl::LowCut, 20000.0, 0.0, 1.0, tl::Stereo, 48) });
    // The floor must hold in the built taps, so the response is measured from taps recovered by
    // tapsOf.
    const auto set = lin::buildSpectra (kPhase, 48000.0, false, curve);
    const auto taps = tapsOf (*set, 0);

    for (double f : { 100.0, 500.0, 1000.0, 2000.0 })
    {
        // The analogue curve is well below the floor here, so what is measured is the floor
        // itself.
        ASSERT_LT (tl::analogMagDb (curve.bands[0], f), -125.0);
        EXPECT_NEAR (20.0 * std::log10 (std::abs (centredResponse (taps, f, 48000.0))), -120.0, 0.1) << f << " Hz";
    }

    // Above the cut the curve is followed again, to 0.05 dB.
    EXPECT_NEAR (20.0 * std::log10 (std::abs (centredResponse (taps, 22000.0, 48000.0))),
                 tl::analogMagDb (curve.bands[0], 22000.0), 0.05);
}

//==============================================================================
// Steady-state response of a set played by the convolver.

namespace
{
struct ResponseCase
{
    const char* name;
    int mode;
    double fs;
    bool mono;
    tl::Curve curve;
};

void PrintTo (const ResponseCase& c, std::ostream* os) { *os << c.name; }

class LinearResponse : public ::testing::TestWithParam<ResponseCase> {};
} // namespace

TEST_P (LinearResponse, MatchesTheBandsAnalogueCurves)
{
    const auto& c = GetParam();
    auto set = lin::buildSpectra (c.mode, c.fs, c.mono, c.curve);
    ASSERT_FALSE (set->flat);

    // Mono sets are played on one channel, and only entry 0 (LL) is compared.
    const int channels = c.mono ? 1 : 2;
    // Measures the set as played, including the convolver's partitioning, not just the stored
    // taps.
    const auto h = impulseResponses (*set, c.mode, c.fs, channels);

    double worstImag = 0.0;

    // 48 points from 20 Hz up to 20 kHz, or up to 0.45·fs if that is lower.
    for (double f : logFrequencies (20.0, std::min (20000.0, 0.45 * c.fs), 48))
    {
        const auto expected = expectedAt (c.curve, c.mono, f);

        for (int out = 0; out < channels; ++out)
        {
            for (int in = 0; in < channels; ++in)
            {
                const int index = out * 2 + in;
                const auto measured = centredResponse (h[(size_t) index], f, c.fs);
                const double want = entry (expected, index);
                worstImag = std::max (worstImag, std::abs (measured.imag()));

                if (out == in)
                {
                    // A positive real part is needed before taking its logarithm; a sign flip
                    // would mean a wrong phase.
                    ASSERT_GT (measured.real(), 0.0) << f << " Hz, entry " << index;
                    // Diagonal entries are compared in dB, to 0.01 dB, so deep cuts are checked as
                    // closely as boosts.
                    const double errDb = std::abs (20.0 * std::log10 (measured.real() / want));
                    EXPECT_LT (errDb, 0.01) << f << " Hz, entry " << index << ": " << 20.0 * std::log10 (measured.real())
                                            << " dB instead of " << 20.0 * std::log10 (want);
                }
                else
                {
                    // Cross terms such as (u - 1)/2 can be zero or negative, so they are compared
                    // as absolute values.
                    EXPECT_NEAR (measured.real(), want, 1e-4) << f << " Hz, entry " << index;
                }
            }
        }
    }

    // Symmetric taps: no phase beyond the delay.
    EXPECT_LT (worstImag, 1e-9);
}

// Cases cover both modes, 44.1, 48 and 96 kHz, a negative scale (-0.5 turns a 12 dB bell into -6
// dB), Mid, Side, Left and Right routing, band order across routings, and the mono rules.
INSTANTIATE_TEST_SUITE_P (LinearCurves, LinearResponse, ::testing::Values (
    ResponseCase { "PhaseMix", kPhase, 48000.0, false,
                   curveOf ({ makeBand (tl::Bell, 1000.0, 6.0), makeBand (tl::LowShelf, 200.0, -4.0, 0.7),
                              makeBand (tl::HighShelf, 6000.0, 3.0, 0.7), makeBand (tl::HighCut, 15000.0, 0.0, 1.0, tl::Stereo, 12) }) },
    ResponseCase { "HqLows", kHq, 48000.0, false,
                   curveOf ({ makeBand (tl::LowCut, 30.0, 0.0, 1.0, tl::Stereo, 48), makeBand (tl::Bell, 60.0, 8.0, 4.0),
                              makeBand (tl::Tilt, 1000.0, 3.0), makeBand (tl::Notch, 3000.0, 0.0, 8.0) }) },
    ResponseCase { "HqNarrowBassCutAt44k", kHq, 44100.0, false,
                   curveOf ({ makeBand (tl::Bell, 40.0, -10.0, 6.0), makeBand (tl::HighShelf, 10000.0, 2.0, 1.0) }) },
    ResponseCase { "Phase96k", kPhase, 96000.0, false,
                   curveOf ({ makeBand (tl::Bell, 12000.0, 5.0, 3.0), makeBand (tl::LowCut, 60.0, 0.0, 1.0, tl::Stereo, 12) }) },
    ResponseCase { "ScaleInvertsAndHalvesGains", kPhase, 48000.0, false,
                   curveOf ({ makeBand (tl::Bell, 1000.0, 12.0), makeBand (tl::LowShelf, 150.0, 8.0, 0.7),
                              makeBand (tl::LowCut, 40.0, 0.0, 1.0, tl::Stereo, 12) }, -0.5) },
    ResponseCase { "MidSideAndStereo", kPhase, 48000.0, false,
                   curveOf ({ makeBand (tl::Bell, 2000.0, 6.0), makeBand (tl::Bell, 500.0, -6.0, 2.0, tl::Mid),
                              makeBand (tl::HighShelf, 5000.0, 6.0, 0.7, tl::Side) }) },
    ResponseCase { "LeftRightAndStereo", kPhase, 48000.0, false,
                   curveOf ({ makeBand (tl::Bell, 1000.0, 6.0, 1.0, tl::Left), makeBand (tl::LowShelf, 150.0, 6.0, 0.7, tl::Right),
                              makeBand (tl::Tilt, 2000.0, -2.0) }) },
    // A Left band ahead of a Mid band: the Mid band sees the left channel already boosted.
    ResponseCase { "LeftThenMid", kPhase, 48000.0, false,
                   curveOf ({ makeBand (tl::Bell, 1000.0, 9.0, 1.0, tl::Left), makeBand (tl::LowShelf, 300.0, -6.0, 0.7, tl::Mid),
                              makeBand (tl::HighCut, 10000.0, 0.0, 1.0, tl::Side, 12) }) },
    ResponseCase { "HqMatrix", kHq, 48000.0, false,
                   curveOf ({ makeBand (tl::Bell, 80.0, 6.0, 2.0, tl::Side), makeBand (tl::Bell, 3000.0, -4.0, 1.0, tl::Right) }) },
    // Mono: every band acts on the one channel, whatever its routing, except Side bands.
    ResponseCase { "MonoRules", kPhase, 48000.0, true,
                   curveOf ({ makeBand (tl::Bell, 1000.0, 6.0), makeBand (tl::LowShelf, 200.0, 4.0, 0.7, tl::Left),
                              makeBand (tl::HighShelf, 8000.0, -3.0, 0.7, tl::Right), makeBand (tl::Bell, 3000.0, -5.0, 1.0, tl::Mid),
                              makeBand (tl::Bell, 500.0, 12.0, 1.0, tl::Side) }) },
    ResponseCase { "MonoHq", kHq, 48000.0, true,
                   curveOf ({ makeBand (tl::LowCut, 25.0, 0.0, 1.0, tl::Left, 24), makeBand (tl::Bell, 100.0, -6.0, 3.0, tl::Right) }) }),
    [] (const auto& row) { return std::string (row.param.name); });

//==============================================================================
// A set's life in the convolver.

namespace
{
// Sets a and b differ in response, so a swap between them is audible; the four extra sets serve as
// further offers. The fixture owns all of them and outlives every convolver using them.
class LinearConvolver : public ::testing::Test
{
protected:
    static constexpr double fs = 48000.0;

    void SetUp() override
    {
        a = lin::buildSpectra (kPhase, fs, false, curveOf ({ makeBand (tl::Bell, 1000.0, 6.0) }));
        b = lin::buildSpectra (kPhase, fs, false, curveOf ({ makeBand (tl::HighShelf, 4000.0, -6.0, 0.7) }));
        for (int i = 0; i < 4; ++i)
            extra.push_back (lin::buildSpectra (kPhase, fs, false, curveOf ({ makeBand (tl::Bell, 500.0 * (i + 1), 3.0) })));
    }

    // Stereo noise, processed in pieces whose ends are the given sample positions.
    struct Stream
    {
        std::vector<double> l, r;
        int pos = 0;

        // Fixed seeds 7 and 8 make every Stream of the same length carry the same noise.
        explicit Stream (int n) : l (noise (n, 7)), r (noise (n, 8)) {}

        // Processes from the last end up to `end`; ends must keep increasing.
        void to (Convolver& c, int end)
        {
            run (c, l, r, pos, end);
            pos = end;
        }
    };

    std::unique_ptr<Spectra> a, b;
    std::vector<std::unique_ptr<Spectra>> extra;
};
} // namespace

TEST_F (LinearConvolver, OfferedSetTakesOverAtTheBlockEndAndCrossFadesOver960Samples)
{
    // refA and refB play a and b alone on the same noise; conv's output must blend the two.
    Convolver refA, refB, conv;
    for (auto* c : { &refA, &refB, &conv })
        c->prepare (kPhase, fs);
    ASSERT_EQ (conv.block, 1024);
    ASSERT_EQ (conv.fadeLength, 960);

    // The swap falls well after the latency, while filtered signal is coming out.
    const int blk = conv.block;
    // b is offered at the start of block 10 and takes over at the end of that block, 11·blk.
    const int offerAt = 10 * blk, swapAt = 11 * blk;
    const int n = 14 * blk;
    Stream sa (n), sb (n), s (n);
    refA.offer (a.get());
    refB.offer (b.get());
    conv.offer (a.get());
    sa.to (refA, n);
    sb.to (refB, n);

    s.to (conv, offerAt);
    ASSERT_EQ (conv.playing, a.get());
    conv.offer (b.get());
    EXPECT_EQ (conv.pending, b.get());

    // Its tail is worked ahead during this block, so it takes over at its end and not before.
    s.to (conv, swapAt - 1);
    EXPECT_EQ (conv.playing, a.get());
    EXPECT_EQ (conv.pending, b.get());
    s.to (conv, swapAt);
    EXPECT_EQ (conv.playing, b.get());
    EXPECT_EQ (conv.fadingOut, a.get());
    EXPECT_EQ (conv.pending, nullptr);
    EXPECT_TRUE (conv.fading);

    // The fade runs 960 samples at 48 kHz; a must not be retired while it still sounds.
    s.to (conv, swapAt + 959);
    EXPECT_TRUE (conv.fading);
    EXPECT_EQ (conv.retired.pop(), nullptr);
    s.to (conv, swapAt + 960);
    EXPECT_FALSE (conv.fading);
    EXPECT_EQ (conv.fadingOut, nullptr);
    // Once the fade ends, a is handed back exactly once.
    EXPECT_EQ (drain (conv.retired), std::vector<Spectra*> { a.get() });

    s.to (conv, n);

    // a must give real signal across the fade, or the blend check below would pass on silence.
    ASSERT_GT (rms (sa.l, swapAt, swapAt + 960), 0.05);
    for (int i = 0; i < n; ++i)
    {
        const auto u = (size_t) i;
        // The linear fade weight: 0 before the swap, 1 after 960 samples; at swapAt + 480 both
        // sets weigh 0.5.
        const double x = std::clamp ((i - swapAt) / 960.0, 0.0, 1.0);
        ASSERT_NEAR (s.l[u], sa.l[u] * (1.0 - x) + sb.l[u] * x, 1e-12) << "sample " << i;
        ASSERT_NEAR (s.r[u], sa.r[u] * (1.0 - x) + sb.r[u] * x, 1e-12) << "sample " << i;
    }
}

TEST_F (LinearConvolver, OffersDuringAFadeKeepOnlyTheLastAndRetireTheOthers)
{
    Convolver conv;
    conv.prepare (kPhase, fs);
    const int blk = conv.block;
    Stream s (8 * blk);

    conv.offer (a.get());
    // a takes over at the end of the first block; b offered at 2·blk takes over at 3·blk, and its
    // fade then runs to 3·blk + 960.
    s.to (conv, 2 * blk);
    conv.offer (b.get());
    s.to (conv, 3 * blk);
    ASSERT_EQ (conv.playing, b.get());
    ASSERT_TRUE (conv.fading);

    // Three offers during the fade: each new one displaces the pending one, which goes to the
    // retire ring at once.
    conv.offer (extra[0].get());
    s.to (conv, 3 * blk + 10);
    conv.offer (extra[1].get());
    s.to (conv, 3 * blk + 20);
    conv.offer (extra[2].get());

    EXPECT_EQ (conv.pending, extra[2].get());
    EXPECT_EQ (conv.playing, b.get());
    EXPECT_EQ (conv.fadingOut, a.get());
    EXPECT_EQ (drain (conv.retired), (std::vector<Spectra*> { extra[0].get(), extra[1].get() }));

    // The fade ended at 3·blk + 960, retiring a; extra[2] then took over at the block end, with b
    // fading out.
    s.to (conv, 4 * blk);
    EXPECT_EQ (drain (conv.retired), std::vector<Spectra*> { a.get() });
    EXPECT_EQ (conv.playing, extra[2].get());
    EXPECT_EQ (conv.fadingOut, b.get());
}

TEST_F (LinearConvolver, SetOfferedDuringAFadeWaitsUntilItHasEnded)
{
    // At 64 kHz the 20 ms fade (1280 samples) outlasts a block of 1024.
    auto first = lin::buildSpectra (kPhase, 64000.0, false, curveOf ({ makeBand (tl::Bell, 1000.0, 6.0) }));
    auto second = lin::buildSpectra (kPhase, 64000.0, false, curveOf ({ makeBand (tl::Bell, 2000.0, -6.0) }));
    Convolver conv;
    conv.prepare (kPhase, 64000.0);
    ASSERT_EQ (conv.block, 1024);
    // 0.02 × 64000 = 1280, longer than one block.
    ASSERT_EQ (conv.fadeLength, 1280);
    Stream s (6 * 1024);

    conv.offer (first.get());
    s.to (conv, 1024);
    ASSERT_EQ (conv.playing, first.get());
    // first's take-over at 1024 started its own fade, still running until 2304.
    conv.offer (second.get());

    // At the 2048 block end that fade is still on, so second must keep waiting.
    s.to (conv, 2048);
    EXPECT_TRUE (conv.fading);
    EXPECT_EQ (conv.playing, first.get());
    EXPECT_EQ (conv.pending, second.get());

    // By 3072 the fade has ended, so second takes over at this block end.
    s.to (conv, 3072);
    EXPECT_EQ (conv.playing, second.get());
    EXPECT_EQ (conv.fadingOut, first.get());
    EXPECT_EQ (conv.pending, nullptr);
}

TEST_F (LinearConvolver, RepeatedOffersNeverRetireASetStillInUse)
{
    Convolver conv;
    conv.prepare (kPhase, fs);
    const int blk = conv.block;
    Stream s (8 * blk);
    auto* c = extra[0].get();

    conv.offer (a.get());
    s.to (conv, 2 * blk);
    ASSERT_EQ (conv.playing, a.get());

    // The playing set, offered again with nothing pending: nothing to do.
    conv.offer (a.get());
    EXPECT_EQ (conv.pending, nullptr);

    // The pending set offered twice stays pending once.
    conv.offer (b.get());
    conv.offer (b.get());
    EXPECT_EQ (conv.pending, b.get());
    EXPECT_EQ (conv.retired.pop(), nullptr);

    // The playing set displacing the pending one: only the pending one leaves.
    conv.offer (a.get());
    EXPECT_EQ (conv.pending, a.get());
    EXPECT_EQ (drain (conv.retired), std::vector<Spectra*> { b.get() });

    // Displaced from pending while it still plays: it stays.
    conv.offer (c);
    EXPECT_EQ (conv.pending, c);
    EXPECT_EQ (conv.retired.pop(), nullptr);

    // c took over at the block end, with a fading out.
    s.to (conv, 3 * blk);
    ASSERT_EQ (conv.playing, c);
    ASSERT_EQ (conv.fadingOut, a.get());

    // The set fading out is offered again: its fade ends, but it is pending, so it stays.
    conv.offer (a.get());
    // One sample past the fade's end at 3·blk + 960: a leaves the fade but, being pending, is not
    // retired.
    s.to (conv, 3 * blk + 961);
    EXPECT_FALSE (conv.fading);
    EXPECT_EQ (conv.pending, a.get());
    EXPECT_EQ (conv.retired.pop(), nullptr);

    // a takes over again at the next block end.
    s.to (conv, 4 * blk);
    EXPECT_EQ (conv.playing, a.get());
    EXPECT_EQ (conv.fadingOut, c);
    s.to (conv, 8 * blk);
    // Only c, after its own fade, comes back; a is never retired because it keeps playing.
    EXPECT_EQ (drain (conv.retired), std::vector<Spectra*> { c });
    EXPECT_EQ (conv.playing, a.get());
}

TEST_F (LinearConvolver, ResetRetiresAllThreeSetsAndForgetsThePast)
{
    Convolver conv;
    conv.prepare (kPhase, fs);
    const int blk = conv.block;
    Stream s (4 * blk);

    conv.offer (a.get());
    s.to (conv, 2 * blk);
    conv.offer (b.get());
    s.to (conv, 3 * blk);
    conv.offer (extra[0].get());
    // extra[0] was offered at 3·blk and has not yet taken over one sample later.
    s.to (conv, 3 * blk + 1);
    ASSERT_EQ (conv.playing, b.get());
    ASSERT_EQ (conv.fadingOut, a.get());
    ASSERT_EQ (conv.pending, extra[0].get());

    conv.reset();
    EXPECT_EQ (conv.playing, nullptr);
    EXPECT_EQ (conv.fadingOut, nullptr);
    EXPECT_EQ (conv.pending, nullptr);
    EXPECT_FALSE (conv.fading);
    const auto spent = drain (conv.retired);
    // Compared as a set, since the order of the three is not checked; the size check rules out a
    // duplicate.
    EXPECT_EQ (std::set<Spectra*> (spent.begin(), spent.end()), (std::set<Spectra*> { a.get(), b.get(), extra[0].get() }));
    EXPECT_EQ (spent.size(), 3u);

    // Nothing of the noise before the reset comes out: only the new input, delayed.
    const int n = conv.latency + 3 * blk;
    std::vector<double> l ((size_t) n), r ((size_t) n);
    // With no set after the reset, the convolver is a pure delay, so two impulses are enough to
    // show no leftover noise.
    l[5] = 1.0;
    r[6] = -1.0;
    const auto inL = l, inR = r;
    run (conv, l, r, 0, n);
    EXPECT_TRUE (delayedBy (l, inL, conv.latency));
    EXPECT_TRUE (delayedBy (r, inR, conv.latency));
}

TEST_F (LinearConvolver, SetPlayedAgainAfterAResetPlaysAsInAFreshConvolver)
{
    // A set that keeps playing works every other block ahead for the next; a reset on either
    // kind of block must leave none of that behind.
    for (const int blocksBefore : { 5, 6 })
    {
        SCOPED_TRACE (std::to_string (blocksBefore) + " blocks before the reset");
        Convolver used, fresh;
        used.prepare (kPhase, fs);
        fresh.prepare (kPhase, fs);
        const int blk = used.block;

        Stream before (blocksBefore * blk);
        used.offer (a.get());
        before.to (used, blocksBefore * blk);
        used.reset();
        // The retired a is dropped from the ring; the fixture still owns it.
        drain (used.retired);

        // The length ends mid-block, so a partial block is compared too.
        Stream after (6 * blk + 77), same (6 * blk + 77);
        used.offer (a.get());
        fresh.offer (a.get());
        after.to (used, (int) after.l.size());
        same.to (fresh, (int) same.l.size());
        // Both convolvers must give identical samples on the same input.
        EXPECT_TRUE (sameSamples (after.l, same.l));
        EXPECT_TRUE (sameSamples (after.r, same.r));
    }
}

TEST (LinearRetireQueue, HoldsAtMost127AndGivesThemBackInOrder)
{
    std::vector<Spectra> sets (300);
    lin::RetireQueue ring;

    // 127 pushes succeed and the 128th fails: the ring holds at most 127.
    for (int i = 0; i < 127; ++i)
        ASSERT_TRUE (ring.push (&sets[(size_t) i])) << i;
    EXPECT_FALSE (ring.push (&sets[127]));

    // One pop frees exactly one slot.
    EXPECT_EQ (ring.pop(), &sets[0]);
    EXPECT_TRUE (ring.push (&sets[127]));
    EXPECT_FALSE (ring.push (&sets[128]));

    // Popping gives the sets back in the order they went in.
    for (int i = 1; i <= 127; ++i)
        ASSERT_EQ (ring.pop(), &sets[(size_t) i]);
    EXPECT_EQ (ring.pop(), nullptr);

    // Round and round the ring.
    for (int i = 0; i < 300; ++i)
    {
        ASSERT_TRUE (ring.push (&sets[(size_t) i]));
        ASSERT_EQ (ring.pop(), &sets[(size_t) i]);
    }
    EXPECT_EQ (ring.pop(), nullptr);
}

TEST_F (LinearConvolver, FullRingKeepsTheDisplacedSetAndCarriesOn)
{
    Convolver conv;
    conv.prepare (kPhase, fs);
    std::vector<Spectra> dummies (127);
    // Fills the ring so no more sets can be retired.
    for (auto& d : dummies)
        ASSERT_TRUE (conv.retired.push (&d));

    conv.offer (a.get());
    // b displaces the pending a, which cannot go into the full ring; a must not be lost into it
    // nor appear there later.
    conv.offer (b.get());
    EXPECT_EQ (conv.pending, b.get());

    const auto spent = drain (conv.retired);
    EXPECT_EQ (spent.size(), 127u);
    // Only the 127 dummies come back; a stays with the fixture.
    EXPECT_EQ (std::count (spent.begin(), spent.end(), a.get()), 0);

    Stream s (2 * conv.block);
    // Playback goes on despite the full ring, and b takes over at the first block end.
    s.to (conv, 2 * conv.block);
    EXPECT_EQ (conv.playing, b.get());
}

//==============================================================================
// Host block sizes.

namespace
{
// One piece far larger than a block, single samples, and irregular sizes that straddle the
// 1024-sample blocks.
const std::vector<std::vector<int>> kPatterns { { 10000 }, { 1 }, { 17, 255, 1023, 3, 4097, 256, 511, 1 } };

std::string patternName (const std::vector<int>& p)
{
    std::string s;
    for (int n : p)
        s += (s.empty() ? "" : ",") + std::to_string (n);
    return s;
}

// The first pattern's output becomes the reference, which every later pattern must give bit for bit.
::testing::AssertionResult matchesFirstPattern (std::vector<double> (&reference)[2], const std::vector<double>& l,
                                                const std::vector<double>& r)
{
    // The first call stores the output as the reference and passes.
    if (reference[0].empty())
    {
        reference[0] = l;
        reference[1] = r;
        return ::testing::AssertionSuccess();
    }
    // Left is checked first, so a failure names the side that differs.
    if (auto left = sameSamples (l, reference[0]); ! left)
        return left << " on the left";
    return sameSamples (r, reference[1]) << " on the right";
}
} // namespace

TEST (LinearBlockSizes, ConvolverOutputIsTheSameForAnyBlockSize)
{
    const double fs = 48000.0;
    auto mid = lin::buildSpectra (kPhase, fs, false, curveOf ({ makeBand (tl::Bell, 800.0, 8.0, 1.0, tl::Mid) }));
    auto shelf = lin::buildSpectra (kPhase, fs, false, curveOf ({ makeBand (tl::HighShelf, 3000.0, -6.0, 0.7) }));
    auto cut = lin::buildSpectra (kPhase, fs, false, curveOf ({ makeBand (tl::LowCut, 200.0, 0.0, 1.0, tl::Left) }));
    auto flat = lin::buildSpectra (kPhase, fs, false, tl::Curve {});

    // Offers at block starts: the first set, then, once the output flows, a swap, a set arriving
    // during that swap's fade, and a flat set.
    const int blk = 1024;
    // The shelf takes over at 11·blk and cut is offered at that moment, during the shelf's fade;
    // the flat set ends the run.
    const std::vector<std::pair<int, Spectra*>> offers { { 0, mid.get() }, { 10 * blk, shelf.get() },
                                                         { 11 * blk, cut.get() }, { 14 * blk, flat.get() } };
    const int n = 18 * blk;

    std::vector<double> reference[2];

    for (const auto& pattern : kPatterns)
    {
        SCOPED_TRACE (patternName (pattern));
        Convolver conv;
        conv.prepare (kPhase, fs);
        auto l = noise (n, 3), r = noise (n, 4);

        size_t next = 0, step = 0;
        for (int pos = 0; pos < n;)
        {
            // Offers fall exactly on piece starts in every pattern.
            while (next < offers.size() && offers[next].first == pos)
                conv.offer (offers[next++].second);

            // The pattern is cycled; a piece is cut short at the next offer, so every pattern
            // offers at the same samples.
            int end = std::min (n, pos + pattern[step++ % pattern.size()]);
            if (next < offers.size())
                end = std::min (end, offers[next].first);
            run (conv, l, r, pos, end);
            pos = end;
        }
        // All offers reached the convolver and the flat set ended up playing.
        EXPECT_EQ (conv.playing, flat.get());
        ASSERT_TRUE (matchesFirstPattern (reference, l, r));
    }
}

//==============================================================================
// The engine in a linear mode.

namespace
{
// Every set handed to the engine must come back through exactly one retire ring: none lost, none
// given back twice (the builder would free it twice). The sets themselves belong to the test.
class LinearEngine : public ::testing::Test
{
protected:
    // The fixture keeps ownership in handed and passes the engine a raw pointer.
    Spectra* build (int mode, double fs, const tl::Curve& curve, bool mono = false)
    {
        handed.push_back (lin::buildSpectra (mode, fs, mono, curve));
        return handed.back().get();
    }

    void start (double fs, const tl::Settings& s)
    {
        tltest::start (engine, s, fs);
    }

    // Asks for settings as a host block would, and hands over the stage of a linear mode the
    // engine then waits for, as the builder thread does some time later.
    void request (const tl::Settings& s)
    {
        // Ask for the settings, then play the builder thread's part at once, creating the stage
        // the engine awaits.
        engine.set (s);
        // modeAwaitingStage returns zeroLatency when no stage is awaited.
        if (const auto mode = engine.modeAwaitingStage(); mode != tl::linear::zeroLatency)
            engine.take (new tl::linear::Stage (mode, engine.sampleRate));
    }

    // The playing linear mode's convolver.
    const tl::linear::Convolver& convolver() const { return engine.stage->convolver; }

    void process (std::vector<double>& l, std::vector<double>* r, int begin, int end)
    {
        // A null right pointer processes mono.
        engine.process (l.data() + begin, r != nullptr ? r->data() + begin : nullptr, end - begin);
    }

    void TearDown() override
    {
        // Makes the engine give back every set it still holds.
        engine.retireAll();
        std::map<const Spectra*, int> seen;
        for (auto* s : drain (engine.retireQueue))
            ++seen[s];

        for (const auto& s : handed)
            EXPECT_EQ (seen[s.get()], 1) << "a set came back " << seen[s.get()] << " times";
        // No set the fixture did not build shows up.
        EXPECT_EQ (seen.size(), handed.size());
    }

    tl::Tirel engine;
    std::vector<std::unique_ptr<Spectra>> handed;
};

// A 9 dB bell at 1 kHz and a -6 dB low shelf at 150 Hz: a curve that clearly changes the sound.
const tl::Curve kBoost = curveOf ({ makeBand (tl::Bell, 1000.0, 9.0, 2.0), makeBand (tl::LowShelf, 150.0, -6.0, 0.7) });

struct DelayCase
{
    const char* name;
    int mode;
    double fs;
    bool mono;
    // bypass: the engine must still delay by the latency but not filter.
    bool bypass;
    // withSet: a built set is handed over, so bypass must keep the dry path even with filters
    // ready.
    bool withSet;
    int latency;
};

void PrintTo (const DelayCase& c, std::ostream* os) { *os << c.name; }

class LinearEngineDelay : public LinearEngine, public ::testing::WithParamInterface<DelayCase> {};
} // namespace

TEST_P (LinearEngineDelay, OutputIsTheInputDelayedByTheReportedLatency)
{
    const auto& c = GetParam();
    auto s = settingsFor (c.mode, kBoost);
    s.bypass = c.bypass;
    start (c.fs, s);
    // The latency is known as soon as the engine starts, before any set arrives.
    EXPECT_EQ (engine.latency(), c.latency);

    if (c.withSet)
        engine.take (build (c.mode, c.fs, kBoost, c.mono));

    const int n = c.latency + 8192;
    const auto inL = noise (n, 11), inR = noise (n, 12);
    auto l = inL, r = inR;

    for (int i = 0; i < n; i += 512)
    {
        // Settings are sent before each 512-sample host block, as a host would.
        engine.set (s);
        process (l, c.mono ? nullptr : &r, i, std::min (n, i + 512));
    }

    if (c.withSet)
    {
        EXPECT_NE (convolver().playing, nullptr);
    }
    // Without a set, or bypassed, the output is the input delayed by exactly the latency.
    EXPECT_TRUE (delayedBy (l, inL, c.latency));
    if (! c.mono)
    {
        EXPECT_TRUE (delayedBy (r, inR, c.latency));
    }
}

// MonoHq at 88.2 kHz uses the larger Hq FIR: 131072/2 + 8192 = 73728.
INSTANTIATE_TEST_SUITE_P (LinearModes, LinearEngineDelay, ::testing::Values (
    DelayCase { "PhaseWithoutASet", kPhase, 48000.0, false, false, false, 9216 },
    DelayCase { "PhaseBypassed", kPhase, 44100.0, false, true, true, 9216 },
    DelayCase { "HqBypassed", kHq, 48000.0, false, true, true, 36864 },
    DelayCase { "MonoPhaseBypassedAt96k", kPhase, 96000.0, true, true, true, 18432 },
    DelayCase { "MonoHqWithoutASetAt88k", kHq, 88200.0, true, false, false, 73728 }),
    [] (const auto& row) { return std::string (row.param.name); });

TEST_F (LinearEngine, PlaysTheTakenSetAfterTheLatency)
{
    start (48000.0, settingsFor (kPhase, kBoost));
    engine.take (build (kPhase, 48000.0, kBoost));
    // The set goes straight to the convolver, pending until a block end.
    EXPECT_EQ (convolver().pending, handed.back().get());

    // The latency plus a full FIR length, so the last samples are steady state.
    const int n = 9216 + 16384;
    auto l = sine (n, 1000.0, 48000.0, 0.1, 0.4), r = sine (n, 150.0, 48000.0, 0.1, 0.4);
    process (l, &r, 0, n);

    // Adding the dB values in the exponent multiplies the two bands' amplitudes.
    const double wantL = std::pow (10.0, tl::analogMagDb (kBoost.bands[0], 1000.0) / 20.0 + tl::analogMagDb (kBoost.bands[1], 1000.0) / 20.0);
    const double wantR = std::pow (10.0, tl::analogMagDb (kBoost.bands[0], 150.0) / 20.0 + tl::analogMagDb (kBoost.bands[1], 150.0) / 20.0);
    // The rms is divided by 0.1/√2, the rms of a sine of amplitude 0.1; 9600 samples are whole
    // periods of both 1 kHz and 150 Hz.
    EXPECT_NEAR (20.0 * std::log10 (rms (l, n - 9600, n) / (0.1 / std::sqrt (2.0))), 20.0 * std::log10 (wantL), 0.02);
    EXPECT_NEAR (20.0 * std::log10 (rms (r, n - 9600, n) / (0.1 / std::sqrt (2.0))), 20.0 * std::log10 (wantR), 0.02);
}

TEST_F (LinearEngine, OutputIsTheSameForAnyHostBlockSize)
{
    auto s = settingsFor (kPhase, curveOf ({ makeBand (tl::Bell, 800.0, 8.0, 1.0, tl::Mid), makeBand (tl::LowShelf, 200.0, 4.0, 0.7, tl::Left) }));
    s.match = true;
    const auto later = curveOf ({ makeBand (tl::HighShelf, 3000.0, -5.0, 0.7, tl::Side) });
    // Pieces are cut at swapAt, so the second set arrives at the same sample in every pattern.
    const int swapAt = 12 * 1024;       // a block start, in the flowing output
    const int n = 9216 + 12000;
    std::vector<double> reference[2];

    for (const auto& pattern : kPatterns)
    {
        SCOPED_TRACE (patternName (pattern));
        start (48000.0, s);             // preparing again gives back the previous run's sets
        // The first set matches the settings' curve.
        engine.take (build (kPhase, 48000.0, tl::Curve { s.bands, s.scale }));

        auto l = noise (n, 5), r = noise (n, 6);
        size_t step = 0;
        for (int pos = 0; pos < n;)
        {
            if (pos == swapAt)
                engine.take (build (kPhase, 48000.0, later));

            int end = std::min (n, pos + pattern[step++ % pattern.size()]);
            if (pos < swapAt)
                end = std::min (end, swapAt);
            engine.set (s);
            process (l, &r, pos, end);
            pos = end;
        }
        // The later set was offered and has taken over.
        EXPECT_EQ (convolver().playing, handed.back().get());
        ASSERT_TRUE (matchesFirstPattern (reference, l, r));
    }
}

//==============================================================================
// Which sets the engine plays.

namespace
{
// offered: pending in the playing convolver; parked: held for a mode still to start; retired:
// refused and handed back at once.
enum class Fate { offered, parked, retired };

struct TakeCase
{
    const char* name;
    int active;         // the mode the engine started in
    int requested;      // the mode asked for since
    int setMode;
    double setRate;
    Fate fate;
};

void PrintTo (const TakeCase& c, std::ostream* os) { *os << c.name; }

class LinearTake : public LinearEngine, public ::testing::WithParamInterface<TakeCase> {};
} // namespace

TEST_P (LinearTake, OnlyASetThatFitsTheModeIsEverPlayed)
{
    const auto& c = GetParam();
    start (48000.0, settingsFor (c.active, kBoost));
    request (settingsFor (c.requested, kBoost));
    auto* set = build (c.setMode, c.setRate, kBoost);
    engine.take (set);

    // Offered means pending in the running stage's convolver.
    const bool offered = engine.stage != nullptr && engine.stage->convolver.pending == set;
    EXPECT_EQ (offered, c.fate == Fate::offered);
    EXPECT_EQ (engine.parkedSpectra == set, c.fate == Fate::parked);
    const auto queued = drain (engine.retireQueue);
    EXPECT_EQ (queued == std::vector<Spectra*> { set }, c.fate == Fate::retired);
    for (auto* s : queued)
        engine.retireQueue.push (s);

    // A refused set never reaches a convolver, whatever happens next.
    std::vector<double> l (4096), r (4096);
    process (l, &r, 0, 4096);
    if (c.fate == Fate::retired && engine.stage != nullptr)
    {
        // A refused set must never be held by the convolver, even after processing.
        for (auto* held : { convolver().playing, convolver().fadingOut, convolver().pending })
            EXPECT_NE (held, set);
    }
}

// A set is offered only when its mode and rate match the playing linear mode; it is parked when
// built for the requested mode that has not yet started, at the current rate; otherwise it is
// retired.
INSTANTIATE_TEST_SUITE_P (LinearSets, LinearTake, ::testing::Values (
    TakeCase { "FitsThePlayingMode", kPhase, kPhase, kPhase, 48000.0, Fate::offered },
    TakeCase { "FitsThePlayingHq", kHq, kHq, kHq, 48000.0, Fate::offered },
    TakeCase { "BuiltForTheOldRate", kPhase, kPhase, kPhase, 44100.0, Fate::retired },
    TakeCase { "BuiltForTheOtherMode", kPhase, kPhase, kHq, 48000.0, Fate::retired },
    TakeCase { "HqSetInLinearPhase", kHq, kHq, kPhase, 48000.0, Fate::retired },
    TakeCase { "ZeroLatencyPlaying", 0, 0, kPhase, 48000.0, Fate::retired },
    TakeCase { "LeavingForZeroLatency", kPhase, 0, kPhase, 48000.0, Fate::retired },
    TakeCase { "ForTheComingMode", 0, kHq, kHq, 48000.0, Fate::parked },
    TakeCase { "ForTheComingModeFromTheOther", kPhase, kHq, kHq, 48000.0, Fate::parked },
    TakeCase { "ForTheLeavingMode", kPhase, kHq, kPhase, 48000.0, Fate::retired },
    TakeCase { "ForTheComingModeAtTheOldRate", 0, kPhase, kPhase, 96000.0, Fate::retired }),
    [] (const auto& row) { return std::string (row.param.name); });

TEST_F (LinearEngine, ParkedSetStartsWithItsMode)
{
    start (48000.0, settingsFor (0, kBoost));
    const auto s = settingsFor (kPhase, kBoost);
    request (s);

    auto* stale = build (kPhase, 48000.0, kBoost);
    auto* fresh = build (kPhase, 48000.0, kBoost);
    engine.take (stale);
    // The later set replaces the parked one, which is retired at once.
    engine.take (fresh);
    EXPECT_EQ (engine.parkedSpectra, fresh);
    EXPECT_EQ (drain (engine.retireQueue), std::vector<Spectra*> { stale });
    engine.retireQueue.push (stale);

    const int n = 1024 + 9216 + 16384;
    auto l = sine (n, 1000.0, 48000.0, 0.1, 0.4), r = sine (n, 1000.0, 48000.0, 0.1, 0.4);
    // The 480-sample fade-out fits in the first 512 samples; the switch comes at the next chunk.
    process (l, &r, 0, 512);
    ASSERT_EQ (engine.activeMode, 0);

    process (l, &r, 512, 513);
    ASSERT_EQ (engine.activeMode, kPhase);
    EXPECT_EQ (engine.parkedSpectra, nullptr);
    // At the switch the parked set moves to the new convolver as pending.
    EXPECT_EQ (convolver().pending, fresh);

    process (l, &r, 513, n);
    EXPECT_EQ (convolver().playing, fresh);
    // The parked set's curve is what plays: both bands' dB at 1 kHz added.
    const double wantDb = tl::analogMagDb (kBoost.bands[0], 1000.0) + tl::analogMagDb (kBoost.bands[1], 1000.0);
    EXPECT_NEAR (20.0 * std::log10 (rms (l, n - 9600, n) / (0.1 / std::sqrt (2.0))), wantDb, 0.02);
}

TEST_F (LinearEngine, ParkedSetForAModeNoLongerComingIsNotPlayed)
{
    start (48000.0, settingsFor (0, kBoost));
    request (settingsFor (kPhase, kBoost));
    auto* set = build (kPhase, 48000.0, kBoost);
    engine.take (set);
    ASSERT_EQ (engine.parkedSpectra, set);

    // The user moves on to Linear HQ before Linear Phase has started.
    request (settingsFor (kHq, kBoost));
    std::vector<double> l (1024), r (1024);
    process (l, &r, 0, 1024);

    // Hq starts after the fade, and the Phase set is handed back, never played.
    ASSERT_EQ (engine.activeMode, kHq);
    EXPECT_EQ (engine.parkedSpectra, nullptr);
    EXPECT_EQ (convolver().pending, nullptr);
    EXPECT_EQ (drain (engine.retireQueue), std::vector<Spectra*> { set });
    engine.retireQueue.push (set);
}

TEST_F (LinearEngine, ParkedSetIsDroppedWhenTheUserTurnsBack)
{
    start (48000.0, settingsFor (0, kBoost));
    request (settingsFor (kPhase, kBoost));
    auto* set = build (kPhase, 48000.0, kBoost);
    engine.take (set);
    ASSERT_EQ (engine.parkedSpectra, set);

    // Back to Zero Latency before the switch, the curve edited (here: flat), and Linear Phase
    // chosen again: the boost parked for the first choice must not come back with it.
    request (settingsFor (0, kBoost));
    std::vector<double> l (4096), r (4096);
    process (l, &r, 0, 2048);
    request (settingsFor (kPhase, tl::Curve {}));
    process (l, &r, 2048, 4096);

    ASSERT_EQ (engine.activeMode, kPhase);
    // With a flat curve there is nothing to offer, and the old boost must not reappear.
    EXPECT_EQ (convolver().pending, nullptr);
    EXPECT_EQ (convolver().playing, nullptr);
    EXPECT_EQ (drain (engine.retireQueue), std::vector<Spectra*> { set });
    engine.retireQueue.push (set);
}

TEST_F (LinearEngine, PreparingForANewRateRetiresTheParkedSet)
{
    start (48000.0, settingsFor (0, kBoost));
    request (settingsFor (kPhase, kBoost));
    auto* set = build (kPhase, 48000.0, kBoost);
    engine.take (set);
    ASSERT_EQ (engine.parkedSpectra, set);

    // Preparing for 44.1 kHz makes a set built for 48 kHz useless, so it is given back.
    start (44100.0, settingsFor (kPhase, kBoost));
    EXPECT_EQ (engine.parkedSpectra, nullptr);
    EXPECT_EQ (convolver().pending, nullptr);
    EXPECT_EQ (drain (engine.retireQueue), std::vector<Spectra*> { set });
    engine.retireQueue.push (set);
}

//==============================================================================
// Switching modes.

namespace
{
struct SwitchCase
{
    const char* name;
    int from, to;
    int fromLatency, toLatency;
    bool bypass;        // the latency-aligned dry path must switch just like the filtered one
};

void PrintTo (const SwitchCase& c, std::ostream* os) { *os << c.name; }

class LinearModeSwitch : public LinearEngine, public ::testing::WithParamInterface<SwitchCase> {};
} // namespace

TEST_P (LinearModeSwitch, FadesOutSwitchesAtAChunkBoundaryAndFadesTheInputIn)
{
    const auto& c = GetParam();
    // Constant levels pass unchanged through a flat curve, so any deviation is the fade.
    constexpr double kL = 0.5, kR = -0.25;       // steady levels, different per channel
    // 480 samples, 10 ms at 48 kHz.
    constexpr int kRamp = 480;

    auto before = settingsFor (c.from), after = settingsFor (c.to);
    before.bypass = after.bypass = c.bypass;
    start (48000.0, before);
    EXPECT_EQ (engine.latency(), c.fromLatency);

    // Long enough for the delayed constant to fill the output.
    const int settle = c.fromLatency + 1024;
    std::vector<double> l ((size_t) settle, kL), r ((size_t) settle, kR);
    process (l, &r, 0, settle);
    ASSERT_EQ (l.back(), kL);
    ASSERT_EQ (r.back(), kR);

    // The request: the old filters play on while the output fades.
    request (after);
    const int n = 512 + c.toLatency + 2048;
    l.assign ((size_t) n, kL);
    r.assign ((size_t) n, kR);
    // The old mode plays through this chunk while the output fades.
    process (l, &r, 0, 512);
    EXPECT_EQ (engine.activeMode, c.from);
    EXPECT_EQ (engine.latency(), c.fromLatency);

    int silentFrom = -1;
    for (int i = 0; i < 512; ++i)
    {
        if (l[(size_t) i] == 0.0 && r[(size_t) i] == 0.0)
        {
            if (silentFrom < 0)
                silentFrom = i;
            continue;
        }
        ASSERT_LT (silentFrom, 0) << "sample " << i << " sounds after the fade had ended at " << silentFrom;
        // The fade after sample i is 1 - (i + 1)/480: sample 239 is at 0.5, and the output reaches
        // zero near 480.
        const double fade = std::max (0.0, 1.0 - (i + 1.0) / kRamp);
        ASSERT_NEAR (l[(size_t) i], kL * fade, 1e-9) << "sample " << i;
        ASSERT_NEAR (r[(size_t) i], kR * fade, 1e-9) << "sample " << i;
    }
    // Silence begins within two samples of the ramp's end.
    EXPECT_GE (silentFrom, kRamp - 2);
    EXPECT_LE (silentFrom, kRamp);

    // The faded-out chunk has ended: the next one runs the new mode, its input faded in.
    process (l, &r, 512, 513);
    EXPECT_EQ (engine.activeMode, c.to);
    EXPECT_EQ (engine.latency(), c.toLatency);
    process (l, &r, 513, n);

    for (int i = 512; i < n; ++i)
    {
        // The new mode's delay line starts empty, so its output is zero for toLatency samples,
        // then the faded-in input follows at (k + 1)/480.
        const int k = i - 512 - c.toLatency;
        const double ramp = k < 0 ? 0.0 : std::min (1.0, (k + 1.0) / kRamp);
        ASSERT_NEAR (l[(size_t) i], kL * ramp, 1e-9) << "sample " << i << ", " << k << " into the fade-in";
        ASSERT_NEAR (r[(size_t) i], kR * ramp, 1e-9) << "sample " << i << ", " << k << " into the fade-in";
    }
    // The ramp has ended and the level is back in full.
    EXPECT_EQ (l.back(), kL);
    EXPECT_EQ (r.back(), kR);
}

// Latencies 9216 and 36864 are the Phase and Hq values at 48 kHz; Zero Latency has none.
INSTANTIATE_TEST_SUITE_P (LinearModes, LinearModeSwitch, ::testing::Values (
    SwitchCase { "ZeroLatencyToPhase", 0, kPhase, 0, 9216, false },
    SwitchCase { "PhaseToZeroLatency", kPhase, 0, 9216, 0, false },
    SwitchCase { "PhaseToHq", kPhase, kHq, 9216, 36864, false },
    SwitchCase { "HqToPhase", kHq, kPhase, 36864, 9216, false },
    SwitchCase { "ZeroLatencyToPhaseBypassed", 0, kPhase, 0, 9216, true },
    SwitchCase { "PhaseToHqBypassed", kPhase, kHq, 9216, 36864, true },
    SwitchCase { "HqToPhaseBypassed", kHq, kPhase, 36864, 9216, true }),
    [] (const auto& row) { return std::string (row.param.name); });

TEST_F (LinearEngine, SwitchWaitsForTheStageOfItsModeWithTheOldModePlayingOn)
{
    // The stages handed back, counted and returned to the ring for the engine to free.
    const auto retiredStages = [this]
    {
        std::vector<tl::linear::Stage*> spent;
        // Pops every retired stage, then pushes them back so the engine frees them later.
        while (auto* stage = engine.retiredStages.pop())
            spent.push_back (stage);
        for (auto* stage : spent)
            engine.retiredStages.push (stage);
        return spent.size();
    };

    start (48000.0, settingsFor (0));
    // Asked for without a stage, so the engine must wait.
    engine.set (settingsFor (kPhase));
    std::vector<double> l (4096, 0.5), r (4096, -0.25);

    process (l, &r, 0, 2048);
    EXPECT_EQ (engine.activeMode, 0);
    EXPECT_EQ (engine.modeAwaitingStage(), kPhase);
    // While waiting for its stage the engine does not fade the output.
    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ (l[(size_t) i], 0.5) << "the waiting mode faded at sample " << i;

    // Stages of another mode or rate are given back at once.
    engine.take (new tl::linear::Stage (kHq, 48000.0));
    engine.take (new tl::linear::Stage (kPhase, 44100.0));
    EXPECT_EQ (retiredStages(), 2u);
    EXPECT_EQ (engine.modeAwaitingStage(), kPhase);

    // A kept stage is let go when the user moves on to another mode before the switch.
    engine.take (new tl::linear::Stage (kPhase, 48000.0));
    // A fitting stage is kept, so nothing more is awaited.
    EXPECT_EQ (engine.modeAwaitingStage(), 0);
    // Moving on to Hq lets the kept Phase stage go.
    engine.set (settingsFor (kHq));
    EXPECT_EQ (retiredStages(), 3u);
    EXPECT_EQ (engine.modeAwaitingStage(), kHq);

    // With its stage the switch runs as always: the output fades, then the new mode starts.
    engine.take (new tl::linear::Stage (kHq, 48000.0));
    // With its stage, the switch fades over this chunk and happens at the next one.
    process (l, &r, 2048, 2048 + 512);
    EXPECT_EQ (engine.activeMode, 0);
    process (l, &r, 2048 + 512, 2048 + 513);
    EXPECT_EQ (engine.activeMode, kHq);
    EXPECT_EQ (engine.latency(), 36864);
    EXPECT_EQ (engine.modeAwaitingStage(), 0);
}

TEST_F (LinearEngine, SwitchWaitsUntilTheOutputHasFadedToSilence)
{
    // One-sample host blocks: every sample starts a chunk, so the switch comes as soon as allowed.
    start (48000.0, settingsFor (0));
    request (settingsFor (kPhase));
    std::vector<double> l (600, 0.5), r (600, 0.5);

    int switchedAt = -1;
    for (int i = 0; i < 600 && switchedAt < 0; ++i)
    {
        process (l, &r, i, i + 1);
        if (engine.activeMode == kPhase)
            switchedAt = i;
    }
    // The 480-sample fade must end, give or take a sample, before the switch.
    EXPECT_GE (switchedAt, 479);
    EXPECT_LE (switchedAt, 481);
}

TEST_F (LinearEngine, RequestWithdrawnDuringTheFadeSwitchesNothing)
{
    start (48000.0, settingsFor (0));
    std::vector<double> l (2048, 0.5), r (2048, 0.5);

    request (settingsFor (kPhase));
    process (l, &r, 0, 200);
    request (settingsFor (0));
    process (l, &r, 200, 2048);

    // Withdrawing the request leaves the engine in Zero Latency with its input at full level.
    EXPECT_EQ (engine.activeMode, 0);
    EXPECT_EQ (engine.latency(), 0);
    EXPECT_EQ (engine.inputRamp, 1.0);

    // Down for 200 samples, then back up at the same rate.
    for (int i = 0; i < 2048; ++i)
    {
        // Falls by 1/480 per sample for 200 samples, then rises at the same rate; sample 200 is at
        // 1 - 200/480 + 1/480, and full level returns at sample 679.
        const double fade = i < 200 ? 1.0 - (i + 1.0) / 480.0 : std::min (1.0, 1.0 - 200.0 / 480.0 + (i - 199.0) / 480.0);
        ASSERT_NEAR (l[(size_t) i], 0.5 * fade, 1e-9) << "sample " << i;
    }
    EXPECT_EQ (l.back(), 0.5);
}

TEST_F (LinearEngine, ReturningToALinearModeStartsItAfresh)
{
    start (48000.0, settingsFor (kPhase, kBoost));
    auto* set = build (kPhase, 48000.0, kBoost);
    engine.take (set);

    const int n = 9216 + 4096;
    std::vector<double> l ((size_t) n, 0.5), r ((size_t) n, -0.25);
    process (l, &r, 0, n);
    ASSERT_EQ (convolver().playing, set);

    // Away to Zero Latency, which gives the stage and its set back, and back again.
    request (settingsFor (0, kBoost));
    process (l, &r, 0, 1024);
    ASSERT_EQ (engine.activeMode, 0);
    EXPECT_EQ (engine.stage, nullptr);
    EXPECT_EQ (drain (engine.retireQueue), std::vector<Spectra*> { set });
    engine.retireQueue.push (set);

    request (settingsFor (kPhase, kBoost));
    // The fade takes this chunk; the switch back to Phase comes on the next sample.
    process (l, &r, 0, 512);
    ASSERT_EQ (engine.activeMode, 0);

    l.assign ((size_t) n, 0.5);
    r.assign ((size_t) n, -0.25);
    process (l, &r, 0, 1);
    ASSERT_EQ (engine.activeMode, kPhase);
    // The new stage starts with no set, so the output is a plain delay.
    EXPECT_EQ (convolver().playing, nullptr);
    EXPECT_EQ (convolver().pending, nullptr);

    // Nothing of the first visit is left in its delay lines.
    process (l, &r, 1, n);
    // The delay line starts empty, so the first 9216 samples are silent.
    for (int i = 0; i < 9216; ++i)
    {
        ASSERT_EQ (l[(size_t) i], 0.0) << "sample " << i;
        ASSERT_EQ (r[(size_t) i], 0.0) << "sample " << i;
    }
    // The first delayed sample is also the first of the fade-in: 0.5 × 1/480.
    EXPECT_NEAR (l[9216], 0.5 / 480.0, 1e-12);
}
