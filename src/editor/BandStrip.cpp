/*
 * The strip of controls under the graph that edits the one selected band: setBand binds the knobs
 * to that band's parameters and shows or hides every control, refresh copies the band's current
 * values into buttons, enabled states, the level meter and the accent colour, resized lays out the
 * columns and paint draws the panel, the hint or band label and the knob captions. Switches,
 * channel buttons and the slope menu write through params.setGesture; channel and slope choices
 * first open a new undo transaction. With band < 0 every control is hidden and disabled, and each
 * handler returns without writing.
 */
#include "editor/BandStrip.h"

#include "editor/BandMenu.h"
#include "editor/Palette.h"
#include "editor/TypedEntry.h"
#include "preferences/Preferences.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Layout, in pixels: a 10 px margin left and right and 6 px top and bottom; a column of
    // the band's label and its two switches, a column of type, channels and slope, the knobs
    // in the middle and delete at the right end.
    constexpr int kMarginX = 10, kMarginY = 6, kGap = 8;
    constexpr int kLabelColumn = 80, kSwitchWidth = 52;
    constexpr int kTypeColumn = 128, kRowHeight = 24, kRowGap = 6;
    constexpr int kChannelPitch = 26;
    constexpr int kDeleteWidth = 28;
    constexpr int kCaptionHeight = 12, kKnobTextHeight = BandKnob::kTextHeight;
    constexpr int kKnobWidth = 84, kDynamicsKnobWidth = 64;
    constexpr int kGroupGap = 12, kMeterWidth = 8, kMeterGap = 2, kMeterInset = 4;
    // Width of the middle group that resized centres: 3 × 84 + 12 + 8 + 2 + 5 × 64 = 594 px.
    constexpr int kMiddleBlock = 3 * kKnobWidth + kGroupGap + kMeterWidth + kMeterGap + 5 * kDynamicsKnobWidth;

    // The meter is built once with band 0's threshold range, and that scale serves whichever band
    // the strip shows.
    juce::NormalisableRange<float> thresholdRange (const BandParams& params)
    {
        return params.param (0, "thr")->getNormalisableRange();
    }
}

BandStrip::BandStrip (TirelAudioProcessor& p)
    : processor (p), params (p), accent (ui::metal),
      freqKnob ("freq", "FREQ",
                ui::tip ("Frecuencia. Arrastra la perilla (Shift: fino) o escribe en la caja: 2k, 350, 1,5k.",
                         "Frequency. Drag the knob (Shift: fine) or type in the box: 2k, 350, 1.5k.")),
      gainKnob ("gain", "GAIN",
                ui::tip ("Ganancia. Doble clic en la perilla: 0 dB.", "Gain. Double-click the knob: 0 dB.")),
      qKnob ("q", "Q",
             ui::tip ("Q: lo estrecha o ancha que es la banda. En los shelves, la forma del codo (hasta 2).",
                      "Q: how narrow or wide the band is. On shelves, the shape of the knee (up to 2).")),
      thresholdKnob ("thr", ui::tip ("UMBRAL", "THRESHOLD"),
                     ui::tip ("Umbral: el nivel, en la zona de la banda, a partir del cual su ganancia empieza a moverse. "
                              "El medidor de al lado muestra ese nivel: ponlo donde quieras que actúe.",
                              "Threshold: the level, in the band's own range, above which its gain starts to move. "
                              "The meter beside it shows that level: set it where you want the band to act.")),
      ratioKnob ("ratio", "RATIO",
                 ui::tip ("Ratio: con qué fuerza sigue la ganancia al nivel que pasa del umbral.",
                          "Ratio: how strongly the gain follows the level above the threshold.")),
      rangeKnob ("range", ui::tip ("RANGO", "RANGE"),
                 ui::tip ("Rango: lo más que se aleja la ganancia de su valor; negativo recorta, positivo realza. "
                          "En el gráfico, la zona sombreada por la que se mueve la banda.",
                          "Range: the furthest the gain moves from its setting; negative cuts, positive boosts. "
                          "On the graph, the shaded area the band moves in.")),
      attackKnob ("att", ui::tip ("ATAQUE", "ATTACK"),
                  ui::tip ("Ataque: lo rápido que se mueve la ganancia cuando el nivel sube.",
                           "Attack: how fast the gain moves when the level rises.")),
      releaseKnob ("rel", ui::tip ("LIBERACIÓN", "RELEASE"),
                   ui::tip ("Liberación: lo rápido que vuelve la ganancia cuando el nivel baja.",
                            "Release: how fast the gain returns when the level falls.")),
      meter (thresholdRange (params).start, thresholdRange (params).end)
{
    // Switches of the band's two-state parameters: lit is 1 (on, dynamic, keyed to the sidechain).
    const auto bandSwitch = [this] (juce::TextButton& button, const char* id, juce::Colour lit, const juce::String& tooltip)
    {
        // Clicking flips the toggle before onClick runs, so the handler reads the new state and
        // writes 1 when lit, 0 when not.
        button.setClickingTogglesState (true);
        button.setColour (juce::TextButton::buttonOnColourId, lit);
        button.setTooltip (tooltip);
        // The button is a member of the strip and each id a string literal at the call sites, so
        // both captures outlive the handler.
        button.onClick = [this, &button, id]
        {
            // With no band selected the click changes only the button's look and writes no
            // parameter.
            if (band >= 0)
                params.setGesture (band, id, button.getToggleState() ? 1.0f : 0.0f);
        };
    };

    bandSwitch (onButton, "on", ui::rise, ui::tip ("Enciende o apaga la banda (también con doble clic en su punto).",
                                                   "Turns the band on or off (also by double-clicking its point)."));
    dynButton.setButtonText ("DYN");
    bandSwitch (dynButton, "dyn", ui::rise,
                ui::tip ("Banda dinámica: su ganancia sigue al nivel de su propia zona y, cuando pasa del umbral, "
                         "se mueve hacia la ganancia más el rango. Solo en Bell, Low Shelf y High Shelf.",
                         "Dynamic band: its gain follows the level in its own range and, above the threshold, "
                         "moves towards the gain plus the range. Bell, Low Shelf and High Shelf only."));
    // The key switch writes 1 when lit, so lit must mean Sidechain and unlit Own for the value to
    // land on the right key.
    static_assert (tl::Own == 0 && tl::Sidechain == 1);
    bandSwitch (keyButton, "key", ui::key,
                ui::tip ("Qué escucha la banda dinámica: su propia entrada o la entrada sidechain (otra pista que el "
                         "anfitrión conecta). Sin sidechain, la banda no se mueve.",
                         "What the dynamic band listens to: its own input or the sidechain input (another track "
                         "the host connects). With no sidechain, the band stays still."));
    // A lit key button is filled, so its text takes the background colour to stay readable.
    keyButton.setColour (juce::TextButton::textColourOnId, ui::bg);

    typeButton.setTooltip (ui::tip ("Tipo de filtro.", "Filter type."));
    typeButton.onClick = [this]
    {
        if (band >= 0)
            bandmenu::type (processor, band, &typeButton);
    };

    slopeButton.setTooltip (ui::tip ("Pendiente del corte (también con la rueda sobre su punto).",
                                     "Cut slope (also with the wheel over its point)."));
    slopeButton.onClick = [this]
    {
        // The menu returns asynchronously: the SafePointer drops the choice if the strip was
        // deleted meanwhile, and a dismissed menu gives 0, which applySlopeChoice ignores.
        if (band >= 0)
            slopeMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (slopeButton),
                                       [safe = juce::Component::SafePointer<BandStrip> (this)] (int result)
                                       {
                                           if (safe != nullptr)
                                               safe->applySlopeChoice (result);
                                       });
    };

    // Each row's index is both the channel button's index and the value its click writes to "ch";
    // the first text is Spanish, the second English.
    static constexpr const char* channelTips[][2] {
        { "La banda actúa en los dos canales (estéreo).", "The band acts on both channels (stereo)." },
        { "La banda actúa solo en el centro (Mid).", "The band acts on the centre (Mid) only." },
        { "La banda actúa solo en los lados (Side).", "The band acts on the sides (Side) only." },
        { "La banda actúa solo en el canal izquierdo.", "The band acts on the left channel only." },
        { "La banda actúa solo en el canal derecho.", "The band acts on the right channel only." },
    };

    for (int c = 0; c < (int) channelButtons.size(); ++c)
    {
        auto& button = channelButtons[(size_t) c];
        button.setButtonText (tl::kChanNames[(size_t) c]);
        button.getProperties().set ("fill", true);
        button.setColour (juce::TextButton::textColourOnId, ui::bg);
        button.setTooltip (ui::tip (channelTips[c][0], channelTips[c][1]));
        button.onClick = [this, c]
        {
            if (band < 0)
                return;
            // A new transaction makes each channel click its own undo step rather than merging it
            // with the previous edit.
            processor.undoManager.beginNewTransaction();
            params.setGesture (band, "ch", (float) c);
        };
    }

    deleteButton.setButtonText (juce::String::fromUTF8 ("\xc3\x97"));
    deleteButton.setTooltip (ui::tip ("Borra la banda (también con Supr).", "Deletes the band (also with Delete)."));
    deleteButton.onClick = [this]
    {
        if (band >= 0 && onDelete)
            onDelete();
    };

    // Every control is a child from the start but hidden and disabled until a band is chosen.
    for (auto* control : controls())
        addChildComponent (control);

    showControls (false);
}

BandStrip::~BandStrip() = default;

// The order here is the order bind and paint visit the knobs; the last five are the dynamics knobs
// returned by dynamicsKnobs.
std::array<BandKnob*, 8> BandStrip::knobs()
{
    return { &freqKnob, &gainKnob, &qKnob, &thresholdKnob, &ratioKnob, &rangeKnob, &attackKnob, &releaseKnob };
}

std::array<BandKnob*, 5> BandStrip::dynamicsKnobs()
{
    return { &thresholdKnob, &ratioKnob, &rangeKnob, &attackKnob, &releaseKnob };
}

std::vector<juce::Component*> BandStrip::controls()
{
    std::vector<juce::Component*> all { &onButton, &dynButton, &typeButton, &slopeButton, &keyButton, &deleteButton, &meter };
    for (auto& button : channelButtons)
        all.push_back (&button);
    for (auto* knob : knobs())
        all.push_back (knob);
    return all;
}

void BandStrip::showControls (bool shown)
{
    // With no band the strip shows only its hint.
    for (auto* control : controls())
    {
        control->setEnabled (shown);
        control->setVisible (shown);
    }
}

void BandStrip::setBand (int newBand)
{
    // Rebinding to the same band would end a drag still held on it, since bind ends the gesture of
    // a pressed knob.
    if (newBand == band)
        return;

    band = newBand;
    for (auto* knob : knobs())
        knob->bind (params, band, processor.undoManager);

    // showControls enables everything first and refresh then disables what the band's type cannot
    // use; the reverse order would re-enable those controls.
    showControls (band >= 0);
    refresh();
    repaint();
}

void BandStrip::refresh()
{
    if (band < 0)
        return;

    // One snapshot of the band's parameters feeds every control below, so they all show the same
    // state.
    const auto b = params.read (band);

    onButton.setToggleState (b.on, juce::dontSendNotification);
    onButton.setButtonText (b.on ? "ON" : "OFF");
    // kTypeNames is indexed by the type value, with the menu mark appended to show the button
    // opens a menu.
    typeButton.setButtonText (bandmenu::kTypeNames[(size_t) b.type] + ui::kMenuMark);

    for (int c = 0; c < (int) channelButtons.size(); ++c)
        channelButtons[(size_t) c].setToggleState (c == b.ch, juce::dontSendNotification);

    // Cuts have a slope and no dynamics; the other types show their key in the slope's place,
    // beside DYN.
    const bool isCut = b.type == tl::LowCut || b.type == tl::HighCut;
    // The slope and key buttons share one spot: a cut shows its slope, any other type its key.
    slopeButton.setVisible (isCut);
    slopeButton.setButtonText (juce::String (b.slope) + " dB/oct" + ui::kMenuMark);
    keyButton.setVisible (! isCut);
    // The key button lit means Sidechain, matching the 1 the switch writes.
    keyButton.setToggleState (b.dynamics.key == tl::Sidechain, juce::dontSendNotification);
    keyButton.setButtonText (b.dynamics.key == tl::Sidechain ? "KEY: SIDECHAIN"
                                                             : ui::inCurrentLanguage (ui::tip ("KEY: PROPIA", "KEY: OWN")));

    // Only types with a gain enable the gain knob; Tilt and the cuts have no Q to set.
    gainKnob.setEnabled (tl::hasGain (b.type));
    qKnob.setEnabled (b.type != tl::Tilt && ! isCut);

    // Other types keep their dynamics settings, which do nothing there: shown, greyed out.
    const bool dynamicType = tl::hasDynamics (b.type);
    dynButton.setToggleState (b.dynamics.on, juce::dontSendNotification);
    dynButton.setEnabled (dynamicType);
    keyButton.setEnabled (dynamicType);
    for (auto* knob : dynamicsKnobs())
        knob->setEnabled (dynamicType);
    meter.setEnabled (dynamicType);
    // The detector level comes from the processor's atomic, read relaxed since the meter needs
    // only a recent value, and is shown beside the band's threshold.
    meter.show (processor.detectedLevelDb[(size_t) band].load (std::memory_order_relaxed), (float) b.dynamics.threshold);

    // Colours change only when the band's colour differs from the current accent, so a refresh
    // with the same band does no recolouring or repaint.
    if (const auto colour = ui::bandColour (band); colour != accent)
    {
        accent = colour;
        for (auto* knob : knobs())
            knob->setColour (juce::Slider::rotarySliderFillColourId, accent);
        for (auto& button : channelButtons)
            button.setColour (juce::TextButton::buttonOnColourId, accent);
        meter.colour = accent;
        repaint();
    }
}

juce::PopupMenu BandStrip::slopeMenu() const
{
    // The current slope index gets the tick; with no band it is -1, so no item is ticked.
    const int current = band >= 0 ? (int) params.get (band, "slope") : -1;
    juce::PopupMenu menu;
    // Item ids are index + 1 because a popup menu result of 0 means nothing was chosen.
    for (int i = 0; i < (int) tl::kSlopes.size(); ++i)
        menu.addItem (i + 1, juce::String (tl::kSlopes[(size_t) i]) + " dB/oct", true, i == current);
    return menu;
}

void BandStrip::applySlopeChoice (int result)
{
    // Rejects a dismissed menu (0), an out-of-range id and a choice arriving after the band was
    // cleared.
    if (band < 0 || result < 1 || result > (int) tl::kSlopes.size())
        return;

    processor.undoManager.beginNewTransaction();
    // Turns the 1-based menu id back into the slope index the parameter stores.
    params.setGesture (band, "slope", (float) (result - 1));
}

void BandStrip::resized()
{
    // Inner width and height, clamped at 0 so a tiny strip gives no negative sizes.
    const int a = std::max (0, getWidth() - 2 * kMarginX);
    const int c = std::max (0, getHeight() - 2 * kMarginY);

    // Label column: the band's name, then ON and DYN below it.
    bandLabel = { kMarginX, kMarginY, std::min (a, kLabelColumn), std::min (c, 20) };
    const int labelHeight = bandLabel.getHeight();
    // The gap shrinks when the height cannot hold the label plus a full row gap; since the label
    // height is at most c, it never goes below 0.
    const int gap = std::min (kRowGap, c - labelHeight);
    const int onY = kMarginY + labelHeight + gap;
    onButton.setBounds (kMarginX, onY, kSwitchWidth, std::min (kRowHeight, c - labelHeight - gap));
    const int dynY = onButton.getBottom() + gap;
    // DYN gets what is left down to the bottom margin, at most a row, never below 0.
    dynButton.setBounds (kMarginX, dynY, kSwitchWidth, std::max (0, std::min (kRowHeight, kMarginY + c - dynY)));

    // Type column: three rows centred, the slope row last since only cuts have it.
    const int typeX = kMarginX + kLabelColumn + kGap;
    // Centres three rows and two gaps (96 px) in the inner height: with c = 100, rowsY = 6 + (100
    // − 96) / 2 = 8.
    const int rowsY = kMarginY + (c - 3 * kRowHeight - 2 * kRowGap) / 2;
    typeButton.setBounds (typeX, rowsY, kTypeColumn, kRowHeight);
    for (int i = 0; i < (int) channelButtons.size(); ++i)
        channelButtons[(size_t) i].setBounds (typeX + kChannelPitch * i, rowsY + kRowHeight + kRowGap, kChannelPitch - 2, kRowHeight);
    slopeButton.setBounds (typeX, rowsY + 2 * (kRowHeight + kRowGap), kTypeColumn, kRowHeight);
    // Shares the slope button's bounds; refresh makes only one of the two visible.
    keyButton.setBounds (slopeButton.getBounds());

    // Delete sits against the right margin, centred vertically.
    deleteButton.setBounds (kMarginX + a - kDeleteWidth, kMarginY + (c - kRowHeight) / 2, kDeleteWidth, kRowHeight);

    // The knobs, centred between the type column and delete.
    const int middleLeft = typeX + kTypeColumn;
    // Width between the type column and delete, less a gap; with a width of 1000, a = 980,
    // middleWidth = 728 and the group starts (728 − 594) / 2 = 67 px past middleLeft = 226, at x =
    // 293.
    const int middleWidth = a - kLabelColumn - kGap - kTypeColumn - kDeleteWidth - kGap;
    int x = middleLeft + (middleWidth - kMiddleBlock) / 2;
    // Knobs start below the caption band that paint fills with each knob's caption.
    const int knobY = kMarginY + kCaptionHeight;
    const int knobHeight = c - kCaptionHeight;

    for (auto* knob : { &freqKnob, &gainKnob, &qKnob })
    {
        knob->setBounds (x, knobY, kKnobWidth, knobHeight);
        x += kKnobWidth;
    }

    // The meter stands beside the threshold knob's dial, on the threshold's scale.
    x += kGroupGap;
    // The meter leaves out the value text under the dial and an inset at each end, so it spans
    // about the dial's height.
    meter.setBounds (x, knobY + kMeterInset, kMeterWidth, std::max (0, knobHeight - kKnobTextHeight - 2 * kMeterInset));
    x += kMeterWidth + kMeterGap;

    for (auto* knob : dynamicsKnobs())
    {
        knob->setBounds (x, knobY, kDynamicsKnobWidth, knobHeight);
        x += kDynamicsKnobWidth;
    }
}

void BandStrip::paint (juce::Graphics& g)
{
    g.setColour (ui::panel);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);
    g.setColour (ui::textDim);

    if (band < 0)
    {
        g.setFont (ui::bold (10.5f));
        g.drawText (ui::inCurrentLanguage (ui::tip ("Pasa el ratón por la curva y haz clic en el círculo para crear una banda",
                                                    "Move the mouse over the curve and click the circle to create a band")),
                    getLocalBounds(), juce::Justification::centred, true);
        return;
    }

    g.setFont (ui::bold (10.5f));
    // Bands are shown 1-based: band 0 reads "BAND 1".
    g.drawText (ui::inCurrentLanguage (ui::tip ("BANDA ", "BAND ")) + juce::String (band + 1), bandLabel,
                juce::Justification::centredLeft, true);

    g.setFont (ui::bold (9.5f));
    for (auto* knob : knobs())
    {
        // Captions follow the enabled states refresh set: a disabled knob's caption is drawn at
        // half alpha.
        g.setColour (knob->isEnabled() ? ui::textDim : ui::textDim.withMultipliedAlpha (0.5f));
        // One line, squeezed horizontally to as little as 0.8 of its width before it is cut.
        g.drawFittedText (ui::inCurrentLanguage (knob->caption), knob->getX(), kMarginY, knob->getWidth(), kCaptionHeight,
                          juce::Justification::centred, 1, 0.8f);
    }
}
