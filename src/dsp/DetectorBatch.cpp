/*
 * Dispatches the detectors and the gain computers to the kernel for the chosen instruction set:
 * AVX-512 and AVX2 through functions compiled in their own source files, SSE2 by instantiating the
 * kernel here.
 */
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

void computeGains (SimdPath path, GainLanes& gains) noexcept
{
    switch (path)
    {
        case SimdPath::avx512: detectorbatch::computeGainsAvx512 (gains); break;
        case SimdPath::avx2:   detectorbatch::computeGainsAvx2 (gains); break;
        case SimdPath::sse2:   detectorbatch::computeGains<simd::Sse2> (gains); break;
    }
}

} // namespace tl
