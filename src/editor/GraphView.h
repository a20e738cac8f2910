#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "dsp/Band.h"
#include "dsp/Spectrum.h"
#include "editor/ContextBox.h"
#include "processor/BandParams.h"

#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class TirelAudioProcessor;

/** A band whose seven parameters sit at their defaults: the pool new bands are taken from.
    A free band has no point on the graph and cannot be selected. */
bool isFreeBand (const tl::Band&) noexcept;

/** The frequency-response graph: grid, analyser, band areas, the summed curves, band points
    and overlays, over a logarithmic 20 Hz .. 20 kHz axis and a ±rangeDb gain axis.
    The editor's refresh, about 30 times a second, calls refreshFromProcessor and repaints what
    that says changed.

    What moves only with an edit is drawn once into images at the display's pixel scale and
    reused: the grid with its labels, and the band areas, ranges, curves and points. A paint
    composes what it repaints in a frame image of the same scale, the analyser between those
    layers, the areas and curves drawn straight into its pixels, and copies it out under the
    overlays. When only the analyser and dynamic bands move, the window is asked to repaint
    only the rows each trace moved through; the frame is composed over a few rectangles around
    them and kept, so what it holds between the traces is still the picture.
*/
class GraphView : public juce::Component,
                  public juce::SettableTooltipClient
{
public:
    explicit GraphView (TirelAudioProcessor&);
    ~GraphView() override;

    //==============================================================================
    /** Display choices: analyser range from top to bottom and analyser tilt per octave. */
    static constexpr std::array<double, 3> kSpecRanges { 60.0, 90.0, 120.0 };
    static constexpr std::array<double, 5> kTilts { 0.0, 1.5, 3.0, 4.5, 6.0 };

    //==============================================================================
    juce::Rectangle<float> plot() const noexcept;
    float xOf (double hz) const noexcept;
    double hzAt (float x) const noexcept;
    float yOfGain (double db, double limitDb) const noexcept;     // limitDb: rangeDb or 1.2 × rangeDb
    juce::Point<float> nodePos (const tl::Band&) const noexcept;
    float specY (float db) const;

    /** Copies what the graph shows from the processor: the curve and the dynamic bands' live
        offsets, the graph range, the lost selection, the warning countdown and, while the
        analyser is on, its samples. Returns the areas whose picture changed since the last call:
        none when nothing did, the whole graph when anything besides the analyser did, else, when
        only the analyser moved, a column wherever it moved, from the highest to the lowest of its
        old and new traces there. Message thread. */
    juce::RectangleList<int> refreshFromProcessor();

    /** Makes the selection exactly {band} (empty for band < 0) with band as the primary one,
        places the context box and tells onSelect. */
    void select (int band);

    bool isSelected (int band) const;

    /** The band whose point is nearest to p within 11 px, or -1. Free bands have no point. */
    int nodeAt (juce::Point<float> p) const;

    /** Creates a band at p from the lowest free slot, its type chosen by the frequency zone;
        -1 and the "all in use" warning when no band is free. */
    int createBandAt (juce::Point<float> p);

    /** Shows the context box beside the band it should show, or hides it. */
    void placeBox();

    /** The right-click menu of a band, and what choosing its item does. */
    void showBandMenu (int band);
    juce::PopupMenu bandMenu (int band) const;
    void applyBandMenu (int band, int result);


    //==============================================================================
    /** What paint strokes and fills for the bands, in plot coordinates: one column every two
        pixels, each band's area and the summed curves per channel set. */
    struct CurveTrace
    {
        int channels = 0;               // bit mask of the channels summed
        bool thick = true;              // the primary curve of its pair
        std::vector<float> ys;
    };

    struct AreaTrace
    {
        int band = 0;
        std::vector<float> ys;
    };

    /** Where a dynamic band can move: its response at rest (its static gain) and at the far
        end of its range. */
    struct RangeTrace
    {
        int band = 0;
        std::vector<float> restYs, extremeYs;
    };

    struct Traces
    {
        std::vector<float> xs;
        std::vector<AreaTrace> areas;           // each band as it stands now, live offset included
        std::vector<RangeTrace> ranges;
        std::vector<CurveTrace> curves;
    };

    /** The traces as the graph stands; worked out again only once the curve, a live offset,
        the range or the plot changed, so a frame's refresh and its paint share them. */
    const Traces& traces() const;

    /** A whole number the view keeps in the state, such as a choice of the analyser menu, within
        [lowest, highest]; the default when it is missing or not a finite number (a damaged or
        foreign chunk may hold anything). */
    static int storedWhole (const juce::ValueTree& state, const char* name, int defaultValue, int lowest, int highest);

    /** Texts of the grid, the badge and the listening region. */
    static juce::String gainLabel (double db);
    static juce::String freqLabel (int hz);
    static juce::String badgeText (bool delta, int monitor);

    /** The frequency region a listened band plays, or nothing for Tilt. */
    static std::optional<std::pair<double, double>> listenRegion (const tl::Band&);

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;

    //==============================================================================
    std::function<void()> onSelect;

    TirelAudioProcessor& processor;
    BandParams params;
    tl::Curve curve;
    std::array<double, tl::kNumBands> liveOffsetsDb {};     // dynamic bands' offsets as drawn; 0 for the others
    double rangeDb = 12.0;
    double dragRangeDb = 12.0;
    std::vector<int> selection;
    int selected = -1;
    int hovered = -1;
    int fullWarnTicks = 0;
    int dragMode = 0;

    struct DragStart { int band; double freq, gain; };
    std::vector<DragStart> dragStart;

    juce::Point<float> pressPos;
    juce::Rectangle<float> rubber;
    bool listening = false;
    bool pendingCreate = false;
    bool circleVisible = false;
    juce::TextButton rangeButton;
    juce::Point<float> circlePos;
    juce::uint32 lastWheelMs = 0;
    ContextBox box;

    std::vector<float> inputSamples, outputSamples, sidechainSamples;
    bool sidechainShown = false;        // as of the last pull of samples
    tl::Spectrum inputSpectrum, outputSpectrum, sidechainSpectrum;

    /** The user asked for the sidechain's spectrum and the host connects a sidechain. */
    bool showsSidechain() const;

    /** Asks for the areas a refresh changed to be repainted, and remembers them: a paint that
        only they caused shows them alone rather than all of their bounds. */
    void repaintChanged (const juce::RectangleList<int>& areas);

    /** How many times the graph has been painted: what tests and benchmarks count frames by. */
    int framesPainted() const noexcept { return paintCount; }

    /** Where the analyser's traces lie, in graph coordinates, as the spectra stand now; empty
        while the analyser draws nothing. */
    juce::Rectangle<int> analyserArea() const;
    double spectrumRate = 48000.0;

private:
    void showRangeMenu();
    void pressBand (int band, bool listen);
    void beginDragOf (const std::vector<int>& bands);
    void dragBandsTo (juce::Point<float> pointer, bool shift);
    void deleteBoxBand();

    int createdByClick = -1;            // a band just created by a click on the circle
    int paintCount = 0;

    /** The analyser's traces in graph coordinates: input, output and, when shown, sidechain. */
    struct AnalyserTrace
    {
        std::vector<float> xs, inYs, outYs, sideYs;
        bool operator== (const AnalyserTrace&) const;
    };
    AnalyserTrace analyserTrace() const;
    juce::Rectangle<int> analyserAreaOf (const AnalyserTrace&) const;
    /** The rows each column of the plot changes in, gathered from what moved. */
    class ChangedColumns;
    void analyserChange (ChangedColumns&, const AnalyserTrace& before, const AnalyserTrace& after) const;
    void pullAnalyserSamples();

    /** Everything besides the analyser that the picture depends on, to tell a tick that changed
        it from one that did not. */
    struct Shown
    {
        tl::Curve curve;
        std::array<double, tl::kNumBands> offsets {};
        double rangeDb = 0.0;
        std::vector<int> selection;
        int selected = -1, hovered = -1, listened = -1, monitor = 0, dragMode = 0;
        bool delta = false, listening = false, warning = false, circle = false, english = false;
        juce::Point<float> circlePos;
        juce::Rectangle<float> rubber;
        bool operator== (const Shown&) const;
        bool drawsSameBands (const Shown&) const;       // what the band layer is drawn from
        bool drawsSameStill (const Shown&) const;       // the same, but for the dynamic bands' live offsets
    };
    Shown shown() const;
    Shown lastShown;
    AnalyserTrace lastAnalyser;
    bool firstRefresh = true;

    /** A picture drawn once at a pixel scale and what it was drawn from. */
    struct Layer
    {
        juce::Image image;
        juce::Image filled;                         // the grid under the analyser's fill
        float scale = 0.0f;
        Shown from;
        std::vector<juce::Rectangle<int>> spans;    // where it has anything, in its own pixels
        int drawings = 0;                           // how many times it has been drawn

        // What the last paint showed: a layer is drawn only once its content holds still for a
        // second paint, so an edit or a resize costs no more than painting directly.
        Shown seen;
        float seenScale = 0.0f;
        juce::Rectangle<int> seenSize;
    };
    /** The grid; the bands whole; and, for frames in which only dynamic bands move, what of the
        bands stays still apart: the static bands' areas and the ranges under what moves (the
        dynamic bands' areas and the summed curves, drawn each frame), the points over it. */
    Layer gridPicture, bandPicture, stillPicture, pointPicture;
    enum class Part { grid, bands, still, points };
    bool layerReady (Layer&, Part, const Shown& now, float scale);
    void drawGridLayer();
    void drawBandLayer (Layer&, Part);
    void trimSpans (Layer&) const;

    /** The graph at the display's pixels, composed where a paint needs it and copied out. */
    juce::Image frame;
    juce::RectangleList<int> requested;     // asked of the window, not yet painted
    juce::RectangleList<int> stale;         // where the frame must be composed again before it is shown: around what was asked
    std::optional<juce::RectangleList<int>> ownRequestsIn (const juce::Graphics&);     // none: the paint covers more
    juce::Rectangle<int> pixelBounds (float scale) const;
    juce::Rectangle<int> plotPixels (float scale) const;
    static juce::Rectangle<int> pixelsCovering (juce::Rectangle<int> area, float scale);    // the device pixels it touches
    void composeFrame (const juce::RectangleList<int>& dirty, float scale);
    static void copyPixels (const juce::Image& from, juce::Image& to, juce::Rectangle<int> area);
    static void blendLayer (const Layer&, juce::Image& to, juce::Rectangle<int> area);

    /** Everything under what moves, at the display's pixels: the grid layer with the analyser
        over it and, while dynamic bands move, the still layer over both. It is kept from frame
        to frame, and painted again only where the analyser's traces moved since, so a frame in
        which dynamic bands move composes over a copy of it instead of drawing the analyser
        across everything it repaints. */
    struct Backdrop
    {
        juce::Image image;
        int gridDrawing = -1, stillDrawing = -1;    // the layers' drawings it holds; -1: none
        AnalyserTrace analyser;
    };
    Backdrop backdrop;
    void updateBackdrop (bool withStill, float scale);

    /** What moves with the dynamic bands' offsets: their areas and the summed curves, as the
        screen shows them. The area a move changes, from what is shown to what is now; what is
        shown is brought up to date where that area repaints it. */
    Traces lastMoving;
    static Traces movingPart (Traces, const tl::Curve&);
    bool movingChange (ChangedColumns&, Traces& onScreen, const Traces& now) const;     // false: the traces changed shape

    /** A band's response in dB at the trace columns' frequencies, kept until the band or the
        columns change: while dynamic bands move or one band is dragged, the others cost nothing.
        Slots: 3 per band, for it as it stands, at rest and at the far end of its range. */
    struct Response
    {
        tl::Band band;
        std::vector<double> hz, db;
    };
    mutable std::array<Response, 3 * tl::kNumBands> responseMemos;

    struct TracesMemo
    {
        tl::Curve curve;
        std::array<double, tl::kNumBands> offsetsDb {};
        double rangeDb = 0.0;
        juce::Rectangle<float> plot;
        Traces traces;
        bool valid = false;
    };
    mutable TracesMemo tracesMemo;
    Traces computeTraces() const;
    const std::vector<double>& responseDb (size_t slot, const tl::Band&, const std::vector<double>& hz) const;

    void paintGrid (juce::Graphics&, juce::Rectangle<float> p) const;
    void fillAnalyser (juce::Image&, juce::Rectangle<int> clip, float scale, const AnalyserTrace&, const Layer* grid) const;
    void paintAnalyser (juce::Graphics&, const AnalyserTrace&) const;
    void strokeAnalyser (juce::Image&, juce::Rectangle<int> clip, float scale, const AnalyserTrace&) const;
    enum class Areas { all, staticOnly, dynamicOnly };
    void rasterAreas (juce::Image&, juce::Rectangle<int> clip, float scale, const Traces&, Areas) const;
    void rasterCurves (juce::Image&, juce::Rectangle<int> clip, float scale, const Traces&) const;
    std::vector<juce::Rectangle<int>> bandSpans (const Traces&, float scale) const;
    void paintRanges (juce::Graphics&, const Traces&) const;
    void paintPoints (juce::Graphics&) const;
    void paintOverlays (juce::Graphics&, juce::Rectangle<float> p) const;
    double stateProperty (const char* name, double defaultValue) const;
    int storedWhole (const char* name, int defaultValue, int lowest, int highest) const;
    double specRange() const;
    float specY (double db, double range) const noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphView)
};
