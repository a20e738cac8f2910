#pragma once

// The bell batch, written once for every vector width. Included by one source file per
// instruction set, each compiled for its own set: the kernel lives in an unnamed namespace.

#include "dsp/Design.h"
#include "dsp/DesignBatch.h"
#include "dsp/DesignMath.h"
#include "dsp/SimdVec.h"

namespace tl::designbatch
{

namespace
{
    // A design is one long chain of dependent operations: three vectors of bands at once keep
    // the processor busy while each waits on its divisions and square roots.
    template <class Isa>
    void designBells (BellBatch& batch, double sampleRate) noexcept
    {
        using Wide = simd::Unrolled<Isa, 3>;
        using V = simd::Vec<Wide>;
        static_assert (BellBatch::kCapacity % Wide::kWidth == 0, "whole vectors only");

        for (int i = 0; i < batch.count; i += Wide::kWidth)
        {
            const V gain = V::load (batch.gain + i);
            const designmath::Terms<V> terms (exp (V::load (batch.logFreq + i)), gain, sampleRate);
            const V q = designmath::clamp (exp (V::load (batch.logQ + i)), kMinQ, kMaxQ);
            const auto s = designmath::bell (terms, gain, q);

            s.b0.store (batch.b0 + i);
            s.b1.store (batch.b1 + i);
            s.b2.store (batch.b2 + i);
            s.a1.store (batch.a1 + i);
            s.a2.store (batch.a2 + i);
        }
    }
} // namespace

/** The batch on the wider instruction sets, each in its own source file built for its set. */
void designBellsAvx2 (BellBatch&, double sampleRate) noexcept;
void designBellsAvx512 (BellBatch&, double sampleRate) noexcept;

} // namespace tl::designbatch
