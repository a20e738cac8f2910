/*
 * Exercises the graph view's pointer, wheel and key handling through the editor's real window. It
 * covers creating bands from the circle that rides the curve, hitting and dragging points,
 * rubber-band selection, the band menu, listening, and placing the floating box. Each test sets
 * bands through the fixture, acts with its mouse, wheel or key helpers, then reads results back
 * through BandParams, the graph's fields and the processor's undo manager. Because setBand clears
 * the undo history, undo reaches back only to a test's last setup. created checks the defaults
 * every new band gets and returns its type and values.
 */
#include "EditorFixture.h"
#include "dsp/Design.h"
#include "dsp/Display.h"
#include "editor/BandEdits.h"

#include <cmath>

namespace
{
using GraphInteractionTest = tltest::EditorFixture;

const juce::ModifierKeys shift { juce::ModifierKeys::shiftModifier };

struct Created { int type; double freq, gain, q; };

// EXPECT rather than ASSERT, so a wrong default is reported while the values still reach the
// caller's checks.
Created created (TirelAudioProcessor& processor, int band)
{
    const auto b = BandParams (processor).read (band);
    EXPECT_TRUE (b.on);
    EXPECT_EQ (b.slope, 24);
    EXPECT_EQ (b.ch, tl::Stereo);
    return { b.type, b.freq, b.gain, b.q };
}
} // namespace

TEST_F (GraphInteractionTest, NewBandsTakeTheirTypeFromTheFrequencyZone)
{
    struct Case { double hz, db; int type; double freq, gain, q; };
    // Cuts store 0 dB whatever height was drawn, while bells and shelves keep it. Bells get Q 1
    // and the others 0.7. 8 kHz is still a bell but 9 kHz is a high shelf, so the zone edge lies
    // between them, and 20 Hz falls in the low-cut zone.
    const Case cases[] {
        { 25.0, 6.0, tl::LowCut, 25.0, 0.0, 0.7 },     { 100.0, -3.0, tl::LowShelf, 100.0, -3.0, 0.7 },
        { 1000.0, 4.5, tl::Bell, 1000.0, 4.5, 1.0 },   { 8000.0, 2.0, tl::Bell, 8000.0, 2.0, 1.0 },
        { 9000.0, 3.0, tl::HighShelf, 9000.0, 3.0, 0.7 }, { 18000.0, -6.0, tl::HighCut, 18000.0, 0.0, 0.7 },
        { 20.0, 0.0, tl::LowCut, 20.0, 0.0, 0.7 },
    };

    for (size_t i = 0; i < std::size (cases); ++i)
    {
        const auto& c = cases[i];
        const int band = graph().createBandAt (at (c.hz, c.db));
        ASSERT_EQ (band, (int) i);                                  // always the lowest free slot
        const auto made = created (processor, band);
        EXPECT_EQ (made.type, c.type) << c.hz;
        EXPECT_NEAR (made.freq, c.freq, c.freq * 1e-4) << c.hz;
        EXPECT_NEAR (made.gain, c.gain, 0.01) << c.hz;
        EXPECT_NEAR (made.q, c.q, 1e-4) << c.hz;
        EXPECT_TRUE (graph().curve.bands[(size_t) band].on);         // drawn before the next tick
    }
}

TEST_F (GraphInteractionTest, NewBandsStoreTheHeightUnscaled)
{
    struct Case { float scalePercent; double drawnDb, storedDb; };
    // The stored gain undoes the display scale. At 50 %, a point drawn at 6 dB stores 12 dB; at
    // -100 %, one at 3 dB stores -3 dB; at 0 %, the drawn 6 dB is stored as is.
    for (const auto& c : { Case { 50.0f, 6.0, 12.0 }, Case { 0.0f, 6.0, 6.0 }, Case { -100.0f, 3.0, -3.0 } })
    {
        auto* scale = processor.apvts.getParameter ("scale");
        // convertTo0to1 turns the percentage into the normalised value the parameter takes.
        scale->setValueNotifyingHost (scale->convertTo0to1 (c.scalePercent));
        tick();
        const int band = graph().createBandAt (at (1000.0, c.drawnDb));
        EXPECT_NEAR (params().get (band, "gain"), c.storedDb, 0.01) << c.scalePercent;
        // Freeing the band lets the next case reuse the same lowest slot.
        params().reset (band);
        tick();
    }
}

TEST_F (GraphInteractionTest, WithAllBandsInUseCreationWarnsAndChangesNothing)
{
    for (int b = 0; b < tl::kNumBands; ++b)
        params().set (b, "on", 1.0f);
    tick();
    graph().select (3);

    // A snapshot of every band, so the click can be shown to change no type.
    const auto before = processor.curve();
    move (graph(), at (300.0, 0.0));
    // The circle must show before the click, so the click counts as an attempt to create and not
    // as a click on empty space.
    ASSERT_TRUE (graph().circleVisible);
    click (graph(), at (300.0, 0.0));

    // The click set 60 warning ticks and its own tick counted one off. Each later tick takes one
    // more, as the 58 below shows.
    EXPECT_EQ (graph().fullWarnTicks, 59);                          // 60, and the click's tick
    EXPECT_EQ (graph().selected, -1);                                // the click cleared the selection
    const auto after = processor.curve();
    for (int b = 0; b < tl::kNumBands; ++b)
        EXPECT_EQ (after.bands[(size_t) b].type, before.bands[(size_t) b].type);

    tick();
    EXPECT_EQ (graph().fullWarnTicks, 58);
}

TEST_F (GraphInteractionTest, ClickingTheCircleCreatesSelectsAndUndoesInOneStep)
{
    const auto onCurve = at (1000.0, 0.0);
    move (graph(), onCurve);
    EXPECT_TRUE (graph().circleVisible);
    // On the flat 0 dB curve, the circle sits at the pointer's height.
    EXPECT_NEAR (graph().circlePos.y, onCurve.y, 1e-3f);

    click (graph(), onCurve);
    EXPECT_EQ (graph().selected, 0);
    EXPECT_EQ (strip().band, 0);
    // The selection is also stored as a property of the processor's state tree.
    EXPECT_EQ ((int) processor.apvts.state.getProperty ("selected"), 0);
    EXPECT_EQ (created (processor, 0).type, tl::Bell);
    EXPECT_FALSE (graph().circleVisible);

    // One undo frees the band entirely, so creation and selection were a single step.
    processor.undoManager.undo();
    EXPECT_TRUE (isFreeBand (params().read (0)));
}

TEST_F (GraphInteractionTest, DraggingFromTheCircleCreatesAndMovesTheNewBand)
{
    move (graph(), at (1000.0, 0.0));
    // The press lands on the circle and creates the band, and the drag then carries it to 2 kHz, 6
    // dB.
    drag (graph(), at (1000.0, 0.0), { at (1000.0, 0.0).translated (2.0f, -2.0f), at (2000.0, 6.0) });

    EXPECT_EQ (graph().selected, 0);
    EXPECT_NEAR (params().get (0, "freq"), 2000.0, 20.0);
    EXPECT_NEAR (params().get (0, "gain"), 6.0, 0.1);

    // Creation and the move form one undo step, so undo frees the band.
    processor.undoManager.undo();
    EXPECT_TRUE (isFreeBand (params().read (0)));
}

// Undo pressed while the mouse still holds a point (or a value, or a knob) does nothing: the
// drag would write its values over what the undo took back, and bring a band whose creation it
// undid back to life. Let go, the drag is one step, undone and redone whole.
TEST_F (GraphInteractionTest, UndoDoesNothingUntilTheMouseLetsGo)
{
    // Sends the undo shortcut through the content's keyPressed, which reports the key as handled
    // even while a held mouse keeps it from undoing.
    const auto undo = [this] { return content().keyPressed (juce::KeyPress ('Z', juce::ModifierKeys::commandModifier, 0)); };

    move (graph(), at (1000.0, 0.0));
    press (graph(), at (1000.0, 0.0));
    dragTo (graph(), at (1000.0, 0.0).translated (2.0f, -2.0f));
    dragTo (graph(), at (2000.0, 6.0));
    EXPECT_TRUE (undo());
    // The mid-drag undo left the band alive and at 2 kHz.
    EXPECT_NEAR (params().get (0, "freq"), 2000.0, 20.0);
    dragTo (graph(), at (3000.0, 3.0));
    release (graph(), at (3000.0, 3.0));
    tick();
    // The drag went on after the ignored undo and ended at 3 kHz.
    EXPECT_NEAR (params().get (0, "freq"), 3000.0, 30.0);

    // The same with a value of the box held.
    auto& freqBox = box().freqBox;
    const auto centre = freqBox.getLocalBounds().getCentre().toFloat();
    press (freqBox, centre);
    // 60 pixels up double the frequency from about 3 kHz, so it ends well above 3100 Hz.
    dragTo (freqBox, centre.translated (0.0f, -60.0f));
    EXPECT_TRUE (undo());
    release (freqBox, centre.translated (0.0f, -60.0f));
    const float boxed = params().get (0, "freq");
    EXPECT_GT (boxed, 3100.0f);

    // Two steps remain: the box drag, back to 3 kHz, then the creation with its point drag, which
    // frees the band. Two redos then restore the exact boxed value.
    EXPECT_TRUE (undo());
    EXPECT_NEAR (params().get (0, "freq"), 3000.0, 30.0);
    EXPECT_TRUE (undo());
    EXPECT_TRUE (isFreeBand (params().read (0)));
    processor.undoManager.redo();
    processor.undoManager.redo();
    EXPECT_EQ (params().get (0, "freq"), boxed);
}

TEST_F (GraphInteractionTest, TheCircleFollowsTheThickCurveWithinEightPixels)
{
    setBand (0, tl::Bell, 1000.0f, 6.0f);
    setBand (1, tl::Bell, 4000.0f, -9.0f, tl::Side);                  // not on the thick curve

    const float x = graph().xOf (300.0);
    // yc is the main curve's height at 300 Hz on the ±12 dB scale. The next check shows that the
    // main curve at 4 kHz equals band 0's bell alone, so the Side band adds nothing to it.
    const float yc = graph().yOfGain (tl::summedDb (graph().curve, tl::kMainCurveChannels, graph().hzAt (x)), 12.0);
    EXPECT_NEAR (tl::summedDb (graph().curve, tl::kMainCurveChannels, 4000.0), tl::analogMagDb ({ true, tl::Bell, 1000.0, 6.0, 1.0, 24, 0 }, 4000.0), 1e-5);

    // At 7 pixels above the curve the circle shows, snapped onto the curve. At 8 it hides, so the
    // limit is strictly under 8.
    move (graph(), { x, yc - 7.0f });
    EXPECT_TRUE (graph().circleVisible);
    EXPECT_NEAR (graph().circlePos.y, yc, 1e-3f);

    move (graph(), { x, yc - 8.0f });
    EXPECT_FALSE (graph().circleVisible);

    // Over a point the circle never shows, and leaving the view hides it.
    move (graph(), pointOf (0));
    EXPECT_EQ (graph().hovered, 0);
    EXPECT_FALSE (graph().circleVisible);

    move (graph(), { x, yc });
    EXPECT_TRUE (graph().circleVisible);
    // Moving to a point of the content outside the graph clears both the circle and the hover.
    move (content(), { 450.0f, 20.0f });
    EXPECT_FALSE (graph().circleVisible);
    EXPECT_EQ (graph().hovered, -1);

    // A dynamic band cutting 6 dB just now draws the curve lower, and the circle goes with it.
    graph().liveOffsetsDb[0] = -6.0;
    const float live = graph().yOfGain (tl::summedDb (graph().curve, tl::kMainCurveChannels, graph().hzAt (x), graph().liveOffsetsDb), 12.0);
    // The live curve must lie more than 8 pixels below the static one, so a circle at it can come
    // only from following the live offsets.
    ASSERT_GT (live - yc, 8.0f);
    move (graph(), { x, live });
    EXPECT_TRUE (graph().circleVisible);
    EXPECT_NEAR (graph().circlePos.y, live, 1e-3f);
}

TEST_F (GraphInteractionTest, PointsAreHitWithinElevenPixels)
{
    setBand (0, tl::Bell, 1000.0f, 0.0f);
    const auto p = pointOf (0);

    // At 10.9 pixels the point is hit, and at 11.0 it is missed, so the radius is strictly under
    // 11; vertically the same holds.
    EXPECT_EQ (graph().nodeAt (p.translated (10.9f, 0.0f)), 0);
    EXPECT_EQ (graph().nodeAt (p.translated (11.0f, 0.0f)), -1);
    EXPECT_EQ (graph().nodeAt (p.translated (0.0f, -10.9f)), 0);

    // Nearest wins; on a tie, the lower index.
    setBand (1, tl::Bell, 1000.0f, 0.0f);
    EXPECT_EQ (graph().nodeAt (p), 0);
    setBand (2, tl::Bell, (float) graph().hzAt (p.x + 6.0f), 0.0f);
    // Band 2 sits 6 pixels right of the point, so at 5 pixels right it is 1 pixel away against
    // band 0's 5, and it wins.
    EXPECT_EQ (graph().nodeAt (p.translated (5.0f, 0.0f)), 2);

    // Free bands have no point.
    params().reset (0);
    params().reset (1);
    params().reset (2);
    tick();
    EXPECT_EQ (graph().nodeAt (p), -1);
}

TEST_F (GraphInteractionTest, DraggingMovesFrequencyByOctavesAcrossThePlot)
{
    struct Case { juce::ModifierKeys keys; double ratio; };
    // The plot's width spans a factor of 1000 in frequency. With Shift, a full-width drag moves by
    // a tenth of that span, 1000^0.1. Without Shift, 200 Hz times 1000 would pass the top, so the
    // value stops at 22 kHz.
    for (const auto& c : { Case { shift, std::pow (1000.0, 0.1) }, Case { {}, 22000.0 / 200.0 } })
    {
        setBand (0, tl::Bell, 200.0f, 0.0f);
        const auto start = pointOf (0);
        drag (graph(), start, { start.translated (graph().plot().getWidth(), 0.0f) }, c.keys);
        EXPECT_NEAR (params().get (0, "freq") / 200.0, c.ratio, c.ratio * 2e-3);
        EXPECT_NEAR (params().get (0, "gain"), 0.0, 1e-6);
    }
}

TEST_F (GraphInteractionTest, DraggingUpAndDownMovesGainUnlessTheTypeHasNone)
{
    setBand (0, tl::Bell, 1000.0f, 0.0f);
    setBand (1, tl::HighCut, 8000.0f, 0.0f);
    const float quarter = graph().plot().getHeight() / 4.0f;            // 6 dB at ±12

    const auto bell = pointOf (0);
    // A quarter of the height up adds 6 dB. Next, with Shift, a quarter down takes off a tenth of
    // that, 6 to 5.4.
    drag (graph(), bell, { bell.translated (0.0f, -quarter) });
    EXPECT_NEAR (params().get (0, "gain"), 6.0, 0.01);

    drag (graph(), pointOf (0), { pointOf (0).translated (0.0f, quarter) }, shift);
    EXPECT_NEAR (params().get (0, "gain"), 5.4, 0.01);                  // a tenth with Shift

    const auto cut = pointOf (1);
    // A high cut has no gain: the vertical part is ignored, the 40 pixels right raise its
    // frequency, and Q stays at 1.
    drag (graph(), cut, { cut.translated (40.0f, -quarter) });
    EXPECT_NEAR (params().get (1, "gain"), 0.0, 1e-6);
    EXPECT_GT (params().get (1, "freq"), 8000.0f);
    EXPECT_NEAR (params().get (1, "q"), 1.0, 1e-6);
}

TEST_F (GraphInteractionTest, ADragIsOneUndoStepAndHostGesture)
{
    setBand (0, tl::Bell, 1000.0f, 0.0f);

    struct GestureCounter : juce::AudioProcessorParameter::Listener
    {
        int begins = 0, ends = 0;
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }
    } gestures;
    // Listens for gestures on freq. It is removed right after the drag, before the local counter
    // goes out of scope.
    params().param (0, "freq")->addListener (&gestures);

    const auto p = pointOf (0);
    drag (graph(), p, { p.translated (10.0f, -10.0f), p.translated (30.0f, -40.0f), p.translated (60.0f, -80.0f) });
    params().param (0, "freq")->removeListener (&gestures);
    // Three movement steps still make one begin and one end.
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);
    EXPECT_GT (params().get (0, "freq"), 1500.0f);

    processor.undoManager.undo();
    EXPECT_NEAR (params().get (0, "freq"), 1000.0, 0.1);
    EXPECT_NEAR (params().get (0, "gain"), 0.0, 1e-6);
    // The band stays on after undo, since setBand cleared the history before the drag.
    EXPECT_TRUE (params().read (0).on);                               // the band itself stays
}

TEST_F (GraphInteractionTest, RubberBandSelectsAndSelectionMovesTogether)
{
    setBand (0, tl::Bell, 200.0f, 3.0f);
    setBand (1, tl::Bell, 400.0f, -3.0f);
    setBand (2, tl::HighCut, 500.0f, 0.0f);
    setBand (3, tl::Bell, 5000.0f, 0.0f);

    // Empty space away from the curve: a rubber band around the first three.
    drag (graph(), at (150.0, 11.0), { at (300.0, -2.0), at (600.0, -11.0) });
    // The rectangle from 150 Hz, +11 dB to 600 Hz, -11 dB takes the bands at 200, 400 and 500 Hz
    // and leaves 5 kHz out. The lowest index becomes primary.
    EXPECT_EQ (graph().selection, (std::vector<int> { 0, 1, 2 }));
    EXPECT_EQ (graph().selected, 0);

    // Pressing one of them makes it primary and keeps the selection; all move by the same ratio.
    const auto p = pointOf (1);
    // Plot width over 9.965784, the log2 of 1000, is one octave, so each selected band doubles:
    // 200 to 400, 400 to 800, 500 to 1000. The equal gain offsets show both bells moved by the
    // same dB.
    drag (graph(), p, { p.translated (graph().plot().getWidth() / 9.965784f, -10.0f) });
    EXPECT_EQ (graph().selection, (std::vector<int> { 0, 1, 2 }));
    EXPECT_EQ (graph().selected, 1);
    EXPECT_NEAR (params().get (0, "freq"), 400.0, 2.0);
    EXPECT_NEAR (params().get (1, "freq"), 800.0, 4.0);
    EXPECT_NEAR (params().get (2, "freq"), 1000.0, 5.0);
    EXPECT_NEAR (params().get (0, "gain") - 3.0f, params().get (1, "gain") + 3.0f, 1e-4);
    EXPECT_NEAR (params().get (3, "freq"), 5000.0, 0.5);

    // Right-click inside the selection keeps it; outside selects that point alone.
    tick();
    press (graph(), pointOf (2), {}, true);
    release (graph(), pointOf (2));
    EXPECT_EQ (graph().selection.size(), 3u);
    // Right-clicks open a popup menu, which is dismissed before the next press.
    juce::PopupMenu::dismissAllActiveMenus();
    press (graph(), pointOf (3), {}, true);
    release (graph(), pointOf (3));
    EXPECT_EQ (graph().selection, (std::vector<int> { 3 }));
    juce::PopupMenu::dismissAllActiveMenus();

    // A click on empty space away from the curve empties the selection.
    click (graph(), at (60.0, -11.0));
    EXPECT_TRUE (graph().selection.empty());
    EXPECT_EQ (graph().selected, -1);
    EXPECT_EQ (strip().band, -1);
}

TEST_F (GraphInteractionTest, DeletingAMultipleSelectionIsOneUndoStep)
{
    setBand (0, tl::Bell, 200.0f, 3.0f);
    setBand (1, tl::LowCut, 40.0f, 0.0f, tl::Side);
    setBand (2, tl::Notch, 3000.0f, 0.0f, tl::Left);
    graph().selection = { 0, 1, 2 };
    graph().selected = 0;

    // Delete frees all three selected bands at once, whatever their types and channels.
    EXPECT_TRUE (content().keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    for (int b = 0; b < 3; ++b)
        EXPECT_TRUE (isFreeBand (params().read (b))) << b;
    EXPECT_EQ (graph().selected, -1);

    // One undo restores all three, with their types and channels.
    EXPECT_TRUE (content().keyPressed (juce::KeyPress ('Z', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_EQ (params().read (1).type, tl::LowCut);
    EXPECT_EQ (params().read (2).ch, tl::Left);
    EXPECT_TRUE (params().read (0).on);

    // Command+Shift+Z and command+Y both redo. The undo between them lets command+Y be shown
    // redoing the same deletion.
    EXPECT_TRUE (content().keyPressed (juce::KeyPress ('Z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_TRUE (isFreeBand (params().read (2)));
    processor.undoManager.undo();
    EXPECT_TRUE (content().keyPressed (juce::KeyPress ('Y', juce::ModifierKeys::commandModifier, 0)));
    EXPECT_TRUE (isFreeBand (params().read (1)));

    // A key the content has no use for returns false.
    EXPECT_FALSE (content().keyPressed (juce::KeyPress ('q', {}, 'q')));
}

TEST_F (GraphInteractionTest, WheelStepsSlopeOrQAndGroupsIntoUndoSteps)
{
    setBand (0, tl::LowCut, 40.0f, 0.0f, tl::Stereo, 1.0f, 4);        // 36 dB/oct
    setBand (1, tl::Bell, 1000.0f, 3.0f);
    setBand (2, tl::Tilt, 300.0f, 2.0f);
    setBand (3, tl::HighShelf, 8000.0f, 3.0f, tl::Stereo, 1.8f);

    // Slope index 4, which is 36 dB/oct, steps to 48 and stops there.
    wheel (graph(), pointOf (0), 0.1f);
    EXPECT_EQ (params().read (0).slope, 48);
    wheel (graph(), pointOf (0), 0.1f);
    EXPECT_EQ (params().read (0).slope, 48);

    // Each 0.1 of wheel multiplies a bell's Q by 2^0.2. With Shift it is a tenth of that, so -0.1
    // gives 2^0.2 / 2^0.02 = 2^0.18.
    wheel (graph(), pointOf (1), 0.1f);
    EXPECT_NEAR (params().get (1, "q"), std::pow (2.0, 0.2), 1e-3);
    wheel (graph(), pointOf (1), -0.1f, shift);
    EXPECT_NEAR (params().get (1, "q"), std::pow (2.0, 0.18), 1e-3);
    // 0.5 would take the shelf's 1.8 far past 2, so it is held at 2.
    wheel (graph(), pointOf (3), 0.5f);
    EXPECT_NEAR (params().get (3, "q"), 2.0, 1e-6);                    // shelves stop at 2

    const auto tilt = params().read (2);
    // The wheel leaves a tilt's Q unchanged.
    wheel (graph(), pointOf (2), 0.3f);
    EXPECT_NEAR (params().read (2).q, tilt.q, 1e-9);

    // Everything above came in one burst: one undo step takes it all back.
    processor.undoManager.undo();
    EXPECT_EQ (params().read (0).slope, 36);
    EXPECT_NEAR (params().get (1, "q"), 1.0, 1e-4);

    // After a pause of more than 600 ms the next step is an undo step of its own.
    wheel (graph(), pointOf (1), 0.1f);
    // Moving lastWheelMs 700 ms into the past puts a gap over 600 ms before the next step. Undo
    // then takes back only that step, 2^0.4 back to 2^0.2.
    graph().lastWheelMs -= 700;
    wheel (graph(), pointOf (1), 0.1f);
    processor.undoManager.undo();
    EXPECT_NEAR (params().get (1, "q"), std::pow (2.0, 0.2), 1e-3);

    // Gentler from 6 stays at 6; away from the points the wheel does nothing.
    setBand (4, tl::HighCut, 12000.0f, 0.0f, tl::Stereo, 1.0f, 0);
    // Slope index 0 is 6 dB/oct, the gentlest.
    wheel (graph(), pointOf (4), -0.1f);
    EXPECT_EQ (params().read (4).slope, 6);
    wheel (graph(), at (60.0, -11.0), 0.1f);
    EXPECT_EQ (params().read (4).slope, 6);
}

TEST_F (GraphInteractionTest, DoubleClickTurnsABandOffAndOn)
{
    setBand (0, tl::Bell, 1000.0f, 6.0f);
    // Two clicks 20 ms apart at one place make a double-click, which turns the band off.
    click (graph(), pointOf (0));
    click (graph(), pointOf (0));
    EXPECT_FALSE (params().read (0).on);

    // pause moves the clock on a second, so the next pair starts a fresh double-click instead of
    // continuing the last clicks.
    pause();
    click (graph(), pointOf (0));
    click (graph(), pointOf (0));
    EXPECT_TRUE (params().read (0).on);

    // Undo takes back only the turning on, so each double-click is its own step.
    processor.undoManager.undo();
    EXPECT_FALSE (params().read (0).on);
}

TEST_F (GraphInteractionTest, ShiftRightHoldListensToTheBand)
{
    setBand (0, tl::Bell, 1000.0f, 6.0f);
    setBand (1, tl::Bell, 3000.0f, -6.0f);
    const auto p = pointOf (0);

    press (graph(), p, shift, true);
    EXPECT_EQ (processor.listenBand.load(), 0);
    EXPECT_TRUE (graph().listening);
    EXPECT_EQ (graph().selected, 0);

    // Shift belongs to the listening gesture: the drag is not slowed.
    dragTo (graph(), p.translated (graph().plot().getWidth() / 9.965784f, 0.0f), shift, true);
    // One octave right with Shift still held lands at 2 kHz, not at 2^0.1 times 1 kHz.
    EXPECT_NEAR (params().get (0, "freq"), 2000.0, 10.0);

    release (graph(), p);
    EXPECT_EQ (processor.listenBand.load(), -1);
    EXPECT_FALSE (graph().listening);
}

TEST_F (GraphInteractionTest, ClosingTheEditorMidPressEndsListeningAndGestures)
{
    setBand (0, tl::Bell, 1000.0f, 6.0f);

    struct GestureCounter : juce::AudioProcessorParameter::Listener
    {
        int open = 0;
        void parameterValueChanged (int, float) override {}
        // open counts begins minus ends, so 0 after the reset means destroying the editor ended
        // the gesture the press began.
        void parameterGestureChanged (int, bool starting) override { open += starting ? 1 : -1; }
    } gestures;
    params().param (0, "freq")->addListener (&gestures);

    press (graph(), pointOf (0), shift, true);
    EXPECT_EQ (processor.listenBand.load(), 0);
    EXPECT_EQ (gestures.open, 1);
    editor.reset();
    EXPECT_EQ (processor.listenBand.load(), -1);
    EXPECT_EQ (gestures.open, 0);
    params().param (0, "freq")->removeListener (&gestures);
}

TEST_F (GraphInteractionTest, DoubleClickOnTheCircleLeavesTheNewBandOn)
{
    move (graph(), at (1000.0, 0.0));
    click (graph(), at (1000.0, 0.0));
    // The second click lands on the band the first click created. That band must stay on, and no
    // second band may appear in slot 1.
    click (graph(), at (1000.0, 0.0));
    EXPECT_TRUE (params().read (0).on);
    EXPECT_TRUE (params().read (1).on == false);
}

TEST_F (GraphInteractionTest, ABandDeletedWhileSelectedStaysDeletedWhenTheRestMoves)
{
    setBand (0, tl::Bell, 200.0f, 3.0f);
    setBand (1, tl::Bell, 400.0f, -3.0f);
    graph().selection = { 0, 1 };
    graph().selected = 0;

    params().reset (1);                                               // say, by the host
    tick();
    // Band 1 stays in the selection after being freed, and moving band 0 must not bring it back.
    drag (graph(), pointOf (0), { pointOf (0).translated (40.0f, -20.0f) });
    EXPECT_TRUE (isFreeBand (params().read (1)));
    EXPECT_GT (params().get (0, "freq"), 200.0f);
}

TEST_F (GraphInteractionTest, BandMenuItemsAndTheirActions)
{
    setBand (0, tl::Notch, 1000.0f, 0.0f, tl::Side);
    graph().select (0);

    struct Item { int id; juce::String text; bool ticked; };
    std::vector<Item> items;
    const auto menu = graph().bandMenu (0);
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSectionHeader && ! it.getItem().isSeparator)
            items.push_back ({ it.getItem().itemID, it.getItem().text, it.getItem().isTicked });

    // With headers and separators skipped, 14 items remain. The band's type, Notch, is ticked, and
    // so is item 22.
    ASSERT_EQ (items.size(), 14u);
    EXPECT_EQ (items[6].id, 7);
    EXPECT_EQ (items[6].text, "Notch");
    EXPECT_TRUE (items[6].ticked);
    EXPECT_EQ (items[9].id, 22);
    EXPECT_TRUE (items[9].ticked);
    EXPECT_EQ (items[12].id, 40);
    EXPECT_EQ (items[13].id, 41);

    // Id 3 sets a high shelf, 24 sets the right channel, 40 turns the band off and 41 deletes it.
    // Id 0, a dismissed menu, does nothing.
    graph().applyBandMenu (0, 3);
    EXPECT_EQ (params().read (0).type, tl::HighShelf);
    graph().applyBandMenu (0, 24);
    EXPECT_EQ (params().read (0).ch, tl::Right);
    graph().applyBandMenu (0, 40);
    EXPECT_FALSE (params().read (0).on);
    graph().applyBandMenu (0, 0);                                     // dismissed
    EXPECT_FALSE (params().read (0).on);

    // Each choice is its own undo step.
    processor.undoManager.undo();
    EXPECT_TRUE (params().read (0).on);
    EXPECT_EQ (params().read (0).ch, tl::Right);

    graph().applyBandMenu (0, 41);
    EXPECT_TRUE (isFreeBand (params().read (0)));
    EXPECT_EQ (graph().selected, -1);
}

TEST_F (GraphInteractionTest, TheBoxFollowsADwellingPointAndStaysInsideThePlot)
{
    setBand (0, tl::Bell, 1000.0f, 0.0f);
    setBand (1, tl::Bell, 21.0f, -11.5f);
    setBand (2, tl::Bell, 5000.0f, 11.5f);

    // Two ticks of hovering are not enough; the third shows the box under the point.
    move (graph(), pointOf (0));
    // The box shows on the third tick of hovering, not before.
    tick();
    tick();
    EXPECT_FALSE (box().isVisible());
    tick();
    EXPECT_TRUE (box().isVisible());
    EXPECT_EQ (box().band, 0);

    const auto p = graph().plot();
    const auto node = pointOf (0);
    // The box is centred under the point, 85 being half its 170 width, and sits 18 pixels below
    // it.
    EXPECT_EQ (box().getBounds(), juce::Rectangle<int> ((int) (node.x - 85.0f), (int) (node.y + 18.0f), 170, 82));

    // Near the bottom left: above the point, aligned with the plot's left edge.
    move (graph(), pointOf (1));
    for (int i = 0; i < 3; ++i)
        tick();
    EXPECT_EQ (box().band, 1);
    // Near the plot's bottom-left corner, the box is clamped to the plot's left edge and placed
    // with its bottom 18 pixels above the point.
    EXPECT_EQ (box().getX(), (int) p.getX());
    EXPECT_EQ (box().getBottom(), (int) (pointOf (1).y - 18.0f));

    // Near the top: below the point.
    move (graph(), pointOf (2));
    for (int i = 0; i < 3; ++i)
        tick();
    // Near the top there is room below, so the box goes 18 pixels under the point.
    EXPECT_EQ (box().getY(), (int) (pointOf (2).y + 18.0f));

    // Leaving all points: the box lingers for 12 ticks, then follows the (empty) selection.
    move (graph(), at (60.0, 11.0));
    for (int i = 0; i < 12; ++i)
        tick();
    EXPECT_FALSE (box().isVisible());
}

TEST_F (GraphInteractionTest, TheBoxShowsTheSelectedBandsValues)
{
    struct Case { int type; int slopeIndex; const char* qText; bool gainEnabled, qEnabled; };
    const Case cases[] {
        { tl::Bell, 3, "Q: 1.000", true, true },      { tl::LowCut, 3, "24 dB/oct", false, true },
        { tl::HighCut, 5, "48 dB/oct", false, true }, { tl::Tilt, 3, "Q: 1.000", true, false },
        { tl::Notch, 3, "Q: 1.000", false, true },
    };

    for (const auto& c : cases)
    {
        // Cuts get 0 dB and the other types 2 dB.
        setBand (0, c.type, 1000.0f, c.type == tl::LowCut || c.type == tl::HighCut ? 0.0f : 2.0f, tl::Stereo, 1.0f, c.slopeIndex);
        graph().select (0);
        tick();
        ASSERT_TRUE (box().isVisible());
        EXPECT_EQ (box().qBox.getText(), c.qText) << c.type;
        EXPECT_EQ (box().freqBox.getText(), "1.00 kHz");
        // Gain is disabled for the cuts and the notch, and Q only for the tilt. Cuts show their
        // slope in place of Q, with slope index 5 reading 48 dB/oct.
        EXPECT_EQ (box().gainBox.isEnabled(), c.gainEnabled) << c.type;
        EXPECT_EQ (box().qBox.isEnabled(), c.qEnabled) << c.type;
        // The type button's shape follows the band's type.
        EXPECT_EQ (box().typeButton.shape, c.type);
    }
}
