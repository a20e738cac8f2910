/*
 * Sizes a linear stage and delays its sidechain to match the output; the convolver is prepared
 * first because every delay is sized from the latency it sets.
 */
#include "dsp/LinearStage.h"

namespace tl::linear
{

Stage::Stage (std::int32_t stageMode, double rate) : mode (stageMode), sampleRate (rate)
{
    convolver.prepare (mode, sampleRate);

    for (auto& ring : sideDelay)
        ring.prepare (latency());

    inputView.prepare (latency());
    sidechainView.prepare (latency());
}

void Stage::delaySidechain (double* left, double* right, int n) noexcept
{
    // Each channel keeps its own ring.
    sideDelay[0].process (left, n);
    sideDelay[1].process (right, n);
}

} // namespace tl::linear
