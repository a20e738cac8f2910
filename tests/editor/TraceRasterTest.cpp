#include "editor/PixelRuns.h"
#include "editor/TraceRaster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

namespace
{
// The share of each pixel a shape covers, by 24 x 24 samples, against what the raster drew in
// opaque white on a clear image: the largest difference in 255ths, and the covered totals.
struct Comparison { int largest; double drawn, exact; };

Comparison compareWithShape (const juce::Image& image, juce::Rectangle<int> clip, const std::function<bool (float, float)>& inside)
{
    constexpr int samples = 24;
    Comparison result { 0, 0.0, 0.0 };
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            int hits = 0;
            if (clip.contains (x, y))
                for (int i = 0; i < samples; ++i)
                    for (int j = 0; j < samples; ++j)
                        hits += inside ((float) x + ((float) i + 0.5f) / samples, (float) y + ((float) j + 0.5f) / samples) ? 1 : 0;

            const double exact = (double) hits / (samples * samples);
            const int drawn = image.getPixelAt (x, y).getAlpha();
            result.largest = std::max (result.largest, std::abs (drawn - (int) std::lround (exact * 255.0)));
            result.drawn += drawn / 255.0;
            result.exact += exact;
        }
    return result;
}

// A trace's height between its points, in the graph's units.
float traceAt (const std::vector<float>& xs, const std::vector<float>& ys, float x)
{
    const auto k = (size_t) std::clamp<long> (std::upper_bound (xs.begin(), xs.end(), x) - xs.begin(), 1, (long) xs.size() - 1);
    return ys[k - 1] + (ys[k] - ys[k - 1]) * (x - xs[k - 1]) / (xs[k] - xs[k - 1]);
}

float distanceToTrace (const std::vector<float>& xs, const std::vector<float>& ys, float x, float y)
{
    float nearest = std::numeric_limits<float>::max();
    for (size_t k = 0; k + 1 < xs.size(); ++k)
    {
        const juce::Line<float> segment (xs[k], ys[k], xs[k + 1], ys[k + 1]);
        juce::Point<float> onSegment;
        nearest = std::min (nearest, segment.getDistanceFromPoint ({ x, y }, onSegment));
    }
    return nearest;
}

struct TraceCase
{
    const char* name;
    std::vector<float> xs, ys;
};

// Traces over a plot from x = 2.3 to 37.6 in graph units: flat, sloping through the line,
// a steep wall, a sharp notch and a bump that rests on the line on both sides (as a band's far
// tails do), with points about two units apart.
std::vector<TraceCase> traceCases()
{
    std::vector<float> xs;
    for (float x = 2.3f; x < 37.6f; x += 2.1f)
        xs.push_back (x);
    xs.push_back (37.6f);

    const auto trace = [&] (const char* name, const std::function<float (float)>& y)
    {
        TraceCase c { name, xs, {} };
        for (float x : xs)
            c.ys.push_back (y (x));
        return c;
    };
    return {
        trace ("flat above the line", [] (float) { return 7.35f; }),
        trace ("sloping through the line", [] (float x) { return 3.0f + 0.55f * x; }),
        trace ("steep wall", [] (float x) { return x < 20.0f ? 4.2f : 24.6f; }),
        trace ("sharp notch", [] (float x) { return 12.0f + 11.0f / (1.0f + std::abs (x - 18.7f)); }),
        trace ("bump resting on the line", [] (float x) { return std::abs (x - 19.0f) < 5.0f ? 14.6f - 6.0f * std::cos (0.314f * (x - 19.0f)) : 14.6f; }),
    };
}
} // namespace

TEST (TraceRaster, RowCoverageIsTheMeanShareAboveTheEdge)
{
    struct Case { float a, b, share; };
    const Case cases[] {
        { 0.0f, 0.0f, 0.0f }, { 1.0f, 1.0f, 1.0f }, { 0.5f, 0.5f, 0.5f }, { 0.0f, 1.0f, 0.5f },
        { -1.0f, 2.0f, 0.5f }, { 2.0f, 3.0f, 1.0f }, { -2.0f, -1.0f, 0.0f }, { 0.0f, 2.0f, 0.75f },
        { 0.25f, 0.75f, 0.5f }, { -3.0f, 1.0f, 0.125f },
    };
    for (const auto& c : cases)
    {
        EXPECT_NEAR (TraceRaster::rowCoverage (c.a, c.b), c.share, 1.0e-6f) << c.a << " to " << c.b;
        EXPECT_NEAR (TraceRaster::rowCoverage (c.b, c.a), c.share, 1.0e-6f) << c.b << " to " << c.a;
    }
}

// Every pixel of a band's area takes the share of it that lies between the trace and the line,
// at both scales, the line crossed or not, and nothing lands outside the clip.
TEST (TraceRaster, AreasCoverEachPixelAsTheShapeDoes)
{
    constexpr float lineY = 14.6f;
    for (const float scale : { 1.0f, 2.0f })
        for (const auto& c : traceCases())
        {
            SCOPED_TRACE (juce::String (c.name) + " at " + juce::String (scale));
            juce::Image image (juce::Image::ARGB, juce::roundToInt (40 * scale), juce::roundToInt (30 * scale), true);
            const auto clip = juce::Rectangle<int> (1, 2, 36, 25) * (int) scale;
            TraceRaster (image, clip, scale).fillToLine (c.xs, c.ys, lineY, juce::Colours::white);

            const auto result = compareWithShape (image, clip, [&] (float x, float y)
            {
                x /= scale;
                y /= scale;
                if (x < c.xs.front() || x > c.xs.back())
                    return false;
                const float edge = traceAt (c.xs, c.ys, x);
                return y >= std::min (edge, lineY) && y <= std::max (edge, lineY);
            });
            EXPECT_LE (result.largest, 5);
            EXPECT_NEAR (result.drawn, result.exact, 0.01 * result.exact);
        }
}

// Revealed from a picture, an area takes the picture's pixels where filling it with an opaque
// colour covers them wholly, keeps the target's where it covers nothing, and lies between the
// two where it covers a share; and nothing lands outside the clip.
TEST (TraceRaster, RevealedAreasTakeThePicturesPixelsWhereFillsCover)
{
    constexpr float lineY = 14.6f;
    std::mt19937 random (5);
    std::uniform_int_distribution<int> byte (0, 255);
    const auto noise = [&] (juce::Image& image)
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                image.setPixelAt (x, y, juce::Colour ((juce::uint8) byte (random), (juce::uint8) byte (random), (juce::uint8) byte (random)));
    };

    for (const float scale : { 1.0f, 2.0f })
        for (const auto& c : traceCases())
        {
            SCOPED_TRACE (juce::String (c.name) + " at " + juce::String (scale));
            const int width = juce::roundToInt (40 * scale), height = juce::roundToInt (30 * scale);
            const auto clip = juce::Rectangle<int> (1, 2, 36, 25) * (int) scale;

            juce::Image covered (juce::Image::RGB, width, height, true);
            TraceRaster (covered, clip, scale).fillToLine (c.xs, c.ys, lineY, juce::Colours::white);

            juce::Image target (juce::Image::RGB, width, height, false), source (juce::Image::RGB, width, height, false);
            noise (target);
            noise (source);
            const auto before = target.createCopy();
            TraceRaster (target, clip, scale).revealToLine (c.xs, c.ys, lineY, source);

            int wrong = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                {
                    const auto share = covered.getPixelAt (x, y).getRed();
                    const auto now = target.getPixelAt (x, y), was = before.getPixelAt (x, y), from = source.getPixelAt (x, y);
                    const auto between = [] (int v, int a, int b) { return v >= std::min (a, b) - 1 && v <= std::max (a, b) + 1; };
                    const bool right = share == 0    ? now == was
                                     : share == 255  ? now == from
                                                     : between (now.getRed(), was.getRed(), from.getRed())
                                                           && between (now.getGreen(), was.getGreen(), from.getGreen())
                                                           && between (now.getBlue(), was.getBlue(), from.getBlue());
                    wrong += right ? 0 : 1;
                }
            EXPECT_EQ (wrong, 0);
        }
}

// A stroke covers what lies within half its width of the trace, joints and ends rounded: each
// pixel within a fifth of its share (the most at sharp corners), and the same area in all.
TEST (TraceRaster, StrokesCoverWhatLiesWithinHalfTheirWidth)
{
    for (const float scale : { 1.0f, 2.0f })
        for (const float width : { 1.6f, 2.0f })
            for (const auto& c : traceCases())
            {
                SCOPED_TRACE (juce::String (c.name) + " at " + juce::String (scale) + ", " + juce::String (width) + " wide");
                juce::Image image (juce::Image::ARGB, juce::roundToInt (40 * scale), juce::roundToInt (30 * scale), true);
                const auto clip = image.getBounds();
                TraceRaster (image, clip, scale).stroke (c.xs, c.ys, width, juce::Colours::white);

                const auto result = compareWithShape (image, clip, [&] (float x, float y)
                {
                    return distanceToTrace (c.xs, c.ys, x / scale, y / scale) <= 0.5f * width;
                });
                EXPECT_LE (result.largest, 51);
                EXPECT_NEAR (result.drawn, result.exact, 0.03 * result.exact);
            }
}

// Runs of pixels come out exactly as the framework blends them one by one, whatever their
// length, and the bytes after a run stay as they were.
TEST (PixelRuns, BlendExactlyAsTheFrameworkDoes)
{
    std::mt19937 random (17);
    std::uniform_int_distribution<int> byte (0, 255);
    const auto premultiplied = [&] (int alpha)
    {
        std::uniform_int_distribution<int> channel (0, alpha);
        return juce::PixelARGB ((juce::uint8) alpha, (juce::uint8) channel (random), (juce::uint8) channel (random), (juce::uint8) channel (random));
    };

    for (int count = 0; count <= 70; ++count)
    {
        // One colour over RGB and ARGB rows.
        const auto colour = premultiplied (byte (random));
        std::vector<juce::uint8> rgb ((size_t) count * 3 + 8), argb ((size_t) count * 4 + 8);
        for (auto* row : { &rgb, &argb })
            for (auto& b : *row)
                b = (juce::uint8) byte (random);
        auto expectedRgb = rgb, expectedArgb = argb;
        for (int x = 0; x < count; ++x)
        {
            reinterpret_cast<juce::PixelRGB*> (expectedRgb.data())[x].blend (colour);
            reinterpret_cast<juce::PixelARGB*> (expectedArgb.data())[x].blend (colour);
        }
        pixelruns::ColourRuns (colour, juce::Image::RGB).over (rgb.data(), count);
        pixelruns::ColourRuns (colour, juce::Image::ARGB).over (argb.data(), count);
        EXPECT_EQ (rgb, expectedRgb) << count << " pixels";
        EXPECT_EQ (argb, expectedArgb) << count << " pixels";

        // Pixels of their own alphas over RGB, clear and opaque ones among them.
        std::vector<juce::PixelARGB> source;
        for (int x = 0; x < count; ++x)
            source.push_back (premultiplied (x % 9 < 4 ? 0 : x % 9 == 4 ? 255 : byte (random)));
        std::vector<juce::uint8> target ((size_t) count * 3 + 8);
        for (auto& b : target)
            b = (juce::uint8) byte (random);
        auto expected = target;
        for (int x = 0; x < count; ++x)
            reinterpret_cast<juce::PixelRGB*> (expected.data())[x].blend (source[(size_t) x]);
        pixelruns::blendOverRgb (reinterpret_cast<juce::PixelRGB*> (target.data()), source.data(), count);
        EXPECT_EQ (target, expected) << count << " pixels";
    }
}
