/*
 * Checks RealPairFft on each instruction set path and size, skipping any path the processor lacks;
 * the class transforms two real signals of n samples at once into two half spectra. The forward
 * test compares every stored entry with a written-out DFT, using binOf to learn which bin each
 * entry holds. It also checks that the gaps between strided groups keep a sentinel. The inverse
 * test feeds a forward result back with scale 1/n and expects the inputs again. The sumTails test
 * rebuilds the summed spectral products over partitions, channels and optional base and ahead
 * outputs with complex arithmetic, multiplying entry 0 part by part.
 */
#include "dsp/Fft.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>
#include <string>
#include <vector>

// RealPairFft and the spectral products the convolver builds on, on every instruction set the
// processor has, against the DFT written out and against products of complex numbers.
namespace
{
using cd = std::complex<double>;
using tl::RealPairFft;
using tl::SimdPath;

// An entry's imaginary part is stored kGroup doubles after its real part, so one group spans 2 *
// kGroup doubles. A stride of exactly 2 * kGroup packs the groups with no gap, which is why n
// doubles hold a half spectrum of n / 2 entries.
constexpr int kGroup = RealPairFft::kGroup;
// Sentinel poured into outputs before a call. Any element still equal to it afterwards was never
// written, which is how gaps and skipped entry ranges are shown to be left alone.
constexpr double kUntouched = 12345.0;

std::vector<double> randomReal (int n, unsigned seed)
{
    // A fixed seed per call makes the inputs identical on every run and on every path; values are
    // uniform in [-1, 1).
    std::mt19937 rng (seed);
    std::uniform_real_distribution<double> u (-1.0, 1.0);
    std::vector<double> x ((size_t) n);
    for (auto& v : x)
        v = u (rng);
    return x;
}

std::vector<cd> directDft (const std::vector<double>& x)
{
    const int n = (int) x.size();
    // out starts as zeros, so each bin's sum below begins from 0.
    std::vector<cd> roots ((size_t) n), out ((size_t) n);
    for (int k = 0; k < n; ++k)
        roots[(size_t) k] = std::polar (1.0, -2.0 * 3.14159265358979323846 * k / n);
    for (int k = 0; k < n; ++k)
        for (int t = 0; t < n; ++t)
            out[(size_t) k] += x[(size_t) t] * roots[(size_t) ((long long) k * t % n)];
    return out;
}

// Entry q of a half spectrum laid out with groups `stride` apart, as a complex number.
cd entryOf (const std::vector<double>& spectrum, int q, std::ptrdiff_t stride)
{
    // place gives where entry q's real part lies for this stride; the imaginary part follows
    // kGroup doubles later.
    const auto at = RealPairFft::place (q, stride);
    return { spectrum[(size_t) at], spectrum[(size_t) (at + kGroup)] };
}

const char* nameOf (SimdPath path)
{
    // Used only for skip messages and test names; a path that is neither sse2 nor avx2 is called
    // Avx512.
    return path == SimdPath::sse2 ? "Sse2" : path == SimdPath::avx2 ? "Avx2" : "Avx512";
}

struct FftCase
{
    SimdPath path;
    int n;
};

class RealPairFftTest : public ::testing::TestWithParam<FftCase>
{
protected:
    void SetUp() override
    {
        // Skips before prepare, so no code of an unsupported path runs.
        if (! tl::supports (GetParam().path))
            GTEST_SKIP() << "the processor lacks " << nameOf (GetParam().path);
        fft.prepare (GetParam().n, GetParam().path);
    }

    RealPairFft fft;
};

// Entry 0 carries two real values: bin 0 in its real part and bin n / 2 in its imaginary part,
// both real for real input. Every other entry q holds bin binOf(q), and the test assumes no
// particular order.
TEST_P (RealPairFftTest, HalfSpectraAreTheDftsOfBothSignalsInTheBinsBinOfNames)
{
    const int n = GetParam().n;
    const int half = n / 2;
    // Seeds depend on n, so each size sees different signals.
    const auto a = randomReal (n, 3u + (unsigned) n), b = randomReal (n, 5u + (unsigned) n);
    const auto da = directDft (a), db = directDft (b);

    // Groups spread out with gaps between them, which must stay as they were.
    const std::ptrdiff_t stride = 3 * kGroup;
    // half / kGroup groups, each starting stride doubles after the previous one. With stride 3 *
    // kGroup, the last third of every stride is gap.
    const size_t length = (size_t) (half / kGroup * stride);
    std::vector<double> outA (length, kUntouched), outB (length, kUntouched), work ((size_t) fft.workSize());
    // Each signal is passed as its first and second halves through separate pointers. The work
    // buffer has the length workSize() reports after prepare.
    fft.forward (a.data(), a.data() + half, b.data(), b.data() + half, outA.data(), outB.data(), stride, work.data());

    // Rounding error grows with the number of terms summed, so the tolerance scales with n.
    const double tolerance = 1e-13 * n;
    EXPECT_NEAR (entryOf (outA, 0, stride).real(), da[0].real(), tolerance);
    EXPECT_NEAR (entryOf (outA, 0, stride).imag(), da[(size_t) half].real(), tolerance);
    EXPECT_NEAR (entryOf (outB, 0, stride).real(), db[0].real(), tolerance);
    EXPECT_NEAR (entryOf (outB, 0, stride).imag(), db[(size_t) half].real(), tolerance);

    std::vector<int> seen ((size_t) n, 0);
    for (int q = 1; q < half; ++q)
    {
        const int bin = fft.binOf (q);
        // Bins 0 and n/2 live in entry 0, so no other entry may claim them.
        ASSERT_TRUE (bin > 0 && bin < n && bin != half) << "entry " << q;
        ++seen[(size_t) bin];
        // Both a bin and its mirror are counted. The half - 1 entries make n - 2 marks over the n
        // - 2 bins other than 0 and n/2, so a count of one everywhere means binOf covers each
        // mirror pair exactly once. For real input, bin n - k is the conjugate of bin k.
        ++seen[(size_t) (n - bin)];
        ASSERT_LT (std::abs (entryOf (outA, q, stride) - da[(size_t) bin]), tolerance) << "entry " << q << ", bin " << bin;
        ASSERT_LT (std::abs (entryOf (outB, q, stride) - db[(size_t) bin]), tolerance) << "entry " << q << ", bin " << bin;
    }

    // Each bin but 0 and n/2 is held once, itself or as its mirror.
    for (int k = 1; k < n; ++k)
        EXPECT_EQ (seen[(size_t) k], k == half ? 0 : 1) << "bin " << k;

    for (size_t i = 0; i < length; ++i)
    {
        // Offsets of 2 * kGroup or more within a stride are gap; only outA is checked.
        if ((std::ptrdiff_t) i % stride >= 2 * kGroup)
        {
            ASSERT_EQ (outA[i], kUntouched) << "gap at " << i;
        }
    }
}

TEST_P (RealPairFftTest, InverseScaledByOneOverSizeGivesBothSignalsBack)
{
    const int n = GetParam().n;
    const int half = n / 2;
    const auto a = randomReal (n, 7u + (unsigned) n), b = randomReal (n, 11u + (unsigned) n);
    std::vector<double> sa ((size_t) n), sb ((size_t) n), work ((size_t) fft.workSize());
    // Stride 2 * kGroup packs the spectra, so n doubles hold all n / 2 entries.
    fft.forward (a.data(), a.data() + half, b.data(), b.data() + half, sa.data(), sb.data(), 2 * kGroup, work.data());

    std::vector<double> ra ((size_t) n), rb ((size_t) n);
    // The 1/n scale undoes the unnormalised forward sum, so the inverse returns the input samples.
    fft.inverse (sa.data(), sb.data(), 2 * kGroup, ra.data(), ra.data() + half, rb.data(), rb.data() + half, 1.0 / n, work.data());

    for (int t = 0; t < n; ++t)
    {
        ASSERT_NEAR (ra[(size_t) t], a[(size_t) t], 1e-14 * n) << "sample " << t;
        ASSERT_NEAR (rb[(size_t) t], b[(size_t) t], 1e-14 * n) << "sample " << t;
    }

    // Asking for the second halves alone gives the same samples.
    std::vector<double> second ((size_t) half), secondB ((size_t) half);
    // Null first-half pointers ask for the second halves only. The comparison is exact, so both
    // requests must compute those samples identically.
    fft.inverse (sa.data(), sb.data(), 2 * kGroup, nullptr, second.data(), nullptr, secondB.data(), 1.0 / n, work.data());
    EXPECT_TRUE (std::equal (second.begin(), second.end(), ra.begin() + half));
    EXPECT_TRUE (std::equal (secondB.begin(), secondB.end(), rb.begin() + half));
}

//==============================================================================
// Products, against complex arithmetic over the entries (entry 0 part by part).

struct Spectra
{
    // Entry count; data holds entries / kGroup groups of stride doubles, gaps included, all
    // random.
    int entries;
    std::ptrdiff_t stride;
    std::vector<double> data;

    Spectra (int n, std::ptrdiff_t s, unsigned seed) : entries (n), stride (s), data (randomReal ((int) (n / kGroup * s), seed)) {}
    cd at (int q) const { return entryOf (data, q, stride); }
};

// Entry 0 packs two independent real values (bins 0 and n/2), so they multiply part by part rather
// than as one complex number. For x = (2, 3) and h = (5, 7), entry 0 gives (10, 21), while any
// other entry gives (2·5 − 3·7, 2·7 + 3·5) = (−11, 29).
cd product (cd x, cd h, int q)
{
    return q == 0 ? cd { x.real() * h.real(), x.imag() * h.imag() } : x * h;
}

TEST_P (RealPairFftTest, SumsOverPartitionsMatchComplexProducts)
{
    // A half spectrum of n samples has n / 2 entries.
    const int entries = GetParam().n / 2;
    constexpr int count = 3;
    // Inputs, filters and the 2 * kGroup output all use different strides, so reading one buffer
    // with another's stride shows up as a mismatch.
    const std::ptrdiff_t xStride = 4 * kGroup, hStride = 6 * kGroup;

    std::vector<Spectra> x, h;
    // Input spectra for channel c and partition t sit at index c * count + t. Filter spectra for
    // sub-filter s and partition t sit at s * count + t, with four sub-filters for the matrix
    // form.
    for (int i = 0; i < 2 * count; ++i)
        x.emplace_back (entries, xStride, 20u + (unsigned) i);
    for (int i = 0; i < 4 * count; ++i)
        h.emplace_back (entries, hStride, 40u + (unsigned) i);
    const Spectra start0 (entries, 2 * kGroup, 90u), start1 (entries, 2 * kGroup, 91u);

    struct Form { int channels; bool matrix; };
    // Three forms: one channel; two channels each filtering only its own input; and a two by two
    // matrix where each output sums both inputs.
    for (const auto form : { Form { 1, false }, Form { 2, false }, Form { 2, true } })
    {
        for (const bool fromBase : { false, true })
        {
            for (const bool ahead : { false, true })
            {
                SCOPED_TRACE (std::to_string (form.channels) + " channels, matrix " + std::to_string (form.matrix)
                              + ", base " + std::to_string (fromBase) + ", ahead " + std::to_string (ahead));

                tl::TailProducts p;
                p.count = count;
                p.xStride = xStride;
                p.hStride = hStride;
                for (int t = 0; t < count; ++t)
                {
                    for (int c = 0; c < 2; ++c)
                        p.x[c][t] = x[(size_t) (c * count + t)].data.data();
                    for (int s = 0; s < 4; ++s)
                        p.h[s][t] = h[(size_t) (s * count + t)].data.data();
                }

                std::vector<std::vector<double>> acc (2, std::vector<double> ((size_t) (2 * entries), kUntouched));
                std::vector<std::vector<double>> next (2, std::vector<double> ((size_t) (2 * entries), kUntouched));
                for (int c = 0; c < 2; ++c)
                {
                    // Without a base the sums start from zero; with one they start from that
                    // spectrum.
                    if (fromBase)
                        p.base[c] = (c == 0 ? start0 : start1).data.data();
                    if (ahead)
                        p.ahead[c] = next[(size_t) c].data();
                }

                // Two calls: one from entry 0, one over a later stretch, leaving the rest alone.
                const int split = std::min (entries, 2 * kGroup);
                // Each call processes the entries [from, to).
                fft.sumTails (p, form.channels, form.matrix, acc[0].data(), acc[1].data(), 0, split);
                // The second call runs only when the half spectrum is long enough to leave the
                // stretch from split up to 3 * kGroup unprocessed between the two calls.
                if (entries > 4 * kGroup)
                    fft.sumTails (p, form.channels, form.matrix, acc[0].data(), acc[1].data(), 3 * kGroup, entries);

                for (int q = 0; q < entries; ++q)
                {
                    const bool done = q < split || (entries > 4 * kGroup && q >= 3 * kGroup);
                    for (int out = 0; out < form.channels; ++out)
                    {
                        const auto got = entryOf (acc[(size_t) out], q, 2 * kGroup);
                        const auto gotNext = entryOf (next[(size_t) out], q, 2 * kGroup);
                        if (! done)
                        {
                            // Entries that neither call covered must still hold the sentinel in
                            // both parts.
                            ASSERT_EQ (got, cd (kUntouched, kUntouched)) << "entry " << q;
                            continue;
                        }

                        cd sum = fromBase ? (out == 0 ? start0 : start1).at (q) : cd {};
                        cd sumNext {};
                        for (int t = 0; t < count; ++t)
                        {
                            for (int in = 0; in < form.channels; ++in)
                            {
                                // Without the matrix, two channels do not mix: each output takes
                                // only its own input.
                                if (form.channels == 2 && ! form.matrix && in != out)
                                    continue;
                                // In the matrix form, out * 2 + in selects the sub-filter for
                                // output out from input in; the other forms use sub-filter 0 for
                                // every channel.
                                const int sub = form.matrix ? out * 2 + in : 0;
                                const auto& filter = h[(size_t) (sub * count + t)];
                                sum += product (x[(size_t) (in * count + t)].at (q), filter.at (q), q);
                                if (t > 0)
                                    sumNext += product (x[(size_t) (in * count + t - 1)].at (q), filter.at (q), q);
                            }
                        }

                        // Values lie in [-1, 1) and only a few terms are summed, so a fixed
                        // absolute tolerance suffices.
                        ASSERT_LT (std::abs (got - sum), 1e-13) << "output " << out << ", entry " << q;
                        if (ahead)
                        {
                            ASSERT_LT (std::abs (gotNext - sumNext), 1e-13) << "output " << out << ", entry " << q;
                        }
                    }
                }
            }
        }
    }
}

std::vector<FftCase> allCases()
{
    // Three paths by six sizes gives eighteen cases; paths the processor lacks are skipped in
    // SetUp rather than left out here.
    std::vector<FftCase> cases;
    for (const auto path : { SimdPath::sse2, SimdPath::avx2, SimdPath::avx512 })
        for (const int n : { 16, 32, 64, 128, 2048, 4096 })
            cases.push_back ({ path, n });
    return cases;
}

// Names each test by path and size, for example Sse2N16.
INSTANTIATE_TEST_SUITE_P (PathsAndSizes, RealPairFftTest, ::testing::ValuesIn (allCases()),
                          [] (const auto& test) { return std::string (nameOf (test.param.path)) + "N" + std::to_string (test.param.n); });

} // namespace
