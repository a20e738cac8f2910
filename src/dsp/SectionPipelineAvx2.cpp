// Built with -mavx2 -mfma: only called once the processor is known to have both.

#include "dsp/SectionPipelineKernel.h"

#include <immintrin.h>

namespace tl::pipeline
{

namespace
{
    // Two sections per vector: [left k, right k, left k+1, right k+1].
    struct Avx2
    {
        using V = __m256d;
        using Mask = __m256d;
        static constexpr int kWidth = 4;

        static V zero() noexcept { return _mm256_setzero_pd(); }
        static V load (const double* p) noexcept { return _mm256_load_pd (p); }
        static void store (double* p, V v) noexcept { _mm256_store_pd (p, v); }
        static V mul (V a, V b) noexcept { return _mm256_mul_pd (a, b); }
        static V fmadd (V a, V b, V c) noexcept { return _mm256_fmadd_pd (a, b, c); }
        static V fnmadd (V a, V b, V c) noexcept { return _mm256_fnmadd_pd (a, b, c); }

        // A frame in the lanes of the last section, where shiftIn takes it from.
        static V frame (const double* p) noexcept { return _mm256_broadcast_pd (reinterpret_cast<const __m128d*> (p)); }

        // Each section's input: the outputs of the section before it, the first one's from below.
        static V shiftIn (V y, V below) noexcept { return _mm256_permute2f128_pd (y, below, 0x03); }

        static V swapPairs (V x) noexcept { return _mm256_permute_pd (x, 0x5); }
        static void storeLastSection (double* p, V y) noexcept { _mm_storeu_pd (p, _mm256_extractf128_pd (y, 1)); }

        static Mask sectionsBetween (int firstSection, int low, int high) noexcept
        {
            const V section = _mm256_set_pd (firstSection + 1, firstSection + 1, firstSection, firstSection);
            return _mm256_and_pd (_mm256_cmp_pd (section, _mm256_set1_pd (low), _CMP_GE_OQ),
                                  _mm256_cmp_pd (section, _mm256_set1_pd (high), _CMP_LE_OQ));
        }

        static V select (Mask m, V a, V b) noexcept { return _mm256_blendv_pd (b, a, m); }
    };
} // namespace

void interleaveAvx2 (const double* left, const double* right, double* frames, int n) noexcept
{
    interleave<Avx2> (left, right, frames, n);
}

void deinterleaveAvx2 (const double* frames, double* left, double* right, int n) noexcept
{
    deinterleave<Avx2> (frames, left, right, n);
}

int weighFourChannelsAvx2 (const Biquad& first, const Biquad& second, FourChannelStates& states,
                           const double* const channels[4], const double* weights, int period, int place,
                           double sums[4], double (*finished)[4], int n) noexcept
{
    return weighFourChannels<Avx2> (first, second, states, channels, weights, period, place, sums, finished, n);
}

void runChainAvx2 (Lanes& lanes, double* io, int n) noexcept
{
    runChain<Avx2, 4> (lanes, io, n);
}

} // namespace tl::pipeline
