// Draws the pictures of the user manual from the real editor: a small mixing session is played
// through the processor, the editor opens in a window on the (virtual) display, and its
// snapshots get numbered callouts placed at the controls' own bounds, so the pictures follow the
// layout when it changes. Run by hand, as docs/README.md says; it checks nothing.

#include "DesktopAtoms.h"
#include "MessageLoop.h"
#include "RepresentativeSetting.h"
#include "ScopedHome.h"

#include "dsp/Display.h"
#include "dsp/Linear.h"
#include "editor/Palette.h"
#include "editor/PluginEditor.h"
#include "host/ReaperEmbed.h"
#include "preferences/Preferences.h"
#include "processor/BandParams.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <iostream>
#include <random>
#include <vector>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 512;

// Picture pixels per editor pixel: sharp on high-density screens, small enough to keep.
constexpr float kScale = 1.5f;

//==============================================================================
// The session: the bands of a mix bus, one of them dynamic, and a signal with the parts of a
// song (kick, bass, chords, hats and some noise) so the analyser and the detector have work.

constexpr int kDynamicBand = 2;

// Type, frequency, gain, Q, slope index, routing.
const tltest::BandSetting kSession[] {
    { tl::LowCut,     30.0f,   0.0f, 0.7f, 3, tl::Stereo },
    { tl::LowShelf,   95.0f,   2.5f, 0.7f, 3, tl::Stereo },
    { tl::Bell,      280.0f,  -2.0f, 1.2f, 3, tl::Stereo },     // the dynamic band: mud held down when it builds
    { tl::Bell,     3200.0f,   3.0f, 1.0f, 3, tl::Stereo },
    { tl::Notch,    5800.0f,   0.0f, 6.0f, 3, tl::Stereo },
    { tl::HighShelf, 9000.0f,  2.5f, 0.7f, 3, tl::Side },       // width: the sides' top end
};

void setUpSession (TirelAudioProcessor& processor)
{
    const BandParams params (processor);

    for (int b = 0; b < (int) std::size (kSession); ++b)
        tltest::setBand (processor, b, kSession[b]);

    params.set (kDynamicBand, "dyn", 1.0f);
    params.set (kDynamicBand, "thr", -38.0f);
    params.set (kDynamicBand, "ratio", 3.0f);
    params.set (kDynamicBand, "range", -6.0f);
    params.set (kDynamicBand, "att", 8.0f);
    params.set (kDynamicBand, "rel", 180.0f);

    processor.apvts.state.setProperty ("presetName", "Mix Bus", nullptr);
    processor.undoManager.clearUndoHistory();
}

// A song-like stereo signal, made the same way on every run, with the kick alone on the
// sidechain's two channels, as a host would route a kick track there.
class Song
{
public:
    void render (juce::AudioBuffer<float>& buffer)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i, ++n)
        {
            const double t = (double) n / kSampleRate;
            const double beat = std::fmod (t, 0.5);                 // 120 BPM
            const double bar = std::fmod (t, 2.0);

            // Kick: a falling sine with a fast decay on every beat.
            kickPhase += juce::MathConstants<double>::twoPi * (50.0 + 90.0 * std::exp (-beat * 30.0)) / kSampleRate;
            const double kick = 0.5 * std::exp (-beat * 9.0) * std::sin (kickPhase);

            // Bass and chords change every half bar.
            const bool second = bar >= 1.0;
            const double root = second ? 73.42 : 55.0;
            const double bass = 0.16 * (std::sin (juce::MathConstants<double>::twoPi * root * t)
                                        + 0.4 * std::sin (juce::MathConstants<double>::twoPi * 2.0 * root * t));

            static constexpr double chordA[] { 220.0, 277.18, 329.63 }, chordD[] { 293.66, 369.99, 440.0 };
            double chordL = 0.0, chordR = 0.0;
            for (int v = 0; v < 3; ++v)
            {
                const double f = (second ? chordD : chordA)[v];
                for (int h = 1; h * f < 9000.0; ++h)
                {
                    const double partial = std::sin (juce::MathConstants<double>::twoPi * f * h * t + v) / (h * 1.4);
                    chordL += partial * (v == 0 ? 1.0 : 0.7);
                    chordR += partial * (v == 2 ? 1.0 : 0.7);
                }
            }

            // Hats: bright noise bursts on the off-beats, a little left.
            const double white = noise (random);
            const double bright = white - lastWhite;
            lastWhite = white;
            const double offBeat = std::fmod (t + 0.25, 0.5);
            const double hat = 0.18 * std::exp (-offBeat * 40.0) * bright;

            // A bed of pink noise (Kellet's economy filter) for the analyser's floor.
            pink[0] = 0.99765 * pink[0] + white * 0.0990460;
            pink[1] = 0.96300 * pink[1] + white * 0.2965164;
            pink[2] = 0.57000 * pink[2] + white * 1.0526913;
            const double bed = 0.015 * (pink[0] + pink[1] + pink[2] + white * 0.1848);

            const double centre = kick + bass;
            buffer.setSample (0, i, (float) (centre + 0.05 * chordL + 1.1 * hat + bed));
            buffer.setSample (1, i, (float) (centre + 0.05 * chordR + 0.8 * hat + bed));
            for (int ch = 2; ch < buffer.getNumChannels(); ++ch)
                buffer.setSample (ch, i, (float) kick);
        }
    }

private:
    juce::int64 n = 0;
    double kickPhase = 0.0, lastWhite = 0.0;
    double pink[3] {};
    std::mt19937 random { 11 };
    std::uniform_real_distribution<double> noise { -1.0, 1.0 };
};

//==============================================================================
// A snapshot with margins, on which numbered callouts point at rectangles given in the
// snapshot's own (unscaled) coordinates.

enum class Side { above, below, left, right, inside };

class Picture
{
public:
    Picture (const juce::Image& snapshot, float snapshotScale, juce::BorderSize<int> marginsInPixels)
        : scale (snapshotScale), margins (marginsInPixels),
          image (juce::Image::ARGB, snapshot.getWidth() + margins.getLeftAndRight(),
                 snapshot.getHeight() + margins.getTopAndBottom(), true)
    {
        juce::Graphics g (image);
        g.fillAll (kPaper);
        g.drawImageAt (snapshot, margins.getLeft(), margins.getTop());
    }

    /** A numbered circle in the margin on the given side, with a line to the target; or inside
        the picture at an offset from the target's centre (in snapshot coordinates), with a line
        only when asked for. */
    void callout (int number, juce::Rectangle<float> target, Side side, juce::Point<float> insideOffset = {},
                  bool outline = true, bool insideLeader = false)
    {
        place (number, target, side, insideOffset, outline, insideLeader, std::nullopt);
    }

    /** A callout in the margin above or below whose line bends at a point (in snapshot
        coordinates) to go around other controls, then meets the target's nearest edge. */
    void calloutVia (int number, juce::Rectangle<float> target, Side side, juce::Point<float> bend)
    {
        place (number, target, side, {}, true, false, bend);
    }

    juce::Rectangle<float> toPixels (juce::Rectangle<float> r) const
    {
        return (r * scale).translated ((float) margins.getLeft(), (float) margins.getTop());
    }

    juce::Point<float> toPixels (juce::Point<float> p) const
    {
        return p * scale + juce::Point<float> ((float) margins.getLeft(), (float) margins.getTop());
    }

private:
    void place (int number, juce::Rectangle<float> target, Side side, juce::Point<float> insideOffset,
                bool outline, bool insideLeader, std::optional<juce::Point<float>> bendAt)
    {
        const auto r = toPixels (target);
        juce::Point<float> centre, end;

        const float top = (float) margins.getTop() * 0.5f;
        const float bottom = (float) image.getHeight() - (float) margins.getBottom() * 0.5f;
        const float left = (float) margins.getLeft() * 0.5f;
        const float right = (float) image.getWidth() - (float) margins.getRight() * 0.5f;

        switch (side)
        {
            case Side::above:  centre = { r.getCentreX(), top };    end = { r.getCentreX(), r.getY() };      break;
            case Side::below:  centre = { r.getCentreX(), bottom }; end = { r.getCentreX(), r.getBottom() }; break;
            case Side::left:   centre = { left, r.getCentreY() };   end = { r.getX(), r.getCentreY() };      break;
            case Side::right:  centre = { right, r.getCentreY() };  end = { r.getRight(), r.getCentreY() };  break;
            case Side::inside: centre = r.getCentre() + insideOffset * scale; end = r.getCentre();         break;
        }

        std::optional<juce::Point<float>> bend;
        if (bendAt)
        {
            bend = toPixels (*bendAt);
            centre.x = bend->x;
            end = r.getConstrainedPoint (*bend);
        }

        // Circles on one side never overlap: a later one moves along its margin.
        for (const auto& placed : circles)
            if (placed.getDistanceFrom (centre) < kDiameter + 3.0f)
            {
                if (side == Side::left || side == Side::right)
                    centre.y = placed.y + kDiameter + 3.0f;
                else
                    centre.x = placed.x + kDiameter + 3.0f;
            }
        circles.push_back (centre);

        juce::Graphics g (image);
        if (outline)
        {
            g.setColour (kInk.withAlpha (0.9f));
            g.drawRoundedRectangle (r.expanded (1.5f), 4.0f, 1.5f);
        }

        if (side != Side::inside || insideLeader)
        {
            const auto first = bend.value_or (end);
            const auto start = centre + (first - centre) * (kDiameter * 0.5f / std::max (1.0f, centre.getDistanceFrom (first)));
            juce::Path leader;
            leader.startNewSubPath (start);
            leader.lineTo (first);
            leader.lineTo (end);
            g.setColour (kInk.withAlpha (0.9f));
            g.strokePath (leader, juce::PathStrokeType (1.5f));
        }

        const auto circle = juce::Rectangle<float> (kDiameter, kDiameter).withCentre (centre);
        g.setColour (kPaper);
        g.fillEllipse (circle.expanded (1.5f));
        g.setColour (kInk);
        g.fillEllipse (circle);
        g.setColour (kPaper);
        g.setFont (ui::bold (kDiameter * 0.6f));
        g.drawText (juce::String (number), circle, juce::Justification::centred, false);
    }

public:
    bool save (const juce::File& file) const { return writePng (image, file); }

    static bool writePng (const juce::Image& picture, const juce::File& file)
    {
        file.deleteFile();
        juce::FileOutputStream out (file);
        if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (picture, out))
        {
            std::cerr << "cannot write " << file.getFullPathName() << '\n';
            return false;
        }

        std::cout << file.getFullPathName() << "  " << picture.getWidth() << " x " << picture.getHeight() << '\n';
        return true;
    }

    // The callouts' ink is a colour the editor does not use, so it never reads as part of it.
    inline static const juce::Colour kInk { 0xFFB8F03C }, kPaper { 0xFF0D0B12 };
    static constexpr float kDiameter = 26.0f;

    const float scale;
    const juce::BorderSize<int> margins;
    juce::Image image;

private:
    std::vector<juce::Point<float>> circles;
};

//==============================================================================
class Pictures
{
public:
    explicit Pictures (juce::File folderToWrite) : folder (std::move (folderToWrite))
    {
        // Pictures in English, with the help tooltips' preference at its default.
        preferences::writeSetting (preferences::currentLang, "lang", true);

        const auto stereo = juce::AudioChannelSet::stereo();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (stereo);
        layout.inputBuses.add (stereo);             // the sidechain
        layout.outputBuses.add (stereo);
        if (! processor.setBusesLayout (layout))
            std::cerr << "the sidechain cannot be connected\n";

        processor.prepareToPlay (kSampleRate, kBlockSize);
        setUpSession (processor);

        editor = std::make_unique<TirelAudioProcessorEditor> (processor);
        editor->addToDesktop (0);
        editor->setVisible (true);
        content().graph.select (kDynamicBand);
    }

    ~Pictures()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        tltest::runMessageLoopFor (100);
        editor.reset();
    }

    /** Writes every picture; false when one could not be made. */
    bool drawAll()
    {
        folder.createDirectory();
        // Whole bars, with the dynamic band at work on the bass and the chords.
        play (4.0);
        report();

        editorPicture();
        stripPicture();
        contextBoxPicture();
        menuPicture ([this] { content().showModeMenu(); }, content().modeButton, "mode-menu.png");
        menuPicture ([this] { content().showAnalyserMenu(); }, content().analyserMenuButton, "analyser-menu.png");
        miniaturePicture();
        sidechainPicture();
        return allWritten;
    }

private:
    TirelContent& content() { return editor->content; }
    GraphView& graph() { return content().graph; }

    // Plays the song through the processor, running the editor's timer as often as it would run.
    void play (double seconds)
    {
        juce::AudioBuffer<float> buffer (processor.getTotalNumInputChannels(), kBlockSize);
        juce::MidiBuffer midi;
        const int blocks = (int) (seconds * kSampleRate / kBlockSize);
        const int blocksPerTick = (int) std::lround (0.033 * kSampleRate / kBlockSize);

        for (int block = 0; block < blocks; ++block)
        {
            song.render (buffer);
            processor.processBlock (buffer, midi);
            if (block % blocksPerTick == 0)
                content().timerCallback();
        }

        content().timerCallback();
    }

    void report()
    {
        std::cout << "dynamic band: level " << processor.detectedLevelDb[kDynamicBand].load() << " dB, offset "
                  << processor.dynamicOffsetDb[kDynamicBand].load() << " dB; level match "
                  << processor.matchGainDb.load() << " dB\n";
    }

    // A component's bounds in the editor's coordinates (the content is scaled inside it).
    juce::Rectangle<float> boundsOf (const juce::Component& c) const
    {
        return editor->getLocalArea (&c, c.getLocalBounds()).toFloat();
    }

    juce::Rectangle<float> inEditor (juce::Rectangle<int> contentArea) const
    {
        return editor->getLocalArea (&editor->content, contentArea).toFloat();
    }

    juce::Rectangle<float> inEditor (const juce::Component& within, juce::Rectangle<float> area) const
    {
        return editor->getLocalArea (&within, area);
    }

    juce::Image snapshot (juce::Component& c, juce::Rectangle<int> area, float scale)
    {
        tltest::runMessageLoopFor (50);
        return c.createComponentSnapshot (area, true, scale);
    }

    //==============================================================================
    void editorPicture()
    {
        auto& g = graph();

        // The circle that creates a band, as it shows with the pointer on the curve.
        const double circleHz = 1100.0;
        g.circleVisible = true;
        g.circlePos = { g.xOf (circleHz), g.yOfGain (tl::summedDb (g.curve, tl::kMainCurveChannels, circleHz), g.rangeDb) };

        content().timerCallback();
        const auto shot = snapshot (*editor, editor->getLocalBounds(), kScale);
        Picture picture (shot, kScale, { 44, 0, 44, 0 });
        auto& c = content();

        // Header.
        picture.callout (1, inEditor (c.titleArea), Side::above);
        picture.callout (2, boundsOf (c.presetButton), Side::above);
        picture.callout (3, boundsOf (c.undoButton).getUnion (boundsOf (c.redoButton)), Side::above);
        picture.callout (4, boundsOf (c.compareAButton).getUnion (boundsOf (c.copyButton)), Side::above);
        picture.callout (5, boundsOf (c.modeButton), Side::above);
        picture.callout (6, boundsOf (c.analyserButton).getUnion (boundsOf (c.analyserMenuButton)), Side::above);
        picture.callout (7, boundsOf (c.bypassButton), Side::above);

        // The graph and what is in it.
        picture.callout (8, boundsOf (g.rangeButton), Side::inside, { -46.0f, 0.0f });
        const auto node = inEditor (g, juce::Rectangle<float> (16.0f, 16.0f).withCentre (g.nodePos (g.curve.bands[kDynamicBand])));
        picture.callout (9, node, Side::inside, { -26.0f, -22.0f });
        picture.callout (10, boundsOf (g.box), Side::inside, { ContextBox::kWidth * 0.5f + 16.0f, -ContextBox::kHeight * 0.5f + 10.0f });
        const auto circle = inEditor (g, juce::Rectangle<float> (18.0f, 18.0f).withCentre (g.circlePos));
        picture.callout (11, circle, Side::inside, { 0.0f, -26.0f });
        // The analyser: its input line where the low end peaks.
        const auto& points = g.inputSpectrum.points;
        const auto peak = std::max_element (points.begin(), points.end(), [] (const auto& a, const auto& b)
                                            { return (a.freq < 200.0 ? a.db : -300.0) < (b.freq < 200.0 ? b.db : -300.0); });
        const auto analyser = inEditor (g, juce::Rectangle<float> (1.0f, 1.0f).withCentre ({ g.xOf (peak->freq), g.specY ((float) peak->db) }));
        picture.callout (12, analyser, Side::inside, { 34.0f, -34.0f }, false, true);
        picture.callout (13, boundsOf (c.strip), Side::inside, { (float) c.strip.getWidth() * 0.5f - 18.0f, (float) -c.strip.getHeight() * 0.5f + 16.0f }, false);

        // Footer.
        picture.callout (14, boundsOf (c.scaleBox), Side::below);
        picture.callout (15, boundsOf (c.matchButton), Side::below);
        picture.callout (16, inEditor (c.monitorArea), Side::below);
        picture.callout (17, boundsOf (c.outputBox), Side::below);
        picture.callout (18, inEditor (c.clipArea), Side::below);
        picture.callout (19, boundsOf (c.languageButton).getUnion (boundsOf (c.tipsButton)), Side::below);

        allWritten &= picture.save (folder.getChildFile ("editor.png"));

        g.circleVisible = false;
    }

    void stripPicture()
    {
        auto& strip = content().strip;
        const auto area = boundsOf (strip).toNearestInt().expanded (4);
        const float scale = 1.5f;
        const auto shot = snapshot (*editor, area, scale);
        Picture picture (shot, scale, { 44, 44, 44, 44 });

        // Rectangles relative to the picture's area.
        const auto at = [&] (juce::Rectangle<float> r) { return r.translated ((float) -area.getX(), (float) -area.getY()); };
        // A knob with its caption, from the strip's top edge; narrowed so neighbours' outlines stay apart.
        const auto knob = [&] (juce::Component& k) { return at (boundsOf (k)).withTop (at (boundsOf (strip)).getY() + 4.0f).reduced (3.0f, 0.0f); };

        picture.callout (1, at (boundsOf (strip.onButton)), Side::left);
        picture.callout (2, at (boundsOf (strip.dynButton)), Side::left);
        picture.callout (3, at (boundsOf (strip.typeButton)), Side::above);
        const auto channels = at (boundsOf (strip.channelButtons.front()).getUnion (boundsOf (strip.channelButtons.back())));
        picture.calloutVia (4, channels, Side::above, { channels.getX() - 4.0f, channels.getCentreY() });
        picture.callout (5, knob (strip.freqKnob), Side::above);
        picture.callout (6, knob (strip.gainKnob), Side::above);
        picture.callout (7, knob (strip.qKnob), Side::above);
        picture.callout (8, at (boundsOf (strip.meter)), Side::below);
        picture.callout (9, knob (strip.thresholdKnob), Side::above);
        picture.callout (10, knob (strip.ratioKnob), Side::above);
        picture.callout (11, knob (strip.rangeKnob), Side::above);
        picture.callout (12, knob (strip.attackKnob), Side::above);
        picture.callout (13, knob (strip.releaseKnob), Side::above);
        picture.callout (14, at (boundsOf (strip.deleteButton)), Side::right);
        picture.callout (15, at (boundsOf (strip.keyButton)), Side::below);

        allWritten &= picture.save (folder.getChildFile ("band-strip.png"));
    }

    void contextBoxPicture()
    {
        auto& box = graph().box;
        content().timerCallback();
        if (! box.isVisible())
        {
            std::cerr << "the context box is hidden\n";
            allWritten = false;
        }

        const float scale = 3.0f;
        const auto shot = snapshot (box, box.getLocalBounds(), scale);
        Picture picture (shot, scale, { 56, 56, 56, 56 });
        const auto r = [] (juce::Component& c) { return c.getBounds().toFloat(); };

        picture.callout (1, r (box.onButton), Side::left);
        picture.callout (2, r (box.freqBox), Side::above);
        picture.callout (3, r (box.listenButton), Side::above);
        picture.callout (4, r (box.deleteButton), Side::right);
        picture.callout (5, r (box.gainBox), Side::left);
        picture.callout (6, r (box.typeButton), Side::left);
        picture.callout (7, r (box.qBox), Side::inside, { (float) box.qBox.getWidth() * 0.5f - 9.0f, 0.0f });
        picture.callout (8, r (box.menuButton), Side::right);
        picture.callout (9, r (box.dynButton), Side::left);
        picture.callout (10, r (box.thresholdBox), Side::below);
        picture.callout (11, r (box.rangeBox), Side::below);
        picture.callout (12, r (box.keyButton), Side::right);

        allWritten &= picture.save (folder.getChildFile ("context-box.png"));
    }

    // A menu as it opens under its button: the editor around the button with the menu's own
    // window drawn where it appeared on the screen.
    template <typename Open>
    void menuPicture (Open open, juce::Component& button, const char* name)
    {
        juce::PopupMenu::dismissAllActiveMenus();
        tltest::runMessageLoopFor (100);

        std::vector<juce::Component*> before;
        for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
            before.push_back (juce::Desktop::getInstance().getComponent (i));

        open();
        juce::Component* menu = nullptr;
        tltest::runMessageLoopUntil ([&]
        {
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents() && menu == nullptr; ++i)
                if (auto* c = juce::Desktop::getInstance().getComponent (i);
                    c->isShowing() && std::find (before.begin(), before.end(), c) == before.end())
                    menu = c;
            return menu != nullptr;
        });

        if (menu == nullptr)
        {
            std::cerr << "no menu opened for " << name << '\n';
            allWritten = false;
            return;
        }

        // Taken at once: on a display with no window manager nothing has the focus, and a menu
        // closes itself soon when no window of its program has it.
        const auto menuShot = menu->createComponentSnapshot (menu->getLocalBounds(), true, kScale);
        const auto menuArea = editor->getLocalArea (nullptr, menu->getScreenBounds());

        // The menu may reach past the editor's edge: the picture takes in all of it.
        const auto area = boundsOf (button).toNearestInt().getUnion (menuArea).expanded (12);
        const auto editorPart = area.getIntersection (editor->getLocalBounds());
        const auto pixels = [] (int length) { return juce::roundToInt ((float) length * kScale); };

        juce::Image shot (juce::Image::ARGB, pixels (area.getWidth()), pixels (area.getHeight()), true);
        {
            juce::Graphics g (shot);
            g.fillAll (Picture::kPaper);
            g.drawImageAt (editor->createComponentSnapshot (editorPart, true, kScale),
                           pixels (editorPart.getX() - area.getX()), pixels (editorPart.getY() - area.getY()));
            g.drawImageAt (menuShot, pixels (menuArea.getX() - area.getX()), pixels (menuArea.getY() - area.getY()));
        }

        allWritten &= Picture::writePng (shot, folder.getChildFile (name));
        juce::PopupMenu::dismissAllActiveMenus();
        tltest::runMessageLoopFor (100);
    }

    // REAPER's miniature, drawn as REAPER would ask for it in a mixer slot, in Linear Phase.
    void miniaturePicture()
    {
        const int previousMode = processor.mode.load();
        processor.mode.store (tl::linear::linearPhase);

        const juce::Rectangle<int> slot (0, 0, 180, 54);
        const float scale = 2.0f;
        juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) slot.getWidth() * scale),
                           juce::roundToInt ((float) slot.getHeight() * scale), true);
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            ReaperEmbed::drawEmbedded (g, slot, processor);
        }

        allWritten &= Picture::writePng (image, folder.getChildFile ("reaper-miniature.png"));
        processor.mode.store (previousMode);
    }

    // A bass band keyed to the kick on the sidechain, caught just after a kick, with the
    // sidechain's spectrum shown: the graph and the band strip.
    void sidechainPicture()
    {
        constexpr int keyed = 6;
        const BandParams params (processor);
        params.set (keyed, "type", (float) tl::Bell);
        params.set (keyed, "freq", 65.0f);
        params.set (keyed, "q", 1.4f);
        params.set (keyed, "on", 1.0f);
        params.set (keyed, "dyn", 1.0f);
        params.set (keyed, "key", (float) tl::Sidechain);
        params.set (keyed, "thr", -30.0f);
        params.set (keyed, "ratio", 4.0f);
        params.set (keyed, "range", -9.0f);
        params.set (keyed, "att", 2.0f);
        params.set (keyed, "rel", 140.0f);
        processor.apvts.state.setProperty ("analyserSidechain", 1, nullptr);
        content().graph.select (keyed);

        play (2.05);                                // ends 50 ms after a kick
        std::cout << "keyed band: level " << processor.detectedLevelDb[keyed].load() << " dB, offset "
                  << processor.dynamicOffsetDb[keyed].load() << " dB\n";

        auto& g = graph();
        auto& c = content();
        const auto area = boundsOf (g).getUnion (boundsOf (c.strip)).toNearestInt().expanded (4);
        const auto shot = snapshot (*editor, area, kScale);
        Picture picture (shot, kScale, { 0, 0, 44, 0 });
        const auto at = [&] (juce::Rectangle<float> r) { return r.translated ((float) -area.getX(), (float) -area.getY()); };

        // The sidechain's spectrum where the kick is loudest.
        const auto& points = g.sidechainSpectrum.points;
        const auto peak = std::max_element (points.begin(), points.end(), [] (const auto& a, const auto& b) { return a.db < b.db; });
        if (peak != points.end())
        {
            const auto kick = at (inEditor (g, juce::Rectangle<float> (1.0f, 1.0f).withCentre ({ g.xOf (peak->freq), g.specY ((float) peak->db) })));
            picture.callout (1, kick, Side::inside, { 40.0f, -30.0f }, false, true);
        }

        const auto node = at (inEditor (g, juce::Rectangle<float> (16.0f, 16.0f).withCentre (g.nodePos (g.curve.bands[keyed]))));
        picture.callout (2, node, Side::inside, { -28.0f, -28.0f });
        picture.callout (3, at (boundsOf (g.box.keyButton)), Side::inside, { 22.0f, 0.0f });
        picture.callout (4, at (boundsOf (c.strip.keyButton)), Side::below);

        allWritten &= picture.save (folder.getChildFile ("sidechain.png"));
    }

    tltest::ScopedHome home;
    juce::File folder;
    TirelAudioProcessor processor;
    std::unique_ptr<TirelAudioProcessorEditor> editor;
    Song song;
    bool allWritten = true;
};
} // namespace

int main (int argc, char** argv)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
    {
        std::cerr << "tirel_manual_pictures needs a display: run it under xvfb-run (see docs/README.md)\n";
        return 1;
    }

    tltest::internDesktopAtoms();
    juce::ScopedJuceInitialiser_GUI juce;

    const juce::File folder = argc > 1 ? juce::File::getCurrentWorkingDirectory().getChildFile (argv[1])
                                       : juce::File (TIREL_MANUAL_IMAGES);
    return Pictures (folder).drawAll() ? 0 : 1;
}
