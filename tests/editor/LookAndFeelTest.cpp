/*
 * Tests the editor's look-and-feel and custom buttons by painting them into off-screen images and
 * checking sampled pixel colours, font heights and tooltip rectangles. The fixture owns a
 * TirelLookAndFeel and a text button. SetUp attaches the button to it and TearDown detaches it.
 * The face and text helpers paint into a fresh transparent 80x24 image. Each test sets toggle,
 * enabled and the "fill" and "small" properties, then compares pixels within a tolerance. The
 * Buttons tests build TitleButton and IconButton directly, call paintButton or the mouse handlers,
 * and inspect the result.
 */
#include "editor/Buttons.h"
#include "editor/Palette.h"
#include "editor/TirelLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
// The true argument clears the image, so any pixel left unpainted reads as transparent black;
// several checks rely on that.
juce::Image canvas (int w, int h) { return juce::Image (juce::Image::ARGB, w, h, true); }

// Colours compared channel by channel, allowing the rounding of premultiplied pixels.
::testing::AssertionResult near (juce::Colour actual, juce::Colour expected, int tolerance = 2)
{
    // d is the largest per-channel gap; for example actual (200,10,10,255) against expected
    // (198,12,10,255) gives d = 2, which passes the default tolerance.
    const int d = juce::jmax (std::abs (actual.getRed() - expected.getRed()), std::abs (actual.getGreen() - expected.getGreen()),
                              std::abs (actual.getBlue() - expected.getBlue()), std::abs (actual.getAlpha() - expected.getAlpha()));
    if (d <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.toDisplayString (true) << " instead of " << expected.toDisplayString (true);
}

// Counts pixels within 12 per channel of the colour, so icon tests can check that a colour was
// drawn without knowing the exact shape; faint antialiased edges fall outside and are not counted.
int pixelsNear (const juce::Image& image, juce::Colour colour)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += near (image.getPixelAt (x, y), colour, 12) ? 1 : 0;
    return count;
}

struct LookAndFeelTest : ::testing::Test
{
    TirelLookAndFeel lnf;
    juce::TextButton button { "ANALYZER" };

    void SetUp() override
    {
        button.setLookAndFeel (&lnf);
        button.setBounds (0, 0, 80, 24);
        // The on colour is ui::warn, so both the filled face cases and the switch bar are expected
        // in ui::warn.
        button.setColour (juce::TextButton::buttonOnColourId, ui::warn);
    }

    // Detaches the button so it no longer points at lnf once the test ends.
    void TearDown() override { button.setLookAndFeel (nullptr); }

    // Red is passed as the background colour, yet no expected face is red, so the cases check that
    // the face comes from the palette and the button's state rather than from that argument.
    juce::Image face (bool over, bool pressed)
    {
        auto image = canvas (80, 24);
        juce::Graphics g (image);
        lnf.drawButtonBackground (g, button, juce::Colours::red, over, pressed);
        return image;
    }

    juce::Image text()
    {
        auto image = canvas (80, 24);
        juce::Graphics g (image);
        // The switch bar is drawn here with the text, not with the background, so the bar test
        // samples this image.
        lnf.drawButtonText (g, button, false, false);
        return image;
    }
};
} // namespace

TEST_F (LookAndFeelTest, ButtonFaces)
{
    struct Case { bool on, fill, enabled, over, pressed; juce::Colour expected; };
    // The rows mean: off idle, hover (+0.06), pressed (+0.12), on without fill (+0.1), on and
    // filled (warn), filled and pressed (warn +0.12), and disabled (half alpha).
    const Case cases[] = {
        { false, false, true, false, false, ui::panel2 },
        { false, false, true, true, false, ui::panel2.brighter (0.06f) },
        { false, false, true, false, true, ui::panel2.brighter (0.12f) },
        { true, false, true, false, false, ui::panel2.brighter (0.1f) },
        { true, true, true, false, false, ui::warn },
        { true, true, true, false, true, ui::warn.brighter (0.12f) },
        { false, false, false, false, false, ui::panel2.withMultipliedAlpha (0.5f) },
    };

    for (const auto& c : cases)
    {
        button.setToggleState (c.on, juce::dontSendNotification);
        button.getProperties().set ("fill", c.fill);
        button.setEnabled (c.enabled);
        // Samples the centre pixel; the streamed flags show which case failed.
        EXPECT_TRUE (near (face (c.over, c.pressed).getPixelAt (40, 12), c.expected)) << c.on << c.fill << c.enabled << c.over << c.pressed;
    }
}

TEST_F (LookAndFeelTest, SwitchesShowABarUnlessTheirFaceIsFilled)
{
    // Making the button toggle on click turns it into a switch, and only switches get the bar on
    // the bottom row, y = 23 of 24.
    button.setClickingTogglesState (true);
    button.setToggleState (true, juce::dontSendNotification);
    EXPECT_TRUE (near (text().getPixelAt (40, 23), ui::warn));
    EXPECT_TRUE (near (text().getPixelAt (10, 23), juce::Colours::transparentBlack));     // the bar spans the middle half

    // A filled face already shows the on state, so the bar is left out.
    button.getProperties().set ("fill", true);
    EXPECT_TRUE (near (text().getPixelAt (40, 23), juce::Colours::transparentBlack));

    // A switch that is off draws no bar either.
    button.setToggleState (false, juce::dontSendNotification);
    button.getProperties().set ("fill", false);
    EXPECT_TRUE (near (text().getPixelAt (40, 23), juce::Colours::transparentBlack));
}

TEST_F (LookAndFeelTest, ButtonFontSizes)
{
    // 30 * 0.52 would give 15.6, so this expects the height to be held at 11.5 for tall buttons,
    // while 16 follows the 0.52 ratio (8.32).
    EXPECT_FLOAT_EQ (lnf.getTextButtonFont (button, 30).getHeight(), 11.5f);
    EXPECT_FLOAT_EQ (lnf.getTextButtonFont (button, 16).getHeight(), 16 * 0.52f);
    EXPECT_TRUE (lnf.getTextButtonFont (button, 16).isBold());
    button.getProperties().set ("small", true);
    EXPECT_FLOAT_EQ (lnf.getTextButtonFont (button, 30).getHeight(), 10.0f);
}

TEST_F (LookAndFeelTest, TooltipsOpenAwayFromTheNearerEdgesAndStayInside)
{
    const juce::Rectangle<int> screen (0, 0, 1000, 800);
    // Near the top-left the box opens below and right of the pointer, offset by (+24, +6).
    const auto topLeft = lnf.getTooltipBounds ("Output gain", { 100, 100 }, screen);
    EXPECT_EQ (topLeft.getPosition(), juce::Point<int> (124, 106));

    // Near the bottom-right it flips, with its right edge 12 left of the pointer and its bottom 6
    // above it, and keeps the same size.
    const auto bottomRight = lnf.getTooltipBounds ("Output gain", { 900, 700 }, screen);
    EXPECT_EQ (bottomRight.getRight(), 900 - 12);
    EXPECT_EQ (bottomRight.getBottom(), 700 - 6);
    EXPECT_EQ (bottomRight.getWidth(), topLeft.getWidth());
    EXPECT_EQ (bottomRight.getHeight(), topLeft.getHeight());

    // A pointer at (990, 5) would push the box off the top-right, so it must be moved inside and
    // wrap to at most 340 wide.
    const auto atTheEdge = lnf.getTooltipBounds ("A long help text that wraps over several lines of the tooltip box",
                                                 { 990, 5 }, screen);
    EXPECT_TRUE (screen.contains (atTheEdge));
    EXPECT_LE (atTheEdge.getWidth(), 320 + 20);
}

TEST_F (LookAndFeelTest, KnobArcsGrowFromTheirOrigin)
{
    juce::Slider knob (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    knob.setColour (juce::Slider::rotarySliderFillColourId, ui::rise);
    // The arc covers 1.25π to 2.75π, so the top (2π) sits at proportion 0.5.
    const float start = juce::MathConstants<float>::pi * 1.25f, end = juce::MathConstants<float>::pi * 2.75f;

    // The top of the arc: radius (48 - 8)/2 - 3 = 17 around (24, 24).
    const auto topOfArc = [&] (double min, double max, float position)
    {
        knob.setRange (min, max);
        auto image = canvas (48, 48);
        juce::Graphics g (image);
        lnf.drawRotarySlider (g, 0, 0, 48, 48, position, start, end, knob);
        // Pixel (24, 7) lies at radius 17 above the centre, on the arc's top.
        return image.getPixelAt (24, 7);
    };

    const auto track = ui::grid.brighter (0.15f);
    // With a range that is symmetric about zero the arc starts at the top, so 0.3 fills from 0.3
    // up to 0.5 and covers the top. From 0.1 the fill starts at 1.25π: 0.25 leaves the top as bare
    // track, while 0.75 passes it. A tolerance of 40 absorbs the antialiasing.
    EXPECT_TRUE (near (topOfArc (-30.0, 30.0, 0.3f), ui::rise, 40));      // symmetric: from the top, also below zero
    EXPECT_TRUE (near (topOfArc (0.1, 40.0, 0.25f), track, 40));          // asymmetric: from the start, not yet at the top
    EXPECT_TRUE (near (topOfArc (0.1, 40.0, 0.75f), ui::rise, 40));
}

TEST (Buttons, TitleButtonDrawsOnlyFeedback)
{
    TitleButton title;
    title.setBounds (0, 0, 40, 20);

    // Only a white-ish overlay is expected, with alpha 0 at rest, 0.04 on hover and 0.08 when
    // pressed.
    for (auto [over, pressed, alpha] : { std::tuple { false, false, 0.0f }, { true, false, 0.04f }, { true, true, 0.08f } })
    {
        auto image = canvas (40, 20);
        juce::Graphics g (image);
        title.paintButton (g, over, pressed);
        EXPECT_NEAR (image.getPixelAt (20, 10).getFloatAlpha(), alpha, 0.005f) << over << pressed;
    }
}

TEST (Buttons, IconButtonReportsPressDragAndRelease)
{
    IconButton icon;
    icon.setBounds (0, 0, 20, 20);
    std::vector<std::string> calls;
    icon.onDown = [&] { calls.push_back ("down"); };
    icon.onDrag = [&] (const juce::MouseEvent&) { calls.push_back ("drag"); };
    icon.onUp = [&] { calls.push_back ("up"); };
    icon.onClick = [&] { calls.push_back ("click"); };

    const auto event = [&icon] (float x, float y, bool dragged)
    {
        const auto now = juce::Time::getCurrentTime();
        // The event is built by hand with the press at (10, 10) and a wasDragged flag, and the
        // handlers are called directly without real input.
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { x, y }, juce::ModifierKeys::leftButtonModifier,
                                 juce::MouseInputSource::defaultPressure, 0, 0, 0, 0, &icon, &icon, now, { 10, 10 }, now, 1, dragged);
    };

    icon.mouseDown (event (10, 10, false));
    icon.mouseDrag (event (12, 11, true));
    icon.mouseUp (event (12, 11, true));

    // Three is the minimum for calls[1] to be valid; extra entries such as a click may sit between
    // the drag and the final "up".
    ASSERT_GE (calls.size(), 3u);
    EXPECT_EQ (calls.front(), "down");
    EXPECT_EQ (calls[1], "drag");
    EXPECT_EQ (calls.back(), "up");
}

TEST (Buttons, IconColours)
{
    IconButton icon;
    icon.setBounds (0, 0, 24, 24);
    icon.colour = ui::rise;

    const auto draw = [&icon] (int which, bool over, bool pressed)
    {
        icon.icon = which;
        auto image = canvas (24, 24);
        juce::Graphics g (image);
        icon.paintButton (g, over, pressed);
        return image;
    };

    // Headphones light up while held even when not switched on; other icons only when on.
    EXPECT_GT (pixelsNear (draw (IconButton::headphones, false, true), ui::rise), 10);
    // Unlike headphones, a held cross that is off stays off the on colour, showing textDim at rest
    // and text on hover.
    EXPECT_EQ (pixelsNear (draw (IconButton::cross, false, true), ui::rise), 0);
    EXPECT_GT (pixelsNear (draw (IconButton::cross, false, false), ui::textDim), 5);
    EXPECT_GT (pixelsNear (draw (IconButton::cross, true, false), ui::text), 5);

    icon.setToggleState (true, juce::dontSendNotification);
    // Once toggled on, icons 0 to 3 and dynamics are drawn in the on colour.
    for (int which : { 0, 1, 2, 3, (int) IconButton::dynamics })
        EXPECT_GT (pixelsNear (draw (which, false, false), ui::rise), 5) << which;

    // A switch that cannot act is drawn faded, whatever its state.
    icon.setEnabled (false);
    EXPECT_EQ (pixelsNear (draw (IconButton::dynamics, false, false), ui::rise), 0);
    icon.setEnabled (true);

    icon.icon = IconButton::bandShape;
    // Shapes 0 to 6 each draw in the on colour, while shape 9 and icon 7 draw nothing in it.
    for (int shape = 0; shape <= 6; ++shape)
    {
        icon.shape = shape;
        EXPECT_GT (pixelsNear (draw (IconButton::bandShape, false, false), ui::rise), 5) << shape;
    }

    icon.shape = 9;
    EXPECT_EQ (pixelsNear (draw (IconButton::bandShape, false, false), ui::rise), 0);
    EXPECT_EQ (pixelsNear (draw (7, false, false), ui::rise), 0);
}
