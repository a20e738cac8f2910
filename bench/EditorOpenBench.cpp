#include "editor/PluginEditor.h"
#include "editor/RepresentativeSetting.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

// Opening the editor to its first painted frame: the editor built, its window put on screen and
// painted, with 24 bands on. The scale is the argument in percent. Run under an X server.
namespace
{
void openEditorToFirstFrame (benchmark::State& state)
{
    TirelAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    tltest::setTwentyFourBands (processor);
    processor.apvts.state.setProperty ("uiScale", (double) state.range (0) / 100.0, nullptr);

    for (auto _ : state)
    {
        auto editor = std::make_unique<TirelAudioProcessorEditor> (processor);
        editor->addToDesktop (0);
        editor->setVisible (true);
        editor->getPeer()->performAnyPendingRepaintsNow();
        if (editor->content.graph.framesPainted() != 1)
            state.SkipWithError ("the first frame was not painted");

        state.PauseTiming();
        editor.reset();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK (openEditorToFirstFrame)->Arg (100)->Arg (200)->Unit (benchmark::kMillisecond)->UseRealTime();
