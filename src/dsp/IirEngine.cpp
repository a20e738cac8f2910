#include "dsp/IirEngine.h"

#include "dsp/Design.h"
#include "dsp/SectionPipeline.h"

#include <algorithm>
#include <cmath>

namespace tl
{

namespace
{
    // Back from mid/side to left/right, on frames `stride` values apart.
    void toLeftRight (double* a, double* b, int stride, int n) noexcept
    {
        for (int i = 0; i < n * stride; i += stride)
        {
            const double m = a[i], s = b[i];
            a[i] = m + s;
            b[i] = m - s;
        }
    }

    // Section by section over the whole stretch, the state copied into locals so that it stays in
    // registers: cheaper than sample by sample through the cascade.
    void filterStretch (const Cascade& c, double (*states)[2], double* x, int n) noexcept
    {
        for (int k = 0; k < c.count; ++k)
        {
            const auto& section = c.sections[(size_t) k];
            SectionState state { states[k][0], states[k][1] };

            for (int i = 0; i < n; ++i)
                x[i] = runSection (section, state, x[i]);

            states[k][0] = state[0];
            states[k][1] = state[1];
        }
    }

    bool inMidSide (std::int32_t ch) noexcept { return ch == Mid || ch == Side; }

    // The sections of consecutive stages in one domain, each channel's in band order. A section on
    // one channel commutes with any on the other, so the two channels' lists run side by side: a
    // Mid band's section shares its pair of lanes with a Side band's instead of a pass-through.
    // Each channel still runs its own sections in order, so every one keeps hearing its signal.
    class DomainRun
    {
    public:
        /** A Stereo stage adds its sections to both channels, the others to one. */
        void add (IirStage& stage) noexcept
        {
            const bool onLeft = stage.ch == Stereo || stage.ch == Mid || stage.ch == Left;
            const bool onRight = stage.ch == Stereo || stage.ch == Side || stage.ch == Right;

            for (int k = 0; k < stage.cascade.count; ++k)
            {
                if (onLeft)
                    append (0, stage.cascade.sections[(size_t) k], stage.state[0][k]);
                if (onRight)
                    append (1, stage.cascade.sections[(size_t) k], stage.state[1][k]);
            }
        }

        bool isEmpty() const noexcept { return counts[0] == 0 && counts[1] == 0; }

        /** Appends the two lists paired to the chain, the shorter one's channel passing through
            after its end, and starts an empty run. The first section turns its input as asked. */
        void moveInto (PipelineSection* chain, int& count, Turn turn, double* unusedState) noexcept
        {
            for (int i = 0; i < std::max (counts[0], counts[1]); ++i)
            {
                const bool onLeft = i < counts[0], onRight = i < counts[1];
                chain[count++] = { onLeft ? sections[0][i] : &passThrough, onRight ? sections[1][i] : &passThrough,
                                   onLeft ? states[0][i] : unusedState, onRight ? states[1][i] : unusedState,
                                   i == 0 ? turn : Turn::none };
            }

            counts[0] = counts[1] = 0;
        }

    private:
        const Biquad* sections[2][kMaxPipelineSections];
        double* states[2][kMaxPipelineSections];
        int counts[2] {};

        void append (int channel, const Biquad& section, double* state) noexcept
        {
            sections[channel][counts[channel]] = &section;
            states[channel][counts[channel]++] = state;
        }
    };

    // One sample of a stage in the left/right domain, for slots that cross-fade.
    void stageSample (IirStage& s, double xL, double xR, bool mono, double& yL, double& yR) noexcept
    {
        yL = xL;
        yR = xR;

        if (! s.active)
            return;

        if (mono)
        {
            if (s.ch != Side)
                yL = runCascade (s.cascade, s.state[0], xL);
            return;
        }

        if (s.ch == Mid || s.ch == Side)
        {
            double m = (xL + xR) * 0.5, d = (xL - xR) * 0.5;
            if (s.ch == Mid)
                m = runCascade (s.cascade, s.state[0], m);
            else
                d = runCascade (s.cascade, s.state[1], d);
            yL = m + d;
            yR = m - d;
            return;
        }

        if (s.ch == Stereo || s.ch == Left)
            yL = runCascade (s.cascade, s.state[0], xL);
        if (s.ch == Stereo || s.ch == Right)
            yR = runCascade (s.cascade, s.state[1], xR);
    }
} // namespace

void IirStage::clearState() noexcept
{
    for (auto& channel : state)
        for (auto& section : channel)
            section[0] = section[1] = 0.0;
}

Band IirSlot::currentBand() noexcept
{
    Band b;
    b.on = on;
    b.type = type;
    b.freq = freqOf.of (logFreq);
    b.gain = currentGain();
    b.q = qOf.of (logQ);
    b.slope = slope;
    b.ch = ch;
    return b;
}

void IirSlot::designStage (double sampleRate) noexcept
{
    stage.cascade = design (currentBand(), sampleRate);
    markDesigned();
}

void IirEngine::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    glideCoeff = std::exp (-16.0 / (0.02 * sampleRate));
    fadeStep = 1.0 / (0.01 * sampleRate);
    restart();
}

void IirEngine::restart() noexcept
{
    keptChain.clear();
    keptLayoutChecked = false;
    clearAllStates();
    firstBlock = true;
    settled = false;
    phase = 0;
}

void IirEngine::clearAllStates() noexcept
{
    unusedState[0] = unusedState[1] = 0.0;

    for (auto& slot : slots)
    {
        slot.stage.clearState();
        slot.previous.clearState();
    }
}

void IirEngine::tick() noexcept
{
    keptLayoutChecked = false;
    settled = true;
    bells.batch.count = shelves.batch.count = 0;
    activeCount = fadingCount = 0;

    for (int i = 0; i < kNumBands; ++i)
    {
        auto& slot = slots[(size_t) i];
        // Landing exactly on the targets, a resting slot is not redesigned again.
        glideTowards (slot.logFreq, slot.targetLogFreq, glideCoeff, 1e-6);
        glideTowards (slot.logQ, slot.targetLogQ, glideCoeff, 1e-6);
        glideTowards (slot.gainDb, slot.targetGain, glideCoeff, 0.001);

        settled = settled && slot.logFreq == slot.targetLogFreq && slot.logQ == slot.targetLogQ
               && slot.gainDb == slot.targetGain && slot.fade == 0.0 && ! slot.dynamic;

        const bool silent = ! slot.on || (hasGain (slot.type) && slot.currentGain() == 0.0);

        const bool resting = slot.stage.active && slot.designed
                          && slot.logFreq == slot.designedLogFreq
                          && slot.logQ == slot.designedLogQ
                          && slot.currentGain() == slot.designedGain;

        if (silent)
        {
            if (slot.stage.active)
            {
                slot.stage.active = false;
                slot.stage.clearState();
            }
        }
        else if (! resting && (slot.type == Bell || slot.type == LowShelf || slot.type == HighShelf))
        {
            // The state is kept: coefficients change under a running filter. Gliding and dynamic
            // bells and shelves redesign at every tick, so they are designed together, a vector
            // of them at once, after this loop.
            queueDesign (slot.type == Bell ? bells : shelves, i);
        }
        else if (! resting)
        {
            slot.designStage (sampleRate);
            keptValuesCurrent = false;
        }

        // The active list built while the slot is at hand, rather than in a pass of its own.
        listIfRunning (i);
    }

    if (bells.batch.count + shelves.batch.count > 0)
        keptValuesCurrent = false;

    if (bells.batch.count > 0)
    {
        designBells (simdPath, bells.batch, sampleRate);
        takeDesigns (bells);
    }

    if (shelves.batch.count > 0)
    {
        designShelves (simdPath, shelves.batch, sampleRate);
        takeDesigns (shelves);
    }
}

inline void IirEngine::queueDesign (QueuedDesigns& queue, int i) noexcept
{
    auto& slot = slots[(size_t) i];
    auto& batch = queue.batch;
    const int lane = batch.count++;
    batch.logFreq[lane] = slot.logFreq;
    batch.logQ[lane] = slot.logQ;
    batch.gain[lane] = slot.currentGain();
    batch.highShelf[lane] = slot.type == HighShelf ? 1.0 : 0.0;
    queue.slots[(size_t) lane] = i;

    // Active from this tick on: its coefficients come with the batch, before any sample.
    slot.stage.active = true;
}

inline void IirEngine::takeDesigns (QueuedDesigns& queue) noexcept
{
    for (int lane = 0; lane < queue.batch.count; ++lane)
    {
        auto& slot = slots[(size_t) queue.slots[(size_t) lane]];
        slot.stage.cascade.sections[0] = queue.batch.section (lane);
        slot.stage.cascade.count = 1;
        slot.markDesigned();
    }
}

void IirEngine::rebuildActiveList() noexcept
{
    // Whatever made the list anew may also have designed a stage.
    keptLayoutChecked = keptValuesCurrent = false;
    activeCount = fadingCount = 0;

    for (int i = 0; i < kNumBands; ++i)
        listIfRunning (i);
}

inline void IirEngine::listIfRunning (int i) noexcept
{
    const auto& slot = slots[(size_t) i];

    if (slot.mustRun())
    {
        activeList[(size_t) activeCount++] = i;
        fadingCount += slot.fade > 0.0 ? 1 : 0;
    }
}

void IirEngine::run (double* left, double* right, int n) noexcept
{
    // A stretch ends where a fade does: the sections of a slot run alone while it fades and in a
    // chain with fused arithmetic after, so where the change happens must not depend on where
    // the host's blocks begin.
    for (int done = 0; done < n;)
    {
        const int m = samplesBeforeAFadeEnds (std::min (n - done, kStretch));

        if (right == nullptr || activeCount == 0)
        {
            runMono (left + done, m);
            if (right != nullptr && silenceNonFinite (right + done, m))
                clearAllStates();
        }
        else
        {
            interleave (simdPath, left + done, right + done, frames, m);
            runStereo (m);
            deinterleave (simdPath, frames, left + done, right + done, m);
        }

        done += m;
    }
}

int IirEngine::samplesBeforeAFadeEnds (int n) const noexcept
{
    if (fadingCount == 0)
        return n;

    int shortest = n;

    for (int a = 0; a < activeCount; ++a)
    {
        // Counted down exactly as runFading counts.
        double fade = slots[(size_t) activeList[(size_t) a]].fade;

        for (int done = 1; fade > 0.0 && done < shortest; ++done)
        {
            fade -= fadeStep;
            if (fade <= 0.0)
                shortest = done;
        }
    }

    return shortest;
}

void IirEngine::runMono (double* x, int n) noexcept
{
    for (int a = 0; a < activeCount; ++a)
    {
        auto& slot = slots[(size_t) activeList[(size_t) a]];

        if (slot.fade > 0.0)
            runFading (slot, x, nullptr, 1, n);
        else if (slot.stage.active && slot.stage.ch != Side)
            filterStretch (slot.stage.cascade, slot.stage.state[0], x, n);
    }

    // A filter that blew up (a non-finite sample inside it) would stay broken: start every
    // filter afresh and silence only the damaged samples.
    if (silenceNonFinite (x, n))
        clearAllStates();
}

TL_VECTOR_CLONES void IirEngine::runStereo (int n) noexcept
{
    double* const left = frames;
    double* const right = frames + 1;
    bool midSide = false;

    // With no slot fading, every listed slot runs its stage: the whole list is one chain.
    if (activeCount > 0 && fadingCount == 0)
    {
        runKeptChain (n);
        midSide = keptChainEndsInMidSide;
    }
    else
    {
        for (int a = 0; a < activeCount; ++a)
        {
            auto& slot = slots[(size_t) activeList[(size_t) a]];

            if (slot.fade > 0.0)
            {
                if (midSide)
                {
                    toLeftRight (left, right, 2, n);
                    midSide = false;
                }

                runFading (slot, left, right, 2, n);
                continue;
            }

            if (! slot.stage.active)
                continue;

            PipelineChain chain;
            buildChain (chain, a, midSide);
            chain.run (frames, n);
        }
    }

    if (midSide)
        toLeftRight (left, right, 2, n);

    // A filter that blew up (a non-finite sample inside it) would stay broken: start every
    // filter afresh and silence only the damaged samples.
    if (silenceNonFinite (frames, 2 * n))
        clearAllStates();
}

std::int32_t IirEngine::layoutOf (const IirSlot& slot, std::int32_t index) noexcept
{
    return index | slot.stage.ch << 8 | slot.stage.cascade.count << 16;
}

bool IirEngine::keptChainFits() const noexcept
{
    if (! keptChain.isBuiltFor (simdPath) || keptLayoutSize != activeCount)
        return false;

    for (int a = 0; a < activeCount; ++a)
    {
        const auto index = activeList[(size_t) a];
        if (keptLayout[(size_t) a] != layoutOf (slots[(size_t) index], index))
            return false;
    }

    return true;
}

void IirEngine::runKeptChain (int n) noexcept
{
    if ((! keptLayoutChecked || ! keptChain.isBuiltFor (simdPath)) && ! keptChainFits())
    {
        int a = 0;
        keptChainEndsInMidSide = false;
        buildChain (keptChain, a, keptChainEndsInMidSide);

        keptLayoutSize = activeCount;
        for (int k = 0; k < activeCount; ++k)
            keptLayout[(size_t) k] = layoutOf (slots[(size_t) activeList[(size_t) k]], activeList[(size_t) k]);
    }
    else if (! keptValuesCurrent)
    {
        keptChain.refresh();
    }

    keptLayoutChecked = keptValuesCurrent = true;
    keptChain.run (frames, n);
}

void IirEngine::buildChain (PipelineChain& chain, int& a, bool& midSide) noexcept
{
    // Consecutive stages that do not fade form one chain of sections, whatever their domains: the
    // first section of each run of stages in one domain turns its input into that domain. A Stereo
    // stage would give the same output in either, but its memory would belong to the domain it last
    // ran in: it always runs in left/right, so that an earlier Mid or Side band coming or going never
    // hands it signals of the other kind.
    PipelineSection sections[kMaxPipelineSections];
    int count = 0;
    DomainRun run;
    bool runInMidSide = midSide;

    const auto endRun = [&]
    {
        if (run.isEmpty())
            return;

        const Turn turn = runInMidSide == midSide ? Turn::none : runInMidSide ? Turn::toMidSide : Turn::toLeftRight;
        run.moveInto (sections, count, turn, unusedState);
        midSide = runInMidSide;
    };

    for (;;)
    {
        auto& stage = slots[(size_t) activeList[(size_t) a]].stage;

        if (stage.cascade.count > 0 && inMidSide (stage.ch) != runInMidSide)
        {
            endRun();
            runInMidSide = inMidSide (stage.ch);
        }

        run.add (stage);

        if (a + 1 >= activeCount)
            break;

        const auto& next = slots[(size_t) activeList[(size_t) (a + 1)]];
        if (next.fade > 0.0 || ! next.stage.active)
            break;

        ++a;
    }

    endRun();
    chain.build (simdPath, sections, count);
}

void IirEngine::runFading (IirSlot& slot, double* left, double* right, int stride, int n) noexcept
{
    const bool mono = right == nullptr;

    for (int i = 0; i < n * stride; i += stride)
    {
        const double xL = left[i], xR = mono ? 0.0 : right[i];
        double yL, yR, zL, zR;
        stageSample (slot.stage, xL, xR, mono, yL, yR);

        if (slot.fade > 0.0)
        {
            stageSample (slot.previous, xL, xR, mono, zL, zR);
            const double w = slot.fade;
            yL += w * (zL - yL);
            yR += w * (zR - yR);

            slot.fade -= fadeStep;

            if (slot.fade <= 0.0)
            {
                slot.fade = 0.0;
                slot.previous.active = false;
            }
        }

        left[i] = yL;
        if (! mono)
            right[i] = yR;
    }
}

void IirEngine::process (double* left, double* right, int n) noexcept
{
    for (int done = 0; done < n;)
    {
        // Once a tick has found every slot at rest, further ticks would change nothing until new
        // targets come: the rest runs as one stretch.
        if (phase == 0 && ! settled)
            tick();

        const int k = settled ? n - done : std::min (kControlPeriod - phase, n - done);
        run (left + done, right != nullptr ? right + done : nullptr, k);
        phase = (phase + k) % kControlPeriod;
        done += k;
    }
}

} // namespace tl
