// Built with -mavx512f: only called once the processor is known to have it.

#include "dsp/SectionPipelineKernel.h"

#include <immintrin.h>

// GCC 12 takes the intrinsics' deliberately undefined pass-through operands for uninitialised ones.
#if defined(__GNUC__) && ! defined(__clang__)
 #pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace tl::pipeline
{

namespace
{
    // Four sections per vector: [left k, right k, ..., left k+3, right k+3].
    struct Avx512
    {
        using V = __m512d;
        using Mask = __mmask8;
        static constexpr int kWidth = 8;

        static V zero() noexcept { return _mm512_setzero_pd(); }
        static V load (const double* p) noexcept { return _mm512_load_pd (p); }
        static void store (double* p, V v) noexcept { _mm512_store_pd (p, v); }
        static V mul (V a, V b) noexcept { return _mm512_mul_pd (a, b); }
        static V fmadd (V a, V b, V c) noexcept { return _mm512_fmadd_pd (a, b, c); }
        static V fnmadd (V a, V b, V c) noexcept { return _mm512_fnmadd_pd (a, b, c); }

        // A frame in the lanes of the last section, where shiftIn takes it from.
        static V frame (const double* p) noexcept
        {
            return _mm512_broadcast_f64x4 (_mm256_broadcast_pd (reinterpret_cast<const __m128d*> (p)));
        }

        // Each section's input: the outputs of the section before it, the first one's from below.
        static V shiftIn (V y, V below) noexcept
        {
            return _mm512_castsi512_pd (_mm512_alignr_epi64 (_mm512_castpd_si512 (y), _mm512_castpd_si512 (below), 6));
        }

        static V swapPairs (V x) noexcept { return _mm512_permute_pd (x, 0x55); }

        static void storeLastSection (double* p, V y) noexcept
        {
            _mm_storeu_pd (p, _mm256_extractf128_pd (_mm512_extractf64x4_pd (y, 1), 1));
        }

        static Mask sectionsBetween (int firstSection, int low, int high) noexcept
        {
            const V section = _mm512_add_pd (_mm512_set_pd (3, 3, 2, 2, 1, 1, 0, 0), _mm512_set1_pd (firstSection));
            return _mm512_cmp_pd_mask (section, _mm512_set1_pd (low), _CMP_GE_OQ)
                 & _mm512_cmp_pd_mask (section, _mm512_set1_pd (high), _CMP_LE_OQ);
        }

        static V select (Mask m, V a, V b) noexcept { return _mm512_mask_blend_pd (m, b, a); }
    };
} // namespace

void interleaveAvx512 (const double* left, const double* right, double* frames, int n) noexcept
{
    interleave<Avx512> (left, right, frames, n);
}

void deinterleaveAvx512 (const double* frames, double* left, double* right, int n) noexcept
{
    deinterleave<Avx512> (frames, left, right, n);
}

void runChainAvx512 (Lanes& lanes, double* io, int n) noexcept
{
    runChain<Avx512, 6> (lanes, io, n);
}

} // namespace tl::pipeline
