/*
 * The editor's top-level component. The constructor builds a header (presets, undo and redo, A/B
 * compare, analyser switch and menu, bypass, EQ mode), the graph and band strip, and a footer
 * (scale and output boxes, level match, delta and monitor buttons, language and tips), and wires
 * each control to the processor, a parameter or a property of the state tree. It then restores the
 * saved band selection. onVerticalBlank paces timerCallback to about 30 ticks a second; each tick
 * pulls the processor's state back into the controls, repaints only what changed and drives the
 * clip light. Popup menus and dialogs answer asynchronously through apply methods, behind
 * SafePointers, so an editor closed meanwhile is never touched.
 */
#include "editor/TirelContent.h"

#include "BinaryData.h"
#include "dsp/Linear.h"
#include "editor/Palette.h"
#include "editor/TypedEntry.h"
#include "presets/Presets.h"
#include "processor/BandParams.h"
#include "processor/PluginProcessor.h"

namespace
{
    // applyAnalyserChoice tests this id first, so it must differ from every id analyserMenu hands
    // out: windows from 1, resolution from 10, speed from 20, tilt from 30 and range from 40. This
    // limits the range section to ten items.
    constexpr int kShowSidechainId = 50;      // the analyser menu's sidechain switch, after the range items

    // Resolves a Spanish/English pair to the current language when called, so text built here
    // keeps that language until it is built again; menus are rebuilt on every show.
    juce::String inLanguage (const char* spanish, const char* english) { return ui::inCurrentLanguage (ui::tip (spanish, english)); }
}

TirelContent::TirelContent (TirelAudioProcessor& p)
    : processor (p), graph (p), strip (p)
{
    setLookAndFeel (&lookAndFeel);
    // Without focus, keyPressed never sees Delete, Backspace or the undo and redo shortcuts.
    setWantsKeyboardFocus (true);
    addAndMakeVisible (graph);
    addAndMakeVisible (strip);

    // Deleting from the strip takes the same path as the Delete key, so it too is one undo step.
    strip.onDelete = [this] { deleteSelectedBands(); };
    // The selection is written to the state tree with no undo manager: it survives closing and
    // reopening the editor but never enters the undo history.
    graph.onSelect = [this]
    {
        strip.setBand (graph.selected);
        processor.apvts.state.setProperty ("selected", graph.selected, nullptr);
    };

    // The graph's bands must reflect the processor before the stored selection is checked against
    // them below.
    graph.refreshFromProcessor();
    // -1 means nothing stored. The test that follows also rejects kNumBands itself. A band that
    // isFreeBand reports as free is not reselected, so a band deleted since the last save leaves
    // nothing selected.
    const int stored = GraphView::storedWhole (processor.apvts.state, "selected", -1, -1, tl::kNumBands);
    if (stored >= 0 && stored < tl::kNumBands && ! isFreeBand (graph.curve.bands[(size_t) stored]))
        graph.select (stored);

    titleButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (titleButton);
    titleButton.onClick = [this] { showAbout(); };
    wireHeader();
    wireFooter();

    // Can be null if the embedded image fails to load; paint checks for that before drawing it.
    emblem = juce::Drawable::createFromImageData (BinaryData::emblema_pequeno_svg, BinaryData::emblema_pequeno_svgSize);
    // Listening to every child lets mouseEnter and mouseExit track the pointer anywhere in the
    // editor, and lets mouseDown open an undo transaction after a press on any control.
    addMouseListener (this, true);
    // An unset setting reads as 1, so tips start on.
    setTooltipsEnabled (preferences::readSetting (preferences::currentTips, "tips", 1) != 0);

    // Comes last because setSize calls resized, which places every child and sets the areas that
    // paint uses; all of them exist by now.
    setSize (900, 600);
}

TirelContent::~TirelContent()
{
    removeMouseListener (this);
    // Both windows were given lookAndFeel, so they are destroyed before this component's look and
    // feel is cleared and before the member itself goes away.
    aboutWindow.reset();
    tooltipWindow.reset();
    setLookAndFeel (nullptr);
    // Resetting the attachments here removes them before the buttons they listen to, whatever
    // order the members are declared in.
    bypassAttachment.reset();
    matchAttachment.reset();
    deltaAttachment.reset();
}

//==============================================================================
void TirelContent::wireHeader()
{
    presetButton.setTooltip (ui::tip ("Presets: los tuyos, guardar y volver a los valores de inicio.",
                                      "Presets: your own, save, and back to the default settings."));
    presetButton.onClick = [this] { showPresetMenu(); };

    undoButton.setTooltip (ui::tip ("Deshacer (Ctrl+Z).", "Undo (Ctrl+Z)."));
    // Undo and redo go through the processor, not straight to the undo manager; timerCallback
    // enables these buttons from canUndo and canRedo.
    undoButton.onClick = [this] { processor.undo(); };
    redoButton.setTooltip (ui::tip ("Rehacer (Ctrl+Y).", "Redo (Ctrl+Y)."));
    redoButton.onClick = [this] { processor.redo(); };

    const auto compareTip = ui::tip ("Compara dos ajustes completos: A y B. Cada uno guarda todas las bandas y los controles.",
                                     "Compare two complete settings: A and B. Each one stores every band and control.");
    compareAButton.setTooltip (compareTip);
    // Slot 0 is A and slot 1 is B. Each tick, timerCallback lights the button for
    // processor.getCompareIndex().
    compareAButton.onClick = [this] { processor.selectCompare (0); };
    compareBButton.setTooltip (compareTip);
    compareBButton.onClick = [this] { processor.selectCompare (1); };

    copyButton.setTooltip (ui::tip ("Copia el ajuste actual al otro.", "Copy the current setting to the other one."));
    // The direction is shown on the button itself: timerCallback sets "A > B" or "B > A" from the
    // current slot.
    copyButton.onClick = [this] { processor.copyToOtherCompareSlot(); };

    analyserButton.setClickingTogglesState (true);
    analyserButton.setColour (juce::TextButton::buttonOnColourId, ui::rise);
    // A missing property means on. The processor flag is set at once so audio and button agree
    // before any click.
    analyserButton.setToggleState ((bool) processor.apvts.state.getProperty ("analyser", true), juce::dontSendNotification);
    processor.analyserOn = analyserButton.getToggleState();
    analyserButton.setTooltip (ui::tip (
        "Analizador: la línea gris es la entrada, el relleno la salida; entre ambas, en rosa lo que Tirel sube y en índigo lo que baja. Apagado no gasta nada.",
        "Analyzer: the grey line is the input, the fill is the output; between them, in pink what Tirel raises and in indigo what it lowers. Off, it costs nothing."));
    analyserButton.onClick = [this]
    {
        // Writes both the atomic flag the processor reads and the state property that is saved
        // with the session; timerCallback copies the flag back when a loaded state changes it.
        processor.analyserOn = analyserButton.getToggleState();
        processor.apvts.state.setProperty ("analyser", analyserButton.getToggleState(), nullptr);
    };

    analyserMenuButton.setButtonText (juce::String::fromUTF8 ("\xe2\x96\xbe"));
    analyserMenuButton.setTooltip (ui::tip (
        "Ajustes del analizador: resolución (más alta, más detalle en graves y se actualiza más despacio), velocidad de caída "
        "(sube siempre al instante), tilt alrededor de 1 kHz (0 por defecto; 4,5 dB/oct es lo más parecido al oído) y rango. "
        "Ventana: Blackman-Harris: nivel general con buena precisión. Flat Top: medir picos con exactitud. Hann: más detalle. "
        "Kaiser: equilibrio entre detalle y fugas (a más beta, menos fugas y menos detalle). Se guarda con la sesión.",
        "Analyzer settings: resolution (higher: more low-end detail, slower updates), fall speed (it always rises instantly), "
        "tilt around 1 kHz (0 by default; 4.5 dB/oct is closest to the ear) and range. Window: Blackman-Harris: overall level "
        "with good accuracy. Flat Top: exact peak measurement. Hann: more detail. Kaiser: balance between detail and leakage "
        "(higher beta, less leakage and less detail). Saved with the session."));
    analyserMenuButton.onClick = [this] { showAnalyserMenu(); };

    bypassButton.setClickingTogglesState (true);
    bypassButton.setColour (juce::TextButton::buttonOnColourId, ui::warn);
    bypassButton.setColour (juce::TextButton::textColourOnId, ui::warn);
    bypassButton.setTooltip (ui::tip ("Deja pasar la señal sin procesar, con un fundido corto para comparar sin saltos.",
                                      "Passes the signal unprocessed, with a short fade so you can compare without jumps."));
    // The attachment keeps the toggle and the "bypass" parameter in step both ways, so this button
    // needs no onClick.
    bypassAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.apvts, "bypass", bypassButton);

    modeButton.getProperties().set ("small", true);
    modeButton.setTooltip (ui::tip (
        "Modo del ecualizador. Zero Latency: sin latencia, para casi todo. Linear Phase y Linear HQ: fase lineal (no cambia la "
        "fase entre frecuencias), con latencia que el DAW compensa solo. En fase lineal puede aparecer pre-ringing: un eco suave "
        "justo antes de los golpes, sobre todo con cortes empinados en graves. Las instancias nuevas empiezan en Zero Latency.",
        "Equalizer mode. Zero Latency: no latency, for almost everything. Linear Phase and Linear HQ: linear phase (no phase "
        "shift between frequencies), with latency the DAW compensates automatically. Linear phase can show pre-ringing: a soft "
        "echo just before transients, mostly with steep low cuts. New instances start in Zero Latency."));
    modeButton.onClick = [this] { showModeMenu(); };

    for (auto* b : std::initializer_list<juce::Component*> { &presetButton, &undoButton, &redoButton, &compareAButton, &compareBButton,
                                                             &copyButton, &analyserButton, &analyserMenuButton, &bypassButton, &modeButton })
        addAndMakeVisible (b);
}

void TirelContent::wireFooter()
{
    // The last argument is the value each dragged pixel adds: 0.5 % for scale, 0.1 dB for output.
    setupGlobalBox (scaleBox, "scale", scaleText, 0.5);
    scaleBox.setTooltip (ui::tip (
        "Escala: cuánto de toda la curva se aplica. 100 % tal cual, 50 % la mitad, 0 % nada, −100 % la curva al revés. Para "
        "suavizar o exagerar un ajuste entero de una vez. No toca los cortes ni el notch.",
        "Scale: how much of the whole curve is applied. 100 % as is, 50 % half, 0 % none, −100 % the curve inverted. To soften "
        "or exaggerate a whole setting at once. Cuts and notch are not affected."));
    setupGlobalBox (outputBox, "output", outputText, 0.1);
    outputBox.setTooltip (ui::tip ("Ganancia de salida. Con LEVEL MATCH, es un ajuste sobre el nivel ya compensado.",
                                   "Output gain. With LEVEL MATCH on, it trims the already matched level."));

    deltaButton.setClickingTogglesState (true);
    deltaButton.getProperties().set ("fill", true);
    deltaButton.setColour (juce::TextButton::buttonOnColourId, ui::warn);
    deltaButton.setColour (juce::TextButton::textColourOnId, ui::bg);
    deltaButton.setTooltip (ui::tip (
        "Escucha solo lo que Tirel cambia: lo procesado menos la entrada. Con LEVEL MATCH la diferencia ya va compensada de "
        "nivel. No lo dejes puesto al exportar.",
        "Listen only to what Tirel changes: the processed signal minus the input. With LEVEL MATCH the difference is already "
        "level-compensated. Do not leave it on when exporting."));
    addAndMakeVisible (deltaButton);

    // Button i sets monitor value i + 1 (MID 1, SIDE 2, L 3, R 4); 0 is stereo. timerCallback
    // lights the buttons from the same mapping.
    static constexpr const char* monitorNames[] { "MID", "SIDE", "L", "R" };
    static constexpr const char* monitorTips[][2] {
        { "Escucha solo el centro (Mid) por los dos altavoces. Otra vez: estéreo.", "Listen to the centre (Mid) only, on both speakers. Again: stereo." },
        { "Escucha solo los lados (Side) por los dos altavoces. Otra vez: estéreo.", "Listen to the sides (Side) only, on both speakers. Again: stereo." },
        { "Escucha solo el canal izquierdo por los dos altavoces. Otra vez: estéreo.", "Listen to the left channel only, on both speakers. Again: stereo." },
        { "Escucha solo el canal derecho por los dos altavoces. Otra vez: estéreo.", "Listen to the right channel only, on both speakers. Again: stereo." },
    };

    for (int i = 0; i < (int) monitorButtons.size(); ++i)
    {
        auto& button = monitorButtons[(size_t) i];
        button.setButtonText (monitorNames[i]);
        button.getProperties().set ("fill", true);
        button.setColour (juce::TextButton::buttonOnColourId, ui::warn);
        button.setColour (juce::TextButton::textColourOnId, ui::bg);
        button.setTooltip (ui::tip (monitorTips[i][0], monitorTips[i][1]));
        button.onClick = [this, i]
        {
            // From the parameter's current value: a second click on the lit button is stereo again.
            auto* monitor = processor.apvts.getParameter ("monitor");
            // convertFrom0to1 turns the normalised value back into the choice index the buttons
            // compare with.
            const int current = (int) monitor->convertFrom0to1 (monitor->getValue());
            // The begin/end pair makes the change one gesture for the host, as a click should be.
            monitor->beginChangeGesture();
            // For example, SIDE (i = 1) while monitor is 2 sets 0, back to stereo; from any other
            // value it sets 2.
            setParameter (processor, *monitor, current == i + 1 ? 0.0f : (float) (i + 1));
            monitor->endChangeGesture();
        };
        addAndMakeVisible (button);
    }

    deltaAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.apvts, "delta", deltaButton);

    matchButton.setClickingTogglesState (true);
    matchButton.setColour (juce::TextButton::buttonOnColourId, ui::rise);
    matchButton.setTooltip (ui::tip (
        "Conserva el nivel percibido: compensa sola la sonoridad que añade o quita la curva (medida a medio plazo, como el "
        "oído). Así comparas el color, no el volumen.",
        "Preserves perceived level: automatically compensates the loudness the curve adds or removes (measured over a few "
        "seconds, like the ear). You compare tone, not volume."));
    matchAttachment = std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.apvts, "match", matchButton);
    addAndMakeVisible (matchButton);

    languageButton.setTooltip (ui::tip ("Idioma de la ayuda: español / inglés.", "Help language: Spanish / English."));
    languageButton.onClick = [this]
    {
        // Flips the stored language. The repaint redraws text that paint draws itself, such as the
        // monitor label; the language button's text follows on the next tick.
        preferences::writeSetting (preferences::currentLang, "lang", ! ui::langEn());
        // Tooltips and menus need nothing more, since their text is resolved when shown.
        repaint();
    };
    addAndMakeVisible (languageButton);

    tipsButton.setClickingTogglesState (true);
    // The default of 1 matches the constructor's read, so an unset preference shows the button on,
    // consistent with tips being enabled.
    tipsButton.setToggleState (preferences::readSetting (preferences::currentTips, "tips", 1) == 1, juce::dontSendNotification);
    tipsButton.setTooltip (ui::tip ("Enciende o apaga estas ayudas.", "Turn these hints on or off."));
    tipsButton.onClick = [this]
    {
        preferences::writeSetting (preferences::currentTips, "tips", tipsButton.getToggleState());
        setTooltipsEnabled (tipsButton.getToggleState());
    };
    addAndMakeVisible (tipsButton);
}

void TirelContent::setupGlobalBox (ValueBox& box, const char* paramId, std::function<juce::String (double)> text, double step)
{
    // Looked up by id; the assertion only catches a wrong id in debug builds.
    auto* param = processor.apvts.getParameter (paramId);
    jassert (param != nullptr);

    // The box works in real parameter units: its reads convert out of the parameter's 0–1 range,
    // and setParameter takes real units back.
    box.getValue = [param] { return (double) param->convertFrom0to1 (param->getValue()); };
    box.setValue = [this, param] (double value) { setParameter (processor, *param, (float) value); };
    box.format = std::move (text);
    // Adds step per pixel, or a tenth of it when fine: scale (step 0.5) dragged 20 pixels from 100
    // gives 110, or 101 when fine.
    box.dragMap = [step] (double start, double pixels, bool fine) { return start + step * pixels * (fine ? 0.1 : 1.0); };
    // Begin and end bracket a drag, so the host records it as one gesture.
    box.onGestureStart = [param] { param->beginChangeGesture(); };
    box.onGestureEnd = [param] { param->endChangeGesture(); };
    // Shows the parameter's current value before the first tick.
    box.refresh();
    addAndMakeVisible (box);
}

juce::String TirelContent::scaleText (double percent)
{
    // The plus sign is only added above 0.5, so zero and negative values show without one.
    return (percent > 0.5 ? "+" : "") + juce::String (percent) + " %";
}

juce::String TirelContent::outputText (double db)
{
    // The sign threshold matches the single decimal: 0.04 dB prints as "0.0 dB", not "+0.0 dB".
    return (db > 0.05 ? "+" : "") + juce::String (db, 1) + " dB";
}

void TirelContent::setTooltipsEnabled (bool enabled)
{
    tooltipsEnabled = enabled;
    updateTooltipWindow();
}

void TirelContent::updateTooltipWindow()
{
    // The window exists only while tips are on and the pointer is inside the editor. Destroying it
    // otherwise keeps any tooltip from appearing over other windows.
    const bool wanted = tooltipsEnabled && mouseInside;
    if (wanted && tooltipWindow == nullptr)
    {
        // Created only when missing, so repeated enter events do not rebuild it.
        tooltipWindow = std::make_unique<LangTooltipWindow> (this);
        tooltipWindow->setLookAndFeel (&lookAndFeel);
    }
    else if (! wanted)
    {
        tooltipWindow.reset();
    }
}

// Reached for this component and, as their mouse listener, for every one inside it: leaving one
// of them for another inside the editor keeps the window.
void TirelContent::mouseEnter (const juce::MouseEvent&)
{
    mouseInside = true;
    updateTooltipWindow();
}

void TirelContent::mouseExit (const juce::MouseEvent& e)
{
    // The pointer's position decides, not the component that sent the exit: a move between two
    // children is still within the editor's screen bounds.
    mouseInside = getScreenBounds().contains (e.getScreenPosition());
    updateTooltipWindow();
}

//==============================================================================
juce::PopupMenu TirelContent::modeMenu() const
{
    static constexpr const char* names[] { "Zero Latency", "Linear Phase", "Linear HQ" };
    static constexpr const char* notes[][2] {
        { "Sin latencia. Para grabar, tocar en directo y casi todo.", "No latency. For tracking, live use and most work." },
        { "Fase lineal, latencia media. Para buses y mezcla cuando la fase importa.", "Linear phase, medium latency. For buses and mixing when phase matters." },
        { "Fase lineal con graves exactos y latencia alta. Para mastering.", "Linear phase with exact lows and high latency. For mastering." },
    };

    juce::PopupMenu menu;
    // Mode i gets id i + 1 and is ticked when it is the processor's mode; its note gets id i +
    // 100, is disabled, and so is never returned.
    for (int i = 0; i < 3; ++i)
    {
        menu.addItem (i + 1, names[i], true, processor.mode.load() == i);
        menu.addItem (i + 100, "   " + inLanguage (notes[i][0], notes[i][1]), false);
    }
    return menu;
}

void TirelContent::applyModeChoice (int result)
{
    // 0 (menu dismissed) and any note id fall outside 1–3 and change nothing.
    if (result >= 1 && result <= 3)
        processor.chooseMode (result - 1);
}

void TirelContent::showModeMenu()
{
    // The menu is asynchronous, so the editor may be gone when it answers; the SafePointer turns
    // that case into nothing.
    modeMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (modeButton),
                              [safe = juce::Component::SafePointer<TirelContent> (this)] (int result)
                              {
                                  if (safe != nullptr)
                                      safe->applyModeChoice (result);
                              });
}

juce::PopupMenu TirelContent::analyserMenu() const
{
    const auto& state = processor.apvts.state;
    // The last two arguments span each section's item indices: four resolutions 0–3, five speeds
    // 0–4, six windows 0–5.
    const int resolution = GraphView::storedWhole (state, "analyserResolution", 2, 0, 3);
    const int speed = GraphView::storedWhole (state, "analyserSpeed", 2, 0, 4);
    const int tilt = GraphView::storedWhole (state, "analyserTilt", 0, 0, 4);
    const int range = GraphView::storedWhole (state, "analyserRange", 1, 0, 2);
    const int window = GraphView::storedWhole (state, "analyserWindow", 0, 0, 5);

    juce::PopupMenu menu;
    // Each item's id is firstId plus its index, and the item is ticked when that index is the
    // stored one.
    auto section = [&menu] (const juce::String& header, int firstId, int current, const juce::StringArray& items)
    {
        menu.addSectionHeader (header);
        for (int i = 0; i < items.size(); ++i)
            menu.addItem (firstId + i, items[i], true, i == current);
    };

    const bool en = ui::langEn();
    section (inLanguage ("RESOLUCIÓN", "RESOLUTION"), 10, resolution,
             en ? juce::StringArray { "Low (1024)", "Medium (2048)", "High (4096)", "Maximum (8192)" }
                : juce::StringArray { "Baja (1024)", "Media (2048)", "Alta (4096)", juce::String::fromUTF8 ("Máxima (8192)") });
    section (inLanguage ("VELOCIDAD", "SPEED"), 20, speed,
             en ? juce::StringArray { "Very slow", "Slow", "Medium", "Fast", "Very fast" }
                : juce::StringArray { "Muy lenta", "Lenta", "Media", juce::String::fromUTF8 ("Rápida"), juce::String::fromUTF8 ("Muy rápida") });

    juce::StringArray tilts, ranges;
    // Tilt and range items come from the same tables the graph uses, so the menu and the stored
    // index agree on what each index means.
    for (const double t : GraphView::kTilts)
        tilts.add (juce::String (t, 1) + " dB/oct");
    for (const double r : GraphView::kSpecRanges)
        ranges.add (juce::String ((int) r) + " dB");
    section ("TILT", 30, tilt, tilts);
    section (inLanguage ("RANGO", "RANGE"), 40, range, ranges);
    // Window ids start at 1, below resolution's 10; more than nine windows would run into
    // resolution's ids.
    section (inLanguage ("VENTANA", "WINDOW"), 1, window,
             { "Blackman-Harris", "Flat Top", "Hann", "Kaiser (beta 4)", "Kaiser (beta 8)", "Kaiser (beta 12)" });
    menu.addSectionHeader ("SIDECHAIN");
    // The tick shows the stored switch; choosing the item flips it in applyAnalyserChoice.
    menu.addItem (kShowSidechainId, inLanguage ("Mostrar el espectro del sidechain", "Show the sidechain's spectrum"), true,
                  GraphView::storedWhole (state, "analyserSidechain", 0, 0, 1) != 0);
    return menu;
}

void TirelContent::applyAnalyserChoice (int result)
{
    // 0 is a dismissed menu; negative results are ignored as well.
    if (result <= 0)
        return;

    auto& state = processor.apvts.state;
    // These properties are written without the undo manager, so analyser settings never enter the
    // undo history. The sidechain switch flips from its stored value.
    if (result == kShowSidechainId)
        state.setProperty ("analyserSidechain", GraphView::storedWhole (state, "analyserSidechain", 0, 0, 1) != 0 ? 0 : 1, nullptr);
    else if (result < 10)
        state.setProperty ("analyserWindow", result - 1, nullptr);
    else if (result < 20)
        state.setProperty ("analyserResolution", result - 10, nullptr);
    else if (result < 30)
        state.setProperty ("analyserSpeed", result - 20, nullptr);
    else if (result < 40)
        state.setProperty ("analyserTilt", result - 30, nullptr);
    else if (result < 40 + (int) GraphView::kSpecRanges.size())
        state.setProperty ("analyserRange", result - 40, nullptr);
}

void TirelContent::showAnalyserMenu()
{
    analyserMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (analyserMenuButton),
                                  [safe = juce::Component::SafePointer<TirelContent> (this)] (int result)
                                  {
                                      if (safe != nullptr)
                                          safe->applyAnalyserChoice (result);
                                  });
}

void TirelContent::showPresetMenu()
{
    const auto folder = TirelAudioProcessor::userPresetFolder();
    // The list is captured by value into the callback, so a chosen index is resolved against the
    // same files the menu showed, even if the folder changes while it is open.
    const auto files = presets::list (folder);

    presets::menu (files).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (presetButton),
                                         [safe = juce::Component::SafePointer<TirelContent> (this), files] (int result)
                                         {
                                             if (safe != nullptr)
                                                 safe->applyPresetChoice (result, files);
                                         });
}

void TirelContent::applyPresetChoice (int result, const juce::Array<juce::File>& files)
{
    // Fixed ids: 1 resets to the defaults, 3 saves, 4 opens the folder; factory presets sit from
    // kFactoryBase and user presets from kUserBase. The user branch checks its index against the
    // captured list.
    if (result == 1)
        presets::init (processor);
    else if (result >= presets::kFactoryBase && result < presets::kUserBase)
        presets::loadFactory (processor, result - presets::kFactoryBase);
    else if (result >= presets::kUserBase && result - presets::kUserBase < files.size())
        presets::load (processor, files[result - presets::kUserBase]);
    else if (result == 4)
        presets::openFolder (TirelAudioProcessor::userPresetFolder());
    else if (result == 3)
    {
        // Makes sure the folder the chooser starts in exists, even before any preset has been
        // saved.
        TirelAudioProcessor::userPresetFolder().createDirectory();
        // Kept as a member because an asynchronous FileChooser must stay alive until its callback
        // runs.
        presetChooser = std::make_unique<juce::FileChooser> (inLanguage ("Guardar preset", "Save preset"),
                                                             presets::defaultSaveFile (processor), "*.tpreset", true);
        presetChooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                                        | juce::FileBrowserComponent::warnAboutOverwriting,
                                    [safe = juce::Component::SafePointer<TirelContent> (this)] (const juce::FileChooser& chooser)
                                    {
                                        // A cancelled chooser gives an empty File, which saves
                                        // nothing.
                                        if (safe != nullptr && chooser.getResult() != juce::File())
                                            safe->savePresetAs (chooser.getResult());
                                    });
    }
}

void TirelContent::savePresetAs (const juce::File& file)
{
    presets::save (processor, file);
}

void TirelContent::showAbout()
{
    const auto message = juce::String ("\n")
                       + inLanguage ("Ecualizador paramétrico de fase mínima, transparente, con Mid/Side por banda y escucha de banda.",
                                     "Transparent minimum-phase parametric equalizer, with per-band Mid/Side and band listening.")
                       + "\n\n" + inLanguage ("Presets de usuario en:", "User presets in:")
                       + "\n" + TirelAudioProcessor::userPresetFolder().getFullPathName();

    // The window is owned through aboutWindow; the final false passed to enterModalState means it
    // is not deleted on dismissal, and the callback resets the pointer instead.
    aboutWindow = std::make_unique<juce::AlertWindow> ("Tirel", message, juce::MessageBoxIconType::NoIcon, this);
    aboutWindow->setLookAndFeel (&lookAndFeel);
    // Escape triggers the Close button.
    aboutWindow->addButton (inLanguage ("Cerrar", "Close"), 0, juce::KeyPress (juce::KeyPress::escapeKey));
    aboutWindow->enterModalState (true, juce::ModalCallbackFunction::create ([safe = juce::Component::SafePointer<TirelContent> (this)] (int)
                                  {
                                      if (safe != nullptr)
                                          safe->aboutWindow.reset();
                                  }), false);
}

//==============================================================================
void TirelContent::resized()
{
    // A 12-pixel margin, then a 30-pixel header laid out from the left (title, presets, undo,
    // redo, A, B, copy) and from the right (bypass, analyser menu, analyser).
    auto area = getLocalBounds().reduced (12);
    auto header = area.removeFromTop (30);

    titleArea = header.removeFromLeft (130);
    titleButton.setBounds (titleArea.withWidth (122));
    header.removeFromLeft (12);
    presetButton.setBounds (header.removeFromLeft (140));
    header.removeFromLeft (10);
    undoButton.setBounds (header.removeFromLeft (50));
    header.removeFromLeft (4);
    redoButton.setBounds (header.removeFromLeft (50));
    header.removeFromLeft (10);
    compareAButton.setBounds (header.removeFromLeft (30));
    header.removeFromLeft (4);
    compareBButton.setBounds (header.removeFromLeft (30));
    header.removeFromLeft (4);
    copyButton.setBounds (header.removeFromLeft (52));

    bypassButton.setBounds (header.removeFromRight (80));
    header.removeFromRight (8);
    analyserMenuButton.setBounds (header.removeFromRight (24));
    header.removeFromRight (2);
    analyserButton.setBounds (header.removeFromRight (90));
    header.removeFromRight (12);
    // The mode button takes whatever header width is left, less 10 pixels, so it is the part that
    // shrinks when the editor narrows.
    modeArea = header.withTrimmedLeft (10);
    modeButton.setBounds (modeArea);

    area.removeFromTop (8);
    // The footer is 26 pixels high. The areas stored here (scale label, monitor frame, output
    // label, clip light) are not children: paint draws them.
    auto footer = area.removeFromBottom (26);
    scaleLabelArea = footer.removeFromLeft (44);
    footer.removeFromLeft (6);
    scaleBox.setBounds (footer.removeFromLeft (70));
    footer.removeFromLeft (16);
    matchButton.setBounds (footer.removeFromLeft (138));
    footer.removeFromLeft (6);
    monitorArea = footer.removeFromLeft (270);

    // The first 56 pixels inside the monitor frame are left empty for the label that paint draws
    // in the frame's first 62.
    auto inner = monitorArea.reduced (5, 3);
    inner.removeFromLeft (56);
    deltaButton.setBounds (inner.removeFromLeft (54));
    inner.removeFromLeft (6);
    for (const auto& [button, width] : { std::pair { &monitorButtons[0], 42 }, std::pair { &monitorButtons[1], 44 },
                                         std::pair { &monitorButtons[2], 26 }, std::pair { &monitorButtons[3], 26 } })
    {
        button->setBounds (inner.removeFromLeft (width));
        inner.removeFromLeft (2);
    }

    footer.removeFromLeft (8);
    outputLabelArea = footer.removeFromLeft (50);
    footer.removeFromLeft (6);
    outputBox.setBounds (footer.removeFromLeft (76));
    footer.removeFromLeft (10);
    // The clip light uses the monitor buttons' 3-pixel vertical inset so their tops and bottoms
    // line up.
    clipArea = footer.removeFromLeft (44).withY (monitorArea.getY() + 3).withHeight (monitorArea.getHeight() - 6);
    tipsButton.setBounds (footer.removeFromRight (30));
    footer.removeFromRight (4);
    languageButton.setBounds (footer.removeFromRight (40));

    area.removeFromBottom (8);
    // The strip sits 96 pixels high above the footer, and the graph gets all that remains.
    strip.setBounds (area.removeFromBottom (96));
    area.removeFromBottom (8);
    graph.setBounds (area);
}

void TirelContent::paint (juce::Graphics& g)
{
    // The graph covers every pixel of its bounds: a repaint within them, as every analyser frame
    // is, needs nothing from here.
    if (graph.getBounds().contains (g.getClipBounds()))
        return;

    // Reached only when the clip extends past the graph, as it does for the clip light, the
    // monitor frame or a full repaint.
    g.fillAll (ui::bg);

    if (emblem != nullptr)
        emblem->drawWithin (g, titleArea.withWidth (30).toFloat(), juce::RectanglePlacement::centred, 1.0f);

    g.setColour (ui::text);
    g.setFont (ui::bold (17.0f).withExtraKerningFactor (0.14f));
    g.drawText ("TIREL", titleArea.withTrimmedLeft (38), juce::Justification::centredLeft, true);

    g.setFont (ui::bold (9.5f));
    g.setColour (ui::textDim);
    g.drawText ("SCALE", scaleLabelArea, juce::Justification::centredRight, true);
    g.drawText ("OUTPUT", outputLabelArea, juce::Justification::centredRight, true);

    // The frame and its label turn to the warning colour while delta or any monitor mode is on, as
    // timerCallback sets monitorActive.
    g.setColour (monitorActive ? ui::warn : ui::grid);
    g.drawRoundedRectangle (monitorArea.toFloat().reduced (0.75f), 4.0f, monitorActive ? 1.5f : 1.0f);
    g.setColour (monitorActive ? ui::warn : ui::textDim);
    g.drawText (inLanguage ("ESCUCHA", "MONITOR"), monitorArea.withWidth (62), juce::Justification::centred, true);

    // Lit for the ticks counted down by timerCallback after a clip.
    const bool lit = clipHoldTicks >= 1;
    g.setColour (lit ? ui::warn : ui::grid);
    g.fillRoundedRectangle (clipArea.toFloat(), 3.0f);
    g.setColour (lit ? ui::bg : ui::textDim);
    g.drawText ("CLIP", clipArea, juce::Justification::centred, true);
}

void TirelContent::mouseDown (const juce::MouseEvent&)
{
    // Reached after the pressed component has handled the press: everything the gesture
    // changes from here on is one undo step.
    processor.undoManager.beginNewTransaction();
}

bool TirelContent::keyPressed (const juce::KeyPress& key)
{
    const auto code = key.getKeyCode();
    const auto mods = key.getModifiers();

    // Delete and Backspace are always consumed, even with nothing selected; deleteSelectedBands
    // then deletes nothing.
    if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
    {
        deleteSelectedBands();
        return true;
    }

    // While the mouse holds a point, a value or a knob, its drag goes on writing the values it
    // started from: an undo or redo taken meanwhile would be written over, and the band it took
    // away brought back. Until the mouse lets go, the keys do nothing.
    if (mods.isCommandDown() && (code == 'Z' || code == 'Y') && juce::Desktop::getInstance().getNumDraggingMouseSources() > 0)
        return true;

    // Command is Cmd on macOS and Ctrl elsewhere; Shift+Command+Z redoes, like Command+Y.
    if (mods.isCommandDown() && code == 'Z')
    {
        if (mods.isShiftDown())
            processor.redo();
        else
            processor.undo();
        return true;
    }

    if (mods.isCommandDown() && code == 'Y')
    {
        processor.redo();
        return true;
    }

    // Unhandled keys go back to JUCE, which can offer them to the host.
    return false;
}

void TirelContent::deleteSelectedBands()
{
    // One transaction for the whole selection, so deleting several bands undoes in one step.
    processor.undoManager.beginNewTransaction();
    for (const int band : graph.selection)
        graph.params.reset (band);
    // Clears the selection, which also clears the strip and the stored selection through onSelect.
    graph.select (-1);
}

//==============================================================================
juce::String TirelContent::modeText (int mode, double sampleRate)
{
    static constexpr const char* names[] { "ZERO LATENCY", "LINEAR", "LINEAR HQ" };
    // An out-of-range mode is clamped, so names is never indexed past its end.
    const int k = juce::jlimit (0, 2, mode);
    juce::String text (names[k]);

    if (k >= 1)
    {
        // Before the processor is prepared, its rate reads as zero; 48 kHz stands in so the
        // latency can still be shown.
        const double rate = sampleRate > 0.0 ? sampleRate : 48000.0;
        const auto samples = tl::linear::sizesFor (k, rate).latency();
        // The latency in samples becomes rounded milliseconds: 4096 samples at 48000 Hz give
        // 85.33, shown as 85 ms.
        text << juce::String::fromUTF8 (" \xc2\xb7 ") << juce::roundToInt (samples * 1000.0 / rate) << " ms";
    }

    return text + ui::kMenuMark;
}

void TirelContent::setText (juce::Button& button, const juce::String& text)
{
    // Setting text on every tick would repaint the button each time; this only does so when the
    // text changes.
    if (button.getButtonText() != text)
        button.setButtonText (text);
}

void TirelContent::onVerticalBlank()
{
    // About 30 refreshes a second whatever the display's rate: one falls due a frame after the
    // last and is taken on the first blank at most a few ms before that.
    constexpr double frameMs = 1000.0 / 30.0, earlyMs = 5.0;
    const double now = juce::Time::getMillisecondCounterHiRes();
    // More than 5 ms before the due time, this blank is skipped.
    if (now < nextRefreshMs - earlyMs)
        return;

    // Normally the next time moves on by one frame: due 1000, refreshed at 996, next due 1033.3.
    // After a stall of more than a frame (refreshed at 1100) it restarts from now, at 1133.3,
    // rather than running catch-up ticks.
    nextRefreshMs = now - nextRefreshMs > frameMs ? now + frameMs : nextRefreshMs + frameMs;
    timerCallback();
}

void TirelContent::timerCallback()
{
    // Only what changed is painted: a tick with no audio and no edit paints nothing.
    const auto changed = graph.refreshFromProcessor();
    // The hover box is advanced and placed after the refresh, so it reflects this tick's curve.
    graph.box.advanceHover (graph.hovered);
    graph.placeBox();
    graph.repaintChanged (changed);
    strip.refresh();
    scaleBox.refresh();
    outputBox.refresh();

    // exchange reads and clears the latch in one step, so a clip flagged by the audio thread
    // between a read and a clear cannot be lost.
    if (processor.clipLatch.exchange (false))
    {
        // 60 ticks at about 30 a second keep the light on for roughly two seconds after the last
        // clip.
        clipHoldTicks = 60;
        repaint (clipArea);
    }
    else if (clipHoldTicks > 0 && --clipHoldTicks == 0)
    {
        repaint (clipArea);
    }

    // A loaded state may switch the analyser.
    if (const bool on = processor.analyserOn.load(); on != analyserButton.getToggleState())
        analyserButton.setToggleState (on, juce::dontSendNotification);

    const float matchDb = processor.matchGainDb.load();
    // The matched gain is shown only while match is on and at least 0.05 dB away from zero.
    setText (matchButton, matchButton.getToggleState() && std::abs (matchDb) >= 0.05f ? "LEVEL MATCH " + dbString (matchDb) : "LEVEL MATCH");

    // The raw value is already the choice index: 0 is stereo, 1 to 4 the buttons in order.
    const int monitor = (int) processor.apvts.getRawParameterValue ("monitor")->load();
    for (int j = 0; j < (int) monitorButtons.size(); ++j)
        monitorButtons[(size_t) j].setToggleState (monitor == j + 1, juce::dontSendNotification);
    // The monitor frame is repainted only when delta or monitoring switches on or off.
    if (const bool active = deltaButton.getToggleState() || monitor > 0; active != monitorActive)
    {
        monitorActive = active;
        repaint (monitorArea);
    }

    const int slot = processor.getCompareIndex();
    compareAButton.setToggleState (slot == 0, juce::dontSendNotification);
    compareBButton.setToggleState (slot == 1, juce::dontSendNotification);
    // Copying goes from the current slot to the other, so the label names that direction.
    setText (copyButton, slot != 0 ? "B > A" : "A > B");

    undoButton.setEnabled (processor.undoManager.canUndo());
    redoButton.setEnabled (processor.undoManager.canRedo());
    setText (languageButton, ui::langEn() ? "EN" : "ES");

    const int mode = processor.mode.load();
    // Recomputed each tick because both the mode and the sample rate can change; the button is
    // only touched when its text differs.
    if (const auto text = modeText (mode, processor.getSampleRate()); text != modeButton.getButtonText())
    {
        modeButton.setButtonText (text);
        // Greyed out in zero latency; linear modes, which add latency, use another colour.
        modeButton.setColour (juce::TextButton::textColourOffId, mode >= 1 ? ui::metal2 : ui::textDim);
    }

    const auto name = processor.apvts.state.getProperty ("presetName").toString();
    // An empty preset name shows as "Init".
    setText (presetButton, (name.isEmpty() ? juce::String ("Init") : name) + ui::kMenuMark);
}
