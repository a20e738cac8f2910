#include "dsp/SectionPipeline.h"

#include "dsp/SectionPipelineKernel.h"

#include <emmintrin.h>

namespace tl
{

namespace
{
    // One section per vector: [left, right]. Every x86-64 processor has it; no fused multiply-add.
    struct Sse2
    {
        using V = __m128d;
        using Mask = __m128d;
        static constexpr int kWidth = 2;

        static V zero() noexcept { return _mm_setzero_pd(); }
        static V load (const double* p) noexcept { return _mm_load_pd (p); }
        static void store (double* p, V v) noexcept { _mm_store_pd (p, v); }
        static V mul (V a, V b) noexcept { return _mm_mul_pd (a, b); }
        static V fmadd (V a, V b, V c) noexcept { return _mm_add_pd (_mm_mul_pd (a, b), c); }
        static V fnmadd (V a, V b, V c) noexcept { return _mm_sub_pd (c, _mm_mul_pd (a, b)); }
        static V frame (const double* p) noexcept { return _mm_loadu_pd (p); }
        static V shiftIn (V, V below) noexcept { return below; }
        static V swapPairs (V x) noexcept { return _mm_shuffle_pd (x, x, 1); }
        static void storeLastSection (double* p, V y) noexcept { _mm_storeu_pd (p, y); }

        // With one section per vector a vector's lanes always move together.
        static Mask sectionsBetween (int, int, int) noexcept { return _mm_castsi128_pd (_mm_set1_epi32 (-1)); }
        static V select (Mask m, V a, V b) noexcept { return _mm_or_pd (_mm_and_pd (m, a), _mm_andnot_pd (m, b)); }
    };

    constexpr int widthOf (SimdPath path) noexcept
    {
        return path == SimdPath::avx512 ? 8 : path == SimdPath::avx2 ? 4 : 2;
    }

    // A section's two lanes, 2k and 2k + 1, sit side by side in one vector: each coefficient and
    // state value of the pair moves as one two-lane vector.
    void setPair (pipeline::Lanes& lanes, int width, int k, const Biquad& left, const Biquad& right) noexcept
    {
        const int lane = 2 * k;
        double* coefficients = lanes.coefficients + 5 * (lane - lane % width) + lane % width;
        _mm_storeu_pd (coefficients, _mm_set_pd (right.b0, left.b0));
        _mm_storeu_pd (coefficients + width, _mm_set_pd (right.b1, left.b1));
        _mm_storeu_pd (coefficients + 2 * width, _mm_set_pd (right.b2, left.b2));
        _mm_storeu_pd (coefficients + 3 * width, _mm_set_pd (right.a1, left.a1));
        _mm_storeu_pd (coefficients + 4 * width, _mm_set_pd (right.a2, left.a2));
    }

    void loadPair (pipeline::Lanes& lanes, int k, const double* stateLeft, const double* stateRight) noexcept
    {
        const __m128d l = _mm_loadu_pd (stateLeft), r = _mm_loadu_pd (stateRight);
        _mm_store_pd (lanes.s1 + 2 * k, _mm_unpacklo_pd (l, r));
        _mm_store_pd (lanes.s2 + 2 * k, _mm_unpackhi_pd (l, r));
    }

    // A section's turn as the factors of its two lanes: the left lane becomes kept·l + swapped·r,
    // the right one kept·r + swapped·l.
    void setTurn (pipeline::Lanes& lanes, int k, Turn turn) noexcept
    {
        const int lane = 2 * k;
        const double kept[3][2] { { 1.0, 1.0 }, { 0.5, -0.5 }, { 1.0, -1.0 } };
        const double swapped[3][2] { { 0.0, 0.0 }, { 0.5, 0.5 }, { 1.0, 1.0 } };
        const auto at = (size_t) turn;
        lanes.kept[lane] = kept[at][0];
        lanes.kept[lane + 1] = kept[at][1];
        lanes.swapped[lane] = swapped[at][0];
        lanes.swapped[lane + 1] = swapped[at][1];
    }

    void keepPair (const pipeline::Lanes& lanes, int k, double* stateLeft, double* stateRight) noexcept
    {
        const __m128d s1 = _mm_load_pd (lanes.s1 + 2 * k), s2 = _mm_load_pd (lanes.s2 + 2 * k);
        _mm_storeu_pd (stateLeft, _mm_unpacklo_pd (s1, s2));
        _mm_storeu_pd (stateRight, _mm_unpackhi_pd (s1, s2));
    }
} // namespace

bool supports (SimdPath path) noexcept
{
    // The detection may be asked for before the runtime's own start-up code has run it.
    __builtin_cpu_init();

    switch (path)
    {
        case SimdPath::avx512: return __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("fma");
        case SimdPath::avx2:   return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
        case SimdPath::sse2:   return true;
    }

    return false;
}

SimdPath fastestSimdPath() noexcept
{
    static const SimdPath fastest = supports (SimdPath::avx512) ? SimdPath::avx512
                                  : supports (SimdPath::avx2)   ? SimdPath::avx2
                                                                : SimdPath::sse2;
    return fastest;
}

void PipelineChain::build (SimdPath path, const PipelineSection* chain, int newCount) noexcept
{
    count = newCount;
    width = widthOf (path);
    builtPath = path;
    built = true;

    const int lanesUsed = (2 * count + width - 1) / width * width;
    lanes.vectors = lanesUsed / width;

    // The states are read here as well, in the same pass, for the run that follows at once.
    static constexpr double rest[2] {};

    for (int k = 0; k < lanesUsed / 2; ++k)
    {
        if (k < count)
        {
            setPair (lanes, width, k, *chain[k].left, *chain[k].right);
            loadPair (lanes, k, chain[k].stateLeft, chain[k].stateRight);
            sections[k][0] = chain[k].left;
            sections[k][1] = chain[k].right;
            states[k][0] = chain[k].stateLeft;
            states[k][1] = chain[k].stateRight;
        }
        else
        {
            setPair (lanes, width, k, passThrough, passThrough);
            loadPair (lanes, k, rest, rest);
        }
    }

    statesLoaded = true;

    lanes.turning = false;
    for (int k = 0; k < count && ! lanes.turning; ++k)
        lanes.turning = chain[k].turn != Turn::none;

    if (lanes.turning)
        for (int k = 0; k < lanesUsed / 2; ++k)
            setTurn (lanes, k, k < count ? chain[k].turn : Turn::none);
}

void PipelineChain::refresh() noexcept
{
    for (int k = 0; k < count; ++k)
        setPair (lanes, width, k, *sections[k][0], *sections[k][1]);
}

void PipelineChain::run (double* frames, int n) noexcept
{
    const bool loaded = statesLoaded;
    statesLoaded = false;

    if (count <= 0 || n <= 0)
        return;

    // The padding sections start from rest at every run, so that nothing a stretch left in them
    // (a non-finite sample the caller then silenced) reaches the next.
    if (! loaded)
    {
        static constexpr double rest[2] {};
        const int lanesUsed = lanes.vectors * width;

        for (int k = 0; k < lanesUsed / 2; ++k)
            loadPair (lanes, k, k < count ? states[k][0] : rest, k < count ? states[k][1] : rest);
    }

    switch (builtPath)
    {
        case SimdPath::avx512: pipeline::runChainAvx512 (lanes, frames, n); break;
        case SimdPath::avx2:   pipeline::runChainAvx2 (lanes, frames, n); break;
        case SimdPath::sse2:   pipeline::runChain<Sse2, 4> (lanes, frames, n); break;
    }

    for (int k = 0; k < count; ++k)
        keepPair (lanes, k, states[k][0], states[k][1]);
}

int weighFourChannels (SimdPath path, const Biquad& first, const Biquad& second, FourChannelStates& states,
                       const double* const channels[4], const double* weights, int period, int place,
                       double sums[4], double (*finished)[4], int n) noexcept
{
    // The weighing's vectors hold four lanes, so AVX-512 has nothing to add to the AVX2 build;
    // built for it, the compiler's 512-bit broadcasts and upper registers only made each call
    // slower to enter (3.2 against 2.0 ns a sample in 32-sample calls).
    switch (path)
    {
        case SimdPath::avx512:
        case SimdPath::avx2:
            return pipeline::weighFourChannelsAvx2 (first, second, states, channels, weights, period, place, sums,
                                                    finished, n);
        case SimdPath::sse2:
            break;
    }

    return pipeline::weighFourChannels<Sse2> (first, second, states, channels, weights, period, place, sums, finished, n);
}

void interleave (SimdPath path, const double* left, const double* right, double* frames, int n) noexcept
{
    switch (path)
    {
        case SimdPath::avx512: pipeline::interleaveAvx512 (left, right, frames, n); break;
        case SimdPath::avx2:   pipeline::interleaveAvx2 (left, right, frames, n); break;
        case SimdPath::sse2:   pipeline::interleave<Sse2> (left, right, frames, n); break;
    }
}

void deinterleave (SimdPath path, const double* frames, double* left, double* right, int n) noexcept
{
    switch (path)
    {
        case SimdPath::avx512: pipeline::deinterleaveAvx512 (frames, left, right, n); break;
        case SimdPath::avx2:   pipeline::deinterleaveAvx2 (frames, left, right, n); break;
        case SimdPath::sse2:   pipeline::deinterleave<Sse2> (frames, left, right, n); break;
    }
}

} // namespace tl
