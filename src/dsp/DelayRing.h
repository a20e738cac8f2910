#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tl
{

/** Delays one channel in place by a fixed number of samples, as the linear modes delay their
    output: the dry signal, the sidechain and what the analyser shows stay lined up with it.
    Allocates only in `prepare`.
*/
template <typename Sample>
class DelayRing
{
public:
    /** Sizes the ring for a delay of `delay` samples (at least one) and clears it. */
    void prepare (int delay)
    {
        ring.assign ((size_t) std::max (1, delay), Sample {});
        position = 0;
    }

    /** Replaces n samples by those `delay` samples before them. */
    void process (Sample* x, int n) noexcept
    {
        const int length = (int) ring.size();

        for (int done = 0; done < n;)
        {
            // The oldest sample sits where the newest goes: swap stretch by stretch up to the wrap.
            const int k = std::min (n - done, length - position);
            std::swap_ranges (x + done, x + done + k, ring.begin() + position);
            done += k;
            position = position + k == length ? 0 : position + k;
        }
    }

private:
    std::vector<Sample> ring;
    std::int32_t position = 0;
};

} // namespace tl
