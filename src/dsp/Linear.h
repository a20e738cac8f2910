#pragma once

#include "dsp/Band.h"
#include "dsp/Fft.h"

#include <array>
#include <atomic>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tl::linear
{

enum Mode : std::int32_t { zeroLatency = 0, linearPhase = 1, linearHQ = 2 };

/** FIR length and partition size of a linear mode at a sample rate. */
struct Sizes
{
    std::int32_t length;        // taps
    std::int32_t block;         // partition size; the FFT of a partition has 2·block points

    /** The FIR is centred at length/2 and the convolver adds one block. */
    std::int32_t latency() const noexcept { return length / 2 + block; }
};

/** Sizes for Linear Phase or Linear HQ: longer filters at higher rates keep the resolution. */
Sizes sizesFor (std::int32_t mode, double sampleRate) noexcept;

/** One built linear-phase filter set, transformed partition by partition. */
struct Spectra
{
    double sampleRate = 0.0;
    std::int32_t length = 0;
    std::int32_t block = 0;
    std::int32_t partitions = 0;
    bool flat = true;           // no band takes part: stands for the unfiltered signal
    bool matrix = false;        // four sub-filters LL, LR, RL, RR instead of one
    std::vector<double> bins;   // half spectra of RealPairFft (2·block points), laid out as `at` says

    int subFilters() const noexcept { return matrix ? 4 : 1; }

    /** Doubles between two groups of entries of one partition's half spectrum: each group of
        every partition and sub-filter sits beside the same group of the others, so that the
        convolver reads the filters front to back. */
    std::ptrdiff_t groupStride() const noexcept { return (std::ptrdiff_t) partitions * subFilters() * 2 * RealPairFft::kGroup; }

    /** Index in bins of the real part of entry q of a sub-filter's partition. */
    std::ptrdiff_t at (int subFilter, int partition, int q) const noexcept
    {
        return (std::ptrdiff_t) (partition * subFilters() + subFilter) * 2 * RealPairFft::kGroup + RealPairFft::place (q, groupStride());
    }
};

/** Builds the filter set of a curve for a linear mode: the bands' analogue magnitudes combined
    into a zero-phase stereo response, turned into a windowed FIR centred at length/2, cut into
    partitions and transformed. Allocates: for the builder thread only. */
std::unique_ptr<Spectra> buildSpectra (std::int32_t mode, double sampleRate, bool mono, const Curve& curve);

/** A 128-slot ring that takes spent objects (filter sets, stages) from the audio thread (the
    only writer) to the builder thread (the only reader), which frees them. Holds at most 127. */
template <typename Spent>
class RetireRing
{
public:
    /** Audio thread. An object refused because the ring is full stays allocated. */
    bool push (Spent* spent) noexcept
    {
        const auto w = write.load (std::memory_order_relaxed);
        const auto next = (w + 1) % kSlots;

        if (next == read.load (std::memory_order_acquire))
            return false;

        slots[(size_t) w] = spent;
        write.store (next, std::memory_order_release);
        return true;
    }

    /** Builder thread: the oldest entry, or null when empty. */
    Spent* pop() noexcept
    {
        const auto r = read.load (std::memory_order_relaxed);

        if (r == write.load (std::memory_order_acquire))
            return nullptr;

        auto* spent = slots[(size_t) r];
        read.store ((r + 1) % kSlots, std::memory_order_release);
        return spent;
    }

    static constexpr int kSlots = 128;

private:
    std::array<Spent*, kSlots> slots {};
    std::atomic<std::int32_t> write { 0 }, read { 0 };
};

using RetireQueue = RetireRing<Spectra>;

/** Uniformly partitioned overlap-save convolution with 16 partitions. The products with older
    input blocks are worked ahead while a block is collected, stretch by stretch of bins, so the
    block boundary costs little; a set that keeps playing works them out for two blocks at once
    every other block, reading its filters once for both.
    Plays one set, cross-fades over 20 ms from the previous one, and keeps a pending one whose
    tail is worked ahead until it can take over. Latency: length/2 + block. Audio thread only;
    allocates only in `prepare`.
*/
class Convolver
{
public:
    /** Sizes everything for a mode and rate and retires the sets it held. */
    void prepare (std::int32_t mode, double sampleRate);

    /** Retires every set and clears every buffer: the output becomes the input delayed by the
        latency until a set takes over. */
    void reset() noexcept;

    /** Retires every set and plays none, leaving the buffers as they are: for a convolver about
        to be freed, which need not be cleared. */
    void retireSets() noexcept;

    /** Makes a set pending; it takes over at a block end once its tail has been worked ahead. */
    void offer (Spectra* set) noexcept;

    /** Filters n samples of one or two channels in place. `delayedInput`, when given, gets for
        each channel the input of `latency` samples before: the unfiltered signal lined up with
        the output. */
    void process (double* const* channelData, int channels, int n, double* const* delayedInput = nullptr) noexcept;

    std::int32_t block = 0;
    std::int32_t partitions = 16;
    std::int32_t latency = 0;
    std::int32_t length = 0;            // the FIR length the sets must have
    std::int32_t fadeLength = 1;
    std::int32_t fadePos = 0;
    std::int32_t inPos = 0;
    std::int32_t fdlPos = 0;
    std::int32_t delayPos = 0;
    bool fading = false;
    Spectra* playing = nullptr;
    Spectra* fadingOut = nullptr;
    Spectra* pending = nullptr;
    RetireQueue retired;

private:
    struct Cache
    {
        const Spectra* set = nullptr;
        std::int32_t progress = 0;              // stretches of bins summed for the coming output block
        bool fromAhead = false;                 // this block's sums start from `ahead`: only partition 1 is left
        bool fillingAhead = false;              // this block's items also work out `ahead` for the next
        std::array<std::vector<double>, 2> acc; // per output channel, in consecutive groups
        std::array<std::vector<double>, 2> ahead; // the next block's sums over partitions 2 …
    };

    static constexpr int kChunks = 32;          // the tail sums are worked ahead in this many stretches

    bool isLive (const Spectra* s) const noexcept { return s != nullptr && (s == playing || s == fadingOut || s == pending); }
    static bool plays (const Spectra* s) noexcept { return s != nullptr && ! s->flat; }

    Cache* findCache (const Spectra* s) noexcept;
    Cache& cacheFor (const Spectra* s) noexcept;
    void restart (Cache&) noexcept;
    void retire (Spectra* s) noexcept;
    int itemCount (const Spectra& s) const noexcept;
    TailProducts productsOf (const Spectra&, int first, int count, int newestSlot) noexcept;
    void doItems (Cache&, const Spectra&, int upTo, int newestSlot, bool lookAhead) noexcept;
    void endBlock() noexcept;
    void convolve (const Spectra& s, std::array<std::vector<double>, 2>& io) noexcept;

    int channelCount = 2;
    RealPairFft fft;
    std::vector<double> work;           // the transforms' scratch
    std::array<std::vector<double>, 2> sums;  // a block's whole sums, head included, per output channel
    std::vector<double> spare, silence; // in mono: where the second channel's output goes, and its input
    std::vector<double> fdl;            // input half spectra: each group of every slot and channel side by side
    std::array<std::vector<double>, 2> input, previousInput, outPlaying, outFading, delayLine, delayed;

    std::ptrdiff_t fdlStride() const noexcept { return (std::ptrdiff_t) partitions * 2 * 2 * RealPairFft::kGroup; }
    double* fdlAt (int slot, int channel) noexcept { return fdl.data() + (slot * 2 + channel) * 2 * RealPairFft::kGroup; }
    std::array<Cache, 3> caches;
};

} // namespace tl::linear
