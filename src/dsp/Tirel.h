#pragma once

#include "dsp/Dynamics.h"
#include "dsp/IirEngine.h"
#include "dsp/LevelMatch.h"
#include "dsp/Linear.h"
#include "dsp/LinearStage.h"
#include "dsp/VectorClones.h"

#include <array>
#include <cstdint>
#include <vector>

namespace tl
{

/** The equaliser engine: everything the audio thread keeps between blocks. `set` turns a
    settings snapshot into targets once per block; `process` filters and finishes the audio,
    gliding and ramping towards those targets so that no change clicks.
*/
class Tirel
{
public:
    static constexpr int kChunkSize = 256;

    Tirel() = default;
    Tirel (const Tirel&) = delete;
    Tirel& operator= (const Tirel&) = delete;

    /** Frees whatever it still holds or has retired: sets and stages are the engine's once taken. */
    ~Tirel();

    /** Takes the sample rate and sizes every buffer (allocates: not while processing); the
        next `set` starts every ramp and filter, and the requested mode, at once. A linear mode
        needs its stage for that: hand it over with `take` before that `set`, or the engine plays
        Zero Latency until one arrives. Retires the stages it held. */
    void prepare (double newSampleRate);

    /** Takes the settings of the coming block. */
    void set (const Settings& s) noexcept;

    /** Whether `set` has work to do even with the settings of the last call: after preparing,
        while a change waits for a cross-fade, or while a switched-off gain glides down. A
        caller that knows its settings unchanged may skip `set` otherwise. */
    bool needsSettings() const noexcept;

    /** Takes a filter set from the builder: offered to the playing linear mode, parked for a
        linear mode about to start, or retired when it fits neither (another rate or mode). */
    void take (linear::Spectra* set) noexcept;

    /** Takes the stage of a linear mode from the builder: kept for a switch to the requested
        mode (before the first `set` after `prepare`, for whichever linear mode it asks for), and
        retired when it fits none. Until it has the stage, a switch to a linear mode waits, the
        old mode playing on. */
    void take (linear::Stage* newStage) noexcept;

    /** The linear mode whose stage the engine waits for, or zeroLatency when it waits for none. */
    std::int32_t modeAwaitingStage() const noexcept;

    /** Samples by which the output lags the input in the active mode. */
    int latency() const noexcept;

    /** Delays n samples of a mono view of the input, and of the sidechain when it is not null,
        like the active mode delays the output, so that an analyser shows each beside the output
        of its own instant. */
    void lineUpForDisplay (float* input, float* sidechain, int n) noexcept;

    /** Hands every filter set and stage still held to the retire rings, to be freed with them. */
    void retireAll() noexcept;

    /** Frees every set and stage waiting in the retire rings: on the thread that builds them,
        never the audio thread. */
    void freeRetired();

    /** The offset in dB a dynamic band's gain has now (0 for other bands), and the level its
        detector measures (BandDetector::kFloorDb for silence and other bands). */
    double dynamicOffsetDb (int band) const noexcept { return dynamics.offsetDb (band); }
    double detectedLevelDb (int band) const noexcept { return dynamics.levelDb (band); }

    /** Equalises n samples in place (right is null for a mono stream): input conditioning, the
        filters, level match and the output stage. Any length; worked in chunks of 256.
        The sidechain, when one is connected, is n samples of its own (sidechainRight null for a
        mono one); only bands keyed to it hear it, and without one they hear silence. */
    void process (double* left, double* right, int n,
                  const double* sidechainLeft = nullptr, const double* sidechainRight = nullptr) noexcept;

    double sampleRate = 48000.0;
    double rampStep = 0.002;                // a full 0-to-1 ramp takes 10 ms
    double smoothCoeff = 0.0;               // output gain glide, 20 ms
    double listenRamp = 0.0, bypassRamp = 0.0, deltaRamp = 0.0, monitorRamp = 0.0;
    double outputDb = 0.0, outputGain = 1.0, outputGainTarget = 1.0;
    std::int32_t monitorCurrent = 0;
    bool listenActive = false;
    bool snap = true;                       // the next `set` jumps everything to its target
    bool changeWaiting = false;             // a band's change waits for its cross-fade or for its gain
                                            // to glide down
    bool clipFlag = false;                  // an output sample exceeded full scale in this block
    std::int32_t listenedBand = -1;
    std::int32_t listenChannel = Stereo;
    Cascade listenFilter {};
    SectionState listenState[4] {};
    double dryL[kChunkSize] {}, dryR[kChunkSize] {};
    double sideL[kChunkSize] {}, sideR[kChunkSize] {};     // the sidechain, for the bands keyed to it
    double matchGains[kChunkSize] {};                       // level match's gain for each sample
    bool sideMono = false;
    Settings settings {};
    IirEngine iir;
    Dynamics dynamics;
    IirEngine dynamicBank;                          // the linear modes' dynamic offsets, after the convolver
    LevelMatch levelMatch;
    linear::Stage* stage = nullptr;                 // the active linear mode's; none in Zero Latency
    linear::Stage* nextStage = nullptr;             // for the requested linear mode, before the switch
    linear::RetireQueue retireQueue;
    linear::RetireRing<linear::Stage> retiredStages;
    linear::Spectra* parkedSpectra = nullptr;       // for a linear mode not yet active
    std::int32_t activeMode = 0;                    // the mode whose filters run now
    double modeFade = 1.0;                          // output fade while switching modes
    double inputRamp = 1.0;                         // input fade-in after a switch

private:
    /** Both banks to the settings' bands: a bank that restarted starts them at their targets. */
    void setBanks() noexcept;
    void setBand (IirEngine& bank, int index, const Band& band, double scale) noexcept;
    void filterIir (IirEngine& bank, double* left, double* right, int n) noexcept;
    void setListening (const Settings& s) noexcept;
    TL_VECTOR_CLONES void processChunk (double* left, double* right, int n, const double* sidechainLeft, const double* sidechainRight) noexcept;
    void takeSidechain (const double* left, const double* right, int n) noexcept;
    void startMode (std::int32_t mode) noexcept;
    bool fits (const linear::Spectra& set, std::int32_t mode) const noexcept;
    bool canStart (std::int32_t mode) const noexcept;
    void retire (linear::Stage*& spent) noexcept;
    void retireSpentSpectra() noexcept;
    void filterLinear (double* left, double* right, int n) noexcept;
    TL_VECTOR_CLONES void finish (double* left, double* right, int n) noexcept;
    bool outputStageAtRest (bool mono) const noexcept;
    void emit (double* left, double* right, int i, double outL, double outR) noexcept;
};

} // namespace tl
