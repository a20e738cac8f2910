#include "editor/GraphView.h"

#include "dsp/Design.h"
#include "dsp/Display.h"
#include "editor/Palette.h"
#include "editor/PixelRuns.h"
#include "editor/TraceRaster.h"
#include "editor/TypedEntry.h"
#include "preferences/Preferences.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
    // All the feed can hold, so that a tick drains it whole and leaves no gap.
    constexpr int kSamplesPerTick = TirelAudioProcessor::kAnalyserCapacity;

    // The curves may run 20 % past the plot's edges, where the clip cuts them.
    constexpr double kCurveOvershoot = 1.2;

    bool isRoutedTo (const tl::Band& band, int channels) noexcept
    {
        return (tl::channelBit (band.ch) & channels) != 0;
    }

    bool sameBand (const tl::Band& a, const tl::Band& b) noexcept
    {
        const auto& x = a.dynamics;
        const auto& y = b.dynamics;
        return a.on == b.on && a.type == b.type && a.freq == b.freq && a.gain == b.gain && a.q == b.q
            && a.slope == b.slope && a.ch == b.ch && x.on == y.on && x.threshold == y.threshold
            && x.ratio == y.ratio && x.range == y.range && x.attack == y.attack && x.release == y.release && x.key == y.key;
    }

    bool sameCurve (const tl::Curve& a, const tl::Curve& b) noexcept
    {
        return a.scale == b.scale && std::equal (a.bands.begin(), a.bands.end(), b.bands.begin(), sameBand);
    }

    // Columns of the band layer, in its own pixels, composited apart so that the empty parts
    // above and below the curves cost nothing.
    constexpr int kSpanWidth = 32;

    // Columns of the area a frame changes when only the analyser or dynamic bands moved, in
    // graph pixels: narrow enough to follow the traces' rise and fall; neighbours joined while
    // the joined rectangle is at most this much larger than its parts.
    constexpr int kAnalyserColumn = 24;
    constexpr double kJoinSlack = 1.3;

    // A graph that is not painted (a hidden window) goes on gathering what its frame must
    // compose again: past this many rectangles, their bounds.
    constexpr int kMostStaleRectangles = 32;

    juce::Colour analyserFill() { return ui::metal.withAlpha (0.07f); }

}

// The rows that change in each column of a picture, gathered from the segments that moved.
// Each trace changes only between its old and new course, so a column keeps the stretch of each
// apart (joined where they come close): what lies between them holds still.
class GraphView::ChangedColumns
{
public:
    explicit ChangedColumns (juce::Rectangle<int> boundsToUse)
        : bounds (boundsToUse),
          stretches ((size_t) (bounds.getWidth() / kAnalyserColumn + 1)),
          traceRows (stretches.size(), kNoRows)
    {
    }

    /** Rows a trace moved through between x0 and x1, gathered column by column until endTrace. */
    void cover (float x0, float x1, float y0, float y1)
    {
        for (int c = columnOf (x0); c <= columnOf (x1); ++c)
        {
            auto& rows = traceRows[(size_t) c];
            rows = { std::min (rows.top, y0), std::max (rows.bottom, y1) };
        }
    }

    /** The trace's rows in each column join what the column holds, apart or with what they
        come close to. */
    void endTrace()
    {
        for (size_t c = 0; c < stretches.size(); ++c)
        {
            auto added = std::exchange (traceRows[c], kNoRows);
            if (added.top > added.bottom)
                continue;

            auto& column = stretches[c];
            for (size_t i = 0; i < column.size();)
            {
                if (column[i].top <= added.bottom + kJoinGap && added.top <= column[i].bottom + kJoinGap)
                {
                    added = { std::min (added.top, column[i].top), std::max (added.bottom, column[i].bottom) };
                    column[i] = column.back();
                    column.pop_back();
                }
                else
                {
                    ++i;
                }
            }
            column.push_back (added);
        }
    }

    void cover (juce::Rectangle<int> area)
    {
        if (area.isEmpty())
            return;
        cover ((float) area.getX(), (float) area.getRight() - 0.5f, (float) area.getY(), (float) area.getBottom());
        endTrace();
    }

    /** What changed: the stretches of each column, each joined with one of the column before
        it while that adds little area, since the window copies each rectangle to the screen
        apart. */
    juce::RectangleList<int> pieces() const
    {
        struct Run { juce::Rectangle<int> area; double parts = 0.0; };      // parts: the area of what it joins
        juce::RectangleList<int> changed;
        std::vector<Run> runs, next;
        for (size_t c = 0; c <= stretches.size(); ++c)
        {
            next.clear();
            if (c < stretches.size())
                for (const auto& s : stretches[c])
                {
                    const auto piece = columnRectangle (c, s.top, s.bottom);
                    const auto joinable = std::find_if (runs.begin(), runs.end(), [&] (const Run& run)
                    {
                        return ! run.area.isEmpty() && piece.getX() == run.area.getRight()
                            && piece.getY() < run.area.getBottom() && run.area.getY() < piece.getBottom()
                            && areaOf (run.area.getUnion (piece)) <= kJoinSlack * (run.parts + areaOf (piece));
                    });
                    if (joinable != runs.end())
                    {
                        next.push_back ({ joinable->area.getUnion (piece), joinable->parts + areaOf (piece) });
                        joinable->area = {};
                    }
                    else
                    {
                        next.push_back ({ piece, areaOf (piece) });
                    }
                }
            for (const auto& run : runs)
                if (! run.area.isEmpty())
                    changed.addWithoutMerging (run.area);
            std::swap (runs, next);
        }
        return changed;
    }

    /** Few rectangles around what changed: each column from its first changed row to its
        last, neighbouring columns joined while that adds little area, since every rectangle
        more makes each trace drawn over them walk its columns once more. */
    juce::RectangleList<int> outline() const
    {
        juce::RectangleList<int> joinedRuns;
        juce::Rectangle<int> run;
        for (size_t c = 0; c < stretches.size(); ++c)
        {
            if (stretches[c].empty())
                continue;

            float top = std::numeric_limits<float>::max(), bottom = std::numeric_limits<float>::lowest();
            for (const auto& s : stretches[c])
            {
                top = std::min (top, s.top);
                bottom = std::max (bottom, s.bottom);
            }
            const auto column = columnRectangle (c, top, bottom);
            const auto joined = run.getUnion (column);
            if (! run.isEmpty() && column.getX() <= run.getRight() && areaOf (joined) <= kJoinSlack * (areaOf (run) + areaOf (column)))
            {
                run = joined;
                continue;
            }
            joinedRuns.add (run);
            run = column;
        }
        joinedRuns.add (run);
        return joinedRuns;
    }

private:
    // Stretches closer than this are one: each rectangle more costs the window a copy of its
    // own to the screen.
    static constexpr float kJoinGap = 4.0f;

    struct Stretch { float top, bottom; };
    static constexpr Stretch kNoRows { std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest() };

    static double areaOf (const juce::Rectangle<int>& r) { return (double) r.getWidth() * r.getHeight(); }

    int columnOf (float x) const
    {
        return std::clamp ((int) std::floor ((x - (float) bounds.getX()) / kAnalyserColumn), 0, (int) stretches.size() - 1);
    }

    juce::Rectangle<int> columnRectangle (size_t c, float top, float bottom) const
    {
        const int y0 = (int) std::floor (top), y1 = (int) std::ceil (bottom);
        return juce::Rectangle<int> (bounds.getX() + (int) c * kAnalyserColumn, y0, kAnalyserColumn, y1 - y0).getIntersection (bounds);
    }

    juce::Rectangle<int> bounds;
    std::vector<std::vector<Stretch>> stretches;
    std::vector<Stretch> traceRows;         // of the trace being gathered
};

bool isFreeBand (const tl::Band& band) noexcept
{
    return ! band.on && ! band.dynamics.on && band.type == tl::Bell && std::abs (band.freq - 1000.0) < 0.01
        && std::abs (band.gain) < 0.0001 && std::abs (band.q - 1.0) < 0.0001
        && band.slope == 24 && band.ch == tl::Stereo;
}

//==============================================================================
GraphView::GraphView (TirelAudioProcessor& p)
    : processor (p), params (p), box (p)
{
    // Not opaque, though the grid layer paints the editor's background around the plot too: an
    // opaque child makes the editor, when scaled, clip its own paint to a path with a hole, which
    // costs the first frame more than painting the background under the graph saves.
    addChildComponent (box);
    addAndMakeVisible (rangeButton);
    rangeButton.setTooltip (ui::tip ("Escala del gráfico: ±3, ±6, ±12 o ±30 dB. Se guarda con la sesión.",
                                     "Graph scale: ±3, ±6, ±12 or ±30 dB. Saved with the session."));
    rangeButton.onClick = [safe = juce::Component::SafePointer<GraphView> (this)]
    {
        if (safe != nullptr)
            safe->showRangeMenu();
    };
    box.onDelete = [safe = juce::Component::SafePointer<GraphView> (this)]
    {
        if (safe != nullptr)
            safe->deleteBoxBand();
    };

    spectrumRate = processor.getSampleRate() > 0.0 ? processor.getSampleRate() : 48000.0;
    inputSpectrum.setUp (spectrumRate);
    outputSpectrum.setUp (spectrumRate);
    sidechainSpectrum.setUp (spectrumRate);
    inputSamples.assign (kSamplesPerTick, 0.0f);
    outputSamples.assign (kSamplesPerTick, 0.0f);
    sidechainSamples.assign (kSamplesPerTick, 0.0f);

    setTooltip (ui::tip (
        "Arrastra un punto: frecuencia y ganancia. Rueda: Q (en los cortes, la pendiente). Shift: ajuste fino. "
        "Clic derecho: tipo, canal y borrar. Shift + botón derecho mantenido: escuchas la zona de la banda. "
        "Doble clic en un punto: la apaga o la enciende. Con el ratón sobre la curva sale un círculo: clic "
        "(o arrastrar desde él) crea una banda. Arrastrar en un hueco elige varias, que se mueven juntas.",
        "Drag a point: frequency and gain. Wheel: Q (on cuts, the slope). Shift: fine adjustment. "
        "Right-click: type, channel and delete. Hold Shift + right button: listen to the band's area. "
        "Double-click a point: turns it off or on. Near the curve a circle appears: click it (or drag from it) "
        "to create a band. Dragging on empty space picks several, which move together."));
}

GraphView::~GraphView()
{
    // Closed in the middle of a press: listening stops and the host's gestures end.
    if (listening)
        processor.listenBand.exchange (-1);

    if (dragMode == 1)
        for (const auto& start : dragStart)
        {
            params.param (start.band, "freq")->endChangeGesture();
            params.param (start.band, "gain")->endChangeGesture();
        }
}

//==============================================================================
juce::Rectangle<float> GraphView::plot() const noexcept
{
    return { 30.0f, 6.0f, (float) std::max (0, getWidth() - 30), (float) std::max (0, getHeight() - 28) };
}

float GraphView::xOf (double hz) const noexcept
{
    const auto p = plot();
    return p.getX() + p.getWidth() * (float) (std::log (hz / 20.0) / std::log (1000.0));
}

double GraphView::hzAt (float x) const noexcept
{
    const auto p = plot();
    return 20.0 * std::pow (1000.0, (double) ((x - p.getX()) / p.getWidth()));
}

float GraphView::yOfGain (double db, double limitDb) const noexcept
{
    const auto p = plot();
    const double clamped = std::clamp (db, -limitDb, limitDb);
    return p.getY() + p.getHeight() / 2.0f - (float) (clamped / rangeDb) * p.getHeight() / 2.0f;
}

juce::Point<float> GraphView::nodePos (const tl::Band& band) const noexcept
{
    const double db = tl::hasGain (band.type) ? band.gain * curve.scale : 0.0;
    return { xOf (band.freq), yOfGain (db, rangeDb) };
}

double GraphView::stateProperty (const char* name, double defaultValue) const
{
    return (double) processor.apvts.state.getProperty (name, defaultValue);
}

int GraphView::storedWhole (const juce::ValueTree& state, const char* name, int defaultValue, int lowest, int highest)
{
    // Limited as a double first: a cast of a value beyond the integers is undefined.
    const double stored = state.getProperty (name, defaultValue);
    return std::isfinite (stored) ? (int) std::clamp (stored, (double) lowest, (double) highest) : defaultValue;
}

int GraphView::storedWhole (const char* name, int defaultValue, int lowest, int highest) const
{
    return storedWhole (processor.apvts.state, name, defaultValue, lowest, highest);
}

double GraphView::specRange() const
{
    return kSpecRanges[(size_t) storedWhole ("analyserRange", 1, 0, (int) kSpecRanges.size() - 1)];
}

float GraphView::specY (float db) const
{
    return specY (db, specRange());
}

float GraphView::specY (double db, double range) const noexcept
{
    const auto p = plot();
    return p.getY() - (float) (db / range) * p.getHeight();
}

//==============================================================================
juce::RectangleList<int> GraphView::refreshFromProcessor()
{
    curve = processor.curve();
    rangeDb = tl::validGraphRange (stateProperty ("graphRange", 12.0));
    rangeButton.setButtonText (juce::String ((int) rangeDb) + " dB");

    // Offsets move with the music on every block. They are taken over, all at once, only when
    // one has moved by a quarter of a pixel (at most 0.05 dB), so a band resting near a level
    // redraws nothing. A band that has just stopped being dynamic may still have its last
    // offset published: it drops to exactly 0.
    const double visibleDb = std::min (0.05, 0.25 * 2.0 * rangeDb / std::max (1.0, (double) plot().getHeight()));
    std::array<double, tl::kNumBands> live {};
    bool moved = false;
    for (size_t b = 0; b < live.size(); ++b)
    {
        live[b] = curve.bands[b].isDynamic() ? (double) processor.dynamicOffsetDb[b].load (std::memory_order_relaxed) : 0.0;
        moved |= std::abs (live[b] - liveOffsetsDb[b]) > visibleDb || (live[b] == 0.0) != (liveOffsetsDb[b] == 0.0);
    }
    if (moved)
        liveOffsetsDb = live;

    // Bands deleted by undo, presets, compare or the host.
    if (selected >= 0 && isFreeBand (curve.bands[(size_t) selected]))
        select (-1);

    if (fullWarnTicks > 0)
        --fullWarnTicks;

    if (processor.analyserOn.load())
        pullAnalyserSamples();

    bool whole = false;
    ChangedColumns changes (plot().getSmallestIntegerContainer());
    if (auto now = shown(); firstRefresh || ! (now == lastShown))
    {
        // Only dynamic bands moved: what their areas and the curves cover, before and after.
        auto sameButOffsets = now;
        sameButOffsets.offsets = lastShown.offsets;
        auto moving = movingPart (traces(), curve);
        if (firstRefresh || ! (sameButOffsets == lastShown) || ! movingChange (changes, lastMoving, moving))
        {
            whole = true;
            lastMoving = std::move (moving);
        }
        lastShown = std::move (now);
        firstRefresh = false;
    }

    // The analyser's old and new traces: what it covered is uncovered, what it covers now drawn.
    if (auto trace = analyserTrace(); ! (trace == lastAnalyser))
    {
        if (! whole)
            analyserChange (changes, lastAnalyser, trace);
        lastAnalyser = std::move (trace);
    }

    if (whole)
    {
        stale = getLocalBounds();
        return juce::RectangleList<int> (getLocalBounds());
    }
    // The frame is composed again over a few rectangles around what changed, where each trace
    // drawn walks its columns once; the window is given only the rows that changed, which it
    // clears, converts and copies to the screen pixel by pixel.
    stale.add (changes.outline());
    if (stale.getNumRectangles() > kMostStaleRectangles)
        stale = stale.getBounds();
    return changes.pieces();
}

void GraphView::pullAnalyserSamples()
{
    const double rate = processor.getSampleRate() > 0.0 ? processor.getSampleRate() : 48000.0;
    if (rate != spectrumRate)
    {
        inputSpectrum.setUp (rate);
        outputSpectrum.setUp (rate);
        sidechainSpectrum.setUp (rate);
        spectrumRate = rate;
    }

    // The sidechain's spectrum is fed only while shown: shown again, it starts from silence
    // rather than from what it heard when it was last shown.
    const bool sidechain = showsSidechain();
    if (sidechain && ! sidechainShown)
        sidechainSpectrum.setUp (spectrumRate);
    sidechainShown = sidechain;

    const auto windowType = storedWhole ("analyserWindow", 0, 0, 5);
    const auto sizeIndex = storedWhole ("analyserResolution", 2, 0, 3);
    const auto speedIndex = storedWhole ("analyserSpeed", 2, 0, 4);

    for (auto* spectrum : { &inputSpectrum, &outputSpectrum, &sidechainSpectrum })
    {
        if (spectrum->windowType != windowType)
        {
            spectrum->windowType = windowType;
            spectrum->buildWindow();
        }
        if (spectrum->sizeIndex != sizeIndex)
        {
            spectrum->sizeIndex = sizeIndex;
            spectrum->buildWindow();
        }
        spectrum->speedIndex = speedIndex;
    }

    // The audio thread is the FIFO's only writer, this the only reader. An empty FIFO (no
    // audio arriving) leaves the spectra as they are. When the feed dropped samples, what it
    // holds is whole and follows on from the last tick's, and what comes after it does not: the
    // gap is marked after this tick's samples. (A full FIFO takes no more until read, so the
    // mark, taken first, concerns all it holds.)
    auto& fifo = processor.analyserFifo;
    const bool gapAfter = processor.analyserGap.exchange (false, std::memory_order_acquire);
    const int n = std::min (fifo.getNumReady(), kSamplesPerTick);
    if (n <= 0)
        return;

    int start1, size1, start2, size2;
    fifo.prepareToRead (n, start1, size1, start2, size2);
    std::copy_n (processor.analyserPre.data() + start1, size1, inputSamples.data());
    std::copy_n (processor.analyserPost.data() + start1, size1, outputSamples.data());
    std::copy_n (processor.analyserPre.data() + start2, size2, inputSamples.data() + size1);
    std::copy_n (processor.analyserPost.data() + start2, size2, outputSamples.data() + size1);

    if (sidechain)
    {
        std::copy_n (processor.analyserSide.data() + start1, size1, sidechainSamples.data());
        std::copy_n (processor.analyserSide.data() + start2, size2, sidechainSamples.data() + size1);
    }

    fifo.finishedRead (size1 + size2);

    inputSpectrum.push (inputSamples.data(), size1 + size2);
    outputSpectrum.push (outputSamples.data(), size1 + size2);
    if (sidechain)
        sidechainSpectrum.push (sidechainSamples.data(), size1 + size2);

    if (gapAfter)
        for (auto* spectrum : { &inputSpectrum, &outputSpectrum, &sidechainSpectrum })
            spectrum->skipGap();
}

GraphView::Shown GraphView::shown() const
{
    Shown s;
    s.curve = curve;
    s.offsets = liveOffsetsDb;
    s.rangeDb = rangeDb;
    s.selection = selection;
    s.selected = selected;
    s.hovered = hovered;
    s.listened = processor.listenBand.load();
    s.monitor = (int) processor.apvts.getRawParameterValue ("monitor")->load();
    s.dragMode = dragMode;
    s.delta = processor.apvts.getRawParameterValue ("delta")->load() > 0.5f;
    s.listening = listening;
    s.warning = fullWarnTicks > 0;
    s.circle = circleVisible && dragMode == 0;
    s.circlePos = s.circle ? circlePos : juce::Point<float>();
    s.rubber = dragMode == 2 ? rubber : juce::Rectangle<float>();
    s.english = ui::langEn();
    return s;
}

bool GraphView::Shown::operator== (const Shown& o) const
{
    return sameCurve (curve, o.curve) && offsets == o.offsets && rangeDb == o.rangeDb && selection == o.selection
        && selected == o.selected && hovered == o.hovered && listened == o.listened && monitor == o.monitor
        && dragMode == o.dragMode && delta == o.delta && listening == o.listening && warning == o.warning
        && circle == o.circle && circlePos == o.circlePos && rubber == o.rubber && english == o.english;
}

bool GraphView::Shown::drawsSameBands (const Shown& o) const
{
    return drawsSameStill (o) && offsets == o.offsets;
}

bool GraphView::Shown::drawsSameStill (const Shown& o) const
{
    return sameCurve (curve, o.curve) && rangeDb == o.rangeDb && selection == o.selection
        && selected == o.selected && hovered == o.hovered;
}

GraphView::AnalyserTrace GraphView::analyserTrace() const
{
    AnalyserTrace t;
    const auto& in = inputSpectrum.points;
    const auto& out = outputSpectrum.points;
    if (! processor.analyserOn.load() || in.size() <= 1 || in.size() != out.size())
        return t;

    const double tilt = kTilts[(size_t) storedWhole ("analyserTilt", 0, 0, (int) kTilts.size() - 1)];
    const double range = specRange();
    const size_t n = in.size();
    const auto& side = sidechainSpectrum.points;
    const bool withSide = showsSidechain() && side.size() == n;

    t.xs.resize (n);
    t.inYs.resize (n);
    t.outYs.resize (n);
    t.sideYs.resize (withSide ? n : 0);
    for (size_t k = 0; k < n; ++k)
    {
        const double lift = tilt * std::log2 (in[k].freq / 1000.0);
        t.xs[k] = xOf (in[k].freq);
        t.inYs[k] = specY (in[k].db + lift, range);
        t.outYs[k] = specY (out[k].db + lift, range);
        if (withSide)
            t.sideYs[k] = specY (side[k].db + lift, range);
    }
    return t;
}

bool GraphView::AnalyserTrace::operator== (const AnalyserTrace& o) const
{
    return xs == o.xs && inYs == o.inYs && outYs == o.outYs && sideYs == o.sideYs;
}

juce::Rectangle<int> GraphView::analyserAreaOf (const AnalyserTrace& t) const
{
    if (t.xs.empty())
        return {};

    // The fill reaches down to the plot's bottom; the strokes stand a pixel or so proud.
    const auto p = plot();
    float top = p.getBottom();
    for (const auto* ys : { &t.inYs, &t.outYs, &t.sideYs })
        for (const float y : *ys)
            top = std::min (top, y);

    const auto [left, right] = std::minmax_element (t.xs.begin(), t.xs.end());
    const auto area = juce::Rectangle<float>::leftTopRightBottom (*left, top, *right, p.getBottom()).expanded (2.0f);
    return area.getSmallestIntegerContainer().getIntersection (p.getSmallestIntegerContainer());
}

void GraphView::analyserChange (ChangedColumns& columns, const AnalyserTrace& before, const AnalyserTrace& after) const
{
    const bool sameShape = before.xs == after.xs && before.sideYs.size() == after.sideYs.size();
    if (before.xs.size() < 2 || ! sameShape)
    {
        columns.cover (analyserAreaOf (before));
        columns.cover (analyserAreaOf (after));
        return;
    }

    const std::pair<const std::vector<float>*, const std::vector<float>*> traces[] {
        { &before.inYs, &after.inYs }, { &before.outYs, &after.outYs }, { &before.sideYs, &after.sideYs }
    };
    auto moved = [&] (size_t k)
    {
        return before.inYs[k] != after.inYs[k] || before.outYs[k] != after.outYs[k]
            || (! before.sideYs.empty() && before.sideYs[k] != after.sideYs[k]);
    };

    // Over the segments whose ends moved, each trace changes the picture only between its old
    // and new course: the fill and the area between input and output end there, the lines run
    // there, standing a pixel or so proud. The area between the traces needs no cover of its
    // own even where it turns from a rise to a fall: where it does, the traces either cross in
    // the segment, and so span all of its rows between them, or lie within a fifth of a dB.
    const float margin = 2.0f;
    for (const auto& [was, is] : traces)
    {
        if (is->empty())
            continue;

        for (size_t k = 0; k + 1 < before.xs.size(); ++k)
            if (moved (k) || moved (k + 1))
            {
                const float top = std::min ({ (*was)[k], (*was)[k + 1], (*is)[k], (*is)[k + 1] });
                const float bottom = std::max ({ (*was)[k], (*was)[k + 1], (*is)[k], (*is)[k + 1] });
                columns.cover (before.xs[k] - margin, before.xs[k + 1] + margin, top - margin, bottom + margin);
            }
        columns.endTrace();
    }
}

GraphView::Traces GraphView::movingPart (Traces t, const tl::Curve& c)
{
    t.ranges.clear();
    t.areas.erase (std::remove_if (t.areas.begin(), t.areas.end(),
                                   [&] (const AreaTrace& a) { return ! c.bands[(size_t) a.band].isDynamic(); }),
                   t.areas.end());
    return t;
}

bool GraphView::movingChange (ChangedColumns& columns, Traces& onScreen, const Traces& now) const
{
    const auto p = plot();
    if (onScreen.xs != now.xs || onScreen.areas.size() != now.areas.size() || onScreen.curves.size() != now.curves.size())
        return false;

    // Far from a dynamic band's centre its swing moves the curves by thousandths of a pixel,
    // which would repaint the whole width on every frame. A segment whose ends moved less than
    // this keeps its old course on screen, and its old course stays the reference it is
    // measured against, so what shows never strays further than this from where it should be.
    // A segment that moved is repainted with its neighbours, which share its ends.
    constexpr float kUnseenMove = 0.01f;

    // An area changes only between its old and new edge (both reach to the same 0 dB line); a
    // curve between its old and new course, its 2 px stroke and round joins standing proud.
    const float margin = 3.0f;
    std::vector<unsigned char> moved;       // bytes: a frame tests them thousands of times
    auto coverMoves = [&] (std::vector<float>& shownYs, const std::vector<float>& ys)
    {
        const size_t segments = ys.size() - 1;
        moved.assign (segments, false);
        for (size_t j = 0; j < segments; ++j)
            moved[j] = std::abs (shownYs[j] - ys[j]) > kUnseenMove || std::abs (shownYs[j + 1] - ys[j + 1]) > kUnseenMove;

        for (size_t j = 0; j < segments; ++j)
            if (moved[j] || (j > 0 && moved[j - 1]) || (j + 1 < segments && moved[j + 1]))
            {
                const float top = std::min ({ shownYs[j], shownYs[j + 1], ys[j], ys[j + 1] });
                const float bottom = std::max ({ shownYs[j], shownYs[j + 1], ys[j], ys[j + 1] });
                columns.cover (now.xs[j] - margin, now.xs[j + 1] + margin,
                               std::max (top, p.getY()) - margin, std::min (bottom, p.getBottom()) + margin);
            }
        columns.endTrace();

        for (size_t j = 0; j < segments; ++j)
            if (moved[j])
            {
                shownYs[j] = ys[j];
                shownYs[j + 1] = ys[j + 1];
            }
    };
    if (now.xs.size() > 1)
    {
        for (size_t i = 0; i < now.areas.size(); ++i)
            coverMoves (onScreen.areas[i].ys, now.areas[i].ys);
        for (size_t i = 0; i < now.curves.size(); ++i)
            coverMoves (onScreen.curves[i].ys, now.curves[i].ys);
    }
    return true;
}

juce::Rectangle<int> GraphView::analyserArea() const
{
    return analyserAreaOf (analyserTrace());
}

bool GraphView::showsSidechain() const
{
    return stateProperty ("analyserSidechain", 0.0) > 0.5 && processor.sidechainConnected.load (std::memory_order_relaxed);
}

void GraphView::showRangeMenu()
{
    juce::PopupMenu menu;
    for (size_t i = 0; i < tl::kGraphRanges.size(); ++i)
        menu.addItem ((int) i + 1, juce::String::fromUTF8 ("±") + juce::String ((int) tl::kGraphRanges[i]) + " dB",
                      true, tl::kGraphRanges[i] == rangeDb);

    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (rangeButton),
                        [safe = juce::Component::SafePointer<GraphView> (this)] (int result)
                        {
                            if (safe == nullptr || result < 1 || result > (int) tl::kGraphRanges.size())
                                return;

                            safe->processor.apvts.state.setProperty ("graphRange", tl::kGraphRanges[(size_t) result - 1], nullptr);
                        });
}

//==============================================================================
const GraphView::Traces& GraphView::traces() const
{
    auto& memo = tracesMemo;
    if (! memo.valid || ! sameCurve (memo.curve, curve) || memo.offsetsDb != liveOffsetsDb
        || memo.rangeDb != rangeDb || memo.plot != plot())
    {
        memo.traces = computeTraces();
        memo.curve = curve;
        memo.offsetsDb = liveOffsetsDb;
        memo.rangeDb = rangeDb;
        memo.plot = plot();
        memo.valid = true;
    }
    return memo.traces;
}

GraphView::Traces GraphView::computeTraces() const
{
    const auto p = plot();
    const int columns = std::max (2, (int) p.getWidth() / 2);

    Traces t;
    t.xs.resize ((size_t) columns);
    std::vector<double> hz ((size_t) columns);
    for (int j = 0; j < columns; ++j)
    {
        t.xs[(size_t) j] = p.getX() + (float) j * p.getWidth() / (float) (columns - 1);
        hz[(size_t) j] = hzAt (t.xs[(size_t) j]);
    }

    const double limit = kCurveOvershoot * rangeDb;
    std::array<const std::vector<double>*, tl::kNumBands> responses {};
    bool midSide = false, leftRight = false;

    for (int b = 0; b < tl::kNumBands; ++b)
    {
        const auto& band = curve.bands[(size_t) b];
        if (! band.on)
            continue;

        // The band as the music moves it now: its static (drawn) gain plus its live offset.
        const auto drawn = tl::drawnBand (band, curve.scale);
        const auto live = tl::withGainOffset (drawn, liveOffsetsDb[(size_t) b]);
        const auto& response = responseDb (3 * (size_t) b, live, hz);
        responses[(size_t) b] = &response;

        AreaTrace area { b, std::vector<float> ((size_t) columns) };
        for (size_t j = 0; j < (size_t) columns; ++j)
            area.ys[j] = yOfGain (response[j], limit);
        t.areas.push_back (std::move (area));

        if (band.isDynamic())
        {
            // The range scales with the curve, as the gain does.
            const auto extreme = tl::withGainOffset (drawn, band.dynamics.range * curve.scale);
            const auto& rest = responseDb (3 * (size_t) b + 1, drawn, hz);
            const auto& far = responseDb (3 * (size_t) b + 2, extreme, hz);
            RangeTrace range { b, std::vector<float> ((size_t) columns), std::vector<float> ((size_t) columns) };
            for (size_t j = 0; j < (size_t) columns; ++j)
            {
                range.restYs[j] = yOfGain (rest[j], limit);
                range.extremeYs[j] = yOfGain (far[j], limit);
            }
            t.ranges.push_back (std::move (range));
        }

        midSide |= band.ch == tl::Mid || band.ch == tl::Side;
        leftRight |= band.ch == tl::Left || band.ch == tl::Right;
    }

    auto addCurve = [&] (int channels, bool thick)
    {
        CurveTrace trace { channels, thick, std::vector<float> ((size_t) columns) };
        std::vector<double> sum ((size_t) columns, 0.0);

        for (int b = 0; b < tl::kNumBands; ++b)
            if (responses[(size_t) b] != nullptr && isRoutedTo (curve.bands[(size_t) b], channels))
                for (size_t j = 0; j < sum.size(); ++j)
                    sum[j] += (*responses[(size_t) b])[j];

        for (size_t j = 0; j < sum.size(); ++j)
            trace.ys[j] = yOfGain (sum[j], limit);

        t.curves.push_back (std::move (trace));
    };

    const int stereo = tl::channelBit (tl::Stereo);
    if (midSide)
    {
        addCurve (stereo | tl::channelBit (tl::Side), false);
        addCurve (stereo | tl::channelBit (tl::Mid), true);
    }
    if (leftRight)
    {
        addCurve (stereo | tl::channelBit (tl::Right), false);
        addCurve (stereo | tl::channelBit (tl::Left), true);
    }
    if (! midSide && ! leftRight)
        addCurve (0x1f, true);

    return t;
}

const std::vector<double>& GraphView::responseDb (size_t slot, const tl::Band& band, const std::vector<double>& hz) const
{
    auto& memo = responseMemos[slot];
    if (! sameBand (memo.band, band) || memo.hz != hz || memo.db.size() != hz.size())
    {
        memo.band = band;
        memo.hz = hz;
        memo.db.resize (hz.size());
        const tl::AnalogResponse response (band);
        for (size_t j = 0; j < hz.size(); ++j)
            memo.db[j] = response.magDb (hz[j]);
    }
    return memo.db;
}

juce::String GraphView::gainLabel (double db)
{
    const auto sign = db > 0.0 ? juce::String ("+") : juce::String();
    if (std::abs (db - std::round (db)) < 0.01)
        return sign + juce::String ((int) std::round (db));
    return sign + juce::String (db, 1);
}

juce::String GraphView::freqLabel (int hz)
{
    return hz >= 1000 ? juce::String (hz / 1000) + "k" : juce::String (hz);
}

juce::String GraphView::badgeText (bool delta, int monitor)
{
    static constexpr const char* kMonitorNames[] { "", "MID", "SIDE", "L", "R" };

    juce::String text = delta ? "DELTA" : "";
    if (monitor > 0)
        text << (delta ? " + " : "") << "SOLO " << kMonitorNames[std::min (monitor, 4)];
    return text;
}

std::optional<std::pair<double, double>> GraphView::listenRegion (const tl::Band& band)
{
    const double f = band.freq;

    switch (band.type)
    {
        case tl::Bell:
        case tl::Notch:
        {
            const double h = 1.0 / (2.0 * std::clamp (band.q, 0.1, 40.0));
            const double r = std::sqrt (1.0 + h * h);
            return std::pair { f * (r - h), f * (r + h) };
        }
        case tl::LowShelf:
        case tl::LowCut:
            return std::pair { 10.0, f };
        case tl::HighShelf:
        case tl::HighCut:
            return std::pair { f, 22000.0 };
        default:
            return std::nullopt;
    }
}

//==============================================================================
void GraphView::resized()
{
    const auto p = plot();
    rangeButton.setBounds (juce::roundToInt (p.getX()) + juce::roundToInt (p.getWidth()) - 62,
                           juce::roundToInt (p.getY()) + 4, 58, 20);
}

juce::Rectangle<int> GraphView::pixelBounds (float scale) const
{
    return { std::max (1, juce::roundToInt ((float) getWidth() * scale)), std::max (1, juce::roundToInt ((float) getHeight() * scale)) };
}

juce::Rectangle<int> GraphView::plotPixels (float scale) const
{
    return pixelsCovering (plot().getSmallestIntegerContainer(), scale);
}

juce::Rectangle<int> GraphView::pixelsCovering (juce::Rectangle<int> area, float scale)
{
    return (area.toFloat() * scale).getSmallestIntegerContainer();
}

void GraphView::paint (juce::Graphics& g)
{
    ++paintCount;
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();

    // Everything under the overlays is composed in a frame at the display's pixels and copied
    // out in one go: the band areas and curves are drawn straight into its pixels, and the
    // layers copied or laid over it row by row. The frame is kept: what it shows outside its
    // stale parts is still the picture.
    const auto size = pixelBounds (scale);
    if (frame.getBounds() != size)
    {
        frame = juce::Image (juce::Image::RGB, size.getWidth(), size.getHeight(), false, juce::SoftwareImageType());
        stale = getLocalBounds();
    }

    // A paint that only answers this graph's own requests composes what went stale within it
    // and shows what it asked for; one that anything else asked for (the window uncovered, a
    // child or the editor repainted) composes and shows all it covers.
    const auto bounds = g.getClipBounds();
    const auto asked = ownRequestsIn (g);
    auto composed = stale;
    composed.clipTo (bounds);
    if (! asked)
        composed = juce::RectangleList<int> (bounds);
    stale.subtract (bounds);

    juce::RectangleList<int> dirty;
    for (const auto& area : composed)
        dirty.add (pixelsCovering (area, scale).getIntersection (size));
    if (! dirty.isEmpty())
        composeFrame (dirty, scale);

    // Copied out a rectangle at a time: the renderer would clip an image drawn through a clip
    // of many rectangles row by row against all of them.
    for (const auto& area : asked ? *asked : juce::RectangleList<int> (bounds))
    {
        const auto pixels = pixelsCovering (area, scale).getIntersection (size);
        if (pixels.isEmpty())
            continue;

        juce::Graphics::ScopedSaveState saved (g);
        g.reduceClipRegion (area);
        g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);      // the frame lands pixel on pixel
        g.drawImageTransformed (frame.getClippedImage (pixels),
                                juce::AffineTransform::translation ((float) pixels.getX(), (float) pixels.getY()).scaled (1.0f / scale));
    }

    paintOverlays (g, plot());
}

void GraphView::repaintChanged (const juce::RectangleList<int>& areas)
{
    for (const auto& area : areas)
    {
        requested.add (area);
        repaint (area);
    }
}

std::optional<juce::RectangleList<int>> GraphView::ownRequestsIn (const juce::Graphics& g)
{
    const auto bounds = g.getClipBounds();
    auto asked = requested;
    asked.clipTo (bounds);
    requested.subtract (bounds);

    auto unasked = juce::RectangleList<int> (bounds);
    unasked.subtract (asked);
    for (const auto& area : unasked)
        if (g.clipRegionIntersects (area))
            return std::nullopt;
    return asked;
}

void GraphView::composeFrame (const juce::RectangleList<int>& dirty, float scale)
{
    const auto p = plot();
    const auto now = shown();
    const auto plotPixelArea = plotPixels (scale);

    // What the framework draws: the grid's lines and labels, the analyser, ranges and points.
    juce::Graphics g (frame);
    g.reduceClipRegion (dirty);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);

    const bool gridLayer = layerReady (gridPicture, Part::grid, now, scale);
    const bool bandLayer = layerReady (bandPicture, Part::bands, now, scale);
    bool onlyDynamicsMove = false;
    if (! bandLayer)
    {
        const bool still = layerReady (stillPicture, Part::still, now, scale);
        onlyDynamicsMove = layerReady (pointPicture, Part::points, now, scale) && still;
    }

    if (gridLayer)
    {
        updateBackdrop (onlyDynamicsMove, scale);
        for (const auto& area : dirty)
            copyPixels (backdrop.image, frame, area);
    }
    else
    {
        g.fillAll (ui::bg);
        g.setColour (ui::panel);
        g.fillRect (p);
        g.setFont (ui::regular (9.5f));
        paintGrid (g, p);
        const auto analyser = analyserTrace();
        for (const auto& area : dirty)
            fillAnalyser (frame, plotPixelArea.getIntersection (area), scale, analyser, nullptr);
        {
            juce::Graphics::ScopedSaveState clipped (g);
            g.reduceClipRegion (p.getSmallestIntegerContainer());
            paintAnalyser (g, analyser);
        }
        for (const auto& area : dirty)
            strokeAnalyser (frame, plotPixelArea.getIntersection (area), scale, analyser);
        if (onlyDynamicsMove)
            for (const auto& area : dirty)
                blendLayer (stillPicture, frame, area);
    }

    if (bandLayer)
    {
        for (const auto& area : dirty)
            blendLayer (bandPicture, frame, area);
    }
    else if (onlyDynamicsMove)
    {
        // Only the dynamic bands move: what they move is drawn between what stays still.
        const auto& t = traces();
        for (const auto& area : dirty)
        {
            rasterAreas (frame, plotPixelArea.getIntersection (area), scale, t, Areas::dynamicOnly);
            rasterCurves (frame, plotPixelArea.getIntersection (area), scale, t);
            blendLayer (pointPicture, frame, area);
        }
    }
    else
    {
        const auto& t = traces();
        for (const auto& area : dirty)
            rasterAreas (frame, plotPixelArea.getIntersection (area), scale, t, Areas::all);
        {
            juce::Graphics::ScopedSaveState clipped (g);
            g.reduceClipRegion (p.getSmallestIntegerContainer());
            paintRanges (g, t);
        }
        for (const auto& area : dirty)
            rasterCurves (frame, plotPixelArea.getIntersection (area), scale, t);
        paintPoints (g);
    }
}

void GraphView::updateBackdrop (bool withStill, float scale)
{
    // Drawn whole when it is new or a layer under it changed; otherwise only where the
    // analyser's old and new traces differ.
    const auto size = pixelBounds (scale);
    const int stillDrawing = withStill ? stillPicture.drawings : -1;
    auto trace = analyserTrace();
    juce::RectangleList<int> redrawn;
    if (backdrop.image.getBounds() != size || backdrop.gridDrawing != gridPicture.drawings || backdrop.stillDrawing != stillDrawing)
    {
        if (backdrop.image.getBounds() != size)
            backdrop.image = juce::Image (juce::Image::RGB, size.getWidth(), size.getHeight(), false, juce::SoftwareImageType());
        redrawn.add (size);
    }
    else if (! (trace == backdrop.analyser))
    {
        ChangedColumns changes (plot().getSmallestIntegerContainer());
        analyserChange (changes, backdrop.analyser, trace);
        for (const auto& area : changes.outline())
            redrawn.add (pixelsCovering (area, scale).getIntersection (size));
    }
    if (redrawn.isEmpty())
        return;

    const auto plotPixelArea = plotPixels (scale);
    for (const auto& area : redrawn)
    {
        copyPixels (gridPicture.image, backdrop.image, area);
        fillAnalyser (backdrop.image, plotPixelArea.getIntersection (area), scale, trace, &gridPicture);
    }
    {
        juce::Graphics g (backdrop.image);
        g.reduceClipRegion (redrawn);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.reduceClipRegion (plot().getSmallestIntegerContainer());
        paintAnalyser (g, trace);
    }
    for (const auto& area : redrawn)
        strokeAnalyser (backdrop.image, plotPixelArea.getIntersection (area), scale, trace);
    if (withStill)
        for (const auto& area : redrawn)
            blendLayer (stillPicture, backdrop.image, area);

    backdrop.gridDrawing = gridPicture.drawings;
    backdrop.stillDrawing = stillDrawing;
    backdrop.analyser = std::move (trace);
}

void GraphView::copyPixels (const juce::Image& source, juce::Image& destination, juce::Rectangle<int> area)
{
    const juce::Image::BitmapData from (source, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to (destination, juce::Image::BitmapData::writeOnly);
    for (int y = area.getY(); y < area.getBottom(); ++y)
        std::memcpy (to.getPixelPointer (area.getX(), y), from.getPixelPointer (area.getX(), y),
                     (size_t) (area.getWidth() * to.pixelStride));
}

void GraphView::blendLayer (const Layer& layer, juce::Image& destination, juce::Rectangle<int> area)
{
    const juce::Image::BitmapData from (layer.image, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData to (destination, juce::Image::BitmapData::readWrite);
    for (const auto& span : layer.spans)
    {
        const auto r = span.getIntersection (area);
        for (int y = r.getY(); y < r.getBottom(); ++y)
            pixelruns::blendOverRgb (reinterpret_cast<juce::PixelRGB*> (to.getPixelPointer (r.getX(), y)),
                                     reinterpret_cast<const juce::PixelARGB*> (from.getPixelPointer (r.getX(), y)), r.getWidth());
    }
}

bool GraphView::layerReady (Layer& layer, Part part, const Shown& now, float scale)
{
    const auto same = [part] (const Shown& a, const Shown& b)
    {
        switch (part)
        {
            case Part::grid:   return a.rangeDb == b.rangeDb;
            case Part::bands:  return a.drawsSameBands (b);
            default:           return a.drawsSameStill (b);
        }
    };
    const auto size = pixelBounds (scale);

    if (layer.image.isValid() && layer.scale == scale && layer.image.getBounds() == size && same (layer.from, now))
        return true;

    const bool steady = layer.seenScale == scale && layer.seenSize == size && same (layer.seen, now);
    layer.seen = now;
    layer.seenScale = scale;
    layer.seenSize = size;
    if (! steady)
        return false;

    const auto format = part == Part::grid ? juce::Image::RGB : juce::Image::ARGB;
    if (layer.image.getBounds() != size || layer.image.getFormat() != format)
        layer.image = juce::Image (format, size.getWidth(), size.getHeight(), true, juce::SoftwareImageType());
    else
        layer.image.clear (size);
    layer.scale = scale;
    layer.from = now;
    ++layer.drawings;

    if (part == Part::grid)
        drawGridLayer();
    else
        drawBandLayer (layer, part);
    return true;
}

void GraphView::drawGridLayer()
{
    const auto p = plot();
    juce::Graphics g (gridPicture.image);
    g.addTransform (juce::AffineTransform::scale (gridPicture.scale));
    g.fillAll (ui::bg);
    g.setColour (ui::panel);
    g.fillRect (p);
    g.setFont (ui::regular (9.5f));
    paintGrid (g, p);

    // The same grid as seen through the analyser's fill: the fill then copies pixels from it
    // instead of blending a colour over most of the plot every frame.
    gridPicture.filled = gridPicture.image.createCopy();
    juce::Graphics f (gridPicture.filled);
    f.addTransform (juce::AffineTransform::scale (gridPicture.scale));
    f.reduceClipRegion (p.getSmallestIntegerContainer());
    f.setColour (analyserFill());
    f.fillRect (p);
}

void GraphView::drawBandLayer (Layer& layer, Part part)
{
    const auto p = plot();
    const auto& t = traces();
    juce::Graphics g (layer.image);
    g.addTransform (juce::AffineTransform::scale (layer.scale));
    if (part != Part::points)
    {
        const auto plotArea = plotPixels (layer.scale);
        rasterAreas (layer.image, plotArea, layer.scale, t, part == Part::bands ? Areas::all : Areas::staticOnly);
        {
            juce::Graphics::ScopedSaveState clipped (g);
            g.reduceClipRegion (p.getSmallestIntegerContainer());
            paintRanges (g, t);
        }
        if (part == Part::bands)
            rasterCurves (layer.image, plotArea, layer.scale, t);
    }
    if (part != Part::still)
        paintPoints (g);

    layer.spans = bandSpans (t, layer.scale);
    trimSpans (layer);
}

void GraphView::trimSpans (Layer& layer) const
{
    // The columns' bounds from the traces are generous; the rows with nothing drawn at their
    // top and bottom are trimmed off, so that each frame composites only what shows.
    const juce::Image::BitmapData pixels (layer.image, juce::Image::BitmapData::readOnly);
    auto rowIsEmpty = [&] (const juce::Rectangle<int>& span, int y)
    {
        const auto* pixel = reinterpret_cast<const juce::PixelARGB*> (pixels.getPixelPointer (span.getX(), y));
        for (int x = 0; x < span.getWidth(); ++x)
            if (pixel[x].getAlpha() != 0)
                return false;
        return true;
    };
    for (auto& span : layer.spans)
    {
        while (! span.isEmpty() && rowIsEmpty (span, span.getY()))
            span.removeFromTop (1);
        while (! span.isEmpty() && rowIsEmpty (span, span.getBottom() - 1))
            span.removeFromBottom (1);
    }
}

std::vector<juce::Rectangle<int>> GraphView::bandSpans (const Traces& t, float scale) const
{
    // Each column of the layer from the highest to the lowest thing drawn in it: areas reach to
    // the 0 dB line, strokes stand 2 px proud, points and their letters 12 px around the point.
    const auto p = plot();
    const float zeroY = yOfGain (0.0, rangeDb);
    const int width = juce::roundToInt ((float) getWidth() * scale), height = juce::roundToInt ((float) getHeight() * scale);
    const int columns = (width + kSpanWidth - 1) / kSpanWidth;
    std::vector<float> tops ((size_t) columns, std::numeric_limits<float>::max());
    std::vector<float> bottoms ((size_t) columns, std::numeric_limits<float>::lowest());

    auto columnOf = [&] (float x) { return std::clamp ((int) std::floor (x * scale / kSpanWidth), 0, columns - 1); };
    auto cover = [&] (float x0, float x1, float y0, float y1)
    {
        for (int c = columnOf (x0); c <= columnOf (x1); ++c)
        {
            tops[(size_t) c] = std::min (tops[(size_t) c], std::min (y0, y1));
            bottoms[(size_t) c] = std::max (bottoms[(size_t) c], std::max (y0, y1));
        }
    };

    const float margin = 3.0f;
    auto coverTrace = [&] (const std::vector<float>& ys, bool toZero)
    {
        for (size_t j = 0; j + 1 < t.xs.size(); ++j)
        {
            const float lo = std::min (ys[j], ys[j + 1]), hi = std::max (ys[j], ys[j + 1]);
            cover (t.xs[j] - margin, t.xs[j + 1] + margin,
                   std::clamp ((toZero ? std::min (lo, zeroY) : lo) - margin, p.getY(), p.getBottom()),
                   std::clamp ((toZero ? std::max (hi, zeroY) : hi) + margin, p.getY(), p.getBottom()));
        }
    };

    if (t.xs.size() > 1)
    {
        if (! t.areas.empty())
            cover (p.getX(), p.getRight(), zeroY - margin, zeroY + margin);
        for (const auto& area : t.areas)
            coverTrace (area.ys, true);
        for (const auto& range : t.ranges)
        {
            coverTrace (range.restYs, false);
            coverTrace (range.extremeYs, false);
        }
        for (const auto& curveTrace : t.curves)
            coverTrace (curveTrace.ys, false);
    }

    for (int b = 0; b < tl::kNumBands; ++b)
        if (! isFreeBand (curve.bands[(size_t) b]))
        {
            const auto pos = nodePos (curve.bands[(size_t) b]);
            cover (pos.x - 13.0f, pos.x + 13.0f, pos.y - 21.0f, pos.y + 13.0f);
        }

    std::vector<juce::Rectangle<int>> spans;
    for (int c = 0; c < columns; ++c)
        if (tops[(size_t) c] <= bottoms[(size_t) c])
        {
            const int y0 = std::max (0, (int) std::floor (tops[(size_t) c] * scale) - 1);
            const int y1 = std::min (height, (int) std::ceil (bottoms[(size_t) c] * scale) + 1);
            const int x0 = c * kSpanWidth;
            const int x1 = std::min (width, x0 + kSpanWidth);
            if (y1 > y0)
                spans.emplace_back (x0, y0, x1 - x0, y1 - y0);
        }
    return spans;
}

void GraphView::paintGrid (juce::Graphics& g, juce::Rectangle<float> p) const
{
    for (const int f : { 50, 100, 200, 500, 1000, 2000, 5000, 10000 })
    {
        const float x = xOf (f);
        g.setColour (ui::grid);
        g.drawVerticalLine ((int) x, p.getY(), p.getBottom());
        g.setColour (ui::textDim);
        g.drawText (freqLabel (f), juce::Rectangle<float> (x - 20.0f, p.getBottom() + 2.0f, 40.0f, 12.0f),
                    juce::Justification::centred, true);
    }

    for (double v = -rangeDb; v <= rangeDb + 0.01; v += rangeDb / 2.0)
    {
        const float y = yOfGain (v, rangeDb);
        const bool zero = std::abs (v) < 0.01;
        g.setColour (zero ? ui::grid.brighter (0.25f) : ui::grid);
        g.drawHorizontalLine ((int) y, p.getX(), p.getRight());
        g.setColour (ui::textDim);
        g.drawText (gainLabel (v), juce::Rectangle<float> (0.0f, y - 6.0f, 26.0f, 12.0f),
                    juce::Justification::centredRight, true);
    }
}

void GraphView::fillAnalyser (juce::Image& image, juce::Rectangle<int> clip, float scale, const AnalyserTrace& trace, const Layer* grid) const
{
    // Down from the output's trace to the plot's foot: over the grid layer, revealed from the
    // grid as seen through the fill (copies of whole rows, not a blend over most of the plot).
    if (trace.xs.empty())
        return;

    const TraceRaster raster (image, clip, scale);
    if (grid != nullptr)
        raster.revealToLine (trace.xs, trace.outYs, plot().getBottom(), grid->filled);
    else
        raster.fillToLine (trace.xs, trace.outYs, plot().getBottom(), analyserFill());
}

void GraphView::paintAnalyser (juce::Graphics& g, const AnalyserTrace& trace) const
{
    if (trace.xs.empty())
        return;

    const auto& in = inputSpectrum.points;
    const auto& out = outputSpectrum.points;
    const auto& xs = trace.xs;
    const auto& inY = trace.inYs;
    const auto& outY = trace.outYs;
    const size_t n = xs.size();

    // Neighbouring pairs that differ get the area between input and output; the rises and the
    // falls each go into one path so the renderer rasterises each colour once. A run of pairs
    // that all rise, or all fall, is one polygon, along the input and back along the output: the
    // same area as a quadrilateral per pair, without the sides they share and cancel, which
    // the renderer would otherwise sort and sum on every row.
    const auto change = [&] (size_t k)
    {
        const double d = (out[k].db - in[k].db) + (out[k + 1].db - in[k + 1].db);
        return std::abs (d) < 0.2 ? 0 : d > 0.0 ? 1 : -1;
    };
    juce::Path rises, falls;
    for (size_t k = 0; k + 1 < n;)
    {
        const int direction = change (k);
        size_t last = k + 1;
        while (last + 1 < n && change (last) == direction)
            ++last;

        if (direction != 0)
        {
            auto& path = direction > 0 ? rises : falls;
            path.startNewSubPath (xs[k], inY[k]);
            for (size_t j = k + 1; j <= last; ++j)
                path.lineTo (xs[j], inY[j]);
            for (size_t j = last + 1; j-- > k;)
                path.lineTo (xs[j], outY[j]);
            path.closeSubPath();
        }
        k = last;
    }
    g.setColour (ui::rise.withAlpha (0.38f));
    g.fillPath (rises);
    g.setColour (ui::fall.withAlpha (0.38f));
    g.fillPath (falls);
}

void GraphView::strokeAnalyser (juce::Image& image, juce::Rectangle<int> clip, float scale, const AnalyserTrace& trace) const
{
    // The lines by our own rasteriser too: the framework's stroke outlines a jagged spectrum
    // joint by joint and sorts the outline's edges on every row, twice the work.
    if (trace.xs.empty())
        return;

    const TraceRaster raster (image, clip, scale);
    raster.stroke (trace.xs, trace.inYs, 1.0f, ui::textDim.withAlpha (0.55f));

    // The sidechain's spectrum over the input's, in its own colour, where the two collide.
    if (! trace.sideYs.empty())
        raster.stroke (trace.xs, trace.sideYs, 1.2f, ui::key.withAlpha (0.8f));
}

void GraphView::rasterAreas (juce::Image& image, juce::Rectangle<int> clip, float scale, const Traces& t, Areas which) const
{
    const TraceRaster raster (image, clip, scale);
    const float zeroY = yOfGain (0.0, rangeDb);
    for (const auto& area : t.areas)
    {
        const bool dynamic = curve.bands[(size_t) area.band].isDynamic();
        if ((which == Areas::staticOnly && dynamic) || (which == Areas::dynamicOnly && ! dynamic))
            continue;

        raster.fillToLine (t.xs, area.ys, zeroY, ui::bandColour (area.band).withAlpha (isSelected (area.band) ? 0.22f : 0.10f));
    }
}

void GraphView::rasterCurves (juce::Image& image, juce::Rectangle<int> clip, float scale, const Traces& t) const
{
    const TraceRaster raster (image, clip, scale);
    for (const auto& trace : t.curves)
        raster.stroke (t.xs, trace.ys, trace.thick ? 2.0f : 1.6f, trace.thick ? ui::metal : ui::metal2);
}

void GraphView::paintRanges (juce::Graphics& g, const Traces& t) const
{
    for (const auto& range : t.ranges)
    {
        // The band between rest and the far end of its range, closed back along the rest.
        juce::Path area, edge;
        area.startNewSubPath (t.xs[0], range.extremeYs[0]);
        edge.startNewSubPath (t.xs[0], range.extremeYs[0]);
        for (size_t j = 1; j < t.xs.size(); ++j)
        {
            area.lineTo (t.xs[j], range.extremeYs[j]);
            edge.lineTo (t.xs[j], range.extremeYs[j]);
        }
        for (size_t j = t.xs.size(); j-- > 0;)
            area.lineTo (t.xs[j], range.restYs[j]);
        area.closeSubPath();

        const auto colour = ui::bandColour (range.band);
        const bool selectedBand = isSelected (range.band);
        g.setColour (colour.withAlpha (selectedBand ? 0.30f : 0.16f));
        g.fillPath (area);

        // The far end dashed, so the range reads apart from the band's own area.
        juce::Path dashed;
        const float dashes[] { 4.0f, 3.0f };
        juce::PathStrokeType (1.0f).createDashedStroke (dashed, edge, dashes, 2);
        g.setColour (colour.withAlpha (selectedBand ? 0.9f : 0.6f));
        g.fillPath (dashed);
    }
}

void GraphView::paintPoints (juce::Graphics& g) const
{
    static constexpr const char* kLetters[] { "", "M", "S", "L", "R" };

    for (int b = 0; b < tl::kNumBands; ++b)
    {
        const auto& band = curve.bands[(size_t) b];
        if (isFreeBand (band))
            continue;

        const auto pos = nodePos (band);
        const auto colour = ui::bandColour (b);
        auto disc = [&] (float diameter) { return juce::Rectangle<float> (diameter, diameter).withCentre (pos); };

        if (band.on)
        {
            g.setColour (colour.withAlpha (b == hovered || isSelected (b) ? 0.35f : 0.18f));
            g.fillEllipse (disc (22.0f));
            g.setColour (colour);
            g.fillEllipse (disc (9.0f));
        }
        else
        {
            g.setColour (ui::textDim);
            g.drawEllipse (disc (9.0f), 1.2f);
        }

        if (b == selected)
        {
            g.setColour (ui::text);
            g.drawEllipse (disc (16.0f), 1.2f);
        }

        if (band.ch != tl::Stereo)
        {
            g.setColour (ui::textDim);
            g.setFont (ui::bold (9.0f));
            g.drawText (kLetters[std::clamp (band.ch, 0, 4)], juce::Rectangle<float> (pos.x - 6.0f, pos.y - 19.0f, 12.0f, 10.0f),
                        juce::Justification::centred, true);
        }
    }
}

void GraphView::paintOverlays (juce::Graphics& g, juce::Rectangle<float> p) const
{
    const int listened = processor.listenBand.load();
    if (listened >= 0 && listened < tl::kNumBands)
    {
        if (const auto region = listenRegion (curve.bands[(size_t) listened]))
        {
            const float lo = std::clamp (xOf (std::max (20.0, region->first)), p.getX(), p.getRight());
            const float hi = std::clamp (xOf (std::min (20000.0, region->second)), p.getX(), p.getRight());
            g.setColour (ui::warn.withAlpha (0.07f));
            g.fillRect (juce::Rectangle<float> (lo, p.getY(), hi - lo, p.getHeight()));
            g.setColour (ui::warn.withAlpha (0.75f));
            if (region->first > 20.0)
                g.drawVerticalLine ((int) lo, p.getY(), p.getBottom());
            if (region->second < 20000.0)
                g.drawVerticalLine ((int) hi, p.getY(), p.getBottom());
        }
    }

    if (circleVisible && dragMode == 0)
    {
        g.setColour (ui::metal.withAlpha (0.18f));
        g.fillEllipse (juce::Rectangle<float> (18.0f, 18.0f).withCentre (circlePos));
        g.setColour (ui::metal);
        g.drawEllipse (juce::Rectangle<float> (9.0f, 9.0f).withCentre (circlePos), 1.4f);

        const juce::Rectangle<float> tag (circlePos.x - 32.0f, p.getBottom() + 2.0f, 64.0f, 14.0f);
        g.setColour (ui::bg);
        g.fillRect (tag);
        g.setColour (ui::text);
        g.setFont (ui::regular (10.5f));
        g.drawText (hzString (hzAt (circlePos.x)), tag, juce::Justification::centred, true);
    }

    if (dragMode == 2)
    {
        g.setColour (ui::text.withAlpha (0.08f));
        g.fillRect (rubber);
        g.setColour (ui::text.withAlpha (0.35f));
        g.drawRect (rubber, 1.0f);
    }

    const bool delta = processor.apvts.getRawParameterValue ("delta")->load() > 0.5f;
    const int monitor = (int) processor.apvts.getRawParameterValue ("monitor")->load();
    if (delta || monitor > 0)
    {
        g.setColour (ui::warn.withAlpha (0.8f));
        g.drawRect (p, 1.5f);

        const auto text = badgeText (delta, monitor);
        const auto font = ui::bold (10.5f);
        const float w = std::ceil (font.getStringWidthFloat (text)) + 22.0f;
        const juce::Rectangle<float> badge (p.getX() + p.getWidth() / 2.0f - w / 2.0f, p.getY() + 5.0f, w, 18.0f);
        g.fillRoundedRectangle (badge, 9.0f);
        g.setColour (ui::bg);
        g.setFont (font);
        g.drawText (text, badge, juce::Justification::centred, true);
    }

    if (listening)
    {
        g.setColour (ui::warn);
        g.setFont (ui::bold (10.5f));
        g.drawText (ui::inCurrentLanguage (ui::tip ("ESCUCHANDO LA BANDA", "LISTENING TO THE BAND")),
                    juce::Rectangle<float> (p.getX() + 8.0f, p.getY(), std::max (0.0f, p.getWidth() - 16.0f), 20.0f),
                    juce::Justification::centredRight, true);
    }

    if (fullWarnTicks > 0)
    {
        g.setColour (ui::warn);
        g.setFont (ui::bold (11.0f));
        g.drawText (ui::inCurrentLanguage (ui::tip ("LAS 24 BANDAS ESTÁN EN USO", "ALL 24 BANDS ARE IN USE")),
                    juce::Rectangle<float> (p.getX() + 8.0f, p.getY() + 8.0f, std::max (0.0f, p.getWidth() - 16.0f), 20.0f),
                    juce::Justification::centred, true);
    }
}
