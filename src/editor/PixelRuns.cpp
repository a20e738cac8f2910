#include "editor/PixelRuns.h"

#include <cstring>

#include <immintrin.h>

namespace pixelruns
{
namespace
{
    // One channel of a blend, sixteen bytes at a time: the channels of a colour over bytes of
    // the row, each times (256 − alpha) shifted down and saturated as the framework clamps.
    inline __m128i blendBytes (__m128i row, __m128i colourLow, __m128i colourHigh, __m128i keep) noexcept
    {
        const __m128i zero = _mm_setzero_si128();
        const __m128i low = _mm_add_epi16 (colourLow, _mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpacklo_epi8 (row, zero), keep), 8));
        const __m128i high = _mm_add_epi16 (colourHigh, _mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpackhi_epi8 (row, zero), keep), 8));
        return _mm_packus_epi16 (low, high);
    }

    // Four RGB pixels, and not a byte past them: a run may end at the end of the image.
    inline __m128i loadTwelve (const juce::uint8* bytes) noexcept
    {
        int last;
        std::memcpy (&last, bytes + 8, 4);
        return _mm_unpacklo_epi64 (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (bytes)), _mm_cvtsi32_si128 (last));
    }

    // Four pixels at a time: the RGB pixels spread to four bytes, blended with the source's own
    // alphas, and packed back. Pixels from `x` on; returns where it stopped.
    __attribute__ ((target ("ssse3")))
    int blendOverRgbSsse3 (juce::PixelRGB* target, const juce::PixelARGB* source, int x, int count) noexcept
    {
        const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16 (256);
        const __m128i spread = _mm_setr_epi8 (0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
        const __m128i gather = _mm_setr_epi8 (0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
        auto* bytes = reinterpret_cast<juce::uint8*> (target);

        for (; x + 4 <= count; x += 4)
        {
            const __m128i s = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (source + x));
            if (_mm_movemask_epi8 (_mm_cmpeq_epi32 (_mm_srli_epi32 (s, 24), zero)) == 0xffff)
                continue;       // clear: the target stays as it is

            const __m128i d = _mm_shuffle_epi8 (loadTwelve (bytes + 3 * x), spread);
            const __m128i sLow = _mm_unpacklo_epi8 (s, zero), sHigh = _mm_unpackhi_epi8 (s, zero);
            const __m128i keepLow = _mm_sub_epi16 (full, _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (sLow, 0xff), 0xff));
            const __m128i keepHigh = _mm_sub_epi16 (full, _mm_shufflehi_epi16 (_mm_shufflelo_epi16 (sHigh, 0xff), 0xff));
            const __m128i low = _mm_add_epi16 (sLow, _mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpacklo_epi8 (d, zero), keepLow), 8));
            const __m128i high = _mm_add_epi16 (sHigh, _mm_srli_epi16 (_mm_mullo_epi16 (_mm_unpackhi_epi8 (d, zero), keepHigh), 8));
            const __m128i packed = _mm_shuffle_epi8 (_mm_packus_epi16 (low, high), gather);

            _mm_storel_epi64 (reinterpret_cast<__m128i*> (bytes + 3 * x), packed);
            const int last = _mm_cvtsi128_si32 (_mm_srli_si128 (packed, 8));
            std::memcpy (bytes + 3 * x + 8, &last, 4);
        }
        return x;
    }

    // The same, eight pixels at a time: each half of the vectors holds four pixels, as above.
    __attribute__ ((target ("avx2")))
    int blendOverRgbAvx2 (juce::PixelRGB* target, const juce::PixelARGB* source, int count) noexcept
    {
        const __m256i zero = _mm256_setzero_si256(), full = _mm256_set1_epi16 (256);
        const __m256i spread = _mm256_broadcastsi128_si256 (_mm_setr_epi8 (0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1));
        const __m256i gather = _mm256_broadcastsi128_si256 (_mm_setr_epi8 (0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
        auto* bytes = reinterpret_cast<juce::uint8*> (target);

        int x = 0;
        for (; x + 8 <= count; x += 8)
        {
            const __m256i s = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (source + x));
            if (_mm256_testz_si256 (s, _mm256_set1_epi32 ((int) 0xff000000u)))
                continue;       // clear: the target stays as it is

            const __m256i d = _mm256_shuffle_epi8 (_mm256_set_m128i (loadTwelve (bytes + 3 * x + 12), loadTwelve (bytes + 3 * x)), spread);
            const __m256i sLow = _mm256_unpacklo_epi8 (s, zero), sHigh = _mm256_unpackhi_epi8 (s, zero);
            const __m256i keepLow = _mm256_sub_epi16 (full, _mm256_shufflehi_epi16 (_mm256_shufflelo_epi16 (sLow, 0xff), 0xff));
            const __m256i keepHigh = _mm256_sub_epi16 (full, _mm256_shufflehi_epi16 (_mm256_shufflelo_epi16 (sHigh, 0xff), 0xff));
            const __m256i low = _mm256_add_epi16 (sLow, _mm256_srli_epi16 (_mm256_mullo_epi16 (_mm256_unpacklo_epi8 (d, zero), keepLow), 8));
            const __m256i high = _mm256_add_epi16 (sHigh, _mm256_srli_epi16 (_mm256_mullo_epi16 (_mm256_unpackhi_epi8 (d, zero), keepHigh), 8));
            const __m256i packed = _mm256_shuffle_epi8 (_mm256_packus_epi16 (low, high), gather);

            for (int half = 0; half < 2; ++half)
            {
                const __m128i four = half == 0 ? _mm256_castsi256_si128 (packed) : _mm256_extracti128_si256 (packed, 1);
                auto* to = bytes + 3 * x + 12 * half;
                _mm_storel_epi64 (reinterpret_cast<__m128i*> (to), four);
                const int last = _mm_cvtsi128_si32 (_mm_srli_si128 (four, 8));
                std::memcpy (to + 8, &last, 4);
            }
        }
        return x;
    }
} // namespace

ColourRuns::ColourRuns (juce::PixelARGB colour, juce::Image::PixelFormat format) noexcept
    : keep ((juce::uint16) (256 - colour.getAlpha())),
      rgb (format == juce::Image::RGB)
{
    const int bytesPerPixel = rgb ? 3 : 4;
    const juce::uint8 channels[] { colour.getBlue(), colour.getGreen(), colour.getRed(), colour.getAlpha() };
    for (int v = 0; v < 3; ++v)
        for (int i = 0; i < 8; ++i)
        {
            low[v][i] = channels[(16 * v + i) % bytesPerPixel];
            high[v][i] = channels[(16 * v + 8 + i) % bytesPerPixel];
        }
}

void ColourRuns::over (juce::uint8* row, int count) const noexcept
{
    const int bytesPerPixel = rgb ? 3 : 4;
    constexpr int runBytes = 48;
    __m128i colourLow[3], colourHigh[3];
    for (int v = 0; v < 3; ++v)
    {
        colourLow[v] = _mm_load_si128 (reinterpret_cast<const __m128i*> (low[v]));
        colourHigh[v] = _mm_load_si128 (reinterpret_cast<const __m128i*> (high[v]));
    }
    const __m128i keepAll = _mm_set1_epi16 ((short) keep);

    const int runs = count * bytesPerPixel / runBytes;
    for (int r = 0; r < runs; ++r, row += runBytes)
        for (int v = 0; v < 3; ++v)
        {
            auto* bytes = reinterpret_cast<__m128i*> (row + 16 * v);
            _mm_storeu_si128 (bytes, blendBytes (_mm_loadu_si128 (bytes), colourLow[v], colourHigh[v], keepAll));
        }

    // The rest of the row, shorter than a run, is blended in a copy: the same vectors over the
    // same layout, without touching a byte past the row, which may end the image.
    if (const int rest = (count - runs * runBytes / bytesPerPixel) * bytesPerPixel; rest > 0)
    {
        alignas (16) juce::uint8 copy[runBytes];
        std::memcpy (copy, row, (size_t) rest);
        for (int v = 0; 16 * v < rest; ++v)
        {
            auto* bytes = reinterpret_cast<__m128i*> (copy + 16 * v);
            _mm_store_si128 (bytes, blendBytes (_mm_load_si128 (bytes), colourLow[v], colourHigh[v], keepAll));
        }
        std::memcpy (row, copy, (size_t) rest);
    }
}

void blendOverRgb (juce::PixelRGB* target, const juce::PixelARGB* source, int count) noexcept
{
    // The widest vectors the processor has take what they can; narrower ones and single pixels
    // the rest.
    static const bool avx2 = __builtin_cpu_supports ("avx2"), ssse3 = __builtin_cpu_supports ("ssse3");
    int x = avx2 ? blendOverRgbAvx2 (target, source, count) : 0;
    if (ssse3)
        x = blendOverRgbSsse3 (target, source, x, count);

    for (; x < count; ++x)
        if (source[x].getAlpha() != 0)
            target[x].blend (source[x]);
}
} // namespace pixelruns
