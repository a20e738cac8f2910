#include "DesktopAtoms.h"
#include "editor/MessageLoop.h"
#include "editor/PluginEditor.h"
#include "editor/RepresentativeSetting.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>
#include <functional>
#include <pthread.h>
#include <limits>
#include <thread>
#include <utility>

// What open editors cost the process: each is one plug-in instance with 24 bands on, its window
// on screen and refreshed 30 times a second. With audio, every instance gets a block at
// the real pace and its analyser runs; without, nothing arrives and nothing is edited.
//
// CPU is the process's CPU time less the audio thread's, over the wall time, in percent of one
// core: the message thread, the framework's timer thread and the processors' own threads.
// Counters: closed_percent, the same process with the same instances and audio but no editor
// open; open_percent, the same with the editors open; added_percent, the difference: what the
// editors add (see Rounds). fps is the lowest rate at which any one editor's graph was painted
// in any round. Each window, even one of the framework's that draws nothing, costs a floor of
// its own (bareWindows below). Run under an X server (xvfb-run for a headless machine).
namespace
{
double cpuSeconds (clockid_t clock)
{
    timespec t {};
    clock_gettime (clock, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1e-9;
}

// The message loop for a while, waiting in the system's queue rather than polling, so that the
// loop itself costs next to nothing. A slow timer of its own ends the wait when no editor is open.
void runMessageLoopFor (double seconds)
{
    struct Waker : juce::Timer
    {
        void timerCallback() override {}
    } waker;
    waker.startTimer (100);

    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double> (seconds);
    while (std::chrono::steady_clock::now() < end)
        juce::dispatchNextMessageOnSystemQueue (false);
}

// Runs the message loop for a while; returns the percent of one core the process spent
// meanwhile, less the CPU time of an excluded thread, and the wall time that took.
struct Measured
{
    double percent, wallSeconds;
};

Measured measureLoopFor (double seconds, const std::function<double()>& excludedCpuSeconds)
{
    const double cpuStart = cpuSeconds (CLOCK_PROCESS_CPUTIME_ID) - excludedCpuSeconds();
    const auto wallStart = std::chrono::steady_clock::now();
    runMessageLoopFor (seconds);
    const double wall = std::chrono::duration<double> (std::chrono::steady_clock::now() - wallStart).count();
    return { 100.0 * (cpuSeconds (CLOCK_PROCESS_CPUTIME_ID) - excludedCpuSeconds() - cpuStart) / wall, wall };
}

enum class Audio { none, live, liveWithDynamics };

// This machine's speed drifts by tens of percent over minutes. So windows are opened and closed
// in rounds, each measuring the process without them and then with them over a slice of a few
// seconds, and what a round adds is taken between its two neighbouring slices.
constexpr int kRounds = 5;
constexpr double kSliceSeconds = 2.0;

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

struct Rounds
{
    std::vector<double> closed, open, added;
    double openSeconds = 0.0;

    void add (double closedPercent, Measured opened)
    {
        closed.push_back (closedPercent);
        open.push_back (opened.percent);
        added.push_back (opened.percent - closedPercent);
        openSeconds += opened.wallSeconds;
    }

    // closed_percent and open_percent, the medians of the slices without and with the windows;
    // added_percent, the median of what the rounds add, added_low and added_high the least and
    // the most of it.
    void report (benchmark::State& state) const
    {
        state.SetIterationTime (openSeconds);
        state.counters["closed_percent"] = median (closed);
        state.counters["open_percent"] = median (open);
        state.counters["added_percent"] = median (added);
        state.counters["added_low"] = *std::min_element (added.begin(), added.end());
        state.counters["added_high"] = *std::max_element (added.begin(), added.end());
    }
};

void openEditors (benchmark::State& state, int count, Audio audio)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;

    std::vector<std::unique_ptr<TirelAudioProcessor>> processors;
    for (int i = 0; i < count; ++i)
    {
        auto& p = processors.emplace_back (std::make_unique<TirelAudioProcessor>());
        p->setRateAndBufferSizeDetails (rate, block);
        p->prepareToPlay (rate, block);
        tltest::setTwentyFourBands (*p);
        if (audio == Audio::liveWithDynamics)
            tltest::makeEightBandsDynamic (*p);
    }

    // Audio at its real pace: one block for every instance every 10.7 ms, noise with a beat
    // twice a second, so that the analyser and the dynamic bands move as with music.
    std::atomic<bool> running { audio != Audio::none };
    std::thread player ([&]
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        juce::Random random (11);
        auto next = std::chrono::steady_clock::now();
        long long sample = 0;
        while (running)
        {
            const double beat = std::fmod ((double) sample / rate, 0.5);
            const float level = 0.02f + 0.3f * (float) std::exp (-beat * 8.0);
            for (auto& p : processors)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < block; ++i)
                        buffer.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * level);
                p->processBlock (buffer, midi);
            }
            sample += block;
            next += std::chrono::microseconds ((long) (1e6 * block / rate));
            std::this_thread::sleep_until (next);
        }
    });

    clockid_t playerClock {};
    pthread_getcpuclockid (player.native_handle(), &playerClock);
    const auto audioCpu = [&] { return audio != Audio::none ? cpuSeconds (playerClock) : 0.0; };

    runMessageLoopFor (1.0);

    for (auto _ : state)
    {
        Rounds rounds;
        double lowestFps = count > 0 ? std::numeric_limits<double>::max() : 0.0;
        for (int round = 0; round < kRounds; ++round)
        {
            const double closedPercent = measureLoopFor (kSliceSeconds, audioCpu).percent;

            std::vector<std::unique_ptr<TirelAudioProcessorEditor>> editors;
            for (int i = 0; i < count; ++i)
            {
                auto& e = editors.emplace_back (std::make_unique<TirelAudioProcessorEditor> (*processors[(size_t) i]));
                e->setTopLeftPosition (20 + 40 * i, 20 + 40 * i);
                e->addToDesktop (0);
                e->setVisible (true);
            }
            runMessageLoopFor (1.0);        // windows up, analysers filled, the first frames painted

            std::vector<int> framesBefore;
            for (auto& e : editors)
                framesBefore.push_back (e->content.graph.framesPainted());

            const auto opened = measureLoopFor (kSliceSeconds, audioCpu);
            rounds.add (closedPercent, opened);
            for (size_t i = 0; i < editors.size(); ++i)
                lowestFps = std::min (lowestFps, (editors[i]->content.graph.framesPainted() - framesBefore[i]) / opened.wallSeconds);

            editors.clear();
            runMessageLoopFor (0.5);        // the windows gone and their last messages handled
        }

        rounds.report (state);
        state.counters["fps"] = lowestFps;
    }

    running = false;
    player.join();
}
} // namespace

#define TIREL_EDITORS(name, count, audio) \
    BENCHMARK_CAPTURE (openEditors, name, count, audio)->Iterations (1)->UseManualTime()->Unit (benchmark::kSecond)

TIREL_EDITORS (one_with_audio, 1, Audio::live);
TIREL_EDITORS (two_with_audio, 2, Audio::live);
TIREL_EDITORS (four_with_audio, 4, Audio::live);
TIREL_EDITORS (eight_with_audio, 8, Audio::live);
TIREL_EDITORS (one_with_dynamics, 1, Audio::liveWithDynamics);
TIREL_EDITORS (eight_with_dynamics, 8, Audio::liveWithDynamics);
TIREL_EDITORS (one_idle, 1, Audio::none);

namespace
{
// The floor under open editors: as many windows of the framework on screen as the argument,
// each drawing nothing and running no timer of its own. The framework's Linux window runs a
// timer of its own at the display's refresh rate (100 Hz where the display reports none, as a
// virtual one does): each tick wakes the timer thread, which posts a message that wakes the
// message thread to flush pending repaints, whether or not there are any; each window's timer
// keeps the phase it started with, so several windows wake the threads apart. wakeups_per_s
// counts the ticks of all windows; added_percent is what they and the display's events cost,
// over the same process with no window. Every editor's added_percent above includes this floor.
void bareWindows (benchmark::State& state)
{
    const auto nothing = [] { return 0.0; };
    for (auto _ : state)
    {
        Rounds rounds;
        double wakeups = 0.0;
        for (int round = 0; round < kRounds; ++round)
        {
            const double closedPercent = measureLoopFor (kSliceSeconds, nothing).percent;

            std::vector<std::unique_ptr<juce::Component>> windows;
            std::vector<std::unique_ptr<juce::VBlankAttachment>> counters;
            int ticks = 0;
            for (int i = 0; i < state.range (0); ++i)
            {
                auto& window = windows.emplace_back (std::make_unique<juce::Component>());
                window->setBounds (20 + 40 * i, 20 + 40 * i, 900, 600);
                window->addToDesktop (0);
                window->setVisible (true);
                counters.push_back (std::make_unique<juce::VBlankAttachment> (window.get(), [&] { ++ticks; }));
                runMessageLoopFor (0.013);     // opened apart, as editors are
            }
            runMessageLoopFor (1.0);

            const int ticksBefore = ticks;
            const auto opened = measureLoopFor (kSliceSeconds, nothing);
            rounds.add (closedPercent, opened);
            wakeups += (ticks - ticksBefore) / opened.wallSeconds / kRounds;

            counters.clear();
            windows.clear();
            runMessageLoopFor (0.5);
        }
        rounds.report (state);
        state.counters["wakeups_per_s"] = wakeups;
    }
}
} // namespace

BENCHMARK (bareWindows)->Arg (1)->Arg (8)->Iterations (1)->UseManualTime()->Unit (benchmark::kSecond);

namespace
{
// One refresh of the editor with no audio arriving and nothing edited: what an editor at rest
// costs 30 times a second, besides the framework's own timers and event handling.
void tickAtRest (benchmark::State& state)
{
    TirelAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    tltest::setTwentyFourBands (processor);
    TirelAudioProcessorEditor editor (processor);
    editor.addToDesktop (0);
    editor.setVisible (true);
    editor.content.graph.select (3);
    runMessageLoopFor (0.3);

    for (auto _ : state)
        editor.content.timerCallback();
}
} // namespace

BENCHMARK (tickAtRest)->Unit (benchmark::kMicrosecond);
