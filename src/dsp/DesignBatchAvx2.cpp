// Built with -mavx2: only called once the processor is known to have it.

#include "dsp/DesignBatchKernel.h"

namespace tl::designbatch
{

void designBellsAvx2 (BellBatch& batch, double sampleRate) noexcept
{
    designBells<simd::Avx2> (batch, sampleRate);
}

} // namespace tl::designbatch
