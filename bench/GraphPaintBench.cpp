#include "editor/GraphView.h"
#include "editor/Palette.h"
#include "editor/PluginEditor.h"
#include "editor/RepresentativeSetting.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

// Paints of the graph in the representative setting: 876 x 400 with 24 bands on every routing,
// two of them selected, over a live analyser. The scale is the argument in percent.
namespace
{
struct PaintedGraph
{
    TirelAudioProcessor processor;
    GraphView graph { processor };

    PaintedGraph()
    {
        processor.prepareToPlay (48000.0, 512);
        graph.setSize (876, 400);
        tltest::setTwentyFourBands (processor);
        tltest::playNoiseIntoAnalyser (processor, graph);
        graph.selection = { 3, 9 };
        graph.selected = 3;
    }
};

void paintInto (juce::Image& image, GraphView& graph, float scale)
{
    juce::Graphics g (image);
    g.fillAll (ui::bg);
    g.addTransform (juce::AffineTransform::scale (scale));
    graph.paintEntireComponent (g, true);
}

// The whole graph with a band's gain changed since the last paint, as after an edit.
void paintGraphAfterCurveChange (benchmark::State& state)
{
    const float scale = (float) state.range (0) / 100.0f;
    PaintedGraph painted;
    auto& graph = painted.graph;
    juce::Image image (juce::Image::ARGB, juce::roundToInt (876 * scale), juce::roundToInt (400 * scale), true);

    int paints = 0;
    for (auto _ : state)
    {
        graph.curve.bands[1].gain = (++paints % 2 == 0) ? 3.0 : 3.5;
        paintInto (image, graph, scale);
        benchmark::DoNotOptimize (image.getPixelAt (400, 200));
    }
}

// The whole graph with nothing changed since the last paint, as when a window uncovers it.
void paintGraphUnchanged (benchmark::State& state)
{
    const float scale = (float) state.range (0) / 100.0f;
    PaintedGraph painted;
    juce::Image image (juce::Image::ARGB, juce::roundToInt (876 * scale), juce::roundToInt (400 * scale), true);

    for (auto _ : state)
    {
        paintInto (image, painted.graph, scale);
        benchmark::DoNotOptimize (image.getPixelAt (400, 200));
    }
}

// What the framework's Linux window does for a paint: it clears its ARGB image where it
// repaints, then paints the editor there.
__attribute__ ((noinline)) void paintAsTheWindowDoes (juce::Component& editor, juce::Image& image, const juce::RectangleList<int>& area)
{
    for (const auto& r : area)
        image.clear (r);
    juce::Graphics g (image);
    g.reduceClipRegion (area);
    editor.paintEntireComponent (g, true);
}

// A frame of the open editor while music plays: another 33 ms of noise reaches the processor
// (not timed), then the window clears and paints what the graph asks to repaint, the editor's
// own background and children included, at the editor's scale. With only the analyser moving
// (steady noise), or with eight dynamic bands moving as well (noise with a beat twice a second).
// Sixty frames, so that every run paints the same music. repainted_percent is the share of the
// graph's area repainted, rectangles how many rectangles the window is asked to repaint.
void paintMovingFrame (benchmark::State& state, bool dynamics)
{
    const double scale = (double) state.range (0) / 100.0;
    TirelAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    tltest::setTwentyFourBands (processor);
    if (dynamics)
        tltest::makeEightBandsDynamic (processor);
    processor.apvts.state.setProperty ("uiScale", scale, nullptr);
    TirelAudioProcessorEditor editor (processor);
    auto& graph = editor.content.graph;
    tltest::playNoiseIntoAnalyser (processor, graph);
    graph.selection = { 3, 9 };
    graph.selected = 3;

    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    for (int settle = 0; settle < 2; ++settle)
    {
        graph.refreshFromProcessor();
        juce::Graphics g (image);
        editor.paintEntireComponent (g, true);
    }

    std::mt19937 random (3);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    long long sample = 0;
    double repainted = 0.0, rectangles = 0.0;

    for (auto _ : state)
    {
        state.PauseTiming();
        for (int block = 0; block < 3; ++block, sample += 512)
        {
            const float level = dynamics ? 0.02f + 0.3f * (float) std::exp (-std::fmod ((double) sample / 48000.0, 0.5) * 8.0) : 0.25f;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (ch, i, noise (random) * level);
            processor.processBlock (buffer, midi);
        }
        juce::RectangleList<int> area;
        const auto changed = graph.refreshFromProcessor();
        for (const auto& part : changed)
        {
            area.add (editor.getLocalArea (&graph, part));
            repainted += (double) part.getWidth() * part.getHeight();
            ++rectangles;
        }
        graph.repaintChanged (changed);
        state.ResumeTiming();

        paintAsTheWindowDoes (editor, image, area);
        benchmark::DoNotOptimize (image.getPixelAt (400, 200));
    }
    state.counters["rectangles"] = rectangles / (double) state.iterations();
    state.counters["repainted_percent"] = 100.0 * repainted / ((double) state.iterations() * graph.getWidth() * graph.getHeight());
}
} // namespace

BENCHMARK (paintGraphAfterCurveChange)->Arg (100)->Arg (200)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (paintGraphUnchanged)->Arg (100)->Arg (200)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (paintMovingFrame, analyser, false)->Arg (100)->Arg (200)->Iterations (60)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (paintMovingFrame, dynamics, true)->Arg (100)->Arg (200)->Iterations (60)->Unit (benchmark::kMillisecond);
