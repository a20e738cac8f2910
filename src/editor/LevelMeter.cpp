#include "editor/LevelMeter.h"

#include "editor/Palette.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Meter steps finer than this move no pixel of a meter this short; they cause no repaint.
    constexpr float kResolutionDb = 0.1f;

    float quantised (float db) noexcept { return std::round (db / kResolutionDb) * kResolutionDb; }
}

LevelMeter::LevelMeter (float bottomDb, float topDb)
    : colour (juce::Colours::white), bottom (bottomDb), top (topDb), shownLevel (bottomDb), shownThreshold (bottomDb)
{
    setInterceptsMouseClicks (false, false);
}

LevelMeter::~LevelMeter() = default;

void LevelMeter::show (float levelDb, float thresholdDb)
{
    // A level below the scale (silence reads -200 dB) is the empty meter.
    const float level = quantised (std::clamp (levelDb, bottom, top));
    const float threshold = quantised (std::clamp (thresholdDb, bottom, top));

    if (level == shownLevel && threshold == shownThreshold)
        return;

    shownLevel = level;
    shownThreshold = threshold;
    repaint();
}

float LevelMeter::heightOf (float db) const noexcept
{
    return (float) getHeight() * (db - bottom) / (top - bottom);
}

void LevelMeter::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    const float alpha = isEnabled() ? 1.0f : 0.4f;

    g.setColour (ui::panel2.withMultipliedAlpha (alpha));
    g.fillRoundedRectangle (area, 2.0f);

    // Below the threshold the level is drawn dim; the part above it, where the band's gain
    // moves, in the band's colour.
    const float levelY = area.getBottom() - heightOf (shownLevel);
    const float thresholdY = area.getBottom() - heightOf (shownThreshold);

    g.setColour (colour.withMultipliedAlpha (0.35f * alpha));
    g.fillRect (area.withTop (std::max (levelY, thresholdY)));

    if (levelY < thresholdY)
    {
        g.setColour (colour.withMultipliedAlpha (alpha));
        g.fillRect (area.withTop (levelY).withBottom (thresholdY));
    }

    g.setColour (ui::text.withMultipliedAlpha (alpha));
    g.fillRect (area.withTop (thresholdY - 1.0f).withHeight (2.0f));
}
