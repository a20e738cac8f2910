#include "editor/TraceRaster.h"

#include "editor/PixelRuns.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include <xmmintrin.h>

TraceRaster::TraceRaster (juce::Image& image, juce::Rectangle<int> clipToUse, float scaleToUse)
    : pixels (image, juce::Image::BitmapData::readWrite),
      clip (clipToUse.getIntersection (image.getBounds())),
      scale (scaleToUse)
{
}

float TraceRaster::rowCoverage (float a, float b) noexcept
{
    // The integral of clamp (u, 0, 1) from 0 to u, over the edge's run from a to b.
    const auto integral = [] (float u) { return u <= 0.0f ? 0.0f : u <= 1.0f ? 0.5f * u * u : u - 0.5f; };
    if (std::abs (b - a) < 1.0e-4f)
        return std::clamp (0.5f * (a + b), 0.0f, 1.0f);
    return (integral (b) - integral (a)) / (b - a);
}

namespace
{
    // A share below this rounds to level 0 of the 256 the blends use: nothing is drawn.
    constexpr float kUnseenShare = 0.49f / 255.0f;

    // Floors and ceilings of pixel coordinates, which lie well within an int. Every x86-64
    // processor lacks SSE4.1's rounding instruction; the library's versions without it take
    // several times the instructions, on every column.
    inline int floorToInt (float x) noexcept
    {
        const int truncated = (int) x;
        return truncated - (x < (float) truncated ? 1 : 0);
    }

    inline int ceilToInt (float x) noexcept
    {
        const int truncated = (int) x;
        return truncated + (x > (float) truncated ? 1 : 0);
    }

    // The first of a trace's segments whose right end does not lie left of x, or the last
    // one: where a walk along the trace from the left may start for a clip that begins at x.
    inline size_t firstSegmentReaching (const std::vector<float>& xs, float x) noexcept
    {
        const auto reaching = std::lower_bound (xs.begin() + 1, xs.end(), x);
        return std::min ((size_t) (reaching - (xs.begin() + 1)), xs.size() - 2);
    }

    // The same blend at the same 256 levels as the framework's fills.
    template <typename Pixel>
    inline void blendCovered (juce::uint8* pixel, juce::PixelARGB colour, float coverage) noexcept
    {
        const auto level = (juce::uint32) (coverage * 255.0f + 0.5f);
        if (level >= 255)
            reinterpret_cast<Pixel*> (pixel)->blend (colour);
        else if (level > 0)
            reinterpret_cast<Pixel*> (pixel)->blend (colour, level);
    }

    // A trace's points in device pixels.
    struct DevicePoints
    {
        std::vector<float> x, y;

        DevicePoints (const std::vector<float>& xs, const std::vector<float>& ys, float scale)
            : x (xs.size()), y (xs.size())
        {
            for (size_t j = 0; j < xs.size(); ++j)
            {
                x[j] = xs[j] * scale;
                y[j] = ys[j] * scale;
            }
        }
    };

    // What an area is painted with: a share of a pixel, and runs of whole pixels along a row.
    template <typename Pixel>
    struct ColourPaint
    {
        const juce::Image::BitmapData& pixels;
        juce::PixelARGB colour;
        pixelruns::ColourRuns runs { colour, pixels.pixelFormat };

        void share (int x, int y, float coverage) const noexcept { blendCovered<Pixel> (pixels.getPixelPointer (x, y), colour, coverage); }
        void run (int x, int y, int count) const noexcept { runs.over (pixels.getPixelPointer (x, y), count); }
    };

    struct RevealPaint
    {
        const juce::Image::BitmapData& pixels;
        juce::Image::BitmapData source;

        // Nearly whole pixels are copied, as the framework's image fills copy them.
        void share (int x, int y, float coverage) const noexcept
        {
            auto* to = reinterpret_cast<juce::PixelRGB*> (pixels.getPixelPointer (x, y));
            const auto& from = *reinterpret_cast<const juce::PixelRGB*> (source.getPixelPointer (x, y));
            const auto level = (juce::uint32) (coverage * 255.0f + 0.5f);
            if (level >= 0xfe)
                *to = from;
            else if (level > 0)
                to->blend (from, level);
        }

        void run (int x, int y, int count) const noexcept
        {
            std::memcpy (pixels.getPixelPointer (x, y), source.getPixelPointer (x, y), (size_t) (count * pixels.pixelStride));
        }
    };
} // namespace

void TraceRaster::fillToLine (const std::vector<float>& xs, const std::vector<float>& ys, float lineY, juce::Colour colour) const
{
    if (pixels.pixelFormat == juce::Image::RGB)
        areaToLine (xs, ys, lineY, ColourPaint<juce::PixelRGB> { pixels, colour.getPixelARGB() });
    else
        areaToLine (xs, ys, lineY, ColourPaint<juce::PixelARGB> { pixels, colour.getPixelARGB() });
}

void TraceRaster::revealToLine (const std::vector<float>& xs, const std::vector<float>& ys, float lineY, const juce::Image& source) const
{
    jassert (pixels.pixelFormat == juce::Image::RGB && source.getFormat() == juce::Image::RGB
             && source.getWidth() == pixels.width && source.getHeight() == pixels.height);
    areaToLine (xs, ys, lineY, RevealPaint { pixels, { source, juce::Image::BitmapData::readOnly } });
}

void TraceRaster::stroke (const std::vector<float>& xs, const std::vector<float>& ys, float width, juce::Colour colour) const
{
    if (pixels.pixelFormat == juce::Image::RGB)
        strokeIn<juce::PixelRGB> (xs, ys, width, colour.getPixelARGB());
    else
        strokeIn<juce::PixelARGB> (xs, ys, width, colour.getPixelARGB());
}

template <typename Paint>
void TraceRaster::areaToLine (const std::vector<float>& xs, const std::vector<float>& ys, float lineY, const Paint& paint) const
{
    const size_t n = xs.size();
    if (n < 2 || clip.isEmpty())
        return;

    // Column by column: the trace is straight over each piece of a column between its points.
    // A row the trace or the line crosses takes, piece by piece, the share between the two;
    // the rows between them are covered whole, and are blended afterwards row by row, in runs.
    const DevicePoints points (xs, ys, scale);
    const float line = lineY * scale;

    // Between points that all lie within half a level of 255 of the line, nothing would be
    // blended (see below): a dynamic band's far tails, most of its width. Only the columns from
    // the segment before the first point that strays further to the one after the last are
    // walked.
    const auto strays = [&] (float y) { return std::abs (y - line) >= kUnseenShare; };
    const auto firstStray = std::find_if (points.y.begin(), points.y.end(), strays);
    if (firstStray == points.y.end())
        return;
    const auto lastStray = std::find_if (points.y.rbegin(), points.y.rend(), strays);
    const auto from = (size_t) std::max<std::ptrdiff_t> (0, firstStray - points.y.begin() - 1);
    const auto to = std::min (n - 1, (size_t) (points.y.rend() - lastStray));
    const int firstColumn = std::max (clip.getX(), floorToInt (points.x[from]));
    const int endColumn = std::min (clip.getRight(), ceilToInt (points.x[to]));
    if (endColumn <= firstColumn)
        return;
    const int lineRow = floorToInt (line);

    struct Piece { float width, from, to; };
    std::array<Piece, 16> pieces;
    std::vector<int> solidTop ((size_t) (endColumn - firstColumn)), solidBottom (solidTop.size());
    size_t segment = firstSegmentReaching (points.x, (float) firstColumn);

    for (int column = firstColumn; column < endColumn; ++column)
    {
        const auto c = (size_t) (column - firstColumn);
        solidTop[c] = solidBottom[c] = 0;

        const float left = (float) column, right = left + 1.0f;
        while (segment + 2 < n && points.x[segment + 1] <= left)
            ++segment;

        size_t count = 0;
        float width = 0.0f;
        float edgeTop = std::numeric_limits<float>::max(), edgeBottom = std::numeric_limits<float>::lowest();
        for (size_t k = segment; k + 1 < n && points.x[k] < right && count + 2 <= pieces.size(); ++k)
        {
            const float x0 = points.x[k], x1 = points.x[k + 1];
            const float from = std::max (left, x0), to = std::min (right, x1);
            if (to <= from)
                continue;

            const float slope = (points.y[k + 1] - points.y[k]) / (x1 - x0);
            const float a = points.y[k] + slope * (from - x0), b = points.y[k] + slope * (to - x0);
            if ((a - line) * (b - line) < 0.0f)
            {
                // The trace crosses the line: the area changes sides there.
                const float cross = from + (line - a) / slope;
                pieces[count++] = { cross - from, a, line };
                pieces[count++] = { to - cross, line, b };
            }
            else
            {
                pieces[count++] = { to - from, a, b };
            }
            width += to - from;
            edgeTop = std::min (edgeTop, std::min (a, b));
            edgeBottom = std::max (edgeBottom, std::max (a, b));
        }
        if (count == 0)
            continue;

        // No row's share differs from the line's by more than the trace strays from the line, so
        // where it stays within half a level of 255 of it nothing would be blended: a dynamic
        // band's far tail, which is most of its width.
        if (std::max (line - edgeTop, edgeBottom - line) < kUnseenShare)
            continue;

        const int top = std::max (clip.getY(), floorToInt (std::min (edgeTop, line)));
        const int bottom = std::min (clip.getBottom(), ceilToInt (std::max (edgeBottom, line)));
        int edgeRowTop = floorToInt (edgeTop), edgeRowBottom = ceilToInt (edgeBottom);
        if (width < 1.0f)
        {
            edgeRowTop = top;       // a column the trace only enters: every row is a share
            edgeRowBottom = bottom;
        }
        else if (line >= edgeBottom)
        {
            solidTop[c] = std::max (edgeRowBottom, top);
            solidBottom[c] = std::min (lineRow, bottom);
        }
        else if (line <= edgeTop)
        {
            solidTop[c] = std::max (lineRow + 1, top);
            solidBottom[c] = std::min (edgeRowTop, bottom);
        }

        const auto blendShare = [&] (int row)
        {
            const float y = (float) row;
            const float lineShare = std::clamp (line - y, 0.0f, 1.0f);
            float coverage = 0.0f;
            for (size_t q = 0; q < count; ++q)
                coverage += pieces[q].width * std::abs (rowCoverage (pieces[q].from - y, pieces[q].to - y) - lineShare);
            paint.share (column, row, coverage);
        };
        for (int row = std::max (top, edgeRowTop); row < std::min (bottom, edgeRowBottom); ++row)
            blendShare (row);
        if (lineRow >= top && lineRow < bottom && (lineRow < edgeRowTop || lineRow >= edgeRowBottom))
            blendShare (lineRow);
    }

    // The whole rows, as runs along each row: a row's run opens at the column where the row
    // joins the column's covered stretch and closes where it leaves it.
    std::vector<int> runStart ((size_t) clip.getHeight(), -1);
    const auto close = [&] (int from, int to, int column)
    {
        for (int row = from; row < to; ++row)
        {
            auto& start = runStart[(size_t) (row - clip.getY())];
            paint.run (start, row, column - start);
            start = -1;
        }
    };
    const auto open = [&] (int from, int to, int column)
    {
        for (int row = from; row < to; ++row)
            runStart[(size_t) (row - clip.getY())] = column;
    };

    int lastTop = 0, lastBottom = 0;        // an empty stretch is 0 to 0, above every row
    for (size_t c = 0; c <= solidTop.size(); ++c)
    {
        const int column = firstColumn + (int) c;
        int top = c < solidTop.size() ? solidTop[c] : 0, bottom = c < solidTop.size() ? solidBottom[c] : 0;
        if (bottom <= top)
            top = bottom = 0;

        close (lastTop, std::min (lastBottom, top), column);
        close (std::max (lastTop, bottom), lastBottom, column);
        open (top, std::min (bottom, lastTop), column);
        open (std::max (top, lastBottom), bottom, column);
        lastTop = top;
        lastBottom = bottom;
    }
}

template <typename Pixel>
void TraceRaster::strokeIn (const std::vector<float>& xs, const std::vector<float>& ys, float width,
                            juce::PixelARGB colour) const
{
    const size_t n = xs.size();
    if (n < 2 || clip.isEmpty())
        return;

    // The stroke is every point within half its width of the trace, which rounds its joints and
    // ends. A pixel takes the share of that half width, plus half a pixel, its centre lies
    // within: exact across a straight edge, close to the covered share elsewhere (within a fifth
    // of the pixel at a sharp corner).
    const DevicePoints points (xs, ys, scale);
    const float radius = 0.5f * width * scale;
    const float outside = (radius + 0.5f) * (radius + 0.5f);
    const float inside = radius > 0.5f ? (radius - 0.5f) * (radius - 0.5f) : -1.0f;

    const int firstColumn = std::max (clip.getX(), floorToInt (points.x.front() - radius));
    const int endColumn = std::min (clip.getRight(), ceilToInt (points.x.back() + radius));
    if (endColumn <= firstColumn)
        return;

    // The segments within reach of the clip's columns' pixel centres, by their index along the
    // trace: from where the first column's walk starts to the last that starts left of the
    // last column's reach.
    const auto reachLeftOf = [radius] (int column) { return (float) column + 0.5f - radius - 0.5f; };
    const auto reachRightOf = [radius] (int column) { return (float) column + 0.5f + radius + 0.5f; };
    const size_t firstSegment = firstSegmentReaching (points.x, reachLeftOf (firstColumn));
    const auto startsBeyond = std::upper_bound (points.x.begin(), points.x.end(), reachRightOf (endColumn - 1));
    const size_t endSegment = std::clamp ((size_t) (startsBeyond - points.x.begin()), firstSegment, n - 1);
    struct Segment { float x, y, dx, dy, slope, inverseLengthSquared; };
    std::vector<Segment> reachable (endSegment - firstSegment);
    for (size_t k = firstSegment; k < endSegment; ++k)
    {
        const float dx = points.x[k + 1] - points.x[k], dy = points.y[k + 1] - points.y[k];
        reachable[k - firstSegment] = { points.x[k], points.y[k], dx, dy, dx > 0.0f ? dy / dx : 0.0f,
                                        1.0f / std::max (dx * dx + dy * dy, 1.0e-12f) };
    }
    const auto segment = [&] (size_t k) -> const Segment& { return reachable[k - firstSegment]; };
    size_t first = firstSegment;
    constexpr int kRowsAtOnce = 32;
    std::array<float, kRowsAtOnce> nearest;

    for (int column = firstColumn; column < endColumn; ++column)
    {
        // The segments that come within reach of the column's pixel centres, and the rows they
        // reach there.
        const float centreX = (float) column + 0.5f, reachLeft = reachLeftOf (column), reachRight = reachRightOf (column);
        while (first + 2 < n && points.x[first + 1] < reachLeft)
            ++first;

        size_t end = first;
        float top = std::numeric_limits<float>::max(), bottom = std::numeric_limits<float>::lowest();
        for (size_t k = first; k < endSegment && points.x[k] <= reachRight; ++k)
        {
            const auto& seg = segment (k);
            const float a = seg.y + seg.slope * (std::max (reachLeft, seg.x) - seg.x);
            const float b = seg.y + seg.slope * (std::min (reachRight, seg.x + seg.dx) - seg.x);
            top = std::min (top, std::min (a, b));
            bottom = std::max (bottom, std::max (a, b));
            end = k + 1;
        }
        if (end == first)
            continue;

        const int firstRow = std::max (clip.getY(), floorToInt (top - radius - 0.5f));
        const int endRow = std::min (clip.getBottom(), ceilToInt (bottom + radius + 0.5f));
        for (int chunk = firstRow; chunk < endRow; chunk += kRowsAtOnce)
        {
            // The squared distances of a chunk of the column's pixel centres, segment by segment.
            const int rows = std::min (kRowsAtOnce, endRow - chunk);
            // Four rows at a time, in the vectors every x86-64 processor has.
            const __m128 steps = _mm_setr_ps (0.5f, 1.5f, 2.5f, 3.5f), zero = _mm_setzero_ps(), one = _mm_set1_ps (1.0f);
            for (int i = 0; i < rows; i += 4)
                _mm_storeu_ps (nearest.data() + i, _mm_set1_ps (outside));
            for (size_t k = first; k < end; ++k)
            {
                const auto& seg = segment (k);
                const __m128 px = _mm_set1_ps (centreX - seg.x), dx = _mm_set1_ps (seg.dx), dy = _mm_set1_ps (seg.dy);
                const __m128 inverse = _mm_set1_ps (seg.inverseLengthSquared);
                for (int i = 0; i < rows; i += 4)
                {
                    const __m128 py = _mm_add_ps (_mm_set1_ps ((float) (chunk + i) - seg.y), steps);
                    const __m128 along = _mm_min_ps (one, _mm_max_ps (zero, _mm_mul_ps (_mm_add_ps (_mm_mul_ps (px, dx), _mm_mul_ps (py, dy)), inverse)));
                    const __m128 ex = _mm_sub_ps (px, _mm_mul_ps (along, dx)), ey = _mm_sub_ps (py, _mm_mul_ps (along, dy));
                    const __m128 distance = _mm_add_ps (_mm_mul_ps (ex, ex), _mm_mul_ps (ey, ey));
                    _mm_storeu_ps (nearest.data() + i, _mm_min_ps (_mm_loadu_ps (nearest.data() + i), distance));
                }
            }

            auto* pixel = pixels.getPixelPointer (column, chunk);
            for (int i = 0; i < rows; ++i, pixel += pixels.lineStride)
                if (const float d = nearest[(size_t) i]; d < outside)
                    blendCovered<Pixel> (pixel, colour, d <= inside ? 1.0f : radius + 0.5f - std::sqrt (d));
        }
    }
}
