#pragma once

#include "dsp/DelayRing.h"
#include "dsp/Linear.h"

#include <array>
#include <cstdint>

namespace tl::linear
{

/** What a linear mode holds beyond its filter sets, for one mode at one rate: the convolver
    (which also lines the dry signal up with its output) and the delays that keep the sidechain
    and the analyser's view of the input lined up with it. Tens of MiB at high rates in Linear HQ, so a stage exists only while its
    mode plays or is about to: it is built off the audio thread, handed to the engine, and given
    back through a retire ring to be freed where it was built.
*/
struct Stage
{
    /** Sizes everything for the mode and rate. Allocates: never on the audio thread. */
    Stage (std::int32_t mode, double sampleRate);

    std::int32_t mode;
    double sampleRate;
    Convolver convolver;
    DelayRing<float> inputView, sidechainView;      // mono, for the analyser

    /** Samples by which the output lags the input. */
    int latency() const noexcept { return convolver.latency; }

    /** Delays n samples of the sidechain like the output. */
    void delaySidechain (double* left, double* right, int n) noexcept;

private:
    std::array<DelayRing<double>, 2> sideDelay;     // left and right
};

} // namespace tl::linear
