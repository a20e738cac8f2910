/*
 * Implements the floating panel that edits one band through BandParams. The graph chooses the
 * band, writes it to the band field and calls refresh. Switch buttons flip two-state parameters.
 * Each value box is given lambdas that read, clamp and write, format, and map drags, plus
 * callbacks that open and close host gestures. While the listen button is held, the processor
 * listens to the band and sideways drags sweep its frequency from where the press began. Release
 * or destruction closes that gesture. The hover counters are stepped by the editor and read by the
 * graph to decide which band the box follows.
 */
#include "editor/ContextBox.h"

#include "editor/BandEdits.h"
#include "editor/BandMenu.h"
#include "editor/Palette.h"
#include "editor/TypedEntry.h"
#include "preferences/Preferences.h"
#include "processor/PluginProcessor.h"

#include <cmath>
#include <tuple>

// accent starts as the metal colour; the first refresh replaces it with the band's colour.
ContextBox::ContextBox (TirelAudioProcessor& p)
    : processor (p), params (p), accent (ui::metal)
{
    onButton.icon = IconButton::power;
    onButton.colour = ui::rise;
    onButton.setTooltip (ui::tip ("Enciende o apaga la banda.", "Turns the band on or off."));
    onButton.onClick = [this] { flip ("on"); };

    listenButton.icon = IconButton::headphones;
    listenButton.colour = ui::warn;
    listenButton.setTooltip (ui::tip ("Mantén pulsado para escuchar la zona de la banda; arrastra a los lados para recorrer la frecuencia (Shift: fino).",
                                      "Hold to listen to the band's area; drag sideways to sweep the frequency (Shift: fine)."));
    // Nothing happens without a band. The processor's listenBand is set atomically. The sweep
    // starts from the frequency at the press, and sweepBand records which band has an open
    // gesture, so endSweep closes that one even if band changes meanwhile.
    listenButton.onDown = [this]
    {
        if (band < 0)
            return;
        processor.listenBand.exchange (band);
        sweepStartHz = params.get (band, "freq");
        sweepBand = band;
        params.param (band, "freq")->beginChangeGesture();
    };
    listenButton.onDrag = [this] (const juce::MouseEvent& e)
    {
        if (band < 0)
            return;
        // 60 pixels per octave, or 600 with Shift. Example: 120 pixels right of a 1000 Hz start is
        // 2 octaves, so 4000 Hz. The result is clamped to 10..22000 Hz.
        const double octaves = std::round ((double) e.getDistanceFromDragStartX()) / (e.mods.isShiftDown() ? 600.0 : 60.0);
        params.set (band, "freq", (float) juce::jlimit (10.0, 22000.0, sweepStartHz * std::pow (2.0, octaves)));
        // The frequency box is redrawn during the sweep so its text follows the drag.
        freqBox.refresh();
    };
    listenButton.onUp = [this] { endSweep(); };

    deleteButton.icon = IconButton::cross;
    deleteButton.colour = ui::rise;
    deleteButton.setTooltip (ui::tip ("Borra la banda (también con Supr).", "Deletes the band (also with Delete)."));
    deleteButton.onClick = [this]
    {
        if (band >= 0 && onDelete)
            onDelete();
    };

    typeButton.icon = IconButton::bandShape;
    typeButton.colour = ui::rise;
    typeButton.setTooltip (ui::tip ("Tipo de filtro.", "Filter type."));
    typeButton.onClick = [this]
    {
        // Hands the band and this button to bandmenu::type.
        if (band >= 0)
            bandmenu::type (processor, band, &typeButton);
    };

    menuButton.icon = IconButton::chevron;
    menuButton.colour = ui::rise;
    menuButton.setTooltip (ui::tip ("Tipo y canal (estéreo, Mid, Side, izquierdo, derecho).",
                                    "Type and channel (stereo, Mid, Side, left, right)."));
    menuButton.onClick = [this]
    {
        if (band >= 0)
            bandmenu::typeAndChannel (processor, band, &menuButton);
    };

    dynButton.icon = IconButton::dynamics;
    dynButton.colour = ui::rise;
    dynButton.setTooltip (ui::tip ("Banda dinámica: su ganancia sigue al nivel de su zona, a partir del umbral (≥) y hasta el rango (→). "
                                   "Solo en Bell, Low Shelf y High Shelf.",
                                   "Dynamic band: its gain follows the level in its range, from the threshold (≥) up to the range (→). "
                                   "Bell, Low Shelf and High Shelf only."));
    dynButton.onClick = [this] { flip ("dyn"); };

    keyButton.icon = IconButton::sidechain;
    keyButton.colour = ui::key;
    keyButton.setTooltip (ui::tip ("Qué escucha la banda dinámica: encendido, la entrada sidechain; apagado, su propia entrada.",
                                   "What the dynamic band listens to: lit, the sidechain input; unlit, its own input."));
    // Fixes the key parameter's 0 and 1 to Own and Sidechain, so flip's 0/1 toggle switches
    // between them and refresh's comparison with Sidechain is right.
    static_assert (tl::Own == 0 && tl::Sidechain == 1);
    keyButton.onClick = [this] { flip ("key"); };

    setUpValueBoxes();

    // Adds the children row by row, in the order resized places them.
    for (auto* child : std::initializer_list<juce::Component*> { &onButton, &freqBox, &listenButton, &deleteButton,
                                                                 &gainBox, &typeButton, &qBox, &menuButton,
                                                                 &dynButton, &thresholdBox, &rangeBox, &keyButton })
        addAndMakeVisible (child);
}

ContextBox::~ContextBox()
{
    // Closed while the listen button is held: listening stops and the host's gesture ends.
    if (sweepBand >= 0)
        endSweep();
}

// Values above 0.5 count as on. Example: 1 becomes 0 and 0 becomes 1, written through setGesture.
void ContextBox::flip (const char* id)
{
    if (band >= 0)
        params.setGesture (band, id, params.get (band, id) > 0.5f ? 0.0f : 1.0f);
}

void ContextBox::endSweep()
{
    // Listening is cleared in every case. A gesture is ended only if onDown opened one.
    processor.listenBand.exchange (-1);
    if (sweepBand >= 0)
        params.param (sweepBand, "freq")->endChangeGesture();
    sweepBand = -1;
}

bool ContextBox::isCut() const
{
    const int type = (int) params.get (band, "type");
    return type == tl::LowCut || type == tl::HighCut;
}

void ContextBox::setUpValueBoxes()
{
    // Every value box gets the same font and a transparent background.
    for (auto* box : { &freqBox, &gainBox, &qBox, &thresholdBox, &rangeBox })
    {
        box->setFont (ui::regular (11.5f));
        box->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    }

    // Gestures bracket drags and typed values of the named parameter of the band shown.
    auto gestures = [this] (ValueBox& box, std::function<const char*()> id)
    {
        // id is a function, not a string, so qBox can choose between slope and q when each gesture
        // starts and ends.
        box.onGestureStart = [this, id] { if (band >= 0) params.param (band, id())->beginChangeGesture(); };
        box.onGestureEnd = [this, id] { if (band >= 0) params.param (band, id())->endChangeGesture(); };
    };

    freqBox.getValue = [this] { return (double) params.get (band, "freq"); };
    // Typed or dragged frequencies are clamped to 10..22000 Hz.
    freqBox.setValue = [this] (double hz) { params.set (band, "freq", (float) juce::jlimit (10.0, 22000.0, hz)); };
    freqBox.format = hzString;
    // 60 pixels double the frequency, or 600 with fine. Example: 500 Hz moved 60 pixels becomes
    // 1000 Hz.
    freqBox.dragMap = [] (double start, double pixels, bool fine) { return start * std::pow (2.0, pixels / (fine ? 600.0 : 60.0)); };
    freqBox.setTooltip (ui::tip ("Arrastra arriba o abajo (Shift: fino) o doble clic y escribe: 2k, 350.",
                                 "Drag up or down (Shift: fine) or double-click and type: 2k, 350."));
    gestures (freqBox, [] { return "freq"; });

    // Levels and gains in dB all drag by a tenth of a dB per pixel.
    const auto dbDrag = [] (double start, double pixels, bool fine) { return start + (fine ? 0.01 : 0.1) * pixels; };

    gainBox.getValue = [this] { return (double) params.get (band, "gain"); };
    // Gain is clamped to plus or minus 30 dB.
    gainBox.setValue = [this] (double db) { params.set (band, "gain", (float) juce::jlimit (-30.0, 30.0, db)); };
    gainBox.format = dbString;
    gainBox.dragMap = dbDrag;
    gainBox.setTooltip (ui::tip ("Ganancia: arrastra o escribe.", "Gain: drag or type."));
    gestures (gainBox, [] { return "gain"; });

    // For cuts the third box holds the slope in dB/oct, for every other type the Q.
    qBox.getValue = [this]
    {
        // The slope index is clamped to 0..5 before indexing kSlopes, so an out-of-range stored
        // value still shows a valid slope.
        return isCut() ? (double) tl::kSlopes[(size_t) juce::jlimit (0, 5, (int) params.get (band, "slope"))]
                       : (double) params.get (band, "q");
    };
    qBox.setValue = [this] (double value)
    {
        // For cuts a typed value snaps to the nearest slope index. For other types,
        // bandedit::limitQ limits Q according to the band's type.
        if (isCut())
            params.set (band, "slope", (float) bandedit::nearestSlopeIndex (value));
        else
            params.set (band, "q", (float) bandedit::limitQ ((int) params.get (band, "type"), value));
    };
    qBox.format = [this] (double value)
    {
        // Example: a slope shows as "24 dB/oct" and a Q as "Q: 1.000", with three decimals.
        return isCut() ? juce::String ((int) value) + " dB/oct" : "Q: " + juce::String (value, 3);
    };
    qBox.dragMap = [this] (double start, double pixels, bool fine)
    {
        if (isCut())
        {
            // Steps one slope every 25 pixels from the slope at or above the start, truncating
            // toward zero. Example: 50 pixels from index 3 reaches index 5, and 24 pixels stays
            // put.
            const int index = bandedit::slopeIndexAtOrAbove (start) + (int) (pixels / 25.0);
            return (double) tl::kSlopes[(size_t) juce::jlimit (0, 5, index)];
        }
        // Q doubles every 80 pixels, or every 800 with fine.
        return start * std::pow (2.0, pixels / (fine ? 800.0 : 80.0));
    };
    qBox.setTooltip (ui::tip ("Q (en los cortes, la pendiente): arrastra o escribe.", "Q (on cuts, the slope): drag or type."));
    gestures (qBox, [this] { return isCut() ? "slope" : "q"; });

    // The threshold and range parameters limit what they are given. The signs tell the two
    // apart: the band acts at levels from the threshold up, and moves to its range.
    const std::tuple<ValueBox*, const char*, const char*, juce::String> dynamicsBoxes[] {
        { &thresholdBox, "thr", "\xe2\x89\xa5 ",
          ui::tip ("Umbral (≥): el nivel a partir del cual la banda actúa. Arrastra o escribe.",
                   "Threshold (≥): the level from which the band acts. Drag or type.") },
        { &rangeBox, "range", "\xe2\x86\x92 ",
          ui::tip ("Rango (→): lo más que se aleja la ganancia de su valor. Arrastra o escribe.",
                   "Range (→): the furthest the gain moves from its setting. Drag or type.") },
    };

    // The init-captures copy the id pointer, because C++17 lambdas cannot capture structured
    // bindings by name.
    for (const auto& [box, id, sign, tooltip] : dynamicsBoxes)
    {
        box->getValue = [this, id = id] { return (double) params.get (band, id); };
        box->setValue = [this, id = id] (double db) { params.set (band, id, (float) db); };
        // The sign prefix is turned from UTF-8 into a juce::String once per box, when the box is
        // set up, then kept in the lambda.
        box->format = [prefix = juce::String::fromUTF8 (sign)] (double db) { return prefix + dbString (db); };
        box->dragMap = dbDrag;
        box->setTooltip (tooltip);
        gestures (*box, [id = id] { return id; });
    }
}

void ContextBox::refresh()
{
    // With no band shown, the controls keep whatever they showed last.
    if (band < 0)
        return;

    // Reads every field of the band once from a single read.
    const auto b = params.read (band);
    onButton.setToggleState (b.on, juce::dontSendNotification);
    // The type icon is repainted only when the band's type changes.
    if (typeButton.shape != b.type)
    {
        typeButton.shape = b.type;
        typeButton.repaint();
    }

    // Gain is disabled for types without gain. Q is disabled for Tilt only.
    gainBox.setEnabled (tl::hasGain (b.type));
    qBox.setEnabled (b.type != tl::Tilt);

    // Other types keep their dynamics, which do nothing there: shown greyed out.
    dynButton.setToggleState (b.dynamics.on, juce::dontSendNotification);
    // The key button is lit when the band listens to the sidechain.
    keyButton.setToggleState (b.dynamics.key == tl::Sidechain, juce::dontSendNotification);
    for (auto* control : std::initializer_list<juce::Component*> { &dynButton, &thresholdBox, &rangeBox, &keyButton })
        control->setEnabled (tl::hasDynamics (b.type));

    for (auto* box : { &freqBox, &gainBox, &qBox, &thresholdBox, &rangeBox })
        box->refresh();

    // The on button takes the band's colour. The whole box is repainted only when that colour
    // changes.
    if (const auto colour = ui::bandColour (band); colour != accent)
    {
        accent = colour;
        onButton.colour = accent;
        repaint();
    }
}

bool ContextBox::isInUse() const
{
    // A hidden box is never in use, whatever the pointer or the children report.
    if (! isVisible())
        return false;

    // Checks every mouse source, touches included, for one over the box or any of its descendants.
    for (auto& source : juce::Desktop::getInstance().getMouseSources())
        if (auto* under = source.getComponentUnderMouse(); under != nullptr && (under == this || isParentOf (under)))
            return true;

    for (auto* button : { &onButton, &listenButton, &deleteButton, &typeButton, &menuButton, &dynButton, &keyButton })
        if (button->isDown())
            return true;

    for (auto* box : { &freqBox, &gainBox, &qBox, &thresholdBox, &rangeBox })
        if (box->isBeingEdited())
            return true;

    return false;
}

// Called once per editor refresh. Example: band 4 hovered on three ticks in a row gives dwellTicks
// 1, 2, then 3. On the third tick the box adopts band 4 and its linger count is reset to 12 on
// each further hovered tick. Once nothing is hovered, the box stays on band 4 for 12 more
// refreshes.
void ContextBox::advanceHover (int hovered)
{
    if (hovered < 0)
    {
        dwellTicks = 0;
        dwellBand = -1;
        if (boxLingerTicks > 0)
            --boxLingerTicks;
    }
    else if (hovered == dwellBand)
    {
        if (++dwellTicks > 2)
        {
            boxBand = hovered;
            boxLingerTicks = 12;
        }
    }
    else
    {
        dwellTicks = 1;
        dwellBand = hovered;
    }
}

void ContextBox::resized()
{
    // a is the width inside 4-pixel side margins, b the height inside 3-pixel top and bottom
    // margins. c, a quarter of b, is both the row height and the square button size. Example at
    // 170 by 82: a = 162, b = 76, c = 19.
    const int a = std::max (0, getWidth() - 8);
    const int b = std::max (0, getHeight() - 6);
    const int c = b / 4;

    // Each min gives a control only what is left, so a box squeezed very small never gets negative
    // sizes. At full size, row 1 is on 19, frequency 105, listen 19 and delete 19 pixels wide.
    const int r1 = std::min (b, c);
    const int onWidth = std::min (a, c);
    const int deleteWidth = std::min (a - onWidth, c);
    const int listenWidth = std::min (a - onWidth - deleteWidth, c);
    onButton.setBounds (4, 3, onWidth, r1);
    deleteButton.setBounds (4 + a - deleteWidth, 3, deleteWidth, r1);
    listenButton.setBounds (4 + a - deleteWidth - listenWidth, 3, listenWidth, r1);
    freqBox.setBounds (4 + onWidth, 3, a - onWidth - deleteWidth - listenWidth, r1);

    const int r2 = std::min (b - r1, c);
    // Gain is inset by c on both sides. At full size it is 124 pixels wide, starting at x = 23.
    gainBox.setBounds (c + 4, 3 + r1, std::max (0, a - 2 * c), r2);

    const int y3 = 3 + r1 + r2;
    const int r3 = std::min (b - r1 - r2, c);
    // The type button is 4 pixels wider than a square. At full size that leaves Q 120 pixels
    // between it and the 19-pixel menu button.
    const int typeWidth = std::min (c + 4, a);
    const int menuWidth = std::min (a - typeWidth, c);
    typeButton.setBounds (4, y3, typeWidth, r3);
    menuButton.setBounds (4 + a - menuWidth, y3, menuWidth, r3);
    qBox.setBounds (4 + typeWidth, y3, a - typeWidth - menuWidth, r3);

    // The dynamics' row: the switch, threshold and range sharing the middle, the key last.
    const int y4 = y3 + r3;
    // The last row takes whatever height is left, absorbing the rounding of b / 4. Example: b = 77
    // gives three rows of 19 and a last row of 20.
    const int r4 = b - r1 - r2 - r3;
    const int dynWidth = std::min (a, c);
    const int keyWidth = std::min (a - dynWidth, c);
    // At full size threshold gets 62 pixels; range takes the remainder, so an odd leftover pixel
    // goes to range.
    const int thresholdWidth = (a - dynWidth - keyWidth) / 2;
    dynButton.setBounds (4, y4, dynWidth, r4);
    thresholdBox.setBounds (4 + dynWidth, y4, thresholdWidth, r4);
    rangeBox.setBounds (4 + dynWidth + thresholdWidth, y4, a - dynWidth - keyWidth - thresholdWidth, r4);
    keyButton.setBounds (4 + a - keyWidth, y4, keyWidth, r4);
}

void ContextBox::paint (juce::Graphics& g)
{
    // Inset by half a pixel so the 1-pixel outline falls on pixel centres.
    const auto area = getLocalBounds().toFloat().reduced (0.5f);
    // The panel is almost opaque, at alpha 0xf7 out of 0xff.
    g.setColour (ui::panel.withAlpha ((juce::uint8) 0xf7));
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (ui::grid.brighter (0.25f));
    g.drawRoundedRectangle (area, 4.0f, 1.0f);
}

void ContextBox::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Ignores the wheel with no band shown, or when it moves horizontally only.
    if (band < 0 || wheel.deltaY == 0.0f)
        return;

    // lastWheelMs is kept per box and passed, with the processor's undo manager, to
    // bandedit::groupWheelSteps before each step.
    bandedit::groupWheelSteps (processor.undoManager, lastWheelMs);
    bandedit::wheel (params, band, wheel.deltaY, e.mods.isShiftDown());
    refresh();
}
