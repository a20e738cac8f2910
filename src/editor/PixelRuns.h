#pragma once

#include <juce_graphics/juce_graphics.h>

/** Runs of pixels blended exactly as the framework's software renderer blends them, each
    channel becoming min (255, source + channel · (256 − source alpha) / 256), but several
    pixels at a time: what the graph's frame spends most of its time on.
*/
namespace pixelruns
{
    /** One premultiplied colour made ready, once, to be laid over run after run of RGB or ARGB
        pixels: a fill lays it over every row it covers. */
    class ColourRuns
    {
    public:
        ColourRuns (juce::PixelARGB colour, juce::Image::PixelFormat) noexcept;

        /** Lays the colour over `count` pixels of a row. */
        void over (juce::uint8* row, int count) const noexcept;

    private:
        // Sixteen bytes hold whole pixels of three bytes and of four only in runs of 48, so the
        // colour's channels are laid out for three vectors of a 48-byte run, widened to 16 bits.
        alignas (16) juce::uint16 low[3][8], high[3][8];
        juce::uint16 keep;                  // 256 − the colour's alpha
        bool rgb;
    };

    /** Lays `count` premultiplied ARGB pixels over as many RGB ones. */
    void blendOverRgb (juce::PixelRGB* target, const juce::PixelARGB* source, int count) noexcept;
}
