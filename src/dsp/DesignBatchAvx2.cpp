// Built with -mavx2: only called once the processor is known to have it.

#include "dsp/DesignBatchKernel.h"

namespace tl::designbatch
{

void designBellsAvx2 (BandBatch& batch, double sampleRate) noexcept
{
    designBells<simd::Avx2> (batch, sampleRate);
}

void designShelvesAvx2 (BandBatch& batch, double sampleRate) noexcept
{
    designShelves<simd::Avx2> (batch, sampleRate);
}

} // namespace tl::designbatch
