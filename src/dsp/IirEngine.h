#pragma once

#include "dsp/DesignBatch.h"
#include "dsp/Section.h"
#include "dsp/SectionPipeline.h"
#include "dsp/VectorClones.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace tl
{

/** One filter of a band slot: a cascade, the routing it was built for and its state. */
struct IirStage
{
    bool active = false;            // an inactive stage passes the signal unchanged
    Cascade cascade {};
    std::int32_t ch = Stereo;
    double state[2][4][2] {};       // [channel][section][state value]

    void clearState() noexcept;
};

/** A function's value at the argument last asked for, worked out again only when the argument
    changes: bands at rest or changing only their gain need no logarithms or exponentials. */
template <double (*function) (double)>
struct Memo
{
    double argument = std::numeric_limits<double>::quiet_NaN(), result = 0.0;

    double of (double newArgument) noexcept
    {
        if (newArgument != argument)
        {
            argument = newArgument;
            result = function (newArgument);
        }

        return result;
    }
};

inline double naturalLog (double x) noexcept { return std::log (x); }
inline double naturalExp (double x) noexcept { return std::exp (x); }

/** One band of the Zero Latency filter bank. */
struct IirSlot
{
    // The structure the current filter was built for. Bells, shelves and tilt keep slope 0 and
    // on = true: their on/off is carried by the gain target.
    std::int32_t type = Bell, slope = 0, ch = Stereo;
    bool on = false;

    double targetLogFreq = 0.0, targetLogQ = 0.0, targetGain = 0.0;
    Memo<naturalLog> freqLog, qLog; // the targets' logarithms, for the bands' values as last set
    Memo<naturalExp> freqOf, qOf;   // the current values, from their logarithms
    double logFreq = 0.0, logQ = 0.0, gainDb = 0.0;
    double designedLogFreq = 0.0, designedLogQ = 0.0, designedGain = 0.0;
    bool designed = false;

    // A dynamic band's offset in dB, added to the glided gain at each tick without a glide of
    // its own, so that the detector's attack holds.
    bool dynamic = false;
    double dynamicDb = 0.0;

    double fade = 0.0;              // weight of previous: 1 when a fade starts, 0 when none runs

    // Kept after the values every tick reads, so that those share the first cache lines.
    IirStage stage;                 // the current filter
    IirStage previous;              // the filter being faded out

    /** An active stage or a running fade: the slot must run. */
    bool mustRun() const noexcept { return stage.active || fade > 0.0; }

    /** The gain the filter has now: the glided gain and the dynamic offset. */
    double currentGain() const noexcept { return gainDb + dynamicDb; }

    /** The band the slot's current values describe. */
    Band currentBand() noexcept;

    /** Designs the stage from the current values; the stage state is kept. */
    void designStage (double sampleRate) noexcept;

    /** Records that the stage's cascade now holds the design of the current values. */
    void markDesigned() noexcept
    {
        stage.active = true;
        stage.ch = ch;
        designed = true;
        designedLogFreq = logFreq;
        designedLogQ = logQ;
        designedGain = currentGain();
    }
};

/** The Zero Latency filter bank: 24 band slots of minimum-phase sections, routed per band to
    Stereo, Mid, Side, Left or Right. Parameters glide at control rate (every 16 samples);
    structural changes cross-fade over 10 ms. Its targets are written by the engine's `set`.
*/
class IirEngine
{
public:
    static constexpr int kControlPeriod = 16;
    static constexpr int kStretch = 256;       // the longest stretch the chains take at once

    /** Takes the sample rate, clears every filter and starts from the targets again. */
    void prepare (double newSampleRate) noexcept;

    /** Clears both stages of every slot and makes the next `set` jump to the targets. */
    void restart() noexcept;

    /** The control-rate update: glides, redesigns and silences slots, rebuilds the active list. */
    void tick() noexcept;

    /** Filters n samples in place through every active slot; right is null for a mono stream. */
    void run (double* left, double* right, int n) noexcept;

    /** Runs `tick` at each 16-sample boundary and `run` in between, for any length. */
    void process (double* left, double* right, int n) noexcept;

    /** Lists the slots that must run: an active stage or a running fade. */
    void rebuildActiveList() noexcept;

    double sampleRate = 48000.0;
    double glideCoeff = 0.0;        // per 16-sample tick: 20 ms time constant
    double fadeStep = 0.0;          // per sample: 10 ms linear cross-fade
    std::int32_t phase = 0;         // position within the current control period
    std::int32_t activeCount = 0;
    std::int32_t fadingCount = 0;   // slots of the active list fading when it was made: with none,
                                    // no stretch has to end early
    bool firstBlock = true;         // the next `set` jumps every slot to its targets
    bool settled = false;           // the last tick found every slot at its targets, none fading or
                                    // dynamic: whoever changes a target clears it
    SimdPath simdPath = fastestSimdPath();
    std::array<IirSlot, kNumBands> slots {};
    std::array<std::int32_t, kNumBands> activeList {};
    double frames[2 * kStretch] {};     // a stereo stretch interleaved, as the chains take it
    double unusedState[2] {};           // where a channel a section passes through keeps its state

private:
    // Bells and shelves a tick redesigns, designed together across vector lanes, and their slots.
    struct QueuedDesigns
    {
        BandBatch batch {};
        std::array<std::int32_t, kNumBands> slots {};
    };

    QueuedDesigns bells {}, shelves {};

    // The chain of the whole active list, kept while the list holds the same slots with the same
    // routing and number of sections, none fading: glides and dynamic offsets change only the
    // values of its sections, which it lays out again in place rather than being gathered anew
    // at every tick.
    PipelineChain keptChain;
    std::array<std::int32_t, kNumBands> keptLayout {};  // each listed slot's layoutOf, in list order
    int keptLayoutSize = 0;
    bool keptChainEndsInMidSide = false;
    bool keptLayoutChecked = false;     // against the list as it is: only a tick or `set` changes it
    bool keptValuesCurrent = false;     // no section changed its values since the chain laid them out

    static std::int32_t layoutOf (const IirSlot&, std::int32_t index) noexcept;
    bool keptChainFits() const noexcept;
    void runKeptChain (int n) noexcept;

    void queueDesign (QueuedDesigns& queue, int slot) noexcept;
    void takeDesigns (QueuedDesigns& queue) noexcept;
    void listIfRunning (int slot) noexcept;
    int samplesBeforeAFadeEnds (int n) const noexcept;
    void runMono (double* x, int n) noexcept;
    TL_VECTOR_CLONES void runStereo (int n) noexcept;
    void buildChain (PipelineChain&, int& a, bool& midSide) noexcept;
    void runFading (IirSlot&, double* left, double* right, int stride, int n) noexcept;
    void clearAllStates() noexcept;
};

} // namespace tl
