// Built with -mavx512f: only called once the processor is known to have it.

// GCC 12 takes the intrinsics' deliberately undefined pass-through operands for uninitialised ones.
#if defined(__GNUC__) && ! defined(__clang__)
 #pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
 #pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include "dsp/DesignBatchKernel.h"

namespace tl::designbatch
{

void designBellsAvx512 (BandBatch& batch, double sampleRate) noexcept
{
    designBells<simd::Avx512> (batch, sampleRate);
}

void designShelvesAvx512 (BandBatch& batch, double sampleRate) noexcept
{
    designShelves<simd::Avx512> (batch, sampleRate);
}

} // namespace tl::designbatch
