#include "editor/GraphView.h"
#include "editor/PluginEditor.h"
#include "presets/Presets.h"
#include "processor/BandParams.h"
#include "ProcessorTestUtils.h"
#include "StressTime.h"

#include <atomic>
#include <thread>

// The audio thread, the filter builder and the message thread at work together, as in a
// session: the audio thread plays random block sizes while the message thread automates,
// edits, loads states and presets, switches A/B and modes, and runs an editor with its timer.
// Bounded in time; TIREL_STRESS_SECONDS sets how long (default 8).
namespace
{
struct AudioThread
{
    TirelAudioProcessor& processor;
    std::atomic<bool> running { true };
    std::atomic<long> blocks { 0 }, allocations { 0 }, frees { 0 }, locks { 0 };
    tltest::OutputWatch output;
    std::thread thread;

    explicit AudioThread (TirelAudioProcessor& p) : processor (p), thread ([this] { run(); }) {}
    ~AudioThread() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    void run()
    {
        std::mt19937 random (17);
        std::uniform_int_distribution<int> sizes (1, 4096);
        std::uniform_real_distribution<float> noise (-0.5f, 0.5f);
        juce::AudioBuffer<float> buffer (2, 4096);
        juce::MidiBuffer midi;

        while (running)
        {
            const int n = sizes (random);
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, 0, n);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                    block.setSample (ch, i, noise (random));

            const auto counts = tltest::processGuarded (processor, block, midi);
            allocations += counts.allocations;
            frees += counts.frees;
            locks += counts.locks;

            output.scan (block);
            ++blocks;
            std::this_thread::yield();
        }
    }
};
} // namespace

TEST (ConcurrencyStress, AudioBuilderAndMessageThreadsTogether)
{
    TirelAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 4096);
    processor.prepareToPlay (48000.0, 4096);

    // A preset and two saved states to load while playing.
    juce::TemporaryFile preset (".tpreset");
    const BandParams params (processor);
    params.set (0, "on", 1.0f);
    params.set (0, "gain", 9.0f);
    ASSERT_TRUE (presets::save (processor, preset.getFile()).has_value());
    juce::MemoryBlock stateA, stateB;
    processor.getStateInformation (stateA);
    params.set (3, "on", 1.0f);
    params.set (3, "type", (float) tl::LowCut);
    processor.chooseMode (1);
    processor.getStateInformation (stateB);

    auto editor = std::make_unique<TirelAudioProcessorEditor> (processor);
    AudioThread audio (processor);

    std::mt19937 random (5);
    auto pick = [&random] (int n) { return std::uniform_int_distribution<int> (0, n - 1) (random); };
    const auto& all = processor.getParameters();
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) (1000 * tltest::stressSeconds (8));
    long actions = 0;

    while (juce::Time::getMillisecondCounter() < end)
    {
        switch (pick (10))
        {
            case 0: case 1: case 2:
                for (int i = 0; i < 20; ++i)
                {
                    auto* p = all[pick (all.size() - 6)];             // bands only: the globals below
                    p->setValueNotifyingHost (std::uniform_real_distribution<float> (0.0f, 1.0f) (random));
                }
                break;
            case 3: processor.setStateInformation (pick (2) == 0 ? stateA.getData() : stateB.getData(),
                                                   (int) (pick (2) == 0 ? stateA.getSize() : stateB.getSize())); break;
            case 4: processor.selectCompare (pick (2)); break;
            case 5: processor.copyToOtherCompareSlot(); break;
            case 6: processor.chooseMode (pick (3)); break;
            case 7: presets::load (processor, preset.getFile()); break;
            case 8:
                for (const char* id : { "scale", "output", "match", "bypass", "delta", "monitor" })
                    if (pick (3) == 0)
                        processor.apvts.getParameter (id)->setValueNotifyingHost (std::uniform_real_distribution<float> (0.0f, 1.0f) (random));
                break;
            default:
                if (pick (4) == 0)
                    editor = std::make_unique<TirelAudioProcessorEditor> (processor);
                break;
        }

        editor->content.timerCallback();
        processor.undoManager.clearUndoHistory();
        ++actions;
    }

    audio.stop();
    editor.reset();

    std::cout << "[ stress   ] " << tltest::stressSeconds (8) << " s: " << audio.blocks << " blocks, " << actions
              << " message-thread actions, peak " << audio.output.peak.load() << "\n";
    EXPECT_GT (audio.blocks.load(), 50);
    EXPECT_TRUE (audio.output.finite.load());
    // Random settings may stack many boosts (24 bands of up to +30 dB); what must never happen
    // is a filter running away, which grows without bound within a few blocks.
    EXPECT_LT (audio.output.peak.load(), 1e7f);
    EXPECT_EQ (audio.allocations.load(), 0);
    EXPECT_EQ (audio.frees.load(), 0);
    EXPECT_EQ (audio.locks.load(), 0);
}

// A parameter set on one thread while the audio thread reads the parameters block after block
// reaches the engine, however the two meet: each change is counted only once its value is
// stored. The audio thread spins on empty blocks, which read the parameters when the count
// moved, until it is asked to measure; then it plays a sine through the band and reports the
// level, which must be the gain set last. Counted before the store, a change read in between
// was lost to the engine for good, now and then.
TEST (ConcurrencyStress, EveryParameterChangeReachesTheEngine)
{
    TirelAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    tltest::setPlain (processor, "match", 0.0f);
    tltest::setPlain (processor, "b01_type", (float) tl::Bell);
    tltest::setPlain (processor, "b01_freq", 1000.0f);
    tltest::setPlain (processor, "b01_on", 1.0f);
    auto* gain = processor.apvts.getParameter ("b01_gain");

    std::atomic<int> asked { 0 }, answered { 0 };
    std::atomic<float> levelDb { 0.0f };
    std::atomic<bool> running { true };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> empty (2, 0), sine (2, 4096);
        juce::MidiBuffer midi;
        while (running)
        {
            if (asked.load() == answered.load())
            {
                processor.processBlock (empty, midi);
                continue;
            }

            double sum = 0.0;
            for (int block = 0; block < 8; ++block)
            {
                for (int i = 0; i < sine.getNumSamples(); ++i)
                    for (int ch = 0; ch < 2; ++ch)
                        sine.setSample (ch, i, 0.25f * (float) std::sin (2.0 * 3.14159265358979 * 1000.0 * i / 48000.0));
                processor.processBlock (sine, midi);
                if (block == 7)
                    for (int i = 0; i < sine.getNumSamples(); ++i)
                        sum += (double) sine.getSample (0, i) * sine.getSample (0, i);
            }
            levelDb = (float) (10.0 * std::log10 (sum / sine.getNumSamples() / (0.25 * 0.25 / 2.0)));
            answered = asked.load();
        }
    });

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (tltest::stressSeconds (4));
    int wrong = 0, changes = 0;
    for (int i = 0; std::chrono::steady_clock::now() < end && wrong == 0; ++i, ++changes)
    {
        const float db = i % 2 == 0 ? 12.0f : 0.0f;
        gain->setValueNotifyingHost (gain->convertTo0to1 (db));
        std::this_thread::sleep_for (std::chrono::microseconds (50));
        ++asked;
        while (answered.load() != asked.load())
            std::this_thread::yield();
        if (std::abs (levelDb.load() - db) > 0.1f)
            ++wrong;
    }
    running = false;
    audio.join();
    EXPECT_EQ (wrong, 0) << "a gain set did not reach the engine, after " << changes << " changes";
}

TEST (ConcurrencyStress, ReadersTakeAnABSwitchWholeOrNotAtAll)
{
    // A switch between two settings that differ in every band and in the scale sets some three
    // hundred parameters one by one. The audio thread and the builder, reading them meanwhile,
    // must see A or B, never a mix of both.
    TirelAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    const auto setAll = [&processor] (float sign)
    {
        for (int b = 1; b <= tl::kNumBands; ++b)
        {
            const auto prefix = juce::String ("b") + (b < 10 ? "0" : "") + juce::String (b) + "_";
            tltest::setPlain (processor, prefix + "on", 1.0f);
            tltest::setPlain (processor, prefix + "freq", (sign > 0.0f ? 40.0f : 55.0f) * (float) b);
            tltest::setPlain (processor, prefix + "gain", sign * (float) (b % 12 + 1));
            tltest::setPlain (processor, prefix + "q", sign > 0.0f ? 0.7f : 2.0f);
        }
        tltest::setPlain (processor, "scale", sign * 100.0f);
    };

    setAll (1.0f);
    processor.copyToOtherCompareSlot();
    processor.selectCompare (1);
    setAll (-1.0f);
    const auto b = processor.settings();
    processor.selectCompare (0);
    const auto a = processor.settings();

    // A switch stores plain values and reads them back, a float's rounding away from where
    // they were; a mix would differ by whole hertz, decibels or a sign.
    const auto sameCurve = [] (const tl::Curve& c, const tl::Settings& s)
    {
        const auto near = [] (double x, double y) { return std::abs (x - y) <= 1e-5 * std::max (1.0, std::abs (y)); };
        for (size_t k = 0; k < c.bands.size(); ++k)
            if (c.bands[k].on != s.bands[k].on || ! near (c.bands[k].freq, s.bands[k].freq)
                || ! near (c.bands[k].gain, s.bands[k].gain) || ! near (c.bands[k].q, s.bands[k].q))
                return false;
        return c.scale == s.scale;
    };

    std::atomic<bool> running { true };
    std::thread switcher ([&]
    {
        for (int slot = 1; running; slot = 1 - slot)
            processor.selectCompare (slot);
    });

    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (tltest::stressSeconds (2));
    long whole = 0, mixed = 0;
    while (std::chrono::steady_clock::now() < end)
    {
        tl::Settings read;
        tl::Curve curve;
        if (processor.readSettings (read))
            ++(sameCurve ({ read.bands, read.scale }, a) || sameCurve ({ read.bands, read.scale }, b) ? whole : mixed);
        if (processor.readCurve (curve))
            ++(sameCurve (curve, a) || sameCurve (curve, b) ? whole : mixed);
    }
    running = false;
    switcher.join();

    EXPECT_EQ (mixed, 0) << "of " << whole + mixed << " readings";
    EXPECT_GT (whole, 0);
}
