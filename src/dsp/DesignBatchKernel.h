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
    void designBells (BandBatch& batch, double sampleRate) noexcept
    {
        using Wide = simd::Unrolled<Isa, 3>;
        using V = simd::Vec<Wide>;
        static_assert (BandBatch::kCapacity % Wide::kWidth == 0, "whole vectors only");

        for (int i = 0; i < batch.count; i += Wide::kWidth)
        {
            const V gain = V::load (batch.gain + i);
            const V logFreq = V::load (batch.logFreq + i), logQ = V::load (batch.logQ + i);
            V f0, q, sinHalfW0;

            if (all (logFreq == V::load (batch.knownLogFreq + i)))
            {
                f0 = V::load (batch.f0 + i);
                sinHalfW0 = V::load (batch.sinHalfW0 + i);
            }
            else
            {
                const designmath::Terms<V> ofFrequency (exp (logFreq), 0.0, sampleRate);
                f0 = ofFrequency.f0;
                sinHalfW0 = sinUpToHalfPi (ofFrequency.w0 * 0.5);
                f0.store (batch.f0 + i);
                sinHalfW0.store (batch.sinHalfW0 + i);
                logFreq.store (batch.knownLogFreq + i);
            }

            if (all (logQ == V::load (batch.knownLogQ + i)))
            {
                q = V::load (batch.q + i);
            }
            else
            {
                q = designmath::clamp (exp (logQ), kMinQ, kMaxQ);
                q.store (batch.q + i);
                logQ.store (batch.knownLogQ + i);
            }

            const designmath::Terms<V> terms (f0, gain, sampleRate);
            const auto s = designmath::bell (terms, sinHalfW0, gain, q);

            s.b0.store (batch.b0 + i);
            s.b1.store (batch.b1 + i);
            s.b2.store (batch.b2 + i);
            s.a1.store (batch.a1 + i);
            s.a2.store (batch.a2 + i);
        }
    }
    template <class Isa>
    void designShelves (BandBatch& batch, double sampleRate) noexcept
    {
        using Wide = simd::Unrolled<Isa, 3>;
        using V = simd::Vec<Wide>;

        for (int i = 0; i < batch.count; i += Wide::kWidth)
        {
            const V gain = V::load (batch.gain + i);
            const designmath::Terms<V> terms (exp (V::load (batch.logFreq + i)), gain, sampleRate);
            const V q = designmath::clamp (exp (V::load (batch.logQ + i)), kMinQ, kMaxShelfQ);
            const auto s = designmath::shelf (terms, 0.5 < V::load (batch.highShelf + i), gain, q, sampleRate);

            s.b0.store (batch.b0 + i);
            s.b1.store (batch.b1 + i);
            s.b2.store (batch.b2 + i);
            s.a1.store (batch.a1 + i);
            s.a2.store (batch.a2 + i);
        }
    }
} // namespace

/** The batches on the wider instruction sets, each in its own source file built for its set. */
void designBellsAvx2 (BandBatch&, double sampleRate) noexcept;
void designBellsAvx512 (BandBatch&, double sampleRate) noexcept;
void designShelvesAvx2 (BandBatch&, double sampleRate) noexcept;
void designShelvesAvx512 (BandBatch&, double sampleRate) noexcept;

} // namespace tl::designbatch
