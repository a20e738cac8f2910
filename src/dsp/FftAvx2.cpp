#include "dsp/FftKernels.h"

// Built with the wider instruction set alone; chosen only when the processor has it.
namespace tl
{

namespace
{
    struct Avx2Kernels {};
}

const SpectralKernels& spectralKernelsAvx2() noexcept
{
    static constexpr SpectralKernels kernels = spectral::kernelsFor<Avx2Kernels, 4>();
    return kernels;
}

} // namespace tl
