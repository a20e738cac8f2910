#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** Draws the graph's traces, functions of x given at rising columns, straight into the pixels
    of a software image, each pixel given as much of the colour as the shape covers of it: an
    area between a trace and a level line (exactly), and a trace stroked with round joins and
    ends (by its pixels' distance from the trace). The band areas and curves are drawn so on
    every frame in which dynamic bands move, the analyser's fill and lines on every frame in
    which it moves: the general path renderer spends most of such a frame building and sorting
    the edges of these long, jagged shapes.
*/
class TraceRaster
{
public:
    /** Draws into `image` (RGB or premultiplied ARGB) within `clip`, in the image's pixels;
        the traces are in the graph's own coordinates, which `scale` takes to those pixels. */
    TraceRaster (juce::Image& image, juce::Rectangle<int> clip, float scale);

    /** The area between the trace and the horizontal line at lineY. */
    void fillToLine (const std::vector<float>& xs, const std::vector<float>& ys, float lineY, juce::Colour) const;

    /** The same area taken from `source`, an opaque RGB image of the target's size and format:
        its pixels where the area covers them wholly, mixed in by the share it covers elsewhere.
        A fill of a colour over a picture that is drawn again and again, revealed from a copy of
        the picture filled once, costs a copy of each whole row instead of a blend. */
    void revealToLine (const std::vector<float>& xs, const std::vector<float>& ys, float lineY, const juce::Image& source) const;

    /** The trace stroked `width` wide (in the graph's units), round at its joints and ends. */
    void stroke (const std::vector<float>& xs, const std::vector<float>& ys, float width, juce::Colour) const;

    /** How much of a pixel row lies above a straight edge across the column, in the row's own
        units (the row spans 0 to 1, counting down; the edge runs from a to b): the mean of
        clamp (edge, 0, 1) over the column. */
    static float rowCoverage (float a, float b) noexcept;

private:
    template <typename Paint> void areaToLine (const std::vector<float>& xs, const std::vector<float>& ys, float lineY, const Paint&) const;
    template <typename Pixel> void strokeIn (const std::vector<float>& xs, const std::vector<float>& ys, float width, juce::PixelARGB) const;

    juce::Image::BitmapData pixels;
    juce::Rectangle<int> clip;
    float scale;
};
