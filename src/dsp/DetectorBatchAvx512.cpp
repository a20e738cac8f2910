// Built with -mavx512f: only called once the processor is known to have it.

// GCC 12 takes the intrinsics' deliberately undefined pass-through operands for uninitialised ones.
#if defined(__GNUC__) && ! defined(__clang__)
 #pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
 #pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include "dsp/DetectorBatchKernel.h"

namespace tl::detectorbatch
{

void followDetectorsAvx512 (DetectorLanes& lanes, const double* rows, int n) noexcept
{
    followDetectors<simd::Avx512> (lanes, rows, n);
}

void computeGainsAvx512 (GainLanes& gains) noexcept
{
    computeGains<simd::Avx512> (gains);
}

} // namespace tl::detectorbatch
