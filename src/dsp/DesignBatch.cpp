/*
 * Runs the batch bell or shelf design on the kernel built for the chosen instruction set.
 */
#include "dsp/DesignBatch.h"

#include "dsp/DesignBatchKernel.h"

namespace tl
{

void designBells (SimdPath path, BandBatch& batch, double sampleRate) noexcept
{
    // The kept per-lane frequency terms depend on the rate, so a new rate marks them all unknown
    // and every lane works them out again. Shelves keep nothing and need no check.
    if (sampleRate != batch.knownSampleRate)
    {
        batch.forgetTerms();
        batch.knownSampleRate = sampleRate;
    }

    switch (path)
    {
        case SimdPath::avx512: designbatch::designBellsAvx512 (batch, sampleRate); break;
        case SimdPath::avx2:   designbatch::designBellsAvx2 (batch, sampleRate); break;
        case SimdPath::sse2:   designbatch::designBells<simd::Sse2> (batch, sampleRate); break;
    }
}

void designShelves (SimdPath path, BandBatch& batch, double sampleRate) noexcept
{
    switch (path)
    {
        case SimdPath::avx512: designbatch::designShelvesAvx512 (batch, sampleRate); break;
        case SimdPath::avx2:   designbatch::designShelvesAvx2 (batch, sampleRate); break;
        case SimdPath::sse2:   designbatch::designShelves<simd::Sse2> (batch, sampleRate); break;
    }
}

} // namespace tl
