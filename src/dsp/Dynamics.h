#pragma once

#include "dsp/DetectorBatch.h"
#include "dsp/Section.h"

#include <array>
#include <cmath>
#include <cstdint>

namespace tl
{

/** A signal a detector measures: left and right, or one signal (right null) that feeds every
    routing, as a mono stream or a mono sidechain does. */
struct DetectorInput
{
    const double* left = nullptr;
    const double* right = nullptr;
};

/** The settings and measuring state of one dynamic band's level detector and gain computer. The
    band's input on its routing passes a filter that keeps the band's frequency range (a
    band-pass at the band's frequency and Q for a bell, a low-pass for a low shelf, a high-pass
    for a high shelf); its peak envelope, rising with the attack and falling with the release time
    constant, gives the level. The part of the level above the threshold, through a 6 dB soft
    knee and times (1 - 1/ratio), moves the gain towards the range and never beyond it. The
    measuring and the gain computing run in Dynamics, for all bands at once across vector lanes.
*/
class BandDetector
{
public:
    static constexpr double kFloorDb = kDetectorFloorDb;    // the level of silence

    /** Takes the sample rate and starts from silence. */
    void prepare (double newSampleRate) noexcept;

    /** Forgets the signal: filter and envelope back to silence, no offset. */
    void reset() noexcept;

    /** Clears the filter's memory of the signal it heard, keeping the level. */
    void forgetSignal() noexcept;

    /** Takes the band's settings for the coming block; the curve scale applies to the range.
        Redesigns the filter only when the frequency, Q, type or routing changed. Threshold,
        ratio and range become targets that `glide` moves to, as a band's gain glides to its
        own; the first settings after `prepare` or `reset` are taken as they are. */
    void set (const Band& band, double scale) noexcept;

    /** One control tick's step of the threshold, ratio and range towards their targets, with
        the glide coefficient of the filters' gains; true when one of them moved. */
    bool glide (double coeff) noexcept;

    /** Puts the filter and envelope in the lanes of the k-th band measured together, hearing
        the band input's signals or the sidechain's, of which only the left when it is mono. */
    void toLanes (DetectorLanes& lanes, int k, bool sidechain, bool mono) const noexcept;

    /** Takes the filter and envelope back from the lanes of the k-th band. */
    void fromLanes (const DetectorLanes& lanes, int k) noexcept;

    /** Puts the envelope and the gain computer's settings in lane k of the gains. */
    void toGainLanes (GainLanes& gains, int k) const noexcept;

    /** Puts only the gain computer's settings in lane k of the gains. */
    void settingsToGainLanes (GainLanes& gains, int k) const noexcept;

private:
    double sampleRate = 48000.0;
    Biquad filter {};
    SectionState stateL {}, stateR {};
    double peak = 0.0, envelope = 0.0;
    double attackCoeff = 0.0, releaseCoeff = 0.0;
    double threshold = -24.0, slope = 0.5, range = -6.0;            // as they glide
    double targetThreshold = -24.0, targetSlope = 0.5, targetRange = -6.0;
    bool settingsTaken = false;     // since `prepare` or `reset`: later settings glide
    double designedFreq = -1.0, designedQ = -1.0;
    double attackMs = -1.0, releaseMs = -1.0;
    std::int32_t type = Bell, ch = Stereo;
};

/** The detectors of the 24 bands: only dynamic bands are measured, and a band that stops being
    dynamic forgets what it measured. Allocation-free: safe on the audio thread.
*/
class Dynamics
{
public:
    /** Takes the sample rate and the vector path to measure on, and resets every detector. */
    void prepare (double sampleRate, SimdPath path = fastestSimdPath()) noexcept;

    /** Every detector back to silence. */
    void reset() noexcept;

    /** Takes the bands and scale of the coming block. */
    void set (const std::array<Band, kNumBands>& bands, double scale) noexcept;

    /** At each control tick, before its offsets are read: every dynamic band's threshold, ratio
        and range one step towards their settings, so that changing them never steps the gain. */
    void glideSettings (double coeff) noexcept;

    /** Measures n samples for every dynamic band: the equaliser's own input, or the sidechain
        for the bands keyed to it. */
    void detect (DetectorInput own, DetectorInput sidechain, int n) noexcept;

    /** True when at least one band is dynamic. */
    bool any() const noexcept { return activeCount > 0; }

    /** True when at least one dynamic band listens to the sidechain. */
    bool anyKeyedToSidechain() const noexcept { return sidechainCount > 0; }

    /** True when the band is dynamic. */
    bool isActive (int band) const noexcept { return active[(size_t) band]; }

    /** The band's offset in dB now; 0 for a band that is not dynamic. The first call after a
        measurement or a change works out every band's at once, so call it on the thread that
        measures. */
    double offsetDb (int band) const noexcept;

    /** The band's detected level in dB; BandDetector::kFloorDb for a band that is not dynamic.
        The same thread as offsetDb. */
    double levelDb (int band) const noexcept;

private:
    static constexpr int kRowFrames = 32;          // samples the signal rows hold at once

    /** An input's left, right, mid and side into the rows from `firstSignal` on. A mono input
        stands in each of them, but for the side when `monoHasNoSide`: the band input of a mono
        stream has none (the filters leave its Side bands out), where a mono sidechain keys every
        routing alike. */
    void fillRows (DetectorInput input, int firstSignal, bool monoHasNoSide, int from, int n) noexcept;

    // The dynamic bands' detectors laid out side by side in vector lanes, where they then
    // measure block after block, until a change of settings, a reset or an input turning mono
    // or stereo hands their state back to the detectors.
    void layOutLanes (bool ownIsMono, bool sidechainIsMono) noexcept;
    void takeBackLanes() noexcept;

    // Levels and offsets of every dynamic band at once, worked out when first asked for after
    // a measurement or a change of settings: the engine asks for each band at every tick.
    void computeGainsIfStale() const noexcept;

    std::array<BandDetector, kNumBands> detectors {};
    std::array<bool, kNumBands> active {};
    std::array<bool, kNumBands> keyedToSidechain {};
    std::int32_t activeCount = 0, sidechainCount = 0;
    SimdPath simdPath = fastestSimdPath();
    DetectorLanes lanes {};
    std::array<std::int32_t, kNumBands> laneBand {};            // the band in each pair of lanes
    bool lanesLive = false;                                     // the lanes hold the detectors' state
    bool ownMono = false, sidechainMono = false;                // the inputs the lanes were laid out for
    alignas (64) double rows[kDetectorSignals * kRowFrames] {};
    mutable GainLanes gains {};
    mutable std::array<std::int32_t, kNumBands> gainLane {};   // each dynamic band's lane in the gains
    mutable bool gainsStale = true;
};

} // namespace tl
