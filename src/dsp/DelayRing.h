#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tl
{

/** Delays a stereo signal in place by up to its capacity, as the linear modes delay their
    output: the dry signal and the sidechain stay lined up with it. Allocates only in `prepare`.
*/
class DelayRing
{
public:
    /** Sizes the ring for delays of up to `maximumDelay` samples and clears it. */
    void prepare (int maximumDelay)
    {
        left.assign ((size_t) maximumDelay + 1, 0.0);
        right.assign ((size_t) maximumDelay + 1, 0.0);
        write = 0;
    }

    /** Silence in every stored sample. */
    void clear() noexcept
    {
        std::fill (left.begin(), left.end(), 0.0);
        std::fill (right.begin(), right.end(), 0.0);
        write = 0;
    }

    /** Replaces n samples of each channel by those `delay` samples before them. */
    void process (double* l, double* r, int n, int delay) noexcept
    {
        const int length = (int) left.size();
        int read = (write - delay + length) % length;

        for (int i = 0; i < n; ++i)
        {
            left[(size_t) write] = l[i];
            right[(size_t) write] = r[i];
            l[i] = left[(size_t) read];
            r[i] = right[(size_t) read];
            write = write + 1 == length ? 0 : write + 1;
            read = read + 1 == length ? 0 : read + 1;
        }
    }

private:
    std::vector<double> left, right;
    std::int32_t write = 0;
};

} // namespace tl
