#include "dsp/DetectorBatch.h"

#include "dsp/DetectorBatchKernel.h"

namespace tl
{

void followDetectors (SimdPath path, DetectorLanes& lanes, const double* rows, int n) noexcept
{
    switch (path)
    {
        case SimdPath::avx512: detectorbatch::followDetectorsAvx512 (lanes, rows, n); break;
        case SimdPath::avx2:   detectorbatch::followDetectorsAvx2 (lanes, rows, n); break;
        case SimdPath::sse2:   detectorbatch::followDetectors<simd::Sse2> (lanes, rows, n); break;
    }
}

} // namespace tl
