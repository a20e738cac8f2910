/*
 * Tests for the band strip, the panel under the graph that edits the selected band. Each test
 * starts from the shared editor fixture, writes band parameters with setBand or params(), and
 * selects a band through graph().select. Many then call tick() so the strip and graph refresh from
 * the parameters before the strip's controls, texts and menus are checked. The helpers at the top
 * type into a knob's text box, count the host gestures open on a parameter, and flatten a popup
 * menu into id-and-tick pairs. Most edits are then undone once through the processor's undo
 * manager, which shows that each user action is recorded as a single undo step.
 */
#include "EditorFixture.h"
#include "Snapshot.h"
#include "editor/BandMenu.h"
#include "editor/Palette.h"
#include "processor/Parameters.h"

namespace
{
using BandStripTest = tltest::EditorFixture;

// Types into a knob's text box as a user would: open the editor, type, press return.
void typeInto (juce::Slider& knob, const juce::String& text)
{
    // Takes the knob's first Label child as its value box. hideEditor (false) keeps the typed text
    // instead of discarding it, so the knob parses it as if return had been pressed.
    for (auto* child : knob.getChildren())
        if (auto* box = dynamic_cast<juce::Label*> (child))
        {
            box->showEditor();
            // In a void helper, a failed ASSERT returns from the helper only; the calling test
            // carries on.
            ASSERT_NE (box->getCurrentTextEditor(), nullptr);
            box->getCurrentTextEditor()->setText (text, false);
            box->hideEditor (false);
            return;
        }

    // Reached only when no child is a Label. Like the assert above, it marks the test failed and
    // returns from the helper.
    FAIL() << "the knob has no text box";
}

// Counts a parameter's host gestures still open.
struct OpenGestures : juce::AudioProcessorParameter::Listener
{
    // Registers with the parameter as it is built. The destructor removes it again, so the
    // parameter never calls a destroyed listener; an instance must not outlive its parameter.
    explicit OpenGestures (juce::AudioProcessorParameter& p) : parameter (p) { parameter.addListener (this); }
    ~OpenGestures() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override {}
    // A begin adds one and an end subtracts one, so 0 means every begin has been matched. For
    // example, a press gives 1 and the matching release brings it back to 0.
    void parameterGestureChanged (int, bool starting) override { open += starting ? 1 : -1; }

    juce::AudioProcessorParameter& parameter;
    int open = 0;
};

// A menu item's id and whether it is ticked, in menu order.
struct Ticked { int id; bool ticked; };

// The iterator is built without recursion, so only top-level items are listed. Items with id 0 are
// dropped, so separators do not shift the indices the tests use.
std::vector<Ticked> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<Ticked> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().itemID != 0)
            items.push_back ({ it.getItem().itemID, it.getItem().isTicked });
    return items;
}
} // namespace

// Child bounds are in strip-local coordinates. A low-cut band is selected so that the slope
// button, which only cuts show, is laid out and can be checked.
TEST_F (BandStripTest, LayoutAtTheEditorsSize)
{
    ASSERT_EQ (strip().getBounds(), juce::Rectangle<int> (12, 458, 876, 96));
    setBand (0, tl::LowCut, 40.0f, 0.0f);
    graph().select (0);

    EXPECT_EQ (strip().bandLabel, juce::Rectangle<int> (10, 6, 80, 20));
    EXPECT_EQ (strip().onButton.getBounds(), juce::Rectangle<int> (10, 32, 52, 24));
    EXPECT_EQ (strip().dynButton.getBounds(), juce::Rectangle<int> (10, 62, 52, 24));
    EXPECT_EQ (strip().typeButton.getBounds(), juce::Rectangle<int> (98, 6, 128, 24));
    // Buttons are 24 wide at a 26-pixel pitch, leaving 2-pixel gaps. The fifth spans 202 to 226,
    // which ends exactly at the type button's right edge (98 + 128).
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ (strip().channelButtons[(size_t) c].getBounds(), juce::Rectangle<int> (98 + 26 * c, 36, 24, 24));
    EXPECT_EQ (strip().slopeButton.getBounds(), juce::Rectangle<int> (98, 66, 128, 24));

    // Frequency, gain and Q, then the meter beside the threshold and the dynamics' five knobs.
    const int knobXs[] { 231, 315, 399, 505, 569, 633, 697, 761 };
    const auto knobs = strip().knobs();
    ASSERT_EQ (knobs.size(), 8u);
    for (size_t k = 0; k < knobs.size(); ++k)
        EXPECT_EQ (knobs[k]->getBounds(), juce::Rectangle<int> (knobXs[k], 18, k < 3 ? 84 : 64, 72)) << knobs[k]->shortId;
    EXPECT_EQ (strip().meter.getBounds(), juce::Rectangle<int> (495, 22, 8, 48));
    EXPECT_EQ (strip().deleteButton.getBounds(), juce::Rectangle<int> (838, 36, 28, 24));
    // The release knob ends at 761 + 64 = 825, before the delete button's 838.
    EXPECT_LT (strip().releaseKnob.getRight(), strip().deleteButton.getX());
}

TEST_F (BandStripTest, ControlsFollowTheSelectedBandsType)
{
    // Before any selection the strip holds band -1, and its controls are hidden or disabled.
    EXPECT_EQ (strip().band, -1);
    EXPECT_FALSE (strip().freqKnob.isVisible());
    EXPECT_FALSE (strip().onButton.isEnabled());

    // Per filter type: whether gain and Q are enabled, whether the slope button shows, and the
    // type's name as the type button prints it.
    struct Case { int type; bool gain, q, slope; const char* typeText; };
    const Case cases[] {
        { tl::Bell, true, true, false, "Bell" },          { tl::LowShelf, true, true, false, "Low Shelf" },
        { tl::Tilt, true, false, false, "Tilt" },         { tl::LowCut, false, false, true, "Low Cut" },
        { tl::HighCut, false, false, true, "High Cut" },  { tl::Notch, false, true, false, "Notch" },
    };

    for (const auto& c : cases)
    {
        // Every case routes the band to Side, so only the Side channel button should be toggled
        // on.
        setBand (0, c.type, 500.0f, 0.0f, tl::Side);
        graph().select (0);
        // The tick lets the strip read back the parameters that setBand just wrote.
        tick();
        EXPECT_TRUE (strip().freqKnob.isEnabled()) << c.type;
        EXPECT_EQ (strip().gainKnob.isEnabled(), c.gain) << c.type;
        EXPECT_EQ (strip().qKnob.isEnabled(), c.q) << c.type;
        EXPECT_EQ (strip().slopeButton.isVisible(), c.slope) << c.type;
        // The type button shows the type name followed by the same two-space suffix the slope
        // button uses.
        EXPECT_EQ (strip().typeButton.getButtonText(), juce::String (c.typeText) + juce::String::fromUTF8 ("  \xe2\x96\xbe"));
        // The slope text is the same for every type here, including types whose slope button is
        // hidden.
        EXPECT_EQ (strip().slopeButton.getButtonText(), juce::String::fromUTF8 ("24 dB/oct  \xe2\x96\xbe"));
        EXPECT_EQ (strip().onButton.getButtonText(), "ON");
        for (int ch = 0; ch < 5; ++ch)
            EXPECT_EQ (strip().channelButtons[(size_t) ch].getToggleState(), ch == tl::Side);
    }

    // Deselecting returns the strip to band -1 and hides the band knobs.
    graph().select (-1);
    EXPECT_EQ (strip().band, -1);
    EXPECT_FALSE (strip().gainKnob.isVisible());
}

TEST_F (BandStripTest, KnobsTakeTypedValuesAndResetOnDoubleClick)
{
    setBand (2, tl::Bell, 800.0f, 4.0f);
    graph().select (2);

    // A comma serves as the decimal point and k as thousands, so "1,5k" gives 1500 Hz. The
    // unparseable "abc" that follows leaves the value where it was.
    typeInto (strip().freqKnob, "1,5k");
    EXPECT_NEAR (params().get (2, "freq"), 1500.0, 0.1);
    typeInto (strip().freqKnob, "abc");
    EXPECT_NEAR (params().get (2, "freq"), 1500.0, 0.1);
    typeInto (strip().gainKnob, "-4.5 dB");
    EXPECT_NEAR (params().get (2, "gain"), -4.5, 1e-4);
    // The stored value prints back in the same form it was typed in.
    EXPECT_EQ (strip().gainKnob.getTextFromValue (strip().gainKnob.getValue()), "-4.5 dB");

    // A double-click on the gain knob returns it to 0 dB as one undo step.
    const auto knob = strip().gainKnob.getLocalBounds().getCentre().toFloat();
    // Two clicks at the same point, one right after the other, make the double-click.
    click (strip().gainKnob, knob);
    click (strip().gainKnob, knob);
    EXPECT_NEAR (params().get (2, "gain"), 0.0, 1e-6);

    // One undo brings back -4.5 dB, so the reset was recorded as a single step.
    processor.undoManager.undo();
    EXPECT_NEAR (params().get (2, "gain"), -4.5, 1e-4);
}

TEST_F (BandStripTest, ButtonsChangeTheBand)
{
    setBand (0, tl::Bell, 1000.0f, 3.0f);
    graph().select (0);

    // The first click switches the band off, and the button's label follows the state.
    click (strip().onButton, { 10.0f, 10.0f });
    EXPECT_FALSE (params().read (0).on);
    EXPECT_EQ (strip().onButton.getButtonText(), "OFF");

    // A channel button routes the band; the graph splits its curve on the next tick.
    click (strip().onButton, { 10.0f, 10.0f });
    // The channel buttons are indexed by channel constant, so tl::Mid picks the Mid button.
    click (strip().channelButtons[tl::Mid], { 10.0f, 10.0f });
    EXPECT_EQ (params().read (0).ch, tl::Mid);
    EXPECT_EQ (graph().traces().curves.size(), 2u);
    // One undo reverts only the routing, back to Stereo; the on/off clicks before it stay.
    processor.undoManager.undo();
    EXPECT_EQ (params().read (0).ch, tl::Stereo);

    // The slope menu ticks the current slope and stores the chosen index.
    setBand (0, tl::LowCut, 60.0f, 0.0f, tl::Stereo, 1.0f, 4);
    // The band was set with slope index 4, so exactly the fifth of the six slope items is ticked.
    const auto items = itemsOf (strip().slopeMenu());
    ASSERT_EQ (items.size(), 6u);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (items[(size_t) i].ticked, i == 4);
    // Choice ids start at 1 and 0 means the menu was dismissed. Choice 1 stores a 6 dB/oct slope.
    strip().applySlopeChoice (1);
    EXPECT_EQ (params().read (0).slope, 6);
    strip().applySlopeChoice (0);                                     // dismissed
    EXPECT_EQ (params().read (0).slope, 6);
    // The undo returns to the slope setBand wrote, which read() reports as 36.
    processor.undoManager.undo();
    EXPECT_EQ (params().read (0).slope, 36);
}

TEST_F (BandStripTest, TheTypeMenuAppliesToTheBandItOpenedFor)
{
    // The menu is built for a high shelf: seven items with ids from 100, and the third is ticked.
    const auto items = itemsOf (bandmenu::typeMenu (tl::HighShelf));
    ASSERT_EQ (items.size(), 7u);
    EXPECT_EQ (items[0].id, 100);
    EXPECT_TRUE (items[2].ticked);

    // The combined menu lists the types followed by the channels. Item 10, id 203, is the ticked
    // channel for a band routed Left.
    const auto both = itemsOf (bandmenu::typeAndChannelMenu (tl::Notch, tl::Left));
    ASSERT_EQ (both.size(), 12u);
    EXPECT_TRUE (both[6].ticked);
    EXPECT_EQ (both[10].id, 203);
    EXPECT_TRUE (both[10].ticked);

    setBand (5, tl::Bell, 1000.0f, 3.0f);
    // Ids in the 100s choose a type and ids in the 200s a channel: 105 gives HighCut and 202 gives
    // Side.
    bandmenu::apply (processor, 5, 105);
    EXPECT_EQ (params().read (5).type, tl::HighCut);
    bandmenu::apply (processor, 5, 202);
    EXPECT_EQ (params().read (5).ch, tl::Side);
    // Ids outside both ranges, and a band index of -1, change nothing; the checks below show type
    // and channel unchanged.
    for (const int ignored : { 0, 99, 107, 199, 205 })
        bandmenu::apply (processor, 5, ignored);
    bandmenu::apply (processor, -1, 101);
    EXPECT_EQ (params().read (5).type, tl::HighCut);
    EXPECT_EQ (params().read (5).ch, tl::Side);

    // Each apply is its own undo step, so one undo reverts only the channel and keeps the type.
    processor.undoManager.undo();
    EXPECT_EQ (params().read (5).ch, tl::Stereo);
    EXPECT_EQ (params().read (5).type, tl::HighCut);
}

TEST_F (BandStripTest, DeleteRemovesTheWholeSelection)
{
    setBand (0, tl::Bell, 200.0f, 3.0f);
    setBand (1, tl::Bell, 2000.0f, -3.0f);
    setBand (2, tl::HighShelf, 9000.0f, 2.0f);
    // The drag draws a selection rectangle from (150 Hz, +11 dB) to (15 kHz, -11 dB), which
    // encloses all three bands.
    drag (graph(), at (150.0, 11.0), { at (15000.0, -11.0) });
    ASSERT_EQ (graph().selection.size(), 3u);

    // Delete frees every band in the selection and leaves the strip with no band.
    click (strip().deleteButton, { 5.0f, 5.0f });
    for (int b = 0; b < 3; ++b)
        EXPECT_TRUE (isFreeBand (params().read (b)));
    EXPECT_EQ (strip().band, -1);

    // A single undo restores all three bands, so the multi-band delete was recorded as one step.
    processor.undoManager.undo();
    for (int b = 0; b < 3; ++b)
        EXPECT_TRUE (params().read (b).on);
}

TEST_F (BandStripTest, ColoursFollowTheBandsColour)
{
    setBand (0, tl::Bell, 200.0f, 3.0f);
    setBand (8, tl::Bell, 2000.0f, 3.0f);
    setBand (1, tl::Bell, 700.0f, 3.0f);

    graph().select (0);
    // The accent is the band's colour, and the knobs take it as their fill colour.
    EXPECT_EQ (strip().accent, ui::bandColour (0));
    EXPECT_EQ (strip().freqKnob.findColour (juce::Slider::rotarySliderFillColourId), ui::bandColour (0));

    graph().select (8);                                               // the same colour as band 1
    EXPECT_EQ (strip().accent, ui::bandColour (0));

    graph().select (1);
    // The channel buttons' on colour also follows the selected band's colour.
    EXPECT_EQ (strip().channelButtons[2].findColour (juce::TextButton::buttonOnColourId), ui::bandColour (1));
}

TEST_F (BandStripTest, DynamicsKnobsTakeTypedValuesWheelAndDoubleClickEachAsOneUndoStep)
{
    setBand (3, tl::Bell, 1000.0f, 4.0f);
    graph().select (3);

    // Typed as a user would: units, a decimal comma, thousands with k.
    struct Case { BandKnob* knob; const char* typed; float value; };
    // Each case types one dynamics knob's value in a user's format. The expected value is the
    // parsed number, for example "1,2k" giving 1200.
    const Case cases[] { { &strip().thresholdKnob, "-30", -30.0f }, { &strip().ratioKnob, "4:1", 4.0f },
                         { &strip().rangeKnob, "+3 dB", 3.0f },      { &strip().attackKnob, "2,5 ms", 2.5f },
                         { &strip().releaseKnob, "1,2k", 1200.0f } };

    for (size_t k = 0; k < std::size (cases); ++k)
    {
        const auto& c = cases[k];
        const char* id = c.knob->shortId;
        // The cases must keep the order of kDynamicParamIds starting at entry 1. The same k + 1
        // offset picks each knob's default below.
        ASSERT_STREQ (id, kDynamicParamIds[k + 1]);
        // The tolerance is relative above magnitude 1 and absolute below it. At 1200 it allows
        // ±1.2; at 2.5 it allows ±0.0025.
        const auto near = [&] (float expected) { return std::abs (params().get (3, id) - expected) <= 1e-3f * std::max (1.0f, std::abs (expected)); };

        typeInto (*c.knob, c.typed);
        EXPECT_TRUE (near (c.value)) << id << " " << params().get (3, id);
        typeInto (*c.knob, "abc");
        EXPECT_TRUE (near (c.value)) << id;

        // A double-click returns the knob to the parameter's default.
        pause();
        const auto centre = c.knob->getLocalBounds().getCentre().toFloat().withY (20.0f);
        click (*c.knob, centre);
        click (*c.knob, centre);
        // The double-click sets the parameter's default. The undo after it restores the typed
        // value, so the reset was one step.
        EXPECT_TRUE (near (kDynamicDefaults[k + 1])) << id << " " << params().get (3, id);
        processor.undoManager.undo();
        EXPECT_TRUE (near (c.value)) << id;

        // A positive wheel delta raises the value, and one undo takes the whole wheel move back.
        wheel (*c.knob, centre, 0.25f);
        EXPECT_GT (params().get (3, id), c.value) << id;
        processor.undoManager.undo();
        EXPECT_TRUE (near (c.value)) << id;
    }
}

TEST_F (BandStripTest, DynamicsAreAvailableOnBellsAndShelvesOnly)
{
    struct Case { int type; bool available; };
    const Case cases[] { { tl::Bell, true },   { tl::LowShelf, true }, { tl::HighShelf, true }, { tl::Tilt, false },
                         { tl::LowCut, false }, { tl::HighCut, false }, { tl::Notch, false } };

    for (const auto& c : cases)
    {
        setBand (0, c.type, 500.0f, 3.0f);
        // Dynamics are switched on before selecting, so the strip can be checked for keeping that
        // state on types that cannot use it.
        params().set (0, "dyn", 1.0f);
        graph().select (0);
        tick();

        // The switch keeps its state on every type; only where it acts can it be used.
        EXPECT_TRUE (strip().dynButton.getToggleState()) << c.type;
        EXPECT_EQ (strip().dynButton.isEnabled(), c.available) << c.type;
        EXPECT_EQ (strip().meter.isEnabled(), c.available) << c.type;
        for (auto* knob : strip().dynamicsKnobs())
            EXPECT_EQ (knob->isEnabled(), c.available) << c.type << " " << knob->shortId;

        // The key sits beside DYN in the slope's place, which only cuts take.
        const bool cut = c.type == tl::LowCut || c.type == tl::HighCut;
        EXPECT_EQ (strip().keyButton.isVisible(), ! cut) << c.type;
        EXPECT_EQ (strip().slopeButton.isVisible(), cut) << c.type;
        EXPECT_EQ (strip().keyButton.isEnabled(), c.available) << c.type;
    }

    // Starts from a bell with dynamics off so the DYN button's first click switches them on.
    setBand (0, tl::Bell, 500.0f, 3.0f);
    params().set (0, "dyn", 0.0f);
    graph().select (0);
    tick();
    click (strip().dynButton, { 10.0f, 10.0f });
    EXPECT_TRUE (params().read (0).isDynamic());
    click (strip().dynButton, { 10.0f, 10.0f });
    EXPECT_FALSE (params().read (0).dynamics.on);
    EXPECT_EQ (strip().dynButton.getToggleState(), false);
    // Only the second click is undone, so dynamics come back on.
    processor.undoManager.undo();
    EXPECT_TRUE (params().read (0).dynamics.on);

    // The key flips between the band's own input and the sidechain, one undo step a click.
    EXPECT_EQ (strip().keyButton.getButtonText(), "KEY: OWN");
    click (strip().keyButton, { 10.0f, 10.0f });
    EXPECT_EQ (params().read (0).dynamics.key, tl::Sidechain);
    // The strip updates the key button's text and toggle only on a tick, not directly from the
    // click.
    tick();
    EXPECT_EQ (strip().keyButton.getButtonText(), "KEY: SIDECHAIN");
    EXPECT_TRUE (strip().keyButton.getToggleState());
    processor.undoManager.undo();
    tick();
    EXPECT_EQ (params().read (0).dynamics.key, tl::Own);
    EXPECT_FALSE (strip().keyButton.getToggleState());
}

TEST_F (BandStripTest, TheMeterShowsTheDetectedLevelAgainstTheThreshold)
{
    setBand (0, tl::Bell, 2600.0f, 5.0f);
    setBand (1, tl::HighShelf, 8000.0f, 3.0f);
    for (int b = 0; b < 2; ++b)
        params().set (b, "dyn", 1.0f);
    // Band 0 is given a detected level; band 1 is given a level far below the meter's scale.
    processor.detectedLevelDb[0] = -12.04f;
    processor.detectedLevelDb[1] = -200.0f;                          // silence
    graph().select (0);
    tick();

    EXPECT_FLOAT_EQ (strip().meter.levelDb(), -12.0f);
    // The threshold reads -24 dB before anything is typed.
    EXPECT_FLOAT_EQ (strip().meter.thresholdDb(), -24.0f);
    typeInto (strip().thresholdKnob, "-18");
    tick();
    EXPECT_FLOAT_EQ (strip().meter.thresholdDb(), -18.0f);

    // Above the threshold the level shows in the band's colour.
    const auto meterArea = strip().meter.getBounds();
    const auto picture = strip().createComponentSnapshot (meterArea);
    // The scale runs from 0 dB at the top to -60 dB at the bottom. Row 12 of 48 is therefore -15
    // dB, which lies above the -18 dB threshold and below the -12 dB level, so it is lit.
    const auto lit = picture.getPixelAt (meterArea.getWidth() / 2, meterArea.getHeight() / 4);   // -15 dB
    EXPECT_EQ (lit, ui::bandColour (0));

    // The band's gain is 4 dB down at this moment: the graph follows on the same tick.
    processor.dynamicOffsetDb[0] = -4.0f;
    tick();
    EXPECT_EQ (graph().liveOffsetsDb[0], -4.0);
    // The snapshots are written out for inspection; nothing is compared against them.
    tltest::saveSnapshot (editor->createComponentSnapshot (editor->getLocalBounds()), "editor_dynamic_1x.png");
    tltest::saveSnapshot (strip().createComponentSnapshot (strip().getLocalBounds(), true, 2.0f), "strip_dynamic_2x.png");

    graph().select (1);
    tick();
    // A level below the scale, such as -200 dB, is clamped to its -60 dB bottom.
    EXPECT_FLOAT_EQ (strip().meter.levelDb(), -60.0f);               // the bottom of the threshold's scale
}

TEST_F (BandStripTest, AKnobHeldWhileItsBandGoesEndsItsGesture)
{
    setBand (0, tl::Bell, 1000.0f, 3.0f);
    params().set (0, "dyn", 1.0f);
    graph().select (0);
    // Counts the gestures open on band 0's threshold parameter, which is the parameter the
    // threshold knob drives.
    OpenGestures gestures (*params().param (0, "thr"));

    // Pressing the knob begins a gesture.
    press (strip().thresholdKnob, strip().thresholdKnob.getLocalBounds().getCentre().toFloat().withY (20.0f));
    EXPECT_EQ (gestures.open, 1);
    // Freeing the band while the knob is still held must make the strip deselect on the next tick
    // and end the open gesture.
    params().reset (0);                                              // say, from the keyboard or by an undo
    tick();
    EXPECT_EQ (strip().band, -1);
    EXPECT_EQ (gestures.open, 0);
    // The later mouse release must not end the gesture a second time; a second end would leave the
    // count at -1.
    release (strip().thresholdKnob, { 5.0f, 5.0f });
    EXPECT_EQ (gestures.open, 0);
}
