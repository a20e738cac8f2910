// The graph's mouse handling: hover and the create circle, band creation, dragging points,
// rubber-band selection, the wheel, double-click, the band menu, listening, and where the
// context box goes.

#include "editor/GraphView.h"

#include "dsp/Display.h"
#include "editor/BandEdits.h"
#include "editor/BandMenu.h"
#include "preferences/Preferences.h"
#include "processor/PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
    // A point is hit within 11 pixels of the pointer; when several are in reach, the nearest wins.
    constexpr float kHitDistance = 11.0f;
    // The create circle appears within 8 pixels vertically of the drawn curve.
    constexpr float kCircleDistance = 8.0f;
    // A press on the circle becomes a create-and-drag only after the pointer moves more than 4
    // pixels. A shorter press is a click, handled in mouseUp.
    constexpr float kCreateDragDistance = 4.0f;
    // Dragging across the plot's full width therefore multiplies a band's frequency by 1000.
    constexpr double kOctavesShown = 9.965784284662087;     // log2 (1000)
}

//==============================================================================
bool GraphView::isSelected (int band) const
{
    // Linear search; the selection holds at most a few bands.
    return std::find (selection.begin(), selection.end(), band) != selection.end();
}

// Free bands are skipped. The strict comparison means that at equal distance the lower index is
// kept.
int GraphView::nodeAt (juce::Point<float> p) const
{
    int best = -1;
    float bestDistance = kHitDistance;

    for (int b = 0; b < tl::kNumBands; ++b)
    {
        const auto& band = curve.bands[(size_t) b];
        if (isFreeBand (band))
            continue;

        if (const float d = nodePos (band).getDistanceFrom (p); d < bestDistance)
        {
            best = b;
            bestDistance = d;
        }
    }

    return best;
}

int GraphView::createBandAt (juce::Point<float> p)
{
    // Takes the first free slot in index order.
    int band = -1;
    for (int b = 0; b < tl::kNumBands && band < 0; ++b)
        if (isFreeBand (curve.bands[(size_t) b]))
            band = b;

    if (band < 0)
    {
        // With every band in use, the full-bands warning is raised for 60 ticks and nothing is
        // created.
        fullWarnTicks = 60;
        return -1;
    }

    const auto area = plot();
    // The plot's vertical middle is 0 dB and its top edge is plus rangeDb. Example: rangeDb 12
    // with the click a quarter of the height above the middle gives 6 dB, before the display scale
    // is undone and the result is clamped to 30 dB either way.
    double gain = ((area.getY() + area.getHeight() / 2.0f) - p.y) / (area.getHeight() / 2.0f) * rangeDb;
    if (curve.scale != 0.0)
        gain /= curve.scale;
    gain = std::clamp (gain, -30.0, 30.0);
    const double hz = hzAt (p.x);

    struct Zone { int type; double freq, gain, q; };
    // The type is chosen by frequency. Example: a click at 60 Hz makes a low shelf with Q 0.7 at
    // the clicked gain. Below 30 Hz the band is a low cut at 10 Hz or above; above 16 kHz it is a
    // high cut at 22 kHz or below. Cuts get 0 dB.
    const Zone zone = hz < 30.0     ? Zone { tl::LowCut, std::max (hz, 10.0), 0.0, 0.7 }
                    : hz < 120.0    ? Zone { tl::LowShelf, hz, gain, 0.7 }
                    : hz <= 8000.0  ? Zone { tl::Bell, hz, gain, 1.0 }
                    : hz <= 16000.0 ? Zone { tl::HighShelf, hz, gain, 0.7 }
                                    : Zone { tl::HighCut, std::min (hz, 22000.0), 0.0, 0.7 };

    params.setGesture (band, "type", (float) zone.type);
    params.setGesture (band, "freq", (float) zone.freq);
    params.setGesture (band, "gain", (float) zone.gain);
    params.setGesture (band, "q", (float) zone.q);
    params.setGesture (band, "slope", 3.0f);            // 24 dB/oct
    params.setGesture (band, "on", 1.0f);

    // Drawn and draggable before the next timer tick.
    curve = processor.curve();
    return band;
}

void GraphView::select (int band)
{
    // Clicking a point replaces any multi-selection with that one band; -1 clears it.
    selection.clear();
    if (band >= 0)
        selection.push_back (band);
    selected = band;

    placeBox();

    if (onSelect)
        onSelect();
}

//==============================================================================
void GraphView::placeBox()
{
    // While the user works in the box it stays where it is, only refreshed, so it never jumps away
    // from the pointer.
    if (box.isInUse())
    {
        box.refresh();
        return;
    }

    // Defaults to the primary selection. While no drag is in progress, a pending create hides the
    // box, a point hovered past the dwell takes it, and right after leaving the points the
    // lingering band keeps it.
    int shown = selected;
    if (dragMode == 0)
    {
        if (pendingCreate)
            shown = -1;
        else if (hovered >= 0 && box.dwellTicks > 2)
            shown = hovered;
        else if (hovered < 0 && box.boxLingerTicks > 0)
            shown = box.boxBand;
    }

    // The box hides for no band, an index out of range, a create in progress, or a band that has
    // been freed.
    if (shown < 0 || shown >= tl::kNumBands || pendingCreate || isFreeBand (curve.bands[(size_t) shown]))
    {
        box.setVisible (false);
        return;
    }

    box.band = shown;
    box.refresh();

    const auto p = plot();
    const auto node = nodePos (curve.bands[(size_t) shown]);
    const float width = (float) ContextBox::kWidth, height = (float) ContextBox::kHeight;
    // Centred over the point, then kept inside the plot. Example: with the plot at x = 0 and 600
    // wide, a point at x = 40 would put the box at -45, so it is moved to 0.
    const float x = p.getX() + std::clamp (node.x - p.getX() - width / 2.0f, 0.0f, std::max (0.0f, p.getWidth() - width));

    // Tries 18 pixels below the point, then 18 above, then as low as fits. Example: plot height
    // 300 and the point 250 down: below needs 350, so the box goes above, at 150.
    const float d = node.y - p.getY();
    float offset;
    if (p.getHeight() >= d + 18.0f + height)
        offset = d + 18.0f;                                     // below the point
    else if (d - 18.0f - height >= 0.0f)
        offset = d - 18.0f - height;                            // above it
    else
        offset = std::min (std::max (0.0f, p.getHeight() - height), d + 18.0f);

    box.setBounds ((int) x, (int) (p.getY() + offset), (int) width, (int) height);
    box.setVisible (true);
}

void GraphView::deleteBoxBand()
{
    if (box.band >= 0)
    {
        // A new undo transaction lets the deletion be undone on its own.
        processor.undoManager.beginNewTransaction();
        params.reset (box.band);
        if (box.band == selected)
            select (-1);
    }

    box.setVisible (false);
}

//==============================================================================
juce::PopupMenu GraphView::bandMenu (int band) const
{
    // Item ids: types from 1 and channels from 20, which applyBandMenu maps back to indices 0..6
    // and 0..4; 40 toggles on, 41 deletes.
    const auto& b = curve.bands[(size_t) band];
    juce::PopupMenu menu;
    bandmenu::addTypeAndChannel (menu, b.type, b.ch, 1, 20);
    menu.addSeparator();
    menu.addItem (40, b.on ? ui::inCurrentLanguage (ui::tip ("Apagar", "Turn off"))
                           : ui::inCurrentLanguage (ui::tip ("Encender", "Turn on")));
    menu.addItem (41, ui::inCurrentLanguage (ui::tip ("Borrar", "Delete")));
    return menu;
}

void GraphView::showBandMenu (int band)
{
    // The menu is asynchronous. The SafePointer drops the result if the view is gone by the time
    // the user chooses.
    bandMenu (band).showMenuAsync (juce::PopupMenu::Options().withMousePosition(),
                                   [safe = juce::Component::SafePointer<GraphView> (this), band] (int result)
                                   {
                                       if (safe != nullptr)
                                           safe->applyBandMenu (band, result);
                                   });
}

void GraphView::applyBandMenu (int band, int result)
{
    // A result of 0 means the menu was dismissed without a choice.
    if (result <= 0 || band < 0 || band >= tl::kNumBands)
        return;

    processor.undoManager.beginNewTransaction();

    if (result >= 1 && result <= 7)
        params.setGesture (band, "type", (float) (result - 1));
    else if (result >= 20 && result <= 24)
        params.setGesture (band, "ch", (float) (result - 20));
    else if (result == 40)
        params.setGesture (band, "on", curve.bands[(size_t) band].on ? 0.0f : 1.0f);
    else if (result == 41)
    {
        params.reset (band);
        select (-1);
    }
}

//==============================================================================
void GraphView::mouseMove (const juce::MouseEvent& e)
{
    const auto m = e.position;

    // Repaints only when the hovered point changes.
    if (const int h = nodeAt (m); h != hovered)
    {
        hovered = h;
        repaint();
    }

    // Over a point the hand cursor shows and the create circle hides.
    if (hovered >= 0)
    {
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
        if (circleVisible)
        {
            circleVisible = false;
            repaint();
        }
        return;
    }

    setMouseCursor (juce::MouseCursor::NormalCursor);

    const auto p = plot();
    // yc is the height of the summed main curve, live offsets included, at the pointer's
    // frequency.
    const float yc = yOfGain (tl::summedDb (curve, tl::kMainCurveChannels, hzAt (m.x), liveOffsetsDb), rangeDb);
    const bool inside = m.x >= p.getX() && m.y >= p.getY() && m.x < p.getRight() && m.y < p.getBottom();

    // circlePos follows the curve even while the circle is hidden, so its position is current when
    // it reappears.
    if (inside && std::abs (m.y - yc) < kCircleDistance)
    {
        circleVisible = true;
        circlePos = { m.x, yc };
        repaint();
    }
    else
    {
        circlePos = { m.x, yc };
        if (circleVisible)
        {
            circleVisible = false;
            repaint();
        }
    }
}

void GraphView::mouseExit (const juce::MouseEvent&)
{
    hovered = -1;
    circleVisible = false;
    repaint();
}

void GraphView::mouseDown (const juce::MouseEvent& e)
{
    // Kept on the second click of a double-click, so mouseDoubleClick can still see the band the
    // first click created.
    if (e.getNumberOfClicks() < 2)
        createdByClick = -1;

    pressPos = e.position;
    const int b = nodeAt (e.position);
    const bool right = e.mods.isRightButtonDown();
    const bool shift = e.mods.isShiftDown();

    // Plain right-click opens the band's menu. A point already in a multi-selection keeps that
    // selection.
    if (right && ! shift)
    {
        if (b >= 0)
        {
            if (! isSelected (b))
                select (b);
            showBandMenu (b);
        }
        return;
    }

    // Shift with the right button listens to the band while it is dragged.
    if (right)
    {
        if (b >= 0)
            pressBand (b, true);
        return;
    }

    // A left press on a point drags it. On the circle it waits to create at the circle's position
    // on the curve, not the pointer's. Elsewhere it starts a rubber-band selection.
    if (b >= 0)
        pressBand (b, false);
    else if (circleVisible)
    {
        pendingCreate = true;
        pressPos = circlePos;
    }
    else
    {
        dragMode = 2;
        rubber = {};
    }
}

// Pressing a band that is already selected keeps the multi-selection and only makes that band
// primary; the whole selection is then dragged.
void GraphView::pressBand (int band, bool listen)
{
    if (! isSelected (band))
        select (band);
    else
    {
        selected = band;
        if (onSelect)
            onSelect();
    }

    if (listen)
    {
        listening = true;
        processor.listenBand.exchange (band);
    }

    beginDragOf (selection);
}

void GraphView::beginDragOf (const std::vector<int>& bands)
{
    // dragRangeDb stays fixed for the whole drag, so a change of display range mid-drag does not
    // rescale the gain step.
    dragMode = 1;
    dragRangeDb = rangeDb;
    dragStart.clear();

    for (const int b : bands)
    {
        // A band deleted or undone meanwhile may still be listed; it stays deleted.
        const auto& band = curve.bands[(size_t) b];
        if (isFreeBand (band))
            continue;

        // Starting values are recorded, and the freq and gain gestures opened here are closed in
        // mouseUp.
        dragStart.push_back ({ b, band.freq, band.gain });
        params.param (b, "freq")->beginChangeGesture();
        params.param (b, "gain")->beginChangeGesture();
    }
}

void GraphView::mouseDrag (const juce::MouseEvent& e)
{
    if (pendingCreate)
    {
        if (e.position.getDistanceFrom (pressPos) <= kCreateDragDistance)
            return;

        pendingCreate = false;
        circleVisible = false;
        // If every band is in use nothing is created; dragMode stays 0 and the rest of the drag
        // does nothing.
        const int b = createBandAt (pressPos);
        if (b < 0)
            return;

        select (b);
        beginDragOf ({ b });
    }

    if (dragMode == 2)
    {
        // The rectangle is spanned from the press to the pointer, in any direction.
        rubber = juce::Rectangle<float> (pressPos, e.position);
        repaint();
    }
    else if (dragMode == 1)
    {
        dragBandsTo (e.position, e.mods.isShiftDown());
    }
}

void GraphView::dragBandsTo (juce::Point<float> pointer, bool shift)
{
    const auto p = plot();
    // Shift means fine, a tenth, except while listening, since Shift with the right button is what
    // starts listening.
    const double fine = shift && ! listening ? 0.1 : 1.0;
    const double dx = pointer.x - pressPos.x;
    const double dy = pressPos.y - pointer.y;
    // Example: a 60-pixel drag on a 600-pixel plot is about 0.997 octave, so a ratio of about
    // 1.995.
    const double ratio = std::pow (2.0, dx / p.getWidth() * kOctavesShown * fine);

    // Example: 50 pixels up with half the plot 150 pixels high and range 12 gives 4 dB, or 0.4
    // when fine. The step is divided by the display scale unless that scale is tiny.
    double gainStep = dy / (p.getHeight() / 2.0) * dragRangeDb * (fine < 1.0 ? 0.1 : 1.0);
    if (std::abs (curve.scale) >= 0.01)
        gainStep /= curve.scale;

    for (const auto& start : dragStart)
    {
        // Each band moves from its own starting values, so a selection keeps its spacing. Gain
        // changes only for types that have gain.
        params.set (start.band, "freq", (float) std::clamp (start.freq * ratio, 10.0, 22000.0));
        if (tl::hasGain (curve.bands[(size_t) start.band].type))
            params.set (start.band, "gain", (float) std::clamp (start.gain + gainStep, -30.0, 30.0));
    }
}

void GraphView::mouseUp (const juce::MouseEvent&)
{
    if (pendingCreate)
    {
        pendingCreate = false;
        // A plain click on the circle creates and selects the band. When no slot is free this
        // selects -1, clearing the selection.
        select (createBandAt (pressPos));
        circleVisible = false;
        createdByClick = selected;
    }

    if (dragMode == 1)
    {
        for (const auto& start : dragStart)
        {
            // Closes the gestures that beginDragOf opened for the same bands.
            params.param (start.band, "freq")->endChangeGesture();
            params.param (start.band, "gain")->endChangeGesture();
        }
    }
    else if (dragMode == 2)
    {
        // Selects points inside the rectangle; the lowest index becomes the primary band.
        selection.clear();
        for (int b = 0; b < tl::kNumBands; ++b)
        {
            const auto& band = curve.bands[(size_t) b];
            const auto pos = nodePos (band);
            if (! isFreeBand (band) && pos.x >= rubber.getX() && pos.y >= rubber.getY()
                && pos.x < rubber.getRight() && pos.y < rubber.getBottom())
                selection.push_back (b);
        }
        selected = selection.empty() ? -1 : selection.front();
        if (onSelect)
            onSelect();
    }

    if (listening)
    {
        listening = false;
        processor.listenBand.exchange (-1);
    }

    // The drag state is cleared before placeBox, so the box may again follow hover.
    dragMode = 0;
    dragStart.clear();
    rubber = {};
    placeBox();
    repaint();
}

void GraphView::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;

    // The second click of a double-click on the circle lands on the band the first created.
    const int created = std::exchange (createdByClick, -1);
    // Toggles the double-clicked point on or off, unless it is the band the first click just
    // created.
    if (const int b = nodeAt (e.position); b >= 0 && b != created)
        params.setGesture (b, "on", curve.bands[(size_t) b].on ? 0.0f : 1.0f);
}

void GraphView::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The wheel acts only over a point, and only when it moves vertically.
    const int b = nodeAt (e.position);
    if (b < 0 || wheel.deltaY == 0.0f)
        return;

    bandedit::groupWheelSteps (processor.undoManager, lastWheelMs);
    bandedit::wheel (params, b, wheel.deltaY, e.mods.isShiftDown());
    // The curve is read again so the change is drawn at once instead of on the next timer tick.
    curve = processor.curve();
    repaint();
}
