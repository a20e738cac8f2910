#include "dsp/FftKernels.h"

// Built with the wider instruction set alone; chosen only when the processor has it.
namespace tl
{

namespace
{
    struct Avx512Kernels {};
}

const SpectralKernels& spectralKernelsAvx512() noexcept
{
    static constexpr SpectralKernels kernels = spectral::kernelsFor<Avx512Kernels, 8>();
    return kernels;
}

} // namespace tl
