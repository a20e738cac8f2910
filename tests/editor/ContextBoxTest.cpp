/*
 * Checks the floating box that edits the band selected in the graph, driven through the editor's
 * real window so presses, drags and wheel turns reach it through the framework's own hit testing.
 * The helpers set a band up and select it, drag a value box vertically, or type text into a value
 * box. Each test then reads the result back from the box's text and bounds, the band parameters
 * and the processor's undo manager. Every test calls show first, because only then is the box
 * visible and bound to the wanted band.
 */
#include "EditorFixture.h"

#include <cmath>

namespace
{
// The box shown for the selected band, driven through the editor's window.
struct ContextBoxTest : tltest::EditorFixture
{
    // setBand also clears the undo history, so a test's undo reaches back no further than this
    // setup. A failing ASSERT here returns only from this helper, as gtest's fatal assertions do,
    // and the calling test goes on.
    void show (int band, int type, float freq, float gain, int slopeIndex = 3)
    {
        setBand (band, type, freq, gain, tl::Stereo, 1.0f, slopeIndex);
        graph().select (band);
        tick();
        ASSERT_TRUE (box().isVisible());
        ASSERT_EQ (box().band, band);
    }

    // Drags a value box up by some pixels (negative: down).
    void dragBox (ValueBox& valueBox, float pixelsUp, juce::ModifierKeys keys = {})
    {
        // Presses at the centre, moves once to a point straight above it and releases there. Since
        // y grows downward, subtracting pixelsUp moves up and a negative value moves down.
        const auto centre = valueBox.getLocalBounds().getCentre().toFloat();
        drag (valueBox, centre, { centre.translated (0.0f, -pixelsUp) }, keys);
    }

    void typeInto (ValueBox& valueBox, const juce::String& text)
    {
        valueBox.showEditor();
        ASSERT_NE (valueBox.getCurrentTextEditor(), nullptr);
        valueBox.getCurrentTextEditor()->setText (text, false);
        // The text is set without a change message and the editor closes with false, which keeps
        // that text, so the value takes effect as the editor closes. The tests below show a number
        // reaching the parameter, while text without one changes nothing.
        valueBox.hideEditor (false);
    }
};

// Shift makes drags ten times finer: 60 pixels double the frequency without it, and 600 with it.
const juce::ModifierKeys shift { juce::ModifierKeys::shiftModifier };
} // namespace

TEST_F (ContextBoxTest, LayoutOfItsFourRows)
{
    show (0, tl::Bell, 1000.0f, 0.0f);
    // The box is 170 by 82, with four rows 19 high at y 3, 22, 41 and 60. The last row ends at 79,
    // leaving 3 below, and every row spans x 4 to 166, leaving 4 at the right.
    EXPECT_EQ (box().getWidth(), 170);
    EXPECT_EQ (box().getHeight(), 82);
    // Each control starts where the last ends: 4 + 19 = 23, 23 + 105 = 128, 128 + 19 = 147, 147 +
    // 19 = 166.
    EXPECT_EQ (box().onButton.getBounds(), juce::Rectangle<int> (4, 3, 19, 19));
    EXPECT_EQ (box().freqBox.getBounds(), juce::Rectangle<int> (23, 3, 105, 19));
    EXPECT_EQ (box().listenButton.getBounds(), juce::Rectangle<int> (128, 3, 19, 19));
    EXPECT_EQ (box().deleteButton.getBounds(), juce::Rectangle<int> (147, 3, 19, 19));
    EXPECT_EQ (box().gainBox.getBounds(), juce::Rectangle<int> (23, 22, 124, 19));
    EXPECT_EQ (box().typeButton.getBounds(), juce::Rectangle<int> (4, 41, 23, 19));
    EXPECT_EQ (box().qBox.getBounds(), juce::Rectangle<int> (27, 41, 120, 19));
    EXPECT_EQ (box().menuButton.getBounds(), juce::Rectangle<int> (147, 41, 19, 19));
    EXPECT_EQ (box().dynButton.getBounds(), juce::Rectangle<int> (4, 60, 19, 19));
    // Threshold and range split the 124 middle pixels evenly: 23 + 62 = 85, 85 + 62 = 147.
    EXPECT_EQ (box().thresholdBox.getBounds(), juce::Rectangle<int> (23, 60, 62, 19));
    EXPECT_EQ (box().rangeBox.getBounds(), juce::Rectangle<int> (85, 60, 62, 19));
    EXPECT_EQ (box().keyButton.getBounds(), juce::Rectangle<int> (147, 60, 19, 19));
}

TEST_F (ContextBoxTest, DraggingTheValueBoxes)
{
    show (0, tl::Bell, 1000.0f, 0.0f);
    EXPECT_EQ (box().freqBox.getText(), "1.00 kHz");
    EXPECT_EQ (box().qBox.getText(), "Q: 1.000");

    dragBox (box().qBox, 80.0f);
    EXPECT_EQ (box().qBox.getText(), "Q: 2.000");
    dragBox (box().freqBox, 60.0f);
    EXPECT_EQ (box().freqBox.getText(), "2.00 kHz");
    dragBox (box().freqBox, 600.0f, shift);
    EXPECT_EQ (box().freqBox.getText(), "4.00 kHz");
    // 45 pixels up from 0 dB give 4.5 dB, so gain moves 10 pixels per dB.
    dragBox (box().gainBox, 45.0f);
    EXPECT_NEAR (params().get (0, "gain"), 4.5, 1e-4);
    // At that rate, 400 more pixels would reach 44.5 dB, but the value stops at 30.
    dragBox (box().gainBox, 400.0f);
    EXPECT_NEAR (params().get (0, "gain"), 30.0, 1e-6);

    // Each drag is one undo step.
    processor.undoManager.undo();
    EXPECT_NEAR (params().get (0, "gain"), 4.5, 1e-4);
}

TEST_F (ContextBoxTest, CutsShowAndStepTheirSlope)
{
    show (0, tl::LowCut, 80.0f, 0.0f);
    EXPECT_EQ (box().qBox.getText(), "24 dB/oct");
    EXPECT_FALSE (box().gainBox.isEnabled());

    // 50 pixels up step the slope twice, 24 to 36 to 48, at 25 pixels a step. read gives the slope
    // in dB/oct, not as an index.
    dragBox (box().qBox, 50.0f);
    EXPECT_EQ (box().qBox.getText(), "48 dB/oct");
    EXPECT_EQ (params().read (0).slope, 48);

    setBand (0, tl::LowCut, 80.0f, 0.0f);
    tick();
    dragBox (box().qBox, -25.0f);
    EXPECT_EQ (box().qBox.getText(), "18 dB/oct");

    typeInto (box().qBox, "30");
    EXPECT_EQ (params().read (0).slope, 24);                         // a tie goes to the gentler slope
    // 40 is 4 from 36 and 8 from 48, so the nearer 36 is taken.
    typeInto (box().qBox, "40");
    EXPECT_EQ (params().read (0).slope, 36);
    typeInto (box().freqBox, "2k");
    EXPECT_NEAR (params().get (0, "freq"), 2000.0, 0.1);
    typeInto (box().freqBox, "abc");
    EXPECT_NEAR (params().get (0, "freq"), 2000.0, 0.1);
    EXPECT_EQ (box().freqBox.getText(), "2.00 kHz");
}

TEST_F (ContextBoxTest, HoldingListenPlaysTheBandAndSweepsIt)
{
    show (3, tl::Bell, 500.0f, 6.0f);
    const auto start = box().listenButton.getLocalBounds().getCentre().toFloat();

    press (box().listenButton, start);
    EXPECT_EQ (processor.listenBand.load(), 3);
    dragTo (box().listenButton, start.translated (60.0f, 0.0f));
    EXPECT_NEAR (params().get (3, "freq"), 1000.0, 0.5);
    EXPECT_EQ (box().freqBox.getText(), "1.00 kHz");
    // With Shift the whole distance from the press counts at a tenth. So 120 pixels, which would
    // be two octaves, give 120 / 600 = 0.2 octave above the 500 Hz start, not a step beyond the 1
    // kHz already reached.
    dragTo (box().listenButton, start.translated (120.0f, 0.0f), shift);
    EXPECT_NEAR (params().get (3, "freq"), 500.0 * std::pow (2.0, 0.2), 0.5);

    // The band goes away while held: releasing still ends listening.
    params().reset (3);
    release (box().listenButton, start);
    EXPECT_EQ (processor.listenBand.load(), -1);
    EXPECT_FALSE (graph().listening);
}

TEST_F (ContextBoxTest, ClosingTheEditorWhileListeningStopsIt)
{
    show (2, tl::Bell, 500.0f, 6.0f);
    press (box().listenButton, box().listenButton.getLocalBounds().getCentre().toFloat());
    EXPECT_EQ (processor.listenBand.load(), 2);
    // The processor, a fixture member, outlives the editor, so its listenBand must go back to -1
    // when the editor is destroyed mid-press.
    editor.reset();
    EXPECT_EQ (processor.listenBand.load(), -1);
}

TEST_F (ContextBoxTest, ButtonsTurnOffAndDelete)
{
    show (1, tl::Bell, 700.0f, 3.0f);

    click (box().onButton, { 5.0f, 5.0f });
    EXPECT_FALSE (params().read (1).on);
    EXPECT_FALSE (box().onButton.getToggleState());
    click (box().onButton, { 5.0f, 5.0f });
    EXPECT_TRUE (params().read (1).on);

    click (box().deleteButton, { 5.0f, 5.0f });
    EXPECT_TRUE (isFreeBand (params().read (1)));
    EXPECT_EQ (graph().selected, -1);
    EXPECT_FALSE (box().isVisible());

    processor.undoManager.undo();
    EXPECT_TRUE (params().read (1).on);
}

TEST_F (ContextBoxTest, WheelOverTheBoxGroupsApartFromTheGraphs)
{
    show (0, tl::Bell, 1000.0f, 3.0f);

    wheel (graph(), pointOf (0), 0.1f);
    wheel (box().qBox, { 5.0f, 5.0f }, 0.1f);                       // passes up from the value box
    EXPECT_NEAR (params().get (0, "q"), std::pow (2.0, 0.4), 1e-3);
    EXPECT_EQ (box().qBox.getText(), "Q: " + juce::String (std::pow (2.0, 0.4), 3));

    // Undo lands on 2^0.2: only the box's wheel step is taken back, so it forms its own group,
    // apart from the graph's step just before.
    processor.undoManager.undo();
    EXPECT_NEAR (params().get (0, "q"), std::pow (2.0, 0.2), 1e-3);
}

TEST_F (ContextBoxTest, WorkingInTheBoxKeepsItInPlace)
{
    show (0, tl::Bell, 1000.0f, 3.0f);
    setBand (1, tl::Bell, 5000.0f, -3.0f);
    const auto bounds = box().getBounds();

    // The pointer over the box: hovering elsewhere does not move it.
    move (box(), { 75.0f, 30.0f });
    EXPECT_TRUE (box().isInUse());
    // These fields are set directly so the graph looks as if band 1 had been hovered for three
    // ticks, the count at which the box moves to a hovered point. placeBox still keeps band 0 and
    // its bounds while the pointer is on the box.
    graph().hovered = 1;
    box().dwellTicks = 3;
    graph().placeBox();
    EXPECT_EQ (box().band, 0);
    EXPECT_EQ (box().getBounds(), bounds);

    move (graph(), at (60.0, -11.0));
    EXPECT_FALSE (box().isInUse());
}

TEST_F (ContextBoxTest, TheDynamicsRowSwitchesAndEditsThresholdAndRange)
{
    show (0, tl::Bell, 1000.0f, 3.0f);
    EXPECT_EQ (box().thresholdBox.getText(), juce::String::fromUTF8 ("\xe2\x89\xa5 -24.0 dB"));
    EXPECT_EQ (box().rangeBox.getText(), juce::String::fromUTF8 ("\xe2\x86\x92 -6.0 dB"));

    click (box().dynButton, { 5.0f, 5.0f });
    EXPECT_TRUE (params().read (0).isDynamic());
    EXPECT_TRUE (box().dynButton.getToggleState());

    dragBox (box().thresholdBox, 60.0f);
    EXPECT_NEAR (params().get (0, "thr"), -18.0, 1e-4);
    // With Shift, 400 pixels count as 40, which is 4 dB, taking range from -6 to -2 dB.
    dragBox (box().rangeBox, 400.0f, shift);
    EXPECT_NEAR (params().get (0, "range"), -2.0, 1e-4);
    EXPECT_EQ (box().rangeBox.getText(), juce::String::fromUTF8 ("\xe2\x86\x92 -2.0 dB"));

    // The parameters limit typed values; text without a number changes nothing.
    typeInto (box().rangeBox, "-40 dB");
    EXPECT_NEAR (params().get (0, "range"), -24.0, 1e-4);
    typeInto (box().thresholdBox, "abc");
    EXPECT_NEAR (params().get (0, "thr"), -18.0, 1e-4);

    // Each press is one undo step: the range's drag (with the typed value after it), the
    // threshold's drag, the switch.
    processor.undoManager.undo();
    EXPECT_NEAR (params().get (0, "range"), -6.0, 1e-4);
    processor.undoManager.undo();
    EXPECT_NEAR (params().get (0, "thr"), -24.0, 1e-4);
    processor.undoManager.undo();
    EXPECT_FALSE (params().read (0).dynamics.on);

    // The key: lit while the band listens to the sidechain; each click one undo step.
    EXPECT_FALSE (box().keyButton.getToggleState());
    click (box().keyButton, { 5.0f, 5.0f });
    EXPECT_EQ (params().read (0).dynamics.key, tl::Sidechain);
    EXPECT_TRUE (box().keyButton.getToggleState());
    click (box().keyButton, { 5.0f, 5.0f });
    EXPECT_EQ (params().read (0).dynamics.key, tl::Own);
    processor.undoManager.undo();
    EXPECT_EQ (params().read (0).dynamics.key, tl::Sidechain);

    // A Notch keeps its dynamics but cannot use them.
    params().set (0, "dyn", 1.0f);
    params().set (0, "type", (float) tl::Notch);
    tick();
    for (auto* control : std::initializer_list<juce::Component*> { &box().dynButton, &box().thresholdBox, &box().rangeBox,
                                                                     &box().keyButton })
        EXPECT_FALSE (control->isEnabled());
    EXPECT_TRUE (box().dynButton.getToggleState());
    // The key is still Sidechain from the undo above, so the button stays lit though disabled.
    EXPECT_TRUE (box().keyButton.getToggleState());
}
