/*
 * Reference radix-2 FFT: prepare builds a bit-reversal permutation and forward twiddles for one
 * size, and forward or inverse then reorders the buffer and runs log2(size) butterfly stages over
 * it. prepare must run before either transform, and the buffer must hold size elements.
 */
#pragma once

#include "DspTestUtils.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <utility>
#include <vector>

namespace tltest
{

/** A plain radix-2 complex FFT, in place, unscaled in both directions: the reference the tests
    check the product's transforms and spectra against, independent of them.
*/
class PlainFft
{
public:
    /** Builds the tables for a power-of-two size. */
    void prepare (int n)
    {
        size = n;
        // For n of 1, log2Size stays 0; n of 8 gives 3.
        log2Size = 0;
        if (n > 1)
            while ((1 << log2Size) < n)
                ++log2Size;

        bitReverse.assign ((size_t) n, 0);
        for (int i = 0; i < n; ++i)
        {
            int reversed = 0;
            // Mirrors the low log2Size bits: with n of 8, i of 1 (001) becomes 4 (100).
            for (int bit = 0; bit < log2Size; ++bit)
                reversed |= ((i >> bit) & 1) << (log2Size - 1 - bit);
            bitReverse[(size_t) i] = reversed;
        }

        twiddles.resize ((size_t) (n / 2));
        for (int k = 0; k < n / 2; ++k)
            twiddles[(size_t) k] = { std::cos (-2.0 * pi * k / n), std::sin (-2.0 * pi * k / n) };
    }

    void forward (std::complex<double>* x) const { transform (x, false); }
    void inverse (std::complex<double>* x) const { transform (x, true); }

    std::int32_t size = 0;
    std::int32_t log2Size = 0;
    std::vector<std::int32_t> bitReverse;
    std::vector<std::complex<double>> twiddles;     // e^(-2πik/size), k < size/2

private:
    void transform (std::complex<double>* x, bool inverseDirection) const
    {
        const int n = size;

        // Swapping only when i is below its partner moves each pair once, since a second swap
        // would undo it.
        for (int i = 0; i < n; ++i)
            if (i < bitReverse[(size_t) i])
                std::swap (x[i], x[bitReverse[(size_t) i]]);

        for (int len = 2; len <= n; len <<= 1)
        {
            const int half = len / 2;
            // Stride maps this stage's twiddles onto the full table: with n of 8 and len of 4,
            // stride 2 picks e^(-2πik/4).
            const int stride = n / len;

            for (int g = 0; g < n; g += len)
                for (int k = 0; k < half; ++k)
                {
                    const auto& tw = twiddles[(size_t) (k * stride)];
                    // Conjugating gives e^(+2πik/size) for the inverse direction.
                    const std::complex<double> w = inverseDirection ? std::conj (tw) : tw;
                    auto& a = x[g + k];
                    auto& b = x[g + k + half];
                    // b takes a - t before a is overwritten, so both results use the original a.
                    const std::complex<double> t = w * b;
                    b = a - t;
                    a = a + t;
                }
        }
    }
};

} // namespace tltest
