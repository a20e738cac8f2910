#include "dsp/Design.h"
#include "dsp/Display.h"
#include "editor/GraphView.h"
#include "editor/Palette.h"
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"
#include "BusesLayout.h"
#include "MessageLoop.h"
#include "RepresentativeSetting.h"
#include "Snapshot.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A graph 600 px wide: its plot spans x = 30 .. 600 and y = 6 .. 406.
struct GraphViewTest : ::testing::Test
{
    TirelAudioProcessor processor;
    GraphView graph { processor };

    void SetUp() override { graph.setSize (600, 428); }

    tl::Band& band (int index) { return graph.curve.bands[(size_t) index]; }

    tl::Band& turnOn (int index, int type, double freq, double gain, int channel = tl::Stereo)
    {
        auto& b = band (index);
        b = { true, type, freq, gain, 1.0, 24, channel };
        return b;
    }

    float zeroY() const { return 206.0f; }
};
} // namespace

TEST_F (GraphViewTest, FrequencyAndGainMappings)
{
    EXPECT_EQ (graph.plot(), juce::Rectangle<float> (30.0f, 6.0f, 570.0f, 400.0f));
    EXPECT_FLOAT_EQ (graph.xOf (20.0), 30.0f);
    EXPECT_FLOAT_EQ (graph.xOf (20000.0), 600.0f);
    EXPECT_NEAR (graph.xOf (1000.0), 352.80f, 0.01f);
    EXPECT_NEAR (graph.xOf (2000.0), 410.0f, 0.001f);
    for (const double hz : { 20.0, 63.0, 1000.0, 14500.0 })
        EXPECT_NEAR (graph.hzAt (graph.xOf (hz)), hz, hz * 1e-5);

    EXPECT_FLOAT_EQ (graph.yOfGain (12.0, 12.0), 6.0f);
    EXPECT_FLOAT_EQ (graph.yOfGain (-12.0, 12.0), 406.0f);
    EXPECT_FLOAT_EQ (graph.yOfGain (0.0, 12.0), zeroY());
    EXPECT_FLOAT_EQ (graph.yOfGain (20.0, 12.0), 6.0f);
    EXPECT_FLOAT_EQ (graph.yOfGain (20.0, 14.4), -34.0f);      // curves run 20 % past the edge

    graph.rangeDb = 3.0;
    EXPECT_FLOAT_EQ (graph.yOfGain (1.5, 3.0), 106.0f);
}

TEST_F (GraphViewTest, BandPointsDrawTheScaledGainAndCutsOnTheZeroLine)
{
    const auto& cut = turnOn (0, tl::LowCut, 80.0, 9.0);
    EXPECT_FLOAT_EQ (graph.nodePos (cut).y, zeroY());
    EXPECT_FLOAT_EQ (graph.nodePos (cut).x, graph.xOf (80.0));

    const auto& bell = turnOn (1, tl::Bell, 1000.0, 10.0);
    graph.curve.scale = 0.5;
    EXPECT_FLOAT_EQ (graph.nodePos (bell).y, graph.yOfGain (5.0, 12.0));

    graph.curve.scale = 1.0;
    turnOn (2, tl::Bell, 1000.0, 20.0);
    EXPECT_FLOAT_EQ (graph.nodePos (band (2)).y, 6.0f);         // points stop at the edge

    graph.curve.scale = -1.0;
    EXPECT_FLOAT_EQ (graph.nodePos (bell).y, graph.yOfGain (-10.0, 12.0));
}

TEST_F (GraphViewTest, AnalyserLevelsFollowTheChosenRange)
{
    struct Case { juce::var stored; float db; float y; };
    const Case cases[] {
        { juce::var(), 0.0f, 6.0f },   { juce::var(), -90.0f, 406.0f },   { juce::var(), 6.0f, 6.0f - 400.0f / 15.0f },
        { 0, -60.0f, 406.0f },         { 2, -60.0f, 206.0f },             { 9, -120.0f, 406.0f },
        { -4, -30.0f, 206.0f },        { "abc", -30.0f, 206.0f },
        // A damaged chunk's numbers beyond any range, or none at all.
        { 1.0e30, -120.0f, 406.0f },   { -1.0e30, -60.0f, 406.0f },       { std::nan (""), -90.0f, 406.0f },
    };

    for (const auto& c : cases)
    {
        if (c.stored.isVoid())
            processor.apvts.state.removeProperty ("analyserRange", nullptr);
        else
            processor.apvts.state.setProperty ("analyserRange", c.stored, nullptr);
        EXPECT_NEAR (graph.specY (c.db), c.y, 1e-3f) << c.stored.toString() << " " << c.db;
    }
}

TEST_F (GraphViewTest, GridAndBadgeTexts)
{
    const std::pair<double, const char*> gains[] { { -12, "-12" }, { -6, "-6" }, { 0, "0" }, { 6, "+6" }, { 12, "+12" },
                                                   { -1.5, "-1.5" }, { 1.5, "+1.5" }, { 30, "+30" }, { -15, "-15" } };
    for (const auto& [db, text] : gains)
        EXPECT_EQ (GraphView::gainLabel (db), text) << db;

    const std::pair<int, const char*> freqs[] { { 50, "50" }, { 100, "100" }, { 500, "500" }, { 1000, "1k" },
                                                { 2000, "2k" }, { 5000, "5k" }, { 10000, "10k" } };
    for (const auto& [hz, text] : freqs)
        EXPECT_EQ (GraphView::freqLabel (hz), text) << hz;

    struct Badge { bool delta; int monitor; const char* text; };
    const Badge badges[] { { true, 0, "DELTA" }, { false, 1, "SOLO MID" }, { false, 2, "SOLO SIDE" },
                           { true, 3, "DELTA + SOLO L" }, { false, 4, "SOLO R" }, { false, 9, "SOLO R" },
                           { false, 0, "" } };
    for (const auto& b : badges)
        EXPECT_EQ (GraphView::badgeText (b.delta, b.monitor), b.text) << b.delta << " " << b.monitor;
}

TEST_F (GraphViewTest, ListenedRegions)
{
    struct Case { int type; double freq, q; double lo, hi; };
    const double h = 0.5, r = std::sqrt (1.25);
    const Case cases[] {
        { tl::Bell, 1000.0, 1.0, 1000.0 * (r - h), 1000.0 * (r + h) },
        { tl::Notch, 1000.0, 1000.0, 1000.0 * (std::sqrt (1.0 + 1.0 / 6400.0) - 1.0 / 80.0), 1000.0 * (std::sqrt (1.0 + 1.0 / 6400.0) + 1.0 / 80.0) },
        { tl::LowShelf, 150.0, 0.7, 10.0, 150.0 },  { tl::LowCut, 40.0, 0.7, 10.0, 40.0 },
        { tl::HighShelf, 9000.0, 0.7, 9000.0, 22000.0 }, { tl::HighCut, 8000.0, 0.7, 8000.0, 22000.0 },
    };

    for (const auto& c : cases)
    {
        const auto region = GraphView::listenRegion ({ true, c.type, c.freq, 0.0, c.q, 24, tl::Stereo });
        ASSERT_TRUE (region.has_value()) << c.type;
        EXPECT_NEAR (region->first, c.lo, 1e-9) << c.type;
        EXPECT_NEAR (region->second, c.hi, 1e-9) << c.type;
    }

    EXPECT_FALSE (GraphView::listenRegion ({ true, tl::Tilt, 1000.0, 3.0, 1.0, 24, tl::Stereo }).has_value());
}

TEST_F (GraphViewTest, FreeBandsAreExactlyTheDefaults)
{
    EXPECT_TRUE (isFreeBand (tl::Band {}));
    EXPECT_TRUE (isFreeBand ({ false, tl::Bell, 1000.005, 0.00005, 1.00005, 24, tl::Stereo }));
    EXPECT_TRUE (isFreeBand ({ false, tl::Bell, 999.99988, 0.0, 0.99999994, 24, tl::Stereo }));   // through a host

    const tl::Band moved[] { { true, tl::Bell, 1000, 0, 1, 24, 0 }, { false, tl::Tilt, 1000, 0, 1, 24, 0 },
                             { false, tl::Bell, 1000.02, 0, 1, 24, 0 }, { false, tl::Bell, 1000, 0.001, 1, 24, 0 },
                             { false, tl::Bell, 1000, 0, 1.001, 24, 0 }, { false, tl::Bell, 1000, 0, 1, 12, 0 },
                             { false, tl::Bell, 1000, 0, 1, 24, tl::Side },
                             { false, tl::Bell, 1000, 0, 1, 24, tl::Stereo, { true } } };
    for (const auto& b : moved)
        EXPECT_FALSE (isFreeBand (b));
}

TEST_F (GraphViewTest, AreasAndCurvesAreClampedPastTheEdges)
{
    turnOn (3, tl::Bell, 1000.0, 20.0);
    const auto t = graph.traces();

    ASSERT_EQ (t.xs.size(), 285u);                  // one column every two pixels
    EXPECT_FLOAT_EQ (t.xs.front(), 30.0f);
    EXPECT_FLOAT_EQ (t.xs.back(), 600.0f);

    ASSERT_EQ (t.areas.size(), 1u);
    EXPECT_EQ (t.areas[0].band, 3);
    ASSERT_EQ (t.curves.size(), 1u);

    const float top = *std::min_element (t.curves[0].ys.begin(), t.curves[0].ys.end());
    EXPECT_FLOAT_EQ (top, zeroY() - 1.2f * 200.0f);   // +14.4 dB, cut by the clip when drawn
    EXPECT_EQ (t.areas[0].ys, t.curves[0].ys);
    EXPECT_NEAR (t.curves[0].ys.front(), zeroY(), 1.0f);
}

TEST_F (GraphViewTest, CurvesSplitPerChannelPair)
{
    // Only Stereo bands: one curve over all of them.
    turnOn (0, tl::Bell, 200.0, 6.0);
    turnOn (1, tl::HighShelf, 5000.0, -4.0);
    auto t = graph.traces();
    ASSERT_EQ (t.curves.size(), 1u);
    const auto stereoOnly = t.curves[0].ys;

    // Adding a Side band: {Stereo, Side} thin, then {Stereo, Mid} thick with the Stereo bands only.
    turnOn (2, tl::Bell, 1000.0, 9.0, tl::Side);
    t = graph.traces();
    ASSERT_EQ (t.curves.size(), 2u);
    EXPECT_EQ (t.areas.size(), 3u);
    const int st = tl::channelBit (tl::Stereo);
    EXPECT_EQ (t.curves[0].channels, st | tl::channelBit (tl::Side));
    EXPECT_FALSE (t.curves[0].thick);
    EXPECT_EQ (t.curves[1].channels, st | tl::channelBit (tl::Mid));
    EXPECT_TRUE (t.curves[1].thick);
    EXPECT_EQ (t.curves[1].ys, stereoOnly);
    EXPECT_NE (t.curves[0].ys, stereoOnly);

    // A Left band adds the left/right pair after the mid/side pair.
    turnOn (3, tl::Bell, 3000.0, -6.0, tl::Left);
    t = graph.traces();
    ASSERT_EQ (t.curves.size(), 4u);
    EXPECT_EQ (t.curves[2].channels, st | tl::channelBit (tl::Right));
    EXPECT_EQ (t.curves[3].channels, st | tl::channelBit (tl::Left));
    EXPECT_EQ (t.curves[2].ys, stereoOnly);
    EXPECT_FALSE (t.curves[2].thick);
    EXPECT_TRUE (t.curves[3].thick);

    // Bands that are off draw nothing, even when moved from their defaults.
    band (2).on = false;
    band (3).on = false;
    t = graph.traces();
    ASSERT_EQ (t.curves.size(), 1u);
    EXPECT_EQ (t.areas.size(), 2u);
    EXPECT_EQ (t.curves[0].ys, stereoOnly);
}

TEST_F (GraphViewTest, CurvesScaleWithTheCurveButCutsDoNot)
{
    turnOn (0, tl::Bell, 1000.0, 8.0);
    turnOn (1, tl::LowCut, 100.0, 0.0);
    graph.curve.scale = 0.5;
    const auto t = graph.traces();

    const size_t at1k = (size_t) std::lround ((graph.xOf (1000.0) - 30.0f) / 570.0f * 284.0f);
    const double hz = graph.hzAt (t.xs[at1k]);
    const double expected = tl::analogMagDb ({ true, tl::Bell, 1000.0, 4.0, 1.0, 24, 0 }, hz)
                          + tl::analogMagDb ({ true, tl::LowCut, 100.0, 0.0, 1.0, 24, 0 }, hz);
    EXPECT_NEAR (t.curves[0].ys[at1k], graph.yOfGain (expected, 14.4), 1e-3f);
}

TEST_F (GraphViewTest, DynamicBandsDrawTheirRangeAndMoveWithTheMusic)
{
    // Read from the parameters as the editor's timer reads them: a +8 dB Bell at 1 kHz whose
    // range reaches 12 dB down, at a curve scale of 50 %, and 3 dB down at this moment.
    const BandParams params (processor);
    const std::pair<const char*, float> setting[] { { "type", (float) tl::Bell }, { "freq", 1000.0f }, { "gain", 8.0f },
                                                    { "on", 1.0f }, { "dyn", 1.0f }, { "range", -12.0f } };
    for (const auto& [id, value] : setting)
        params.set (0, id, value);
    setParameter (processor, *processor.apvts.getParameter ("scale"), 50.0f);
    processor.dynamicOffsetDb[0] = -3.0f;
    graph.refreshFromProcessor();

    const auto t = graph.traces();
    const size_t at1k = (size_t) std::lround ((graph.xOf (1000.0) - 30.0f) / 570.0f * 284.0f);
    const double hz = graph.hzAt (t.xs[at1k]);
    const auto yWithGain = [&] (double gain)
    {
        return graph.yOfGain (tl::analogMagDb ({ true, tl::Bell, 1000.0, gain, 1.0, 24, 0 }, hz), 14.4);
    };

    ASSERT_EQ (t.ranges.size(), 1u);
    EXPECT_EQ (t.ranges[0].band, 0);
    EXPECT_NEAR (t.ranges[0].restYs[at1k], yWithGain (4.0), 1e-3f);           // the static gain, scaled
    EXPECT_NEAR (t.ranges[0].extremeYs[at1k], yWithGain (4.0 - 6.0), 1e-3f);  // and the range, scaled too
    EXPECT_NEAR (t.curves[0].ys[at1k], yWithGain (4.0 - 3.0), 1e-3f);         // the live offset, as measured
    EXPECT_EQ (t.areas[0].ys, t.curves[0].ys);

    // The range is painted: above the band's live area, inside its range, its colour shows.
    juce::Image image (juce::Image::ARGB, 600, 428, true);
    {
        juce::Graphics g (image);
        graph.paintEntireComponent (g, true);
    }
    const auto inRange = image.getPixelAt ((int) graph.xOf (1150.0), (int) graph.yOfGain (3.0, 12.0));
    EXPECT_GT (inRange.getRed(), ui::panel.getRed() + 20);

    // A band that is no longer dynamic, or of a type without dynamics, draws no range and
    // ignores an offset still published.
    const std::pair<const char*, float> undone[] { { "dyn", 0.0f }, { "type", (float) tl::Notch } };
    for (const auto& [id, value] : undone)
    {
        params.set (0, "dyn", 1.0f);
        params.set (0, "type", (float) tl::Bell);
        params.set (0, id, value);
        processor.dynamicOffsetDb[0] = 0.0f;
        graph.refreshFromProcessor();
        const auto still = graph.traces();

        processor.dynamicOffsetDb[0] = -3.0f;
        graph.refreshFromProcessor();
        const auto stale = graph.traces();
        EXPECT_TRUE (stale.ranges.empty()) << id;
        EXPECT_EQ (stale.curves[0].ys, still.curves[0].ys) << id;
    }

}

TEST_F (GraphViewTest, RefreshReadsTheRangeAndDropsALostSelection)
{
    const std::pair<juce::var, double> ranges[] { { 6.0, 6.0 }, { 3, 3.0 }, { 30.0, 30.0 }, { 7.0, 12.0 },
                                                   { "abc", 12.0 }, { juce::var(), 12.0 }, { 12.0, 12.0 } };
    for (const auto& [stored, expected] : ranges)
    {
        if (stored.isVoid())
            processor.apvts.state.removeProperty ("graphRange", nullptr);
        else
            processor.apvts.state.setProperty ("graphRange", stored, nullptr);
        graph.refreshFromProcessor();
        EXPECT_EQ (graph.rangeDb, expected) << stored.toString();
        EXPECT_EQ (graph.rangeButton.getButtonText(), juce::String ((int) expected) + " dB");
    }

    int selections = 0;
    graph.onSelect = [&] { ++selections; };
    BandParams (processor).set (4, "on", 1.0f);
    graph.refreshFromProcessor();
    graph.select (4);
    EXPECT_EQ (selections, 1);
    graph.refreshFromProcessor();
    EXPECT_EQ (graph.selected, 4);

    BandParams (processor).set (4, "on", 0.0f);           // free again, as after an undo
    graph.fullWarnTicks = 2;
    graph.refreshFromProcessor();
    EXPECT_EQ (graph.selected, -1);
    EXPECT_TRUE (graph.selection.empty());
    EXPECT_EQ (selections, 2);
    EXPECT_EQ (graph.fullWarnTicks, 1);
    graph.refreshFromProcessor();
    graph.refreshFromProcessor();
    EXPECT_EQ (graph.fullWarnTicks, 0);
}

TEST_F (GraphViewTest, RefreshDrainsTheAnalyserFeedAndFollowsItsSettings)
{
    processor.setRateAndBufferSizeDetails (96000.0, 512);
    processor.prepareToPlay (96000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            buffer.setSample (ch, i, 0.5f * std::sin (0.06f * (float) i));

    processor.apvts.state.setProperty ("analyserWindow", 9, nullptr);
    processor.apvts.state.setProperty ("analyserResolution", -3, nullptr);
    processor.apvts.state.setProperty ("analyserSpeed", 4, nullptr);

    // Off: the feed is left alone and the analysers keep their picture.
    processor.analyserOn = false;
    processor.processBlock (buffer, midi);
    graph.refreshFromProcessor();
    EXPECT_EQ (processor.analyserFifo.getNumReady(), 0);    // nothing is fed while off
    EXPECT_EQ (graph.spectrumRate, 48000.0);

    processor.analyserOn = true;
    for (int block = 0; block < 20; ++block)
        processor.processBlock (buffer, midi);
    ASSERT_GT (processor.analyserFifo.getNumReady(), 8000);

    graph.refreshFromProcessor();
    EXPECT_EQ (processor.analyserFifo.getNumReady(), 0);
    EXPECT_EQ (graph.spectrumRate, 96000.0);
    for (const auto* s : { &graph.inputSpectrum, &graph.outputSpectrum })
    {
        EXPECT_EQ (s->sampleRate, 96000.0);
        EXPECT_EQ (s->windowType, tl::Spectrum::kaiser12);
        EXPECT_EQ (s->sizeIndex, 0);
        EXPECT_EQ (s->speedIndex, 4);
        EXPECT_EQ (s->points.size(), 240u);
    }

    const auto loudest = std::max_element (graph.inputSpectrum.points.begin(), graph.inputSpectrum.points.end(),
                                           [] (auto& a, auto& b) { return a.db < b.db; });
    EXPECT_NEAR (loudest->freq, 0.06 * 96000.0 / (2.0 * juce::MathConstants<double>::pi), 60.0);
    EXPECT_GT (loudest->db, -12.0);
}

TEST_F (GraphViewTest, AnalyserSeesAToneCleanlyAtEveryRateAndAfterAGap)
{
    // A pure 1 kHz tone leaves the points far above it near the analysis's own floor, as long as
    // every frame analysed holds samples that follow on: at 384 kHz a tick's 33 ms are 12 800
    // samples, and after the editor was away the feed has dropped what it could not hold.
    for (const double rate : { 48000.0, 384000.0 })
    {
        SCOPED_TRACE (rate);
        processor.setRateAndBufferSizeDetails (rate, 512);
        processor.prepareToPlay (rate, 512);
        processor.analyserOn = true;
        processor.apvts.state.setProperty ("analyserSpeed", 4, nullptr);     // the tone's onset soon falls away
        graph.inputSpectrum.setUp (0.0);        // the rate is taken afresh at the next refresh
        graph.outputSpectrum.setUp (0.0);
        graph.refreshFromProcessor();

        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        double phase = 0.0;
        const auto play = [&] (int blocks)
        {
            for (int block = 0; block < blocks; ++block)
            {
                for (int i = 0; i < 512; ++i, phase += 2.0 * juce::MathConstants<double>::pi * 1000.0 / rate)
                    for (int ch = 0; ch < 2; ++ch)
                        buffer.setSample (ch, i, (float) (0.5 * std::sin (phase)));
                processor.processBlock (buffer, midi);
            }
        };
        const int blocksPerTick = (int) std::ceil (rate / 30.0 / 512.0);
        const auto highestAbove5k = [&]
        {
            double highest = -300.0;
            for (const auto& p : graph.inputSpectrum.points)
                if (p.freq > 5000.0)
                    highest = std::max (highest, p.db);
            return highest;
        };

        for (int tick = 0; tick < 40; ++tick)
        {
            play (tick == 20 ? 40 * blocksPerTick : blocksPerTick);      // the editor away for a while
            graph.refreshFromProcessor();
            if (tick >= 16)
            {
                ASSERT_LT (highestAbove5k(), -100.0) << "tick " << tick;
            }
        }
    }
}

TEST_F (GraphViewTest, SidechainSpectrumFollowsItsSwitchAndTheConnection)
{
    // A tone on the sidechain only: its spectrum is analysed while the switch is on and a
    // sidechain connected, and drawn in its own colour over the input's.
    const auto stereo = juce::AudioChannelSet::stereo();
    ASSERT_TRUE (processor.setBusesLayout (tltest::layoutOf (stereo, stereo, stereo)));
    processor.prepareToPlay (48000.0, 512);

    juce::AudioBuffer<float> buffer (4, 512);
    juce::MidiBuffer midi;
    const auto feed = [&]
    {
        for (int block = 0; block < 20; ++block)
        {
            buffer.clear();
            for (int ch = 2; ch < 4; ++ch)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (ch, i, 0.5f * std::sin (2.0f * juce::MathConstants<float>::pi * 3000.0f * (float) (block * 512 + i) / 48000.0f));
            processor.processBlock (buffer, midi);
        }
        graph.refreshFromProcessor();
    };

    feed();
    EXPECT_TRUE (processor.sidechainConnected.load());
    EXPECT_FALSE (graph.showsSidechain());
    for (const auto& point : graph.sidechainSpectrum.points)
        ASSERT_LT (point.db, -90.0);     // never fed

    processor.apvts.state.setProperty ("analyserSidechain", 1, nullptr);
    feed();
    ASSERT_TRUE (graph.showsSidechain());
    ASSERT_FALSE (graph.sidechainSpectrum.points.empty());
    const auto loudest = std::max_element (graph.sidechainSpectrum.points.begin(), graph.sidechainSpectrum.points.end(),
                                           [] (auto& a, auto& b) { return a.db < b.db; });
    EXPECT_NEAR (loudest->freq, 3000.0, 150.0);

    // The trace's colour where the tone's peak is drawn.
    juce::Image image (juce::Image::ARGB, graph.getWidth(), graph.getHeight(), true);
    {
        juce::Graphics g (image);
        graph.paintEntireComponent (g, false);
    }
    bool keyColourFound = false;
    const int x = juce::roundToInt (graph.xOf (loudest->freq));
    for (int y = 0; y < image.getHeight() && ! keyColourFound; ++y)
        for (int dx = -2; dx <= 2 && ! keyColourFound; ++dx)
        {
            const auto c = image.getPixelAt (x + dx, y);
            keyColourFound = c.getGreen() > 150 && c.getBlue() > 140 && c.getRed() < 120;
        }
    EXPECT_TRUE (keyColourFound);

    // Hidden, it is neither fed nor kept: shown again, it starts from silence, not from the
    // tone it last heard.
    processor.apvts.state.setProperty ("analyserSidechain", 0, nullptr);
    graph.refreshFromProcessor();
    processor.apvts.state.setProperty ("analyserSidechain", 1, nullptr);
    graph.refreshFromProcessor();
    for (const auto& point : graph.sidechainSpectrum.points)
        ASSERT_LT (point.db, -150.0);

    // Disconnected, nothing is shown whatever the switch.
    ASSERT_TRUE (processor.setBusesLayout (tltest::layoutOf (stereo, stereo)));
    juce::AudioBuffer<float> mainOnly (2, 512);
    mainOnly.clear();
    processor.processBlock (mainOnly, midi);
    EXPECT_FALSE (graph.showsSidechain());
}

//==============================================================================
namespace
{
// The representative picture: 24 bands on every routing over a live analyser, two bands
// selected, one hovered, one listened to, delta with a solo, the warning and the create circle.
struct GraphSnapshotTest : ::testing::Test
{
    TirelAudioProcessor processor;
    GraphView graph { processor };

    void SetUp() override
    {
        processor.prepareToPlay (48000.0, 512);
        tltest::setTwentyFourBands (processor);
        tltest::playNoiseIntoAnalyser (processor, graph);
        graph.setSize (876, 400);

        graph.selection = { 9, 2 };
        graph.selected = 9;
        graph.hovered = 11;
        processor.listenBand = 7;
        graph.listening = true;
        graph.fullWarnTicks = 30;
        graph.circleVisible = true;
        graph.circlePos = { graph.xOf (150.0), 150.0f };
        processor.apvts.getParameter ("delta")->setValueNotifyingHost (1.0f);
        processor.apvts.getParameter ("monitor")->setValueNotifyingHost (processor.apvts.getParameter ("monitor")->convertTo0to1 (3.0f));
    }

    // Draws the graph over the editor's background, as the editor shows it.
    juce::Image render (float scale)
    {
        juce::Image image (juce::Image::ARGB, juce::roundToInt (876 * scale), juce::roundToInt (400 * scale), true);
        juce::Graphics g (image);
        g.fillAll (ui::bg);
        g.addTransform (juce::AffineTransform::scale (scale));
        graph.paintEntireComponent (g, true);
        return image;
    }
};
} // namespace

TEST_F (GraphSnapshotTest, RendersTheRepresentativeSettingAtBothScales)
{
    for (const float scale : { 1.0f, 2.0f })
    {
        const auto image = render (scale);
        tltest::saveSnapshot (image, "graph_" + juce::String ((int) scale) + "x.png");

        EXPECT_EQ (image.getWidth(), juce::roundToInt (876 * scale));
        EXPECT_EQ (image.getHeight(), juce::roundToInt (400 * scale));

        auto at = [&] (juce::Point<float> p) { return image.getPixelAt ((int) (p.x * scale), (int) (p.y * scale)); };

        // Outside the plot the editor's background shows; inside, above everything drawn, the plot.
        EXPECT_EQ (at ({ 2.0f, 2.0f }), ui::bg) << scale;
        EXPECT_EQ (at ({ 34.0f, 10.0f }), ui::panel) << scale;

        // An isolated band's point is solid in its colour: the High Cut at 18 kHz on the 0 dB line.
        const auto& highCut = graph.curve.bands[14];
        ASSERT_EQ (highCut.type, tl::HighCut);
        EXPECT_EQ (at (graph.nodePos (highCut)), ui::bandColour (14)) << scale;

        // The delta/solo frame runs around the plot in the warning colour.
        const auto frame = at ({ 30.2f, 200.0f });
        EXPECT_GT (frame.getRed(), 150) << scale;
        EXPECT_GT (frame.getGreen(), 100) << scale;
        EXPECT_LT (frame.getBlue(), 100) << scale;
    }
}

TEST_F (GraphSnapshotTest, EditorOpensInARealWindow)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditor());
    ASSERT_NE (dynamic_cast<TirelAudioProcessorEditor*> (editor.get()), nullptr);
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);
    EXPECT_TRUE (editor->isShowing());
    EXPECT_EQ (editor->getBounds().withZeroOrigin(), juce::Rectangle<int> (900, 600));

    auto& shown = static_cast<TirelAudioProcessorEditor&> (*editor).content.graph;
    EXPECT_EQ (shown.getBounds(), juce::Rectangle<int> (12, 50, 876, 400));

    // The editor's timer brings later changes across.
    BandParams (processor).set (1, "gain", 0.0f);
    EXPECT_TRUE (tltest::runMessageLoopUntil ([&] { return shown.curve.bands[1].gain == 0.0; }));

    // A selected band fills the strip and brings the box up beside its point.
    static_cast<TirelAudioProcessorEditor&> (*editor).content.graph.select (9);
    static_cast<TirelAudioProcessorEditor&> (*editor).content.timerCallback();
    EXPECT_TRUE (shown.box.isVisible());

    const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
    tltest::saveSnapshot (image, "editor_1x.png");

    // The gold emblem is drawn left of the title.
    bool gold = false;
    for (int y = 12; y < 42 && ! gold; ++y)
        for (int x = 12; x < 42 && ! gold; ++x)
        {
            const auto c = image.getPixelAt (x, y);
            gold = std::abs (c.getRed() - 0xd7) < 12 && std::abs (c.getGreen() - 0xb5) < 12 && std::abs (c.getBlue() - 0x79) < 12;
        }
    EXPECT_TRUE (gold);
}

namespace
{
// Makes eight bells and shelves of the representative setting dynamic, each caught at a
// different point of its range, as they stand while music plays.
void makeEightBandsDynamic (TirelAudioProcessor& processor, GraphView& graph)
{
    const BandParams params (processor);
    const int dynamic[] { 1, 2, 5, 7, 10, 12, 17, 21 };
    for (size_t i = 0; i < std::size (dynamic); ++i)
    {
        params.set (dynamic[i], "dyn", 1.0f);
        params.set (dynamic[i], "range", i % 2 == 0 ? -6.0f : 4.0f);
        processor.dynamicOffsetDb[(size_t) dynamic[i]] = (i % 2 == 0 ? -1.0f : 1.0f) * (0.5f + 0.4f * (float) i);
    }
    graph.refreshFromProcessor();
}
} // namespace

TEST_F (GraphSnapshotTest, DynamicBandsAndTheEditorAtTwiceTheSize)
{
    makeEightBandsDynamic (processor, graph);
    for (const float scale : { 1.0f, 2.0f })
    {
        const auto image = render (scale);
        tltest::saveSnapshot (image, "graph_dynamic_" + juce::String ((int) scale) + "x.png");
        EXPECT_EQ (image.getPixelAt (juce::roundToInt (34 * scale), juce::roundToInt (10 * scale)), ui::panel) << scale;
    }

    processor.apvts.state.setProperty ("uiScale", 2.0, nullptr);
    TirelAudioProcessorEditor editor (processor);
    editor.addToDesktop (0);
    editor.setVisible (true);
    editor.content.graph.select (9);
    editor.content.timerCallback();
    const auto image = editor.createComponentSnapshot (editor.getLocalBounds());
    EXPECT_EQ (image.getWidth(), 1800);
    EXPECT_EQ (image.getHeight(), 1200);
    tltest::saveSnapshot (image, "editor_2x.png");
}

//==============================================================================
namespace
{
// The representative setting painted as a window paints it: at a pixel scale, only where asked.
struct GraphRepaintTest : ::testing::Test
{
    TirelAudioProcessor processor;
    GraphView graph { processor };
    juce::MidiBuffer midi;

    void SetUp() override
    {
        processor.prepareToPlay (48000.0, 512);
        tltest::setTwentyFourBands (processor);
        BandParams (processor).set (7, "dyn", 1.0f);
        graph.setSize (876, 400);
        tltest::playNoiseIntoAnalyser (processor, graph);
        graph.refreshFromProcessor();
    }

    void playBlocks (int blocks, float level = 0.25f)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::Random random (5);
        for (int block = 0; block < blocks; ++block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * level);
            processor.processBlock (buffer, midi);
        }
    }

    static double pixelsIn (const juce::RectangleList<int>& area)
    {
        double n = 0.0;
        for (const auto& r : area)
            n += (double) r.getWidth() * r.getHeight();
        return n;
    }

    // The pixels of an area of the graph at a scale.
    static juce::RectangleList<int> pixelsOf (const juce::RectangleList<int>& area, float scale)
    {
        juce::RectangleList<int> pixels;
        for (const auto& r : area)
            pixels.add ((r.toFloat() * scale).getSmallestIntegerContainer());
        return pixels;
    }

    static void paint (GraphView& view, juce::Image& image, float scale, const juce::RectangleList<int>& area)
    {
        juce::Graphics g (image);
        g.reduceClipRegion (pixelsOf (area, scale));
        g.addTransform (juce::AffineTransform::scale (scale));
        view.paintEntireComponent (g, true);
    }

    juce::Image render (GraphView& view, float scale)
    {
        juce::Image image (juce::Image::ARGB, juce::roundToInt (876 * scale), juce::roundToInt (400 * scale), true);
        paint (view, image, scale, view.getLocalBounds());
        return image;
    }

    // The largest difference of any channel of any pixel, leaving out the pixels of `outside`.
    static int compare (const juce::Image& a, const juce::Image& b, const juce::RectangleList<int>& outside = {})
    {
        int largest = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                const int d = std::max ({ std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                          std::abs (p.getBlue() - q.getBlue()), std::abs (p.getAlpha() - q.getAlpha()) });
                if (d > largest && ! outside.containsPoint ({ x, y }))
                    largest = d;
            }
        return largest;
    }
};
} // namespace

TEST_F (GraphRepaintTest, EachTickAsksToRepaintWhatChangedAndNothingElse)
{
    const BandParams params (processor);
    const auto whole = graph.getLocalBounds();
    ASSERT_TRUE (graph.refreshFromProcessor().isEmpty());       // no audio, no edit

    enum Repaint { nothing, part, all };
    struct Case { const char* what; std::function<void()> change; Repaint repaint; };
    const Case cases[] {
        { "a band's gain",           [&] { params.set (1, "gain", 5.0f); },                                     all },
        { "the graph range",         [&] { processor.apvts.state.setProperty ("graphRange", 6.0, nullptr); },   all },
        { "the selection",           [&] { graph.selection = { 4 }; graph.selected = 4; },                       all },
        { "the hovered point",       [&] { graph.hovered = 5; },                                                all },
        { "delta",                   [&] { processor.apvts.getParameter ("delta")->setValueNotifyingHost (1.0f); }, all },
        { "the listened band",       [&] { processor.listenBand = 3; },                                         all },
        { "a dynamic offset",        [&] { processor.dynamicOffsetDb[7] = -2.0f; },                             part },
        { "the full-band warning",   [&] { graph.fullWarnTicks = 10; },                                         all },
        { "an unseen offset step",   [&] { processor.dynamicOffsetDb[7] = -2.001f; },                           nothing },
        { "an offset on a static band", [&] { processor.dynamicOffsetDb[2] = 3.0f; },                           nothing },
    };

    for (const auto& c : cases)
    {
        c.change();
        const auto area = graph.refreshFromProcessor();
        EXPECT_EQ (area.isEmpty(), c.repaint == nothing) << c.what;
        EXPECT_EQ (area.containsRectangle (whole), c.repaint == all) << c.what;

        // A moving dynamic band: where its area and the curves it shapes run, within the plot.
        if (c.repaint == part)
        {
            EXPECT_TRUE (graph.plot().getSmallestIntegerContainer().contains (area.getBounds())) << c.what;
        }

        graph.fullWarnTicks = 0;
        graph.refreshFromProcessor();
        EXPECT_TRUE (graph.refreshFromProcessor().isEmpty()) << c.what << " settles";
    }

    // Audio moves only the analyser (with no dynamic band to follow it): columns within the
    // plot, along its traces rather than all the way down to the bottom.
    params.set (7, "dyn", 0.0f);
    graph.refreshFromProcessor();
    const auto before = graph.analyserArea();
    playBlocks (3);
    const auto area = graph.refreshFromProcessor();
    EXPECT_FALSE (area.isEmpty());
    EXPECT_TRUE (graph.plot().getSmallestIntegerContainer().contains (area.getBounds()));
    EXPECT_LT (pixelsIn (area), 0.5 * pixelsIn (juce::RectangleList<int> (before.getUnion (graph.analyserArea()))));

    // Switched off, the analyser's last area is cleared once.
    const auto last = graph.analyserArea();
    processor.analyserOn = false;
    EXPECT_TRUE (graph.refreshFromProcessor().containsRectangle (last));
    EXPECT_TRUE (graph.analyserArea().isEmpty());
    EXPECT_TRUE (graph.refreshFromProcessor().isEmpty());
}

TEST_F (GraphRepaintTest, AFrameChangesNoPixelOutsideTheAreaItAsksFor)
{
    // Music moves the analyser and the dynamic band. Frame after frame, painting the whole graph
    // afresh changes pixels only inside what was asked for, and painting only that area gives
    // the same picture (from the second moving frame on, what stays still comes from layers).
    for (const float scale : { 1.0f, 2.0f })
    {
        auto image = render (graph, scale);
        paint (graph, image, scale, graph.getLocalBounds());        // from the layers now

        for (int frame = 0; frame < 3; ++frame)
        {
            const auto before = image.createCopy();
            playBlocks (3, frame % 2 == 0 ? 0.5f : 0.05f);
            const auto area = graph.refreshFromProcessor();
            ASSERT_FALSE (area.isEmpty()) << scale;
            EXPECT_FALSE (area.containsRectangle (graph.getLocalBounds())) << scale << " " << frame;

            // Outside the area, only what moved too little to be seen: a few steps of 255.
            const auto after = render (graph, scale);
            EXPECT_GT (compare (before, after), 8) << scale << " " << frame;
            EXPECT_LE (compare (before, after, pixelsOf (area, scale)), 6) << scale << " " << frame;

            // Compositing rounds premultiplied colours, and the moving areas are laid over the
            // ranges rather than under them: a few steps of 255 at most.
            graph.repaintChanged (area);
            paint (graph, image, scale, area);
            EXPECT_LE (compare (image, after), 8) << scale << " " << frame;
        }

        // A paint that covers more than the graph asked for (the window uncovered, say) composes
        // all it covers (directly, the selection having just changed: within a few steps of 255
        // of the layers, where a stale picture would show the old selection).
        const int selectedBefore = std::exchange (graph.selected, 9);
        graph.refreshFromProcessor();
        graph.repaintChanged (juce::RectangleList<int> ({ 100, 100, 20, 20 }));
        paint (graph, image, scale, graph.getLocalBounds());
        EXPECT_LE (compare (image, render (graph, scale)), 4) << scale;
        graph.selected = selectedBefore;
        graph.refreshFromProcessor();
    }
}

TEST_F (GraphRepaintTest, MovingTracesAskForTheRowsTheyMoveThrough)
{
    // Eight dynamic bands swing with a beat and the analyser follows the noise: the summed
    // curves move across the whole width, yet once the beat is going the window is asked to
    // repaint only the rows the traces moved through (under two fifths of the plot; the columns
    // they cross are two thirds of it), and the picture changes nowhere else (but for the few
    // steps of 255 by which compositing rounds premultiplied colours).
    tltest::makeEightBandsDynamic (processor);
    for (int frame = 0; frame < 8; ++frame)     // band 7's changed settings glide home
    {
        playBlocks (3);
        graph.refreshFromProcessor();
    }
    render (graph, 1.0f);
    auto before = render (graph, 1.0f);         // from the layers now
    const double plotPixels = pixelsIn (juce::RectangleList<int> (graph.plot().getSmallestIntegerContainer()));

    for (int frame = 0; frame < 6; ++frame)
    {
        playBlocks (3, frame % 2 == 0 ? 0.02f : 0.5f);
        const auto area = graph.refreshFromProcessor();
        const auto after = render (graph, 1.0f);
        EXPECT_LE (compare (before, after, pixelsOf (area, 1.0f)), 8) << frame;
        if (frame >= 2)
        {
            EXPECT_LT (pixelsIn (area), 0.4 * plotPixels) << frame;
        }
        before = after;
    }
}

TEST_F (GraphRepaintTest, LayersOverTheLiveAnalyserShowWhatPaintingDirectlyShows)
{
    // Frames composed from the layers over a live analyser look as a graph painting everything
    // directly does: with all bands still, and with the dynamic band moved (the still bands'
    // layer then).
    for (const float scale : { 1.0f, 2.0f })
        for (const float offset : { 0.0f, 4.0f })
        {
            processor.dynamicOffsetDb[7] = offset;
            graph.refreshFromProcessor();
            render (graph, scale);
            const auto layered = render (graph, scale);

            GraphView fresh (processor);
            fresh.setSize (graph.getWidth(), graph.getHeight());
            fresh.inputSpectrum = graph.inputSpectrum;
            fresh.outputSpectrum = graph.outputSpectrum;
            fresh.refreshFromProcessor();
            ASSERT_FALSE (fresh.analyserArea().isEmpty());
            ASSERT_EQ (fresh.analyserArea(), graph.analyserArea());

            // Compositing a layer rounds premultiplied colours, over the analyser's as well: a few
            // steps of 255 at most.
            EXPECT_LE (compare (layered, render (fresh, scale)), 8) << scale << " " << offset;
        }
}

TEST_F (GraphRepaintTest, LayersAreRedrawnForWhatTheyWereDrawnFrom)
{
    // Without the analyser a fresh graph shows exactly the same state, painted directly.
    processor.analyserOn = false;
    const BandParams params (processor);

    struct Case { const char* what; std::function<void()> change; };
    const Case cases[] {
        { "a band's gain",      [&] { params.set (1, "gain", -7.0f); } },
        { "a band's type",      [&] { params.set (6, "type", (float) tl::Bell); params.set (6, "gain", 6.0f); } },
        { "the graph range",    [&] { processor.apvts.state.setProperty ("graphRange", 30.0, nullptr); } },
        { "a dynamic offset",   [&] { processor.dynamicOffsetDb[7] = 4.0f; } },
        { "the curve scale",    [&] { processor.apvts.getParameter ("scale")->setValueNotifyingHost (0.2f); } },
        { "the selection",      [&] { graph.selection = { 12, 13 }; graph.selected = 13; } },
        { "the hovered point",  [&] { graph.hovered = 20; } },
        { "the size",           [&] { graph.setSize (700, 320); } },
    };

    for (const float scale : { 1.0f, 2.0f })
    {
        graph.refreshFromProcessor();
        render (graph, scale);
        render (graph, scale);              // the layers are drawn and used

        for (const auto& c : cases)
        {
            c.change();
            graph.refreshFromProcessor();
            render (graph, scale);
            const auto layered = render (graph, scale);

            GraphView fresh (processor);
            fresh.setSize (graph.getWidth(), graph.getHeight());
            fresh.refreshFromProcessor();
            fresh.selection = graph.selection;
            fresh.selected = graph.selected;
            fresh.hovered = graph.hovered;

            // Compositing a layer rounds premultiplied colours: a few steps of 255 at most.
            EXPECT_LE (compare (layered, render (fresh, scale)), 4) << c.what << " at " << scale;
        }
    }
}

TEST_F (GraphSnapshotTest, AnOpenEditorAtRestPaintsNothing)
{
    TirelAudioProcessorEditor editor (processor);
    editor.addToDesktop (0);
    editor.setVisible (true);
    auto& shown = editor.content.graph;

    // Opening paints a frame or two (the window shown, the first refresh), sooner or later on
    // a slow build: then it comes to rest.
    int painted = 0;
    for (int waited = 0; waited < 5000 && (painted == 0 || shown.framesPainted() != painted); waited += 300)
    {
        painted = shown.framesPainted();
        tltest::runMessageLoopFor (300);
    }
    ASSERT_GT (painted, 0);

    painted = shown.framesPainted();
    tltest::runMessageLoopFor (300);                                 // nine ticks, no audio, no edit
    EXPECT_EQ (shown.framesPainted(), painted);

    juce::AudioBuffer<float> noise (2, 2048);
    juce::Random random (1);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);
    juce::MidiBuffer midi;
    processor.processBlock (noise, midi);
    EXPECT_TRUE (tltest::runMessageLoopUntil ([&] { return shown.framesPainted() > painted; }, 500));
}
