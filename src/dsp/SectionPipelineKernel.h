#pragma once

// The staggered chain of sections, written once for every vector width. Included by one source
// file per instruction set, each compiled for its own set: everything here is a template of the
// instruction set's traits (declared in an unnamed namespace there), so no code compiled for a
// wide set can be shared with callers built for the plain one.

#include "dsp/SectionPipeline.h"

namespace tl::pipeline
{

/** The state of vectors [0, G): one record per vector, reached by its index at compile time, so
    that the compiler keeps each in registers (it does not for arrays of vectors). */
template <class Isa, int G>
struct VectorStates : VectorStates<Isa, G - 1>
{
    typename Isa::V s1, s2, y;
};

template <class Isa>
struct VectorStates<Isa, 0>
{
};

template <int v, class Isa, int G>
VectorStates<Isa, v + 1>& vector (VectorStates<Isa, G>& states) noexcept
{
    return states;
}

/** G vectors of a chain. At step t a lane of section k filters sample t - k: its input is the
    output section k - 1 gave at step t - 1, so the lanes never wait on each other within a step.
    The first and last steps of each vector cover samples outside the stretch on some of its
    lanes; those lanes keep their state. */
template <class Isa, int G>
struct Group
{
    using V = typename Isa::V;
    using States = VectorStates<Isa, G>;
    static constexpr int kWidth = Isa::kWidth;
    static constexpr int kSections = kWidth / 2;        // sections per vector
    static constexpr int kDepth = G * kSections;        // steps from a frame's input to its output

    /** Where a group's coefficients, and its turns when it has any, are read from. */
    struct Reads
    {
        const double* coefficients;
        const double* kept;
        const double* swapped;
    };

    /** Vector v and, after it, the vectors below it, each from its neighbour's previous step. */
    template <bool edges, bool turning, int v>
    __attribute__ ((always_inline)) static inline void stepFrom (States& states, V input, const Reads& reads, int n, int t) noexcept
    {
        constexpr int firstSection = v * kSections;
        auto& self = vector<v> (states);

        if (! edges || (t >= firstSection && t <= n + firstSection + kSections - 2))
        {
            const double* c = reads.coefficients + 5 * kWidth * v;
            V below = input;
            if constexpr (v > 0)
                below = vector<v - 1> (states).y;

            V x = Isa::shiftIn (self.y, below);
            if constexpr (turning)
                x = Isa::fmadd (Isa::load (reads.kept + kWidth * v), x,
                                Isa::mul (Isa::load (reads.swapped + kWidth * v), Isa::swapPairs (x)));

            const V out = Isa::fmadd (Isa::load (c), x, self.s1);
            V next1 = Isa::fnmadd (Isa::load (c + 3 * kWidth), out, Isa::fmadd (Isa::load (c + kWidth), x, self.s2));
            V next2 = Isa::fnmadd (Isa::load (c + 4 * kWidth), out, Isa::mul (Isa::load (c + 2 * kWidth), x));

            if (edges && (t < firstSection + kSections - 1 || t > n - 1 + firstSection))
            {
                const auto moving = Isa::sectionsBetween (firstSection, t - n + 1, t);
                next1 = Isa::select (moving, next1, self.s1);
                next2 = Isa::select (moving, next2, self.s2);
            }

            self.s1 = next1;
            self.s2 = next2;
            self.y = out;
        }

        if constexpr (v > 0)
            stepFrom<edges, turning, v - 1> (states, input, reads, n, t);
    }

    /** Steps [from, to): the state copied into a local, which the compiler keeps in registers
        throughout, and back. */
    template <bool edges, bool turning>
    __attribute__ ((noinline)) static void steps (States& kept, const Reads& reads, double* io, int n, int from, int to) noexcept
    {
        States states = kept;

        for (int t = from; t < to; ++t)
        {
            stepFrom<edges, turning, G - 1> (states, Isa::frame (io + 2 * (t < n ? t : n - 1)), reads, n, t);

            if (t >= kDepth - 1)
                Isa::storeLastSection (io + 2 * (t - kDepth + 1), vector<G - 1> (states).y);
        }

        kept = states;
    }

    /** Runs vectors [firstVector, firstVector + G) over a stretch of interleaved frames in place. */
    static void run (Lanes& lanes, int firstVector, double* io, int n) noexcept
    {
        const int first = firstVector * kWidth;
        const Reads reads { lanes.coefficients + 5 * first, lanes.kept + first, lanes.swapped + first };

        States states;
        moveState<true, G - 1> (lanes, first, states);

        if (lanes.turning)
            runSteps<true> (states, reads, io, n);
        else
            runSteps<false> (states, reads, io, n);

        moveState<false, G - 1> (lanes, first, states);
    }

    template <bool turning>
    static void runSteps (States& states, const Reads& reads, double* io, int n) noexcept
    {
        // Between fullFrom and fullTo every lane of every vector has a sample of the stretch.
        const int end = n + kDepth - 1;
        const int fullFrom = kDepth - 1 < end ? kDepth - 1 : end;
        const int fullTo = n > fullFrom ? n : fullFrom;

        steps<true, turning> (states, reads, io, n, 0, fullFrom);
        steps<false, turning> (states, reads, io, n, fullFrom, fullTo);
        steps<true, turning> (states, reads, io, n, fullTo, end);
    }

    /** Loads the state of vector v and those below it from the lanes, or stores it back. */
    template <bool load, int v>
    static void moveState (Lanes& lanes, int first, States& states) noexcept
    {
        auto& self = vector<v> (states);
        const int at = first + v * kWidth;

        if constexpr (load)
        {
            self.s1 = Isa::load (lanes.s1 + at);
            self.s2 = Isa::load (lanes.s2 + at);
            self.y = Isa::zero();
        }
        else
        {
            Isa::store (lanes.s1 + at, self.s1);
            Isa::store (lanes.s2 + at, self.s2);
        }

        if constexpr (v > 0)
            moveState<load, v - 1> (lanes, first, states);
    }
};

/** Runs vectors [firstVector, firstVector + g) as one group: an instance per group size, each
    with its vectors unrolled, so that a group's state stays in registers. */
template <class Isa, int G>
void runGroup (int g, Lanes& lanes, int firstVector, double* io, int n) noexcept
{
    if constexpr (G > 1)
    {
        if (g < G)
        {
            runGroup<Isa, G - 1> (g, lanes, firstVector, io, n);
            return;
        }
    }

    Group<Isa, G>::run (lanes, firstVector, io, n);
}

/** Runs a whole chain group after group, each over the whole stretch. The groups share the
    vectors evenly: a small group waits on its recursions where a full one is kept busy by its
    own work, so seven vectors run as three and four rather than six and one. */
template <class Isa, int kMaxGroup>
void runChain (Lanes& lanes, double* io, int n) noexcept
{
    const int groups = (lanes.vectors + kMaxGroup - 1) / kMaxGroup;
    for (int group = 0, firstVector = 0; group < groups; ++group)
    {
        const int size = (lanes.vectors - firstVector) / (groups - group);
        runGroup<Isa, kMaxGroup> (size, lanes, firstVector, io, n);
        firstVector += size;
    }
}

/** Two channels into frames [left, right, left, ...], and back: plain loops, which the compiler
    works in the vectors of the set each source file is built for. */
template <class Isa>
void interleave (const double* left, const double* right, double* frames, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        frames[2 * i] = left[i];
        frames[2 * i + 1] = right[i];
    }
}

template <class Isa>
void deinterleave (const double* frames, double* left, double* right, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        left[i] = frames[2 * i];
        right[i] = frames[2 * i + 1];
    }
}

/** The compiler's vector of kLanes doubles (its size spelt out: the attribute takes no
    template argument). */
template <int kLanes> struct DoubleVector;
template <> struct DoubleVector<2> { typedef double Type __attribute__ ((vector_size (16))); };
template <> struct DoubleVector<4> { typedef double Type __attribute__ ((vector_size (32))); };

/** Two sections over kLanes of the four channels from `firstChannel` on, each output squared and
    summed. The lanes of a vector are the channels; the second section takes the first one's
    output of the same frame, and out-of-order execution overlaps their recursions from frame to
    frame. Each section runs in direct form I with its numerator divided by its b0, y[t] = x[t]
    + p1·x[t−1] + p2·x[t−2] − a2·y[t−2] − a1·y[t−1]: an output that waits on one multiply-add of
    the one before. The second, a high pass, has the numerator (1 − z⁻¹)², taken as the
    difference of the first's last two rises: two subtractions, which leave the multiply-add
    units to the rest. The outputs so come out divided by the b0s, and so do the running sums by
    their product squared, which a period's sums take once as they are finished. Every frame
    takes the same arithmetic, wherever a stretch begins, and each channel the same in any number
    of lanes. Written once in the compiler's vector type, which each source file lowers to the
    vectors of its instruction set. */
template <class Isa, int kLanes>
int weighChannels (const Biquad& first, const Biquad& second, FourChannelStates& states, int firstChannel,
                   const double* const channels[4], const double* weights, int period, int place,
                   double sums[4], double (*finished)[4], int n) noexcept
{
    // Moved with memcpy, which needs no alignment and makes no function return a vector type
    // (whose calling convention would differ between the source files).
    using Vec = typename DoubleVector<kLanes>::Type;
    const int c0 = firstChannel;
    Vec x1, x2, y1, y2, z1, z2, sum;
    __builtin_memcpy (&x1, states.inputs[0] + c0, sizeof (Vec));
    __builtin_memcpy (&x2, states.inputs[1] + c0, sizeof (Vec));
    __builtin_memcpy (&y1, states.firstOutputs[0] + c0, sizeof (Vec));
    __builtin_memcpy (&y2, states.firstOutputs[1] + c0, sizeof (Vec));
    __builtin_memcpy (&z1, states.secondOutputs[0] + c0, sizeof (Vec));
    __builtin_memcpy (&z2, states.secondOutputs[1] + c0, sizeof (Vec));
    __builtin_memcpy (&sum, sums + c0, sizeof (Vec));

    const double gain = first.b0 * second.b0;
    const double sumScale = gain * gain;
    const double p1 = first.b1 / first.b0, p2 = first.b2 / first.b0;
    const double* const a = channels[c0];
    const double* const b = channels[c0 + 1];
    const double* const c = channels[kLanes == 4 ? c0 + 2 : c0];
    const double* const d = channels[kLanes == 4 ? c0 + 3 : c0];
    Vec rise1 = y1 - y2;
    int rows = 0;

    for (int i = 0; i < n;)
    {
        // Up to and with the period's last place, or to the stretch's end.
        const int length = std::min (n - i, period + 1 - place);
        const double* const weightFrom = weights + place;

        const auto step = [&] (int k)
        {
            const int t = i + k;
            Vec x;
            if constexpr (kLanes == 4)
                x = Vec { a[t], b[t], c[t], d[t] };
            else
                x = Vec { a[t], b[t] };
            const Vec y = (((x + p1 * x1) + p2 * x2) - first.a2 * y2) - first.a1 * y1;
            const Vec rise = y - y1;
            const Vec z = ((rise - rise1) - second.a2 * z2) - second.a1 * z1;
            rise1 = rise;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            z2 = z1;
            z1 = z;
            sum += weightFrom[k] * (z * z);
        };

        // Two samples a turn, so that the states shift by renaming rather than by moves.
        int k = 0;
        for (; k + 2 <= length; k += 2)
        {
            step (k);
            step (k + 1);
        }
        if (k < length)
            step (k);

        i += length;
        place += length;

        if (place > period)
        {
            const Vec weighed = sum * sumScale;
            __builtin_memcpy (finished[rows++] + c0, &weighed, sizeof (Vec));
            sum = Vec {};
            place = 1;
        }
    }

    __builtin_memcpy (states.inputs[0] + c0, &x1, sizeof (Vec));
    __builtin_memcpy (states.inputs[1] + c0, &x2, sizeof (Vec));
    __builtin_memcpy (states.firstOutputs[0] + c0, &y1, sizeof (Vec));
    __builtin_memcpy (states.firstOutputs[1] + c0, &y2, sizeof (Vec));
    __builtin_memcpy (states.secondOutputs[0] + c0, &z1, sizeof (Vec));
    __builtin_memcpy (states.secondOutputs[1] + c0, &z2, sizeof (Vec));
    __builtin_memcpy (sums + c0, &sum, sizeof (Vec));
    return rows;
}

/** All four channels: in one vector where the instruction set holds four doubles; else in two
    vectors of two, one after the other, whose state then fits in the registers. */
template <class Isa>
int weighFourChannels (const Biquad& first, const Biquad& second, FourChannelStates& states,
                       const double* const channels[4], const double* weights, int period, int place,
                       double sums[4], double (*finished)[4], int n) noexcept
{
    if constexpr (Isa::kWidth >= 4)
    {
        return weighChannels<Isa, 4> (first, second, states, 0, channels, weights, period, place, sums, finished, n);
    }
    else
    {
        weighChannels<Isa, 2> (first, second, states, 0, channels, weights, period, place, sums, finished, n);
        return weighChannels<Isa, 2> (first, second, states, 2, channels, weights, period, place, sums, finished, n);
    }
}

/** The chain and the frames' layout on the wider instruction sets, each in its own source file
    built for its set. */
void runChainAvx2 (Lanes&, double* io, int n) noexcept;
void runChainAvx512 (Lanes&, double* io, int n) noexcept;
void interleaveAvx2 (const double* left, const double* right, double* frames, int n) noexcept;
void interleaveAvx512 (const double* left, const double* right, double* frames, int n) noexcept;
void deinterleaveAvx2 (const double* frames, double* left, double* right, int n) noexcept;
void deinterleaveAvx512 (const double* frames, double* left, double* right, int n) noexcept;
int weighFourChannelsAvx2 (const Biquad&, const Biquad&, FourChannelStates&, const double* const channels[4],
                           const double* weights, int period, int place, double sums[4], double (*finished)[4],
                           int n) noexcept;

} // namespace tl::pipeline
