#pragma once

// Vectors of doubles for the batch kernels (band designs, detectors), written once as `Vec<Isa>`
// for every instruction set. Included by one source file per instruction set, each compiled for
// its own set: everything here sits in an unnamed namespace, so that no code compiled for a
// wide set is ever shared with callers built for the plain one.
//
// The operators are plain IEEE arithmetic (never fused), so that a kernel written with the same
// expressions as the scalar code gives the scalar code's results lane by lane; only the
// exponential, sine, cosine and logarithm below round differently from the C library, by an
// ulp or two. A kernel that can take the rounding of fused multiply-adds asks for them by name.

#include <cstdint>
#include <immintrin.h>

// Every operation inlined: a vector of three registers passed to a call goes through memory.
#define TL_VECTOR_INLINE inline __attribute__ ((always_inline))

namespace tl::simd
{

namespace
{

// The bits of doubles the exponent and significand are taken apart with.
constexpr std::int64_t kFractionBits = 0x000fffffffffffff;
constexpr std::int64_t kOneBits = 0x3ff0000000000000;           // 1.0
constexpr std::int64_t kTwoTo52Bits = 0x4330000000000000;       // 2^52
constexpr double kTwoTo52 = 4503599627370496.0;

// One vector per instruction set: its registers, arithmetic, comparisons and lane selection.
struct Sse2
{
    using V = __m128d;
    using Mask = __m128d;
    static constexpr int kWidth = 2;

    static V set1 (double x) noexcept { return _mm_set1_pd (x); }
    static V load (const double* p) noexcept { return _mm_loadu_pd (p); }
    static void store (double* p, V v) noexcept { _mm_storeu_pd (p, v); }
    static V add (V a, V b) noexcept { return _mm_add_pd (a, b); }
    static V sub (V a, V b) noexcept { return _mm_sub_pd (a, b); }
    static V mul (V a, V b) noexcept { return _mm_mul_pd (a, b); }
    static V div (V a, V b) noexcept { return _mm_div_pd (a, b); }

    // a·b + c and c - a·b, fused where the set has it (this one has not).
    static V fmadd (V a, V b, V c) noexcept { return _mm_add_pd (_mm_mul_pd (a, b), c); }
    static V fnmadd (V a, V b, V c) noexcept { return _mm_sub_pd (c, _mm_mul_pd (a, b)); }
    static V sqrt (V a) noexcept { return _mm_sqrt_pd (a); }
    static V abs (V a) noexcept { return _mm_andnot_pd (_mm_set1_pd (-0.0), a); }
    static Mask less (V a, V b) noexcept { return _mm_cmplt_pd (a, b); }
    static Mask lessOrEqual (V a, V b) noexcept { return _mm_cmple_pd (a, b); }
    static Mask equal (V a, V b) noexcept { return _mm_cmpeq_pd (a, b); }
    static Mask both (Mask a, Mask b) noexcept { return _mm_and_pd (a, b); }
    static bool all (Mask m) noexcept { return _mm_movemask_pd (m) == 3; }
    static V select (Mask m, V a, V b) noexcept { return _mm_or_pd (_mm_and_pd (m, a), _mm_andnot_pd (m, b)); }
    static bool any (Mask m) noexcept { return _mm_movemask_pd (m) != 0; }

    // std::max (a, b) exactly: b when a is NaN, a when they compare equal.
    static V max (V a, V b) noexcept { return _mm_max_pd (b, a); }

    // std::min (a, b) exactly, likewise.
    static V min (V a, V b) noexcept { return _mm_min_pd (b, a); }

    // Each pair of lanes swapped.
    static V swapPairs (V a) noexcept { return _mm_shuffle_pd (a, a, 1); }

    // For each lane, a value picked from a short row by the lane's index.
    struct Index { std::int64_t lane[2]; };
    static Index loadIndex (const std::int64_t* p) noexcept { return { { p[0], p[1] } }; }
    static V pick (const double* row, const Index& i) noexcept { return _mm_set_pd (row[i.lane[1]], row[i.lane[0]]); }

    // 2^n from n + 1.5·2^52, whose low bits hold the integer n.
    static V exponentOf (V shifted) noexcept
    {
        return _mm_castsi128_pd (_mm_slli_epi64 (_mm_add_epi64 (_mm_castpd_si128 (shifted), _mm_set1_epi64x (1023)), 52));
    }

    // For a positive normal x = m·2^e with m in [1, 2): e + 1023 (placed in the low bits of
    // 2^52, whose value then is 2^52 + e + 1023), and m.
    static V biasedExponent (V x) noexcept
    {
        const __m128i shifted = _mm_or_si128 (_mm_srli_epi64 (_mm_castpd_si128 (x), 52), _mm_set1_epi64x (kTwoTo52Bits));
        return _mm_sub_pd (_mm_castsi128_pd (shifted), _mm_set1_pd (kTwoTo52));
    }

    static V significand (V x) noexcept
    {
        const __m128i bits = _mm_and_si128 (_mm_castpd_si128 (x), _mm_set1_epi64x (kFractionBits));
        return _mm_castsi128_pd (_mm_or_si128 (bits, _mm_set1_epi64x (kOneBits)));
    }
};

#if defined(__AVX2__)
struct Avx2
{
    using V = __m256d;
    using Mask = __m256d;
    static constexpr int kWidth = 4;

    static V set1 (double x) noexcept { return _mm256_set1_pd (x); }
    static V load (const double* p) noexcept { return _mm256_loadu_pd (p); }
    static void store (double* p, V v) noexcept { _mm256_storeu_pd (p, v); }
    static V add (V a, V b) noexcept { return _mm256_add_pd (a, b); }
    static V sub (V a, V b) noexcept { return _mm256_sub_pd (a, b); }
    static V mul (V a, V b) noexcept { return _mm256_mul_pd (a, b); }
    static V div (V a, V b) noexcept { return _mm256_div_pd (a, b); }
#if defined(__FMA__)
    static V fmadd (V a, V b, V c) noexcept { return _mm256_fmadd_pd (a, b, c); }
    static V fnmadd (V a, V b, V c) noexcept { return _mm256_fnmadd_pd (a, b, c); }
#endif
    static V sqrt (V a) noexcept { return _mm256_sqrt_pd (a); }
    static V abs (V a) noexcept { return _mm256_andnot_pd (_mm256_set1_pd (-0.0), a); }
    static Mask less (V a, V b) noexcept { return _mm256_cmp_pd (a, b, _CMP_LT_OQ); }
    static Mask lessOrEqual (V a, V b) noexcept { return _mm256_cmp_pd (a, b, _CMP_LE_OQ); }
    static Mask equal (V a, V b) noexcept { return _mm256_cmp_pd (a, b, _CMP_EQ_OQ); }
    static Mask both (Mask a, Mask b) noexcept { return _mm256_and_pd (a, b); }
    static bool all (Mask m) noexcept { return _mm256_movemask_pd (m) == 15; }
    static V select (Mask m, V a, V b) noexcept { return _mm256_blendv_pd (b, a, m); }
    static bool any (Mask m) noexcept { return _mm256_movemask_pd (m) != 0; }
    static V max (V a, V b) noexcept { return _mm256_max_pd (b, a); }
    static V min (V a, V b) noexcept { return _mm256_min_pd (b, a); }
    static V swapPairs (V a) noexcept { return _mm256_permute_pd (a, 0x5); }

    using Index = __m256i;
    static Index loadIndex (const std::int64_t* p) noexcept { return _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (p)); }
    static V pick (const double* row, Index i) noexcept { return _mm256_i64gather_pd (row, i, 8); }

    static V exponentOf (V shifted) noexcept
    {
        return _mm256_castsi256_pd (_mm256_slli_epi64 (_mm256_add_epi64 (_mm256_castpd_si256 (shifted), _mm256_set1_epi64x (1023)), 52));
    }

    static V biasedExponent (V x) noexcept
    {
        const __m256i shifted = _mm256_or_si256 (_mm256_srli_epi64 (_mm256_castpd_si256 (x), 52), _mm256_set1_epi64x (kTwoTo52Bits));
        return _mm256_sub_pd (_mm256_castsi256_pd (shifted), _mm256_set1_pd (kTwoTo52));
    }

    static V significand (V x) noexcept
    {
        const __m256i bits = _mm256_and_si256 (_mm256_castpd_si256 (x), _mm256_set1_epi64x (kFractionBits));
        return _mm256_castsi256_pd (_mm256_or_si256 (bits, _mm256_set1_epi64x (kOneBits)));
    }
};
#endif

#if defined(__AVX512F__)
struct Avx512
{
    using V = __m512d;
    using Mask = __mmask8;
    static constexpr int kWidth = 8;

    static V set1 (double x) noexcept { return _mm512_set1_pd (x); }
    static V load (const double* p) noexcept { return _mm512_loadu_pd (p); }
    static void store (double* p, V v) noexcept { _mm512_storeu_pd (p, v); }
    static V add (V a, V b) noexcept { return _mm512_add_pd (a, b); }
    static V sub (V a, V b) noexcept { return _mm512_sub_pd (a, b); }
    static V mul (V a, V b) noexcept { return _mm512_mul_pd (a, b); }
    static V div (V a, V b) noexcept { return _mm512_div_pd (a, b); }
    static V fmadd (V a, V b, V c) noexcept { return _mm512_fmadd_pd (a, b, c); }
    static V fnmadd (V a, V b, V c) noexcept { return _mm512_fnmadd_pd (a, b, c); }
    static V sqrt (V a) noexcept { return _mm512_sqrt_pd (a); }
    static V abs (V a) noexcept { return _mm512_abs_pd (a); }
    static Mask less (V a, V b) noexcept { return _mm512_cmp_pd_mask (a, b, _CMP_LT_OQ); }
    static Mask lessOrEqual (V a, V b) noexcept { return _mm512_cmp_pd_mask (a, b, _CMP_LE_OQ); }
    static Mask equal (V a, V b) noexcept { return _mm512_cmp_pd_mask (a, b, _CMP_EQ_OQ); }
    static Mask both (Mask a, Mask b) noexcept { return a & b; }
    static bool all (Mask m) noexcept { return m == 0xff; }
    static V select (Mask m, V a, V b) noexcept { return _mm512_mask_blend_pd (m, b, a); }
    static bool any (Mask m) noexcept { return m != 0; }
    static V max (V a, V b) noexcept { return _mm512_max_pd (b, a); }
    static V min (V a, V b) noexcept { return _mm512_min_pd (b, a); }
    static V swapPairs (V a) noexcept { return _mm512_permute_pd (a, 0x55); }

    using Index = __m512i;
    static Index loadIndex (const std::int64_t* p) noexcept { return _mm512_loadu_si512 (p); }
    static V pick (const double* row, Index i) noexcept { return _mm512_permutexvar_pd (i, _mm512_loadu_pd (row)); }

    static V exponentOf (V shifted) noexcept
    {
        return _mm512_castsi512_pd (_mm512_slli_epi64 (_mm512_add_epi64 (_mm512_castpd_si512 (shifted), _mm512_set1_epi64 (1023)), 52));
    }

    static V biasedExponent (V x) noexcept
    {
        const __m512i shifted = _mm512_or_si512 (_mm512_srli_epi64 (_mm512_castpd_si512 (x), 52), _mm512_set1_epi64 (kTwoTo52Bits));
        return _mm512_sub_pd (_mm512_castsi512_pd (shifted), _mm512_set1_pd (kTwoTo52));
    }

    static V significand (V x) noexcept
    {
        const __m512i bits = _mm512_and_si512 (_mm512_castpd_si512 (x), _mm512_set1_epi64 (kFractionBits));
        return _mm512_castsi512_pd (_mm512_or_si512 (bits, _mm512_set1_epi64 (kOneBits)));
    }
};
#endif

/** K vectors of an instruction set worked as one: their operations interleave, so that long
    chains of dependent operations (a band design is one) overlap instead of waiting in turn. */
template <class Isa, int K>
struct Unrolled
{
    struct V { typename Isa::V r[K]; };
    struct Mask { typename Isa::Mask r[K]; };
    static constexpr int kWidth = K * Isa::kWidth;

    template <class Result, class Op>
    TL_VECTOR_INLINE static Result each (Op op) noexcept
    {
        Result out;
        for (int k = 0; k < K; ++k)
            out.r[k] = op (k);
        return out;
    }

    static V set1 (double x) noexcept { return each<V> ([x] (int) { return Isa::set1 (x); }); }
    static V load (const double* p) noexcept { return each<V> ([p] (int k) { return Isa::load (p + k * Isa::kWidth); }); }
    static void store (double* p, V v) noexcept
    {
        for (int k = 0; k < K; ++k)
            Isa::store (p + k * Isa::kWidth, v.r[k]);
    }
    static V add (V a, V b) noexcept { return each<V> ([&] (int k) { return Isa::add (a.r[k], b.r[k]); }); }
    static V sub (V a, V b) noexcept { return each<V> ([&] (int k) { return Isa::sub (a.r[k], b.r[k]); }); }
    static V mul (V a, V b) noexcept { return each<V> ([&] (int k) { return Isa::mul (a.r[k], b.r[k]); }); }
    static V div (V a, V b) noexcept { return each<V> ([&] (int k) { return Isa::div (a.r[k], b.r[k]); }); }
    static V sqrt (V a) noexcept { return each<V> ([&] (int k) { return Isa::sqrt (a.r[k]); }); }
    static V abs (V a) noexcept { return each<V> ([&] (int k) { return Isa::abs (a.r[k]); }); }
    static Mask less (V a, V b) noexcept { return each<Mask> ([&] (int k) { return Isa::less (a.r[k], b.r[k]); }); }
    static Mask lessOrEqual (V a, V b) noexcept { return each<Mask> ([&] (int k) { return Isa::lessOrEqual (a.r[k], b.r[k]); }); }
    static Mask equal (V a, V b) noexcept { return each<Mask> ([&] (int k) { return Isa::equal (a.r[k], b.r[k]); }); }
    static Mask both (Mask a, Mask b) noexcept { return each<Mask> ([&] (int k) { return Isa::both (a.r[k], b.r[k]); }); }
    static V select (Mask m, V a, V b) noexcept { return each<V> ([&] (int k) { return Isa::select (m.r[k], a.r[k], b.r[k]); }); }
    static V exponentOf (V shifted) noexcept { return each<V> ([&] (int k) { return Isa::exponentOf (shifted.r[k]); }); }

    static bool any (Mask m) noexcept
    {
        bool found = false;
        for (int k = 0; k < K; ++k)
            found = found || Isa::any (m.r[k]);
        return found;
    }

    static bool all (Mask m) noexcept
    {
        bool every = true;
        for (int k = 0; k < K; ++k)
            every = every && Isa::all (m.r[k]);
        return every;
    }
};

/** Lane-wise comparison results of Vec<Isa>. */
template <class Isa>
struct LaneMask
{
    typename Isa::Mask m;

    TL_VECTOR_INLINE friend bool any (LaneMask a) noexcept { return Isa::any (a.m); }
    TL_VECTOR_INLINE friend bool all (LaneMask a) noexcept { return Isa::all (a.m); }
    TL_VECTOR_INLINE friend LaneMask operator&& (LaneMask a, LaneMask b) noexcept { return { Isa::both (a.m, b.m) }; }
};

/** Kernel maths reads like the scalar code: operators, and a double stands for all lanes. */
template <class Isa>
struct Vec
{
    typename Isa::V v;

    Vec() noexcept = default;
    Vec (typename Isa::V lanes) noexcept : v (lanes) {}
    Vec (double x) noexcept : v (Isa::set1 (x)) {}

    TL_VECTOR_INLINE static Vec load (const double* p) noexcept { return Isa::load (p); }
    TL_VECTOR_INLINE void store (double* p) const noexcept { Isa::store (p, v); }

    TL_VECTOR_INLINE friend Vec operator+ (Vec a, Vec b) noexcept { return Isa::add (a.v, b.v); }
    TL_VECTOR_INLINE friend Vec operator- (Vec a, Vec b) noexcept { return Isa::sub (a.v, b.v); }
    TL_VECTOR_INLINE friend Vec operator* (Vec a, Vec b) noexcept { return Isa::mul (a.v, b.v); }
    TL_VECTOR_INLINE friend Vec operator/ (Vec a, Vec b) noexcept { return Isa::div (a.v, b.v); }
    TL_VECTOR_INLINE friend Vec operator- (Vec a) noexcept { return Isa::sub (Isa::set1 (-0.0), a.v); }
    TL_VECTOR_INLINE friend LaneMask<Isa> operator< (Vec a, Vec b) noexcept { return { Isa::less (a.v, b.v) }; }
    TL_VECTOR_INLINE friend LaneMask<Isa> operator<= (Vec a, Vec b) noexcept { return { Isa::lessOrEqual (a.v, b.v) }; }
    TL_VECTOR_INLINE friend LaneMask<Isa> operator> (Vec a, Vec b) noexcept { return { Isa::less (b.v, a.v) }; }
    TL_VECTOR_INLINE friend LaneMask<Isa> operator== (Vec a, Vec b) noexcept { return { Isa::equal (a.v, b.v) }; }

    TL_VECTOR_INLINE friend Vec sqrt (Vec a) noexcept { return Isa::sqrt (a.v); }
    TL_VECTOR_INLINE friend Vec abs (Vec a) noexcept { return Isa::abs (a.v); }
    TL_VECTOR_INLINE friend Vec select (LaneMask<Isa> m, Vec a, Vec b) noexcept { return Isa::select (m.m, a.v, b.v); }
    TL_VECTOR_INLINE friend Vec max (Vec a, Vec b) noexcept { return Isa::max (a.v, b.v); }
    TL_VECTOR_INLINE friend Vec min (Vec a, Vec b) noexcept { return Isa::min (a.v, b.v); }

    /** a·b + c and c - a·b, rounded once where the instruction set fuses them. */
    TL_VECTOR_INLINE friend Vec fmadd (Vec a, Vec b, Vec c) noexcept { return Isa::fmadd (a.v, b.v, c.v); }
    TL_VECTOR_INLINE friend Vec fnmadd (Vec a, Vec b, Vec c) noexcept { return Isa::fnmadd (a.v, b.v, c.v); }
};

/** A polynomial's value at u by Horner's rule, its coefficients highest power first. */
template <class Isa, int count>
TL_VECTOR_INLINE Vec<Isa> horner (const double (&c)[count], Vec<Isa> u) noexcept
{
    Vec<Isa> p = c[0];
    for (int k = 1; k < count; ++k)
        p = p * u + c[k];
    return p;
}

// The polynomials below are Chebyshev fits over the reduced ranges, worked out in 40-digit
// arithmetic: close to the best of their degree, they stay within 4e-17 of the function there
// with their coefficients rounded to doubles, and take fewer terms than the Taylor series.

/** e^x within two ulps for |x| up to 700: x = n·ln 2 + r with |r| <= ln 2 / 2, and e^r by a
    polynomial of degree 11. */
template <class Isa>
TL_VECTOR_INLINE Vec<Isa> exp (Vec<Isa> x) noexcept
{
    using V = Vec<Isa>;
    constexpr double log2e = 1.4426950408889634074;
    constexpr double ln2High = 6.93147180369123816490e-01;      // its low 32 bits are 0: n·ln2High is exact
    constexpr double ln2Low = 1.90821492927058770002e-10;
    constexpr double shift = 6755399441055744.0;                // 1.5·2^52: adding it rounds to whole numbers
    static constexpr double terms[] { 2.5110037605963777e-08, 2.763263963904103e-07, 2.755724091857897e-06,
                                      2.4801485482328494e-05, 0.00019841269890047113, 0.0013888888952314775,
                                      0.008333333333319601, 0.0416666666664881, 0.1666666666666668,
                                      0.5000000000000019, 1.0, 1.0 };

    const V shifted = x * log2e + shift;                        // n + 1.5·2^52, n in its low bits
    const V n = shifted - shift;
    const V r = (x - n * ln2High) - n * ln2Low;
    return horner (terms, r) * V (Isa::exponentOf (shifted.v));
}

/** sin x within two ulps for |x| <= pi/2: x times a polynomial of degree 8 in x². */
template <class Isa>
TL_VECTOR_INLINE Vec<Isa> sinUpToHalfPi (Vec<Isa> x) noexcept
{
    static constexpr double terms[] { 2.7215749422983443e-15, -7.643026557971632e-13, 1.605894087848656e-10,
                                      -2.505210689056952e-08, 2.7557319211229606e-06, -0.00019841269841208676,
                                      0.008333333333333186, -0.16666666666666666, 1.0 };
    return x * horner (terms, x * x);
}

/** cos x within two ulps for 0 <= x <= pi, as the sine of pi/2 - x (exact where it matters:
    for x >= pi/4 the subtraction has no rounding). */
template <class Isa>
TL_VECTOR_INLINE Vec<Isa> cosUpToPi (Vec<Isa> x) noexcept
{
    constexpr double halfPiHigh = 1.57079632679489655800e+00;
    constexpr double halfPiLow = 6.12323399573676603587e-17;
    return sinUpToHalfPi ((halfPiHigh - x) + halfPiLow);
}

/** ln x within two ulps for positive normal x: x = m·2^e with m in [1/√2, √2), and
    ln m = 2·atanh s with s = (m - 1)/(m + 1), |s| < 0.172, as s times a polynomial of degree 7
    in s². */
template <class Isa>
TL_VECTOR_INLINE Vec<Isa> log (Vec<Isa> x) noexcept
{
    using V = Vec<Isa>;
    constexpr double ln2High = 6.93147180369123816490e-01;
    constexpr double ln2Low = 1.90821492927058770002e-10;
    constexpr double sqrt2 = 1.41421356237309504880;
    static constexpr double terms[] { 0.14810207493127892, 0.15312480604109374, 0.1818363345582516,
                                      0.22222197024076099, 0.2857142876094728, 0.3999999999930099,
                                      0.6666666666666765, 2.0 };

    V m = Isa::significand (x.v);
    V e = V (Isa::biasedExponent (x.v)) - 1023.0;
    const auto high = sqrt2 < m;
    m = select (high, m * 0.5, m);
    e = select (high, e + 1.0, e);

    const V s = (m - 1.0) / (m + 1.0);
    return e * ln2High + (s * horner (terms, s * s) + e * ln2Low);
}

} // namespace

} // namespace tl::simd
