#pragma once

#include "dsp/Section.h"
#include "dsp/SectionPipeline.h"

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
    static constexpr int kMaxBlock = 256;

    /** Designs the K-weighting for the rate and resets everything to 0 dB. */
    void prepare (double sampleRate) noexcept;

    /** Up to kMaxBlock samples: measures dry and wet when on, and writes the gain for the wet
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
    // [dry left, dry right, wet left, wet right], the weighted frames interleaved.
    static constexpr int kDryLeft = 0, kDryRight = 1, kWetLeft = 2, kWetRight = 3;
    FourChannelStates weighting {};
    double weighted[4 * kMaxBlock] {};

    static double square (double x) noexcept { return x * x; }

    void weigh (bool stereo, const double* dryL, const double* dryR, const double* wetL, const double* wetR, int n) noexcept;
    double weighed (std::array<double, kUpdatePeriod>& energy) noexcept;
    void startMeasuring() noexcept;
    void updateMeasured() noexcept;
    void updateDecaying() noexcept;
    void moveGainTo (double db) noexcept;

    Biquad shelfSection, highPassSection;
    double dryPower = 0.0, wetPower = 0.0;              // as of the last update
    std::array<double, kUpdatePeriod> dryEnergy {}, wetEnergy {};   // the samples since, by place in the period
    std::int32_t pendingSamples = 0;
    std::array<double, kUpdatePeriod + 1> powerDecay {};
    std::array<double, kUpdatePeriod> weightAtPlace {};
    double diffCoeff = 0.0;
    double matchDb = 0.0;
    double gainFrom = 1.0, gainTo = 1.0;
    std::int32_t counter = 0;
    bool measuring = false;
};

} // namespace tl
