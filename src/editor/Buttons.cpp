/*
 * Draws the editor's small vector-icon buttons and an invisible title button. IconButton lets
 * JUCE's Button handle each press, drag and release first, then calls the owner's optional
 * callbacks, so an owner can run momentary actions such as listening while held. Each icon is
 * stroked inside a centred square whose side is the button's smaller dimension minus 6 pixels; its
 * colour comes from the toggle, hover and enabled states. The band-shape icon uses a helper that
 * places fractional coordinates in a box to trace a filter type's outline. TitleButton paints
 * nothing but a faint white overlay on hover or press.
 */
#include "editor/Buttons.h"

#include "editor/Palette.h"

namespace
{
    constexpr float twoPi = juce::MathConstants<float>::twoPi;

    // The band-type shapes, inside a box, as fractions of its width and height.
    juce::Path bandShapePath (int shape, juce::Rectangle<float> box)
    {
        // Maps fractions of the box to points: for a box at (10, 20) sized 40 by 20, at (0.5f,
        // 0.1f) gives (30, 22).
        const auto at = [box] (float fx, float fy) { return juce::Point<float> (box.getX() + fx * box.getWidth(), box.getY() + fy * box.getHeight()); };
        juce::Path p;

        // The owner sets shape to a band type index. Any value outside 0..6 leaves the path empty,
        // so nothing is stroked.
        switch (shape)
        {
            // Shape 0 is a single peak: flat at 0.8, rising to 0.1 at the middle and back down.
            case 0: p.startNewSubPath (at (0, 0.8f)); p.cubicTo (at (0.35f, 0.8f), at (0.4f, 0.1f), at (0.5f, 0.1f));
                    p.cubicTo (at (0.6f, 0.1f), at (0.65f, 0.8f), at (1, 0.8f)); break;
            // Shapes 1 and 2 are opposite steps between the 0.2 and 0.8 levels, with an S-curve in
            // the middle third.
            case 1: p.startNewSubPath (at (0, 0.2f)); p.lineTo (at (0.3f, 0.2f));
                    p.cubicTo (at (0.5f, 0.2f), at (0.5f, 0.8f), at (0.7f, 0.8f)); p.lineTo (at (1, 0.8f)); break;
            case 2: p.startNewSubPath (at (0, 0.8f)); p.lineTo (at (0.3f, 0.8f));
                    p.cubicTo (at (0.5f, 0.8f), at (0.5f, 0.2f), at (0.7f, 0.2f)); p.lineTo (at (1, 0.2f)); break;
            // Shape 3 is one straight line rising from the lower left to the upper right.
            case 3: p.startNewSubPath (at (0, 0.85f)); p.lineTo (at (1, 0.15f)); break;
            // Shapes 4 and 5 are mirror images: a curve falls steeply off one side of a flat top.
            case 4: p.startNewSubPath (at (0.1f, 1)); p.cubicTo (at (0.3f, 0.25f), at (0.4f, 0.25f), at (0.55f, 0.25f));
                    p.lineTo (at (1, 0.25f)); break;
            case 5: p.startNewSubPath (at (0, 0.25f)); p.lineTo (at (0.45f, 0.25f));
                    p.cubicTo (at (0.6f, 0.25f), at (0.7f, 0.25f), at (0.9f, 1)); break;
            // Shape 6 is a flat line with a narrow V notch dipping almost to the bottom at the
            // middle.
            case 6: p.startNewSubPath (at (0, 0.25f)); p.lineTo (at (0.4f, 0.25f)); p.lineTo (at (0.5f, 0.95f));
                    p.lineTo (at (0.6f, 0.25f)); p.lineTo (at (1, 0.25f)); break;
            default: break;
        }

        return p;
    }
}

// The button is created with an empty name.
IconButton::IconButton() : juce::Button ({}) {}
IconButton::~IconButton() = default;

void IconButton::mouseDown (const juce::MouseEvent& e)
{
    // The base class runs first, so the button's own down and click state is current when onDown
    // runs; mouseDrag and mouseUp keep the same order.
    juce::Button::mouseDown (e);
    if (onDown)
        onDown();
}

void IconButton::mouseDrag (const juce::MouseEvent& e)
{
    juce::Button::mouseDrag (e);
    if (onDrag)
        onDrag (e);
}

void IconButton::mouseUp (const juce::MouseEvent& e)
{
    juce::Button::mouseUp (e);
    if (onUp)
        onUp();
}

void IconButton::paintButton (juce::Graphics& g, bool mouseOver, bool pressed)
{
    const float width = (float) getWidth(), height = (float) getHeight();

    if (mouseOver || pressed)
    {
        // The hover or press backdrop is a rounded rectangle, brighter while pressed.
        g.setColour (ui::panel2.brighter (pressed ? 0.15f : 0.07f));
        g.fillRoundedRectangle (0.0f, 0.0f, width, height, 3.0f);
    }

    // Headphones light up while held: listening lasts as long as the press.
    const bool active = getToggleState() || (pressed && icon == headphones);
    // The owner's colour marks the active state. Otherwise the ink is normal text under the
    // pointer and dim text at rest.
    const auto ink = active ? colour : (mouseOver ? ui::text : ui::textDim);
    // A disabled button keeps its ink at 35 percent alpha, so it still shows its state.
    g.setColour (isEnabled() ? ink : ink.withMultipliedAlpha (0.35f));

    // Example: a 24 by 20 button gives s = 14, ox = 5 and oy = 3, a 14-pixel square centred in the
    // button.
    const float s = juce::jmin (width, height) - 6.0f;
    const float ox = (width - s) / 2.0f, oy = (height - s) / 2.0f;
    const juce::PathStrokeType stroke (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    juce::Path p;

    switch (icon)
    {
        case power:
        {
            const float radius = 0.42f * s;
            // On a button no larger than 6 pixels, s is zero or negative, so the arc is skipped.
            if (radius > 0.0f)
                p.addCentredArc (ox + s / 2.0f, oy + s / 2.0f + 0.5f, radius, radius, 0.0f, 0.7f, twoPi - 0.7f, true);
            // JUCE measures arc angles clockwise from 12 o'clock, so the arc from 0.7 to twoPi -
            // 0.7 leaves a gap at the top. This stroke runs down through that gap to the centre.
            p.startNewSubPath (ox + s / 2.0f, oy);
            p.lineTo (ox + s / 2.0f, oy + s / 2.0f);
            g.strokePath (p, stroke);
            break;
        }
        case headphones:
        {
            const float radius = 0.45f * s;
            // The arc from -1.7 to 1.7 radians passes over the top as the headband. The two
            // 3-pixel bars below it are the ear cups, on the lower half of each side.
            p.addCentredArc (ox + s / 2.0f, oy + s / 2.0f + 1.0f, radius, radius, 0.0f, -1.7f, 1.7f, true);
            g.strokePath (p, stroke);
            g.fillRoundedRectangle (ox, oy + s / 2.0f, 3.0f, 0.45f * s, 1.0f);
            g.fillRoundedRectangle (ox + s - 3.0f, oy + s / 2.0f, 3.0f, 0.45f * s, 1.0f);
            break;
        }
        case cross:
            // Both diagonals are inset 2 pixels from the square's corners.
            p.startNewSubPath (ox + 2.0f, oy + 2.0f);
            p.lineTo (ox + s - 2.0f, oy + s - 2.0f);
            p.startNewSubPath (ox + s - 2.0f, oy + 2.0f);
            p.lineTo (ox + 2.0f, oy + s - 2.0f);
            g.strokePath (p, stroke);
            break;
        case chevron:
            // Draws a downward-pointing V across the middle of the square.
            p.startNewSubPath (ox + 2.0f, oy + s / 2.0f - 2.0f);
            p.lineTo (ox + s / 2.0f, oy + s / 2.0f + 2.0f);
            p.lineTo (ox + s - 2.0f, oy + s / 2.0f - 2.0f);
            g.strokePath (p, stroke);
            break;
        case bandShape:
            // The shape box keeps the square's full width but is 4 pixels shorter and 2 lower.
            // jmax keeps both sizes non-negative on tiny buttons.
            g.strokePath (bandShapePath (shape, { ox, oy + 2.0f, juce::jmax (s, 0.0f), juce::jmax (s - 4.0f, 0.0f) }), stroke);
            break;
        case dynamics:
            // A compressor's level curve: straight up to the knee, flatter above it.
            p.startNewSubPath (ox + 1.0f, oy + s - 1.0f);
            p.lineTo (ox + 0.55f * s, oy + 0.45f * s);
            p.lineTo (ox + s - 1.0f, oy + 0.25f * s);
            g.strokePath (p, stroke);
            // A 3-pixel dot marks the knee where the two segments meet.
            g.fillEllipse (juce::Rectangle<float> (3.0f, 3.0f).withCentre ({ ox + 0.55f * s, oy + 0.45f * s }));
            break;
        case sidechain:
            // A signal coming in from the side to a detector.
            p.startNewSubPath (ox + 1.0f, oy + s / 2.0f);
            p.lineTo (ox + 0.7f * s, oy + s / 2.0f);
            p.startNewSubPath (ox + 0.45f * s, oy + 0.25f * s);
            p.lineTo (ox + 0.7f * s, oy + s / 2.0f);
            p.lineTo (ox + 0.45f * s, oy + 0.75f * s);
            p.startNewSubPath (ox + s - 1.0f, oy + 1.0f);
            p.lineTo (ox + s - 1.0f, oy + s - 1.0f);
            g.strokePath (p, stroke);
            break;
        default:
            break;
    }
}

TitleButton::TitleButton() : juce::Button ({}) {}
TitleButton::~TitleButton() = default;

void TitleButton::paintButton (juce::Graphics& g, bool mouseOver, bool pressed)
{
    // At rest the button draws nothing, leaving the title beneath it visible.
    if (! mouseOver && ! pressed)
        return;

    g.setColour (juce::Colours::white.withAlpha (pressed ? 0.08f : 0.04f));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) getWidth(), (float) getHeight(), 3.0f);
}
