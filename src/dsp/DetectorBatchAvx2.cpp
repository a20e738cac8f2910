// Built with -mavx2 -mfma: only called once the processor is known to have both.

#include "dsp/DetectorBatchKernel.h"

namespace tl::detectorbatch
{

void followDetectorsAvx2 (DetectorLanes& lanes, const double* rows, int n) noexcept
{
    followDetectors<simd::Avx2> (lanes, rows, n);
}

void computeGainsAvx2 (GainLanes& gains) noexcept
{
    computeGains<simd::Avx2> (gains);
}

} // namespace tl::detectorbatch
