#pragma once

#include "dsp/Section.h"
#include "dsp/SectionPipeline.h"
#include "dsp/VectorClones.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace tl
{

/** Keeps the equalised signal as loud as the dry one: K-weighted mean squares of both sides
    (1.5 s), their difference limited to ±12 dB and smoothed (0.4 s), applied as a gain that
    moves linearly over 32-sample steps. Switched off, the correction decays to exactly 0 dB.
*/
class LevelMatch
{
public:
    static constexpr int kUpdatePeriod = 32;
    static constexpr double kLimitDb = 12.0;

    /** Designs the K-weighting for the rate and resets everything to 0 dB. */
    void prepare (double sampleRate) noexcept;

    /** n samples: measures dry and wet when on, and writes the gain for the wet
        samples of each instant. The right channels are read only when stereo. Once off and
        settled, the remaining gains are 1 and nothing moves. */
    void process (bool on, bool stereo, const double* dryL, const double* dryR, const double* wetL, const double* wetR,
                  double* gains, int n) noexcept;

    /** Off, and nothing left to fade out: the stage may be skipped. */
    bool isSettled() const noexcept { return ! measuring && matchDb == 0.0 && gainFrom == 1.0 && gainTo == 1.0; }

    /** The smoothed correction in dB. */
    double correctionDb() const noexcept { return matchDb; }

    SimdPath simdPath = fastestSimdPath();

private:
    // The K-weighting, the shelf then the high pass, of both sides at once: channels
    // [dry left, dry right, wet left, wet right].
    static constexpr int kDryLeft = 0, kDryRight = 1, kWetLeft = 2, kWetRight = 3;
    FourChannelStates weighting {};

    // A call is taken in pieces of at most this many samples, so that the updates of a piece fit
    // in the arrays below.
    static constexpr int kPieceSize = 256;
    static constexpr int kMaxUpdates = kPieceSize / kUpdatePeriod + 1;

    /** One piece: the measurement of all its samples first, then the corrections of all its
        updates, then the gains. So the updates' logarithms and exponentials, which do not depend
        on one another, run side by side instead of each waiting on the weighing before it. */
    void processPiece (bool on, bool stereo, const double* const channels[4], double* gains, int n) noexcept;

    /** Counts the updates of a piece and, when on, weighs it and keeps both powers as of each
        update; returns the count. */
    int measure (bool on, bool stereo, const double* const channels[4], int n) noexcept;
    /** The correction in dB and the gain each update of the piece reaches. */
    void correct (bool on, int updates) noexcept;
    /** The gains of a piece from the updates' corrections; stops where, off, nothing moves any more. */
    TL_VECTOR_CLONES void writeGains (bool on, double* gains, int n) noexcept;
    void startMeasuring() noexcept;

    Biquad shelfSection, highPassSection;
    double dryPower = 0.0, wetPower = 0.0;              // as of the last update
    double pendingSums[4] {};           // each channel's samples since, weighed by their distance from the update (as the weighing keeps them)
    std::int32_t pendingSamples = 0;
    std::array<double, kUpdatePeriod + 1> powerDecay {};
    std::array<double, kUpdatePeriod + 1> weightAtPlace {};    // by place 1 to 32 (32: place 0)
    double diffCoeff = 0.0;
    double matchDb = 0.0;
    double gainFrom = 1.0, gainTo = 1.0;
    std::int32_t counter = 0;
    bool measuring = false;

    // The piece's updates, in order: the powers measured, then the correction and gain reached.
    double dryPowerAt[kMaxUpdates] {}, wetPowerAt[kMaxUpdates] {};
    double correctionAt[kMaxUpdates] {}, gainAt[kMaxUpdates] {};
};

} // namespace tl
