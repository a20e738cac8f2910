#include "editor/PixelRuns.h"

#include <cstring>

#include <emmintrin.h>
#include <tmmintrin.h>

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

    template <typename Pixel>
    void blendColourOver (juce::uint8* row, int count, juce::PixelARGB colour) noexcept
    {
        // A run of 48 bytes holds whole pixels of three bytes and of four, so the colour's
        // channels repeat in the same places in each run.
        constexpr int bytesPerPixel = (int) sizeof (Pixel);
        constexpr int runBytes = 48;
        const juce::uint8 channels[] { colour.getBlue(), colour.getGreen(), colour.getRed(), colour.getAlpha() };
        alignas (16) juce::uint8 pattern[runBytes];
        for (int i = 0; i < runBytes; ++i)
            pattern[i] = channels[i % bytesPerPixel];

        const __m128i zero = _mm_setzero_si128();
        const __m128i keep = _mm_set1_epi16 ((short) (256 - colour.getAlpha()));
        __m128i colourLow[3], colourHigh[3];
        for (int v = 0; v < 3; ++v)
        {
            const __m128i c = _mm_load_si128 (reinterpret_cast<const __m128i*> (pattern + 16 * v));
            colourLow[v] = _mm_unpacklo_epi8 (c, zero);
            colourHigh[v] = _mm_unpackhi_epi8 (c, zero);
        }

        const int runs = count * bytesPerPixel / runBytes;
        for (int r = 0; r < runs; ++r, row += runBytes)
            for (int v = 0; v < 3; ++v)
            {
                auto* bytes = reinterpret_cast<__m128i*> (row + 16 * v);
                _mm_storeu_si128 (bytes, blendBytes (_mm_loadu_si128 (bytes), colourLow[v], colourHigh[v], keep));
            }

        for (int x = runs * runBytes / bytesPerPixel; x < count; ++x, row += bytesPerPixel)
            reinterpret_cast<Pixel*> (row)->blend (colour);
    }

    // Four pixels at a time: the RGB pixels spread to four bytes, blended with the source's own
    // alphas, and packed back.
    __attribute__ ((target ("ssse3")))
    void blendOverRgbSsse3 (juce::PixelRGB* target, const juce::PixelARGB* source, int count) noexcept
    {
        const __m128i zero = _mm_setzero_si128(), full = _mm_set1_epi16 (256);
        const __m128i spread = _mm_setr_epi8 (0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
        const __m128i gather = _mm_setr_epi8 (0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
        auto* bytes = reinterpret_cast<juce::uint8*> (target);

        int x = 0;
        // Sixteen bytes are read from the target for four pixels' twelve: the loop stops while
        // two more pixels remain.
        for (; x + 6 <= count; x += 4)
        {
            const __m128i s = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (source + x));
            if (_mm_movemask_epi8 (_mm_cmpeq_epi32 (_mm_srli_epi32 (s, 24), zero)) == 0xffff)
                continue;       // clear: the target stays as it is

            const __m128i d = _mm_shuffle_epi8 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (bytes + 3 * x)), spread);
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

        for (; x < count; ++x)
            if (source[x].getAlpha() != 0)
                target[x].blend (source[x]);
    }
} // namespace

void blendColour (juce::uint8* row, juce::Image::PixelFormat format, int count, juce::PixelARGB colour) noexcept
{
    if (format == juce::Image::RGB)
        blendColourOver<juce::PixelRGB> (row, count, colour);
    else
        blendColourOver<juce::PixelARGB> (row, count, colour);
}

void blendOverRgb (juce::PixelRGB* target, const juce::PixelARGB* source, int count) noexcept
{
    static const bool ssse3 = __builtin_cpu_supports ("ssse3");
    if (ssse3)
    {
        blendOverRgbSsse3 (target, source, count);
        return;
    }

    for (int x = 0; x < count; ++x)
        if (source[x].getAlpha() != 0)
            target[x].blend (source[x]);
}
} // namespace pixelruns
