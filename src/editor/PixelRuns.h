#pragma once

#include <juce_graphics/juce_graphics.h>

/** Runs of pixels blended exactly as the framework's software renderer blends them, each
    channel becoming min (255, source + channel · (256 − source alpha) / 256), but several
    pixels at a time: what the graph's frame spends most of its time on.
*/
namespace pixelruns
{
    /** Lays one premultiplied colour over `count` pixels of an RGB or ARGB row. */
    void blendColour (juce::uint8* row, juce::Image::PixelFormat, int count, juce::PixelARGB colour) noexcept;

    /** Lays `count` premultiplied ARGB pixels over as many RGB ones. */
    void blendOverRgb (juce::PixelRGB* target, const juce::PixelARGB* source, int count) noexcept;
}
