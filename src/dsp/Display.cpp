/*
 * Sums, in dB, the analogue responses of a curve's selected bands as the graph draws them, each
 * gain scaled by the curve scale and, where asked, moved by a per-band offset.
 */
#include "dsp/Display.h"

#include "dsp/Design.h"

namespace tl
{

Band drawnBand (const Band& band, double scale) noexcept
{
    auto drawn = band;
    if (hasGain (band.type))
        drawn.gain *= scale;
    return drawn;
}

double summedDb (const Curve& curve, int channels, double hz, const std::array<double, kNumBands>& offsetsDb) noexcept
{
    double sum = 0.0;
    for (std::size_t b = 0; b < curve.bands.size(); ++b)
    {
        if (const auto& band = curve.bands[b]; band.on && (channelBit (band.ch) & channels) != 0)
        {
            // The offset is added after the curve scale has been applied, so it is drawn at full
            // size.
            sum += analogMagDb (withGainOffset (drawnBand (band, curve.scale), offsetsDb[b]), hz);
        }
    }

    return sum;
}

double summedDb (const Curve& curve, int channels, double hz) noexcept
{
    static constexpr std::array<double, kNumBands> none {};
    return summedDb (curve, channels, hz, none);
}

} // namespace tl
