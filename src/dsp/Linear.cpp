/*
 * Builds the spectra of a linear-phase equaliser from a curve and convolves audio with them by
 * partitioned, overlap-save convolution. buildSpectra turns each bin's 2 × 2 channel response into
 * windowed zero-phase taps, then transforms them partition by partition into `bins`. The Convolver
 * holds up to three sets, `playing`, `fadingOut` and `pending`, through `offer`. A pending set
 * takes over at a block end once its tail sums are complete, and the switch is a linear crossfade.
 * Within a block, the input is delayed by `latency` for pass-through and the tail products are
 * summed ahead of time; each block end transforms the input into the frequency delay line and adds
 * the head partition.
 */
#include "dsp/Linear.h"

#include "dsp/Design.h"

#include <algorithm>
#include <cmath>

namespace tl::linear
{

namespace
{
    constexpr double pi = 3.14159265358979323846;

    // The 2 × 2 response [[LL, LR], [RL, RR]] (rows: output, columns: input) of one bin.
    struct Matrix
    {
        // The identity by default, so a bin with no bands passes both channels unchanged.
        double ll = 1.0, lr = 0.0, rl = 0.0, rr = 1.0;

        // Applies F after this matrix: this = F · this.
        void apply (double fll, double flr, double frl, double frr) noexcept
        {
            const Matrix m = *this;
            ll = fll * m.ll + flr * m.rl;
            lr = fll * m.lr + flr * m.rr;
            rl = frl * m.ll + frr * m.rl;
            rr = frl * m.lr + frr * m.rr;
        }
    };

    // Mid scales L + R by u and keeps L − R: with L = R = 1 the left output is (1 + u)/2 + (u −
    // 1)/2 = u. Side does the same for L − R. In mono every band acts on both channels alike.
    void applyBand (Matrix& m, std::int32_t ch, bool mono, double u) noexcept
    {
        if (mono || ch == Stereo)  m.apply (u, 0.0, 0.0, u);
        else if (ch == Left)       m.apply (u, 0.0, 0.0, 1.0);
        else if (ch == Right)      m.apply (1.0, 0.0, 0.0, u);
        else if (ch == Mid)        m.apply ((1.0 + u) / 2.0, (u - 1.0) / 2.0, (u - 1.0) / 2.0, (1.0 + u) / 2.0);
        else if (ch == Side)       m.apply ((1.0 + u) / 2.0, (1.0 - u) / 2.0, (1.0 - u) / 2.0, (1.0 + u) / 2.0);
    }

    // The bands that change the sound, with the curve scale applied to their gains.
    std::vector<Band> bandsTakingPart (const Curve& curve, bool mono)
    {
        std::vector<Band> kept;

        for (auto band : curve.bands)
        {
            // Bands that are off are dropped, and so are Side bands in mono.
            if (! band.on || (mono && band.ch == Side))
                continue;

            // Only types with a gain take the curve scale. Such a band is dropped when its scaled
            // gain is exactly zero.
            if (hasGain (band.type))
            {
                band.gain *= curve.scale;
                if (band.gain == 0.0)
                    continue;
            }

            kept.push_back (band);
        }

        return kept;
    }

    // Zero-phase responses of two sub-filters to taps centred at length/2, with a window that is
    // flat over the middle 75 % and falls by a half cosine over the outer eighths. Both come from
    // one inverse transform of the full length: the responses are real and even, so bin k and
    // bin length - k hold the same value.
    std::array<std::vector<double>, 2> centredTaps (const std::vector<double>& first, const std::vector<double>& second,
                                                     const RealPairFft& fft)
    {
        const int length = fft.size;
        const int half = length / 2;
        // Pair-transform spectra interleave with this stride. Bin 0 goes at index 0 and the
        // Nyquist value at kGroup.
        constexpr std::ptrdiff_t stride = 2 * RealPairFft::kGroup;

        std::array<std::vector<double>, 2> spectra, signals, taps;
        for (int i = 0; i < 2; ++i)
        {
            const auto& response = i == 0 ? first : second;
            auto& spectrum = spectra[(size_t) i];
            spectrum.assign ((size_t) length, 0.0);
            spectrum[0] = response[0];
            spectrum[RealPairFft::kGroup] = response[(size_t) half];
            for (int q = 1; q < half; ++q)
            {
                const int bin = fft.binOf (q);
                // binOf may name a bin above half; the response is even, so bin length − bin holds
                // the same value.
                spectrum[(size_t) RealPairFft::place (q, stride)] = response[(size_t) std::min (bin, length - bin)];
            }
            signals[(size_t) i].resize ((size_t) length);
        }

        std::vector<double> work ((size_t) fft.workSize());
        auto& a = signals[0];
        auto& b = signals[1];
        // The inverse writes each signal in two halves, at a and at a + half, scaled by 1/length.
        fft.inverse (spectra[0].data(), spectra[1].data(), stride, a.data(), a.data() + half, b.data(), b.data() + half,
                     1.0 / length, work.data());

        for (int i = 0; i < 2; ++i)
        {
            taps[(size_t) i].assign ((size_t) length, 0.0);
            // Negative lags wrap to the end of the signal through (length + l) % length, and the
            // taps are placed around index half. Index 0 stays zero. For example, at r = 0.875 the
            // cosine is 0 and the tap is halved; towards r = 1 it falls to 0.
            for (int l = -(half - 1); l <= half - 1; ++l)
            {
                const double r = std::abs (l) / (double) half;
                const double v = signals[(size_t) i][(size_t) ((length + l) % length)];
                taps[(size_t) i][(size_t) (half + l)] = r <= 0.75 ? v : v * (1.0 + std::cos (4.0 * pi * (r - 0.75))) / 2.0;
            }
        }

        return taps;
    }
} // namespace

Sizes sizesFor (std::int32_t mode, double sampleRate) noexcept
{
    // Rates up to 88.2 kHz give 1, double rates give 2 and higher rates give 4. At 96 kHz the
    // high-quality mode gets 131072 taps in 8192-sample blocks.
    const int scale = sampleRate < 88200.0 ? 1 : sampleRate < 176400.0 ? 2 : 4;
    return mode == linearHQ ? Sizes { 65536 * scale, 4096 * scale } : Sizes { 16384 * scale, 1024 * scale };
}

std::unique_ptr<Spectra> buildSpectra (std::int32_t mode, double sampleRate, bool mono, const Curve& curve)
{
    const auto sizes = sizesFor (mode, sampleRate);
    const int length = sizes.length;
    const int block = sizes.block;

    auto set = std::make_unique<Spectra>();
    set->sampleRate = sampleRate;
    set->length = length;
    set->block = block;
    // This is a ceiling division: 16384 / 1024 gives 16 partitions.
    set->partitions = (length + block - 1) / block;

    const auto kept = bandsTakingPart (curve, mono);
    // With no band kept, the set returns before `flat` is cleared and before any bins are made.
    if (kept.empty())
        return set;

    set->flat = false;

    std::vector<AnalogResponse> responses;
    for (const auto& band : kept)
        responses.emplace_back (band);

    const int half = length / 2;
    std::array<std::vector<double>, 4> entries;     // LL, LR, RL, RR per bin
    for (auto& e : entries)
        e.resize ((size_t) half + 1);

    for (int j = 0; j <= half; ++j)
    {
        // The frequency is floored at 0.1 Hz so that bin 0 is not evaluated at 0 Hz. At 48 kHz and
        // length 16384, bin 1 is about 2.93 Hz.
        const double f = std::max (0.1, j * sampleRate / length);
        Matrix m;

        for (size_t b = 0; b < kept.size(); ++b)
        {
            // Amplitude, floored at -120 dB so that a notch stays finite.
            const double power = responses[b].power (f);
            // The power is turned into amplitude. A power below 1e-12 becomes amplitude 1e-6.
            applyBand (m, kept[b].ch, mono, power < 1e-12 ? 1e-6 : std::sqrt (power));
        }

        entries[0][(size_t) j] = m.ll;
        entries[1][(size_t) j] = m.lr;
        entries[2][(size_t) j] = m.rl;
        entries[3][(size_t) j] = m.rr;

        // A bin marks the set as a matrix when it couples the channels or treats left and right
        // differently.
        if (std::abs (m.lr) > 1e-12 || std::abs (m.rl) > 1e-12 || std::abs (m.ll - m.rr) > 1e-12)
            set->matrix = true;
    }

    const int subFilters = set->subFilters();
    // Each sub-filter partition takes 2 · block values.
    set->bins.assign ((size_t) (subFilters * set->partitions * 2 * block), 0.0);

    RealPairFft fullFft, blockFft;
    fullFft.prepare (length);
    blockFft.prepare (2 * block);
    std::vector<double> work ((size_t) blockFft.workSize()), zeros ((size_t) block, 0.0), spare;
    const auto stride = set->groupStride();
    std::array<std::vector<double>, 2> taps;

    for (int s = 0; s < subFilters; ++s)
    {
        // The sub-filters' taps two by two.
        if (s % 2 == 0)
            taps = centredTaps (entries[(size_t) s], entries[(size_t) std::min (s + 1, subFilters - 1)], fullFft);

        auto& own = taps[(size_t) (s % 2)];
        // The taps are padded with zeros up to partitions × block, so the last partition's block
        // is read in full.
        own.resize ((size_t) (set->partitions * block), 0.0);
        const double* tapData = own.data();

        // Two partitions per transform, each followed by block zeros.
        for (int k = 0; k < set->partitions; k += 2)
        {
            const bool second = k + 1 < set->partitions;
            // With an odd partition count, the last transform writes its unused second output into
            // `spare`.
            if (! second)
                spare.resize (set->bins.size());

            // Each partition is followed by block zeros, so the second half of each circular
            // product is linear.
            blockFft.forward (tapData + k * block, zeros.data(),
                              second ? tapData + (k + 1) * block : zeros.data(), zeros.data(),
                              set->bins.data() + set->at (s, k, 0), second ? set->bins.data() + set->at (s, k + 1, 0) : spare.data(),
                              stride, work.data());
        }
    }

    return set;
}

//==============================================================================
void Convolver::prepare (std::int32_t mode, double sampleRate)
{
    const auto sizes = sizesFor (mode, sampleRate);
    block = sizes.block;
    length = sizes.length;
    // A fixed 16 partitions of delay line. `itemCount` and `doItems` use the smaller of this and
    // the set's own count.
    partitions = 16;
    latency = sizes.latency();
    // 20 ms, at least 1 sample: 960 samples at 48 kHz.
    fadeLength = std::max (1, (int) std::lround (0.02 * sampleRate));

    fft.prepare (2 * block);
    work.assign ((size_t) fft.workSize(), 0.0);

    const auto size = [] (std::array<std::vector<double>, 2>& pair, int n) { for (auto& v : pair) v.assign ((size_t) n, 0.0); };
    size (input, block);
    size (previousInput, block);
    size (outPlaying, block);
    size (outFading, block);
    size (delayed, block);
    size (delayLine, latency);
    // Each slot holds two channels' spectra of 2 · block values.
    fdl.assign ((size_t) (partitions * 4 * block), 0.0);
    spare.assign ((size_t) block, 0.0);
    silence.assign ((size_t) block, 0.0);

    size (sums, 2 * block);
    for (auto& cache : caches)
    {
        size (cache.acc, 2 * block);
        size (cache.ahead, 2 * block);
    }

    reset();
}

void Convolver::reset() noexcept
{
    // Sets are retired before the buffers are cleared.
    retireSets();

    for (auto* buffers : { &input, &previousInput, &outPlaying, &outFading, &delayLine, &delayed })
        for (auto& v : *buffers)
            std::fill (v.begin(), v.end(), 0.0);
    std::fill (fdl.begin(), fdl.end(), 0.0);

    for (auto& cache : caches)
    {
        cache.set = nullptr;
        restart (cache);
    }

    fadePos = inPos = fdlPos = delayPos = 0;
}

void Convolver::retireSets() noexcept
{
    // Each pointer is nulled before its check, so a set held in two roles is retired once, when
    // its last role is cleared. For example, if playing equals pending, only the pending pass
    // retires it.
    for (auto** set : { &playing, &fadingOut, &pending })
    {
        if (*set != nullptr)
        {
            auto* spent = *set;
            *set = nullptr;
            if (spent != playing && spent != fadingOut && spent != pending)
                retire (spent);
        }
    }

    fading = false;
}

void Convolver::offer (Spectra* set) noexcept
{
    // Offering the pending set again, or the playing one with nothing pending, changes nothing.
    // Offering the playing one while another is pending displaces that pending set.
    if (set == pending || (set == playing && pending == nullptr))
        return;

    auto* displaced = pending;
    pending = set;

    // A displaced set is retired only if no other role still holds it.
    if (displaced != nullptr && displaced != playing && displaced != fadingOut)
        retire (displaced);
}

void Convolver::retire (Spectra* s) noexcept
{
    // Freeing its cache lets cacheFor hand the cache to a new set.
    if (auto* cache = findCache (s))
        cache->set = nullptr;

    retired.push (s);
}

Convolver::Cache* Convolver::findCache (const Spectra* s) noexcept
{
    for (auto& cache : caches)
        if (cache.set == s)
            return &cache;

    return nullptr;
}

Convolver::Cache& Convolver::cacheFor (const Spectra* s) noexcept
{
    if (auto* cache = findCache (s))
        return *cache;

    for (auto& cache : caches)
    {
        // The first cache whose set isLive rejects is taken over and restarted.
        if (! isLive (cache.set))
        {
            cache.set = s;
            restart (cache);
            return cache;
        }
    }

    return caches[0];     // cannot happen: only three sets are ever held
}

void Convolver::restart (Cache& cache) noexcept
{
    cache.progress = 0;     // the sums are written afresh, not added to
    cache.fromAhead = cache.fillingAhead = false;
}

int Convolver::itemCount (const Spectra& s) const noexcept
{
    // kChunks items only when both the convolver and the set have more than one partition;
    // otherwise there are no tails to sum.
    return std::min (partitions, s.partitions) > 1 ? kChunks : 0;
}

TailProducts Convolver::productsOf (const Spectra& s, int first, int count, int newestSlot) noexcept
{
    const bool fourWay = s.matrix && channelCount == 2;
    TailProducts products;
    products.count = count;
    products.xStride = fdlStride();
    products.hStride = s.groupStride();

    for (int t = 0; t < count; ++t)
    {
        const int k = first + t;
        // The slot is k blocks before the newest, made non-negative. With newest 2, k 5 and 16
        // partitions: (−3 % 16 + 16) % 16 = 13.
        const int slot = ((newestSlot - k) % partitions + partitions) % partitions;
        for (int c = 0; c < 2; ++c)
            products.x[c][t] = fdlAt (slot, c);
        // A matrix set with two channels reads four sub-filters; otherwise only sub-filter 0
        // serves both channels.
        for (int sub = 0; sub < (fourWay ? 4 : 1); ++sub)
            products.h[sub][t] = s.bins.data() + s.at (sub, k, 0);
    }

    return products;
}

void Convolver::doItems (Cache& cache, const Spectra& s, int upTo, int newestSlot, bool lookAhead) noexcept
{
    if (upTo <= cache.progress)
        return;

    // A set that keeps playing sums every other block over two blocks at once, reading its
    // filters once for both; the block between only adds partition 1 with the newest input.
    if (cache.progress == 0)
        cache.fillingAhead = lookAhead && ! cache.fromAhead;

    // Item i is the i-th of kChunks stretches of bins, summed over the tail partitions.
    const int tails = std::min (partitions, s.partitions) - 1;
    // A cycle seeded from `ahead` adds only partition 1 to it.
    auto products = productsOf (s, 1, cache.fromAhead ? 1 : tails, newestSlot);

    for (int c = 0; c < 2; ++c)
    {
        if (cache.fromAhead)
            products.base[c] = cache.ahead[(size_t) c].data();
        else if (cache.fillingAhead)
            products.ahead[c] = cache.ahead[(size_t) c].data();
    }

    // Progress counts items of block / kChunks bins each; this call sums bins from progress ·
    // chunk up to upTo · chunk.
    const int chunk = block / kChunks;
    fft.sumTails (products, channelCount, s.matrix && channelCount == 2, cache.acc[0].data(), cache.acc[1].data(),
                  cache.progress * chunk, upTo * chunk);
    cache.progress = upTo;
}

void Convolver::process (double* const* channelData, int channels, int n, double* const* delayedInput) noexcept
{
    channelCount = channels;

    for (int done = 0; done < n;)
    {
        // A stretch runs at most to the end of the current block.
        const int r = std::min (n - done, block - inPos);
        // The input passes through delayed while the playing set, or the set fading out, does not
        // play.
        const bool passThrough = ! plays (playing) || (fading && ! plays (fadingOut));

        for (int c = 0; c < channels; ++c)
        {
            double* x = channelData[c] + done;
            auto& line = delayLine[(size_t) c];
            std::copy (x, x + r, input[(size_t) c].begin() + inPos);

            double* const dry = delayedInput != nullptr ? delayedInput[c] + done : nullptr;

            // The line in at most two stretches, before and after it wraps: each sample the line
            // held a latency ago goes out, and the new one takes its place.
            for (int t = 0, p = delayPos; t < r;)
            {
                // With latency 5, p = 3 and r = 4, the stretches are 2 samples from 3, then 2 from
                // 0.
                const int stretch = std::min (r - t, latency - p);
                const double* const held = line.data() + p;
                if (passThrough)
                    std::copy (held, held + stretch, delayed[(size_t) c].data() + t);
                if (dry != nullptr)
                    std::copy (held, held + stretch, dry + t);
                std::copy (x + t, x + t + stretch, line.data() + p);
                t += stretch;
                p = p + stretch == latency ? 0 : p + stretch;
            }

            const double* newSource = plays (playing) ? outPlaying[(size_t) c].data() + inPos : delayed[(size_t) c].data();

            if (! fading)
            {
                std::copy (newSource, newSource + r, x);
            }
            else
            {
                const double* oldSource = plays (fadingOut) ? outFading[(size_t) c].data() + inPos : delayed[(size_t) c].data();

                for (int t = 0; t < r; ++t)
                {
                    const double w = (double) (fadePos + t) / fadeLength;
                    // The weight rises from fadePos / fadeLength; once it reaches 1, only the new
                    // source is heard.
                    x[t] = w >= 1.0 ? newSource[t] : oldSource[t] * (1.0 - w) + newSource[t] * w;
                }
            }
        }

        delayPos = (delayPos + r) % latency;

        if (fading)
        {
            fadePos += r;

            // When the fade ends, the old set is retired unless it is still playing or pending.
            if (fadePos >= fadeLength)
            {
                fading = false;
                auto* spent = fadingOut;
                fadingOut = nullptr;
                if (spent != nullptr && spent != playing && spent != pending)
                    retire (spent);
            }
        }

        // Work ahead: the tail products of the sets in use, spread over the block.
        if (inPos + r < block)
        {
            for (auto* s : { playing, fading ? fadingOut : nullptr })
            {
                if (plays (s))
                {
                    auto& cache = cacheFor (s);
                    const int items = itemCount (*s);
                    // Items done so far are proportional to the block filled, rounded up: 8 items
                    // and 512 of 1024 samples give 4. fdlPos + 1 is the slot the coming block end
                    // writes.
                    doItems (cache, *s, (items * (inPos + r) + block - 1) / block, fdlPos + 1, true);
                }
            }
        }

        // A pending set's tail completes within one block so that it can take over at the next end.
        if (plays (pending))
        {
            auto& cache = cacheFor (pending);
            const int items = itemCount (*pending);
            // A pending set advances by the ceiling of items · r / (block − 1), capped at items. A
            // full block of 1024 with 8 items gives 9, capped to 8, so its tail completes within
            // one block.
            doItems (cache, *pending, std::min (items, cache.progress + (items * r + block - 2) / (block - 1)), fdlPos + 1, false);
        }

        inPos += r;
        done += r;

        if (inPos == block)
            endBlock();
    }
}

void Convolver::endBlock() noexcept
{
    inPos = 0;

    // A switch waits for any running fade to end. A flat pending set takes over at once; any other
    // needs its tail sums complete.
    if (! fading && pending != nullptr)
    {
        const auto* cache = findCache (pending);

        if (pending->flat || (cache != nullptr && cache->progress >= itemCount (*pending)))
        {
            fadingOut = playing;
            playing = pending;
            pending = nullptr;
            fading = true;
            fadePos = 0;
        }
    }

    // The slot advances before the newest spectra are written into it.
    fdlPos = (fdlPos + 1) % partitions;

    // Both channels in one transform: the previous block and this one, left and right.
    const bool stereo = channelCount == 2;
    fft.forward (previousInput[0].data(), input[0].data(),
                 stereo ? previousInput[1].data() : silence.data(), stereo ? input[1].data() : silence.data(),
                 fdlAt (fdlPos, 0), fdlAt (fdlPos, 1), fdlStride(), work.data());

    // The current block becomes the previous one for the next transform.
    std::swap (input, previousInput);

    if (plays (playing))
        convolve (*playing, outPlaying);

    if (fading && plays (fadingOut))
        convolve (*fadingOut, outFading);

    if (plays (pending))
        restart (cacheFor (pending));     // the delay line has moved on
}

void Convolver::convolve (const Spectra& s, std::array<std::vector<double>, 2>& io) noexcept
{
    auto& cache = cacheFor (&s);
    // Finishes any tail items the block did not reach.
    doItems (cache, s, itemCount (s), fdlPos, true);

    // The head partition with the newest input block, added to the tails in one pass.
    auto head = productsOf (s, 0, 1, fdlPos);
    // The head is added onto the tail sums only when there are tails; otherwise it is written
    // alone.
    if (itemCount (s) > 0)
        for (int c = 0; c < 2; ++c)
            head.base[c] = cache.acc[(size_t) c].data();
    fft.sumTails (head, channelCount, s.matrix && channelCount == 2, sums[0].data(), sums[1].data(), 0, block);

    // The second half of the circular convolution is the linear one: both outputs in one transform.
    const bool stereo = channelCount == 2;
    // Only the second halves are written, scaled by 1/(2 · block). In mono the right output goes
    // into `spare`.
    fft.inverse (sums[0].data(), stereo ? sums[1].data() : sums[0].data(), 2 * RealPairFft::kGroup,
                 nullptr, io[0].data(), nullptr, stereo ? io[1].data() : spare.data(),
                 1.0 / (2.0 * block), work.data());

    // What was filled ahead in this cycle seeds the next one, which then adds only partition 1.
    const bool aheadFilled = cache.fillingAhead;
    restart (cache);
    cache.fromAhead = aheadFilled;
}

} // namespace tl::linear
