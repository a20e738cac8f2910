#include "dsp/Tirel.h"

#include "dsp/Design.h"

#include <algorithm>
#include <cmath>

namespace tl
{

namespace
{
    constexpr double pi = 3.14159265358979323846;

    // The listen filter plays the area a band works on: below a low shelf or low cut, above a
    // high shelf or high cut, a band-pass of the band's own Q around a bell or notch.
    Cascade listenFilterFor (const Band& band, double fs) noexcept
    {
        if (band.type == LowShelf || band.type == LowCut || band.type == HighShelf || band.type == HighCut)
        {
            Band edge;
            edge.on = true;
            edge.type = (band.type == LowShelf || band.type == LowCut) ? HighCut : LowCut;
            edge.freq = band.freq;
            edge.slope = 12;
            return design (edge, fs);
        }

        const double f0 = std::clamp (band.freq, 1.0, 0.49 * fs);
        const double w0 = 2.0 * pi * f0 / fs;
        const double h = (fs / 2.0) / f0;
        const double q = std::clamp (band.q, 0.1, 40.0);

        double a1, a2;
        detail::poles (w0, q, a1, a2);

        const double hq = (h / q) * (h / q);
        Cascade c;
        c.sections[0] = detail::matched (a1, a2, 0.0, hq / ((1.0 - h * h) * (1.0 - h * h) + hq), 1.0, w0);
        c.count = 1;
        return c;
    }

    // Full scale is allowed; only beyond it counts as a clip.
    bool exceedsFullScale (const double* x, int n) noexcept { return anyMagnitudeAbove (x, n, 1.0); }

    // The monitor's solo of one component, blended in by r.
    void applyMonitor (std::int32_t mode, double r, double& l, double& rr) noexcept
    {
        double s = l;
        switch (mode)
        {
            case Mid:   s = (l + rr) * 0.5; break;
            case Side:  s = (l - rr) * 0.5; break;
            case Left:  s = l; break;
            case Right: s = rr; break;
            default:    return;
        }

        if (r >= 1.0)
        {
            l = rr = s;
        }
        else
        {
            l += (s - l) * r;
            rr += (s - rr) * r;
        }
    }
} // namespace

Tirel::~Tirel()
{
    retireAll();
    freeRetired();
}

void Tirel::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    rampStep = 1.0 / (0.01 * sampleRate);
    smoothCoeff = std::exp (-1.0 / (0.02 * sampleRate));
    iir.prepare (sampleRate);
    dynamicBank.prepare (sampleRate);
    dynamics.prepare (sampleRate);
    levelMatch.prepare (sampleRate);
    listenRamp = bypassRamp = 0.0;
    for (auto& s : listenState)
        s[0] = s[1] = 0.0;
    snap = true;
    clipFlag = false;

    // Stages and a parked set were built for the old rate; the coming `set` starts the mode it
    // asks for afresh.
    retireAll();
    activeMode = linear::zeroLatency;
    modeFade = inputRamp = 1.0;
}

int Tirel::latency() const noexcept
{
    return stage != nullptr ? stage->latency() : 0;
}

bool Tirel::canStart (std::int32_t mode) const noexcept
{
    return mode == linear::zeroLatency || (nextStage != nullptr && nextStage->mode == mode);
}

std::int32_t Tirel::modeAwaitingStage() const noexcept
{
    const auto requested = settings.mode;
    return requested == activeMode || canStart (requested) ? linear::zeroLatency : requested;
}

void Tirel::take (linear::Stage* newStage) noexcept
{
    const bool wanted = newStage->sampleRate == sampleRate && newStage->mode != linear::zeroLatency
                     && (snap || (newStage->mode == settings.mode && newStage->mode != activeMode));

    if (! wanted)
    {
        retire (newStage);
        return;
    }

    retire (nextStage);
    nextStage = newStage;
}

void Tirel::retire (linear::Stage*& spent) noexcept
{
    if (spent == nullptr)
        return;

    // Its convolver's sets go back first, through the engine's own ring.
    spent->convolver.retireSets();
    while (auto* set = spent->convolver.retired.pop())
        retireQueue.push (set);

    retiredStages.push (spent);
    spent = nullptr;
}

void Tirel::freeRetired()
{
    while (auto* spent = retiredStages.pop())
    {
        // The engine passes a stage's sets on before the stage; any left would go with it.
        while (auto* set = spent->convolver.retired.pop())
            delete set;

        delete spent;
    }

    while (auto* set = retireQueue.pop())
        delete set;
}

void Tirel::retireSpentSpectra() noexcept
{
    while (auto* set = stage->convolver.retired.pop())
        retireQueue.push (set);
}

void Tirel::lineUpForDisplay (float* input, float* sidechain, int n) noexcept
{
    if (stage == nullptr)
        return;

    stage->inputView.process (input, n);
    if (sidechain != nullptr)
        stage->sidechainView.process (sidechain, n);
}

bool Tirel::fits (const linear::Spectra& set, std::int32_t mode) const noexcept
{
    return mode != linear::zeroLatency && set.sampleRate == sampleRate
        && set.length == linear::sizesFor (mode, sampleRate).length;
}

void Tirel::take (linear::Spectra* set) noexcept
{
    const auto requested = settings.mode;

    if (requested == activeMode && fits (*set, activeMode))
    {
        stage->convolver.offer (set);
        retireSpentSpectra();
    }
    else if (requested != activeMode && fits (*set, requested))
    {
        if (parkedSpectra != nullptr)
            retireQueue.push (parkedSpectra);
        parkedSpectra = set;
    }
    else
    {
        retireQueue.push (set);
    }
}

void Tirel::retireAll() noexcept
{
    retire (stage);
    retire (nextStage);

    if (parkedSpectra != nullptr)
    {
        retireQueue.push (parkedSpectra);
        parkedSpectra = nullptr;
    }
}

void Tirel::startMode (std::int32_t mode) noexcept
{
    // The stage of the mode left is freed: only the playing mode's storage is held.
    activeMode = mode;
    dynamics.reset();
    retire (stage);

    if (mode == linear::zeroLatency)
    {
        iir.restart();
        return;
    }

    dynamicBank.restart();
    stage = nextStage;
    nextStage = nullptr;

    if (parkedSpectra != nullptr)
    {
        if (parkedSpectra->length == stage->convolver.length)
            stage->convolver.offer (parkedSpectra);
        else
            retireQueue.push (parkedSpectra);

        parkedSpectra = nullptr;
    }
}

bool Tirel::needsSettings() const noexcept
{
    // A bank that restarted, or a change waiting for a running fade, needs them all the same.
    const bool linearBankInUse = settings.mode != linear::zeroLatency || activeMode != linear::zeroLatency;
    return snap || changeWaiting || iir.firstBlock || (linearBankInUse && dynamicBank.firstBlock);
}

void Tirel::set (const Settings& s) noexcept
{
    // Hosts hand over the same settings block after block: then there is nothing to redo, and
    // the banks stay settled.
    if (! needsSettings() && s == settings)
        return;

    settings = s;
    changeWaiting = false;

    // A stage or set kept for a mode no longer asked for is not held on to: the set would bring
    // back a curve since edited when that mode is chosen again.
    if (nextStage != nullptr && nextStage->mode != s.mode)
        retire (nextStage);

    if (parkedSpectra != nullptr && (s.mode == activeMode || ! fits (*parkedSpectra, s.mode)))
    {
        retireQueue.push (parkedSpectra);
        parkedSpectra = nullptr;
    }

    dynamics.set (s.bands, s.scale);
    setBanks();
    setListening (s);
    if (s.output != outputDb)
    {
        outputDb = s.output;
        outputGainTarget = std::pow (10.0, s.output / 20.0);
    }

    if (snap)
    {
        // The requested mode starts at once (a linear one as soon as it has its stage); in Zero
        // Latency the next `set` (the first block's) starts every band from its targets again,
        // so that changes made between preparation and the first block do not glide in.
        startMode (canStart (s.mode) ? s.mode : linear::zeroLatency);
        modeFade = inputRamp = 1.0;
        outputGain = outputGainTarget;
        bypassRamp = s.bypass ? 1.0 : 0.0;
        deltaRamp = s.delta ? 1.0 : 0.0;
        monitorCurrent = s.monitor;
        monitorRamp = s.monitor != 0 ? 1.0 : 0.0;
        snap = false;
    }
}

void Tirel::setBanks() noexcept
{
    const auto& s = settings;
    const bool linearBankInUse = s.mode != linear::zeroLatency || activeMode != linear::zeroLatency;
    iir.settled = dynamicBank.settled = false;

    for (int b = 0; b < kNumBands; ++b)
        setBand (iir, b, s.bands[(size_t) b], s.scale);

    iir.firstBlock = false;
    iir.rebuildActiveList();

    // In the linear modes the static curve lives in the convolver; the dynamic bank holds only
    // the dynamic bands, at no static gain, for their offsets.
    if (linearBankInUse)
    {
        for (int b = 0; b < kNumBands; ++b)
        {
            Band offsetOnly = s.bands[(size_t) b];
            offsetOnly.on = offsetOnly.isDynamic();
            offsetOnly.gain = 0.0;
            setBand (dynamicBank, b, offsetOnly, s.scale);
        }

        dynamicBank.firstBlock = false;
        dynamicBank.rebuildActiveList();
    }
}

void Tirel::setBand (IirEngine& bank, int index, const Band& band, double scale) noexcept
{
    auto& slot = bank.slots[(size_t) index];

    const bool gainType = hasGain (band.type);
    const bool dynamic = band.isDynamic();
    const std::int32_t slope = gainType ? 0 : band.slope;
    const bool on = gainType ? true : band.on;
    const double targetLogFreq = slot.freqLog.of (band.freq);
    const double targetLogQ = slot.qLog.of (clampedQ (band));
    const double targetGain = (band.on && gainType) ? band.gain * scale : 0.0;

    if (bank.firstBlock)
    {
        slot.type = band.type;
        slot.slope = slope;
        slot.ch = band.ch;
        slot.on = on;
        slot.dynamic = dynamic;
        slot.dynamicDb = dynamics.offsetDb (index);
        slot.logFreq = slot.targetLogFreq = targetLogFreq;
        slot.logQ = slot.targetLogQ = targetLogQ;
        slot.gainDb = slot.targetGain = targetGain;
        slot.stage.clearState();
        slot.designed = false;
        slot.fade = 0.0;
        return;
    }

    // A gain band switched off glides down to 0 dB under its old structure, a dynamic one from
    // where its offset had taken it.
    if (! band.on && hasGain (slot.type) && (slot.stage.active || slot.currentGain() != 0.0))
    {
        slot.gainDb = slot.currentGain();
        slot.dynamicDb = 0.0;
        slot.dynamic = false;
        slot.targetGain = 0.0;
        changeWaiting = true;
        return;
    }

    const bool structureChanges = band.type != slot.type || slope != slot.slope || band.ch != slot.ch || on != slot.on
                               || dynamic != slot.dynamic;

    // One cross-fade at a time: a further change waits until the running one has ended.
    if (structureChanges && slot.fade > 0.0)
    {
        changeWaiting = true;
        return;
    }

    slot.targetLogFreq = targetLogFreq;
    slot.targetLogQ = targetLogQ;
    slot.targetGain = targetGain;

    if (! structureChanges)
        return;

    const bool crossFade = slot.stage.active || ! gainType;

    slot.type = band.type;
    slot.slope = slope;
    slot.ch = band.ch;
    slot.on = on;
    slot.dynamic = dynamic;
    slot.dynamicDb = dynamics.offsetDb (index);
    slot.logFreq = targetLogFreq;
    slot.logQ = targetLogQ;

    if (crossFade)
    {
        slot.previous = slot.stage;
        slot.fade = 1.0;
        slot.gainDb = targetGain;
    }

    slot.stage.clearState();
    slot.designed = false;

    if (on && (! gainType || slot.currentGain() != 0.0))
        slot.designStage (bank.sampleRate);
    else
        slot.stage.active = false;
}

void Tirel::setListening (const Settings& s) noexcept
{
    listenActive = false;
    const int b = s.listen;

    if (b < 0 || b >= kNumBands)
        return;

    const auto& band = s.bands[(size_t) b];

    if (! band.on || band.type == Tilt || band.type < Bell || band.type > Notch)
        return;

    listenFilter = listenFilterFor (band, sampleRate);

    if (band.ch != listenChannel || b != listenedBand)
        for (auto& state : listenState)
            state[0] = state[1] = 0.0;

    listenActive = true;
    listenedBand = b;
    listenChannel = band.ch;
}

void Tirel::process (double* left, double* right, int n, const double* sidechainLeft, const double* sidechainRight) noexcept
{
    const auto at = [] (auto* x, int offset) { return x != nullptr ? x + offset : nullptr; };

    for (int offset = 0; offset < n; offset += kChunkSize)
        processChunk (left + offset, at (right, offset), std::min (kChunkSize, n - offset),
                      at (sidechainLeft, offset), at (sidechainRight, offset));
}

void Tirel::takeSidechain (const double* left, const double* right, int n) noexcept
{
    // Non-finite sidechain samples count as silence; no sidechain at all is silence throughout.
    sideMono = left != nullptr && right == nullptr;

    for (int i = 0; i < n; ++i)
    {
        const double l = left != nullptr ? left[i] : 0.0;
        const double r = right != nullptr ? right[i] : 0.0;
        sideL[i] = isFiniteSample (l) ? l : 0.0;
        sideR[i] = isFiniteSample (r) ? r : 0.0;
    }

    if (stage != nullptr)
        stage->delaySidechain (sideL, sideR, n);
}

TL_VECTOR_CLONES void Tirel::processChunk (double* left, double* right, int n, const double* sidechainLeft, const double* sidechainRight) noexcept
{
    // A mode switch waits until the output has faded out, then fades the input into the new
    // filters.
    if (settings.mode != activeMode && modeFade <= 0.0 && canStart (settings.mode))
    {
        // The bank the mode restarts takes its bands now, while the input is silent: left for
        // the next block's settings, its filters would start again under the sound.
        startMode (settings.mode);
        setBanks();
        modeFade = 1.0;
        inputRamp = 0.0;
    }

    // Non-finite input never reaches a filter.
    silenceNonFinite (left, n);
    if (right != nullptr)
        silenceNonFinite (right, n);

    for (int i = 0; i < n && inputRamp < 1.0; ++i)
    {
        inputRamp = std::min (1.0, inputRamp + rampStep);

        if (inputRamp < 1.0)
        {
            left[i] *= inputRamp;
            if (right != nullptr)
                right[i] *= inputRamp;
        }
    }

    // The dry signal serves level match, delta, bypass, listening, the detectors and the linear
    // modes' delay; a plain Zero Latency chunk with the output stage at rest needs none of them.
    const bool dryNeeded = activeMode != linear::zeroLatency || dynamics.any() || settings.match
                        || ! levelMatch.isSettled() || ! outputStageAtRest (right == nullptr);

    if (dryNeeded)
    {
        std::copy (left, left + n, dryL);
        if (right != nullptr)
            std::copy (right, right + n, dryR);
        else
            std::fill (dryR, dryR + n, 0.0);
    }

    // In the linear modes a connected sidechain always passes its delay, so that a band keyed to
    // it later hears the sidechain of its own instant rather than a stale one.
    if (dynamics.anyKeyedToSidechain() || (sidechainLeft != nullptr && activeMode != linear::zeroLatency))
        takeSidechain (sidechainLeft, sidechainRight, n);

    if (activeMode == linear::zeroLatency)
    {
        filterIir (iir, left, right, n);
    }
    else
    {
        filterLinear (left, right, n);

        if (dynamics.any() || dynamicBank.activeCount > 0)
            filterIir (dynamicBank, left, right, n);
    }

    finish (left, right, n);
}

void Tirel::filterIir (IirEngine& bank, double* left, double* right, int n) noexcept
{
    if (! dynamics.any())
    {
        bank.process (left, right, n);
        return;
    }

    // Control period by control period: each tick takes the offsets from what the detectors
    // have measured up to that sample, then they measure the input of the period it filters.
    // In the linear modes that input is the dry signal delayed like the convolver's output.
    for (int done = 0; done < n;)
    {
        const int k = std::min (IirEngine::kControlPeriod - bank.phase, n - done);

        if (bank.phase == 0)
        {
            dynamics.glideSettings (bank.glideCoeff);

            for (int b = 0; b < kNumBands; ++b)
                if (auto& slot = bank.slots[(size_t) b]; slot.dynamic && dynamics.isActive (b))
                    slot.dynamicDb = dynamics.offsetDb (b);
        }

        bank.process (left + done, right != nullptr ? right + done : nullptr, k);
        dynamics.detect ({ dryL + done, right != nullptr ? dryR + done : nullptr },
                         { sideL + done, sideMono ? nullptr : sideR + done }, k);
        done += k;
    }
}

void Tirel::filterLinear (double* left, double* right, int n) noexcept
{
    // The dry signal of each instant, for level match, delta and bypass, lags like the filtered
    // one: the convolver hands back its input of a latency before. (A mono stream's right dry
    // channel stays silent.)
    double* channels[] = { left, right };
    double* dry[] = { dryL, dryR };
    stage->convolver.process (channels, right != nullptr ? 2 : 1, n, dry);
    retireSpentSpectra();
}

bool Tirel::outputStageAtRest (bool mono) const noexcept
{
    return ! listenActive && listenRamp == 0.0
        && ! settings.delta && deltaRamp == 0.0
        && ! settings.bypass && bypassRamp == 0.0
        && monitorCurrent == 0 && (mono || settings.monitor == 0)
        && settings.mode == activeMode && modeFade == 1.0
        && outputGain == outputGainTarget;
}

TL_VECTOR_CLONES void Tirel::finish (double* left, double* right, int n) noexcept
{
    const bool mono = right == nullptr;
    const bool stereo = ! mono;
    const bool levelMatching = settings.match || ! levelMatch.isSettled();

    if (levelMatching)
        levelMatch.process (settings.match, stereo, dryL, dryR, left, right, matchGains, n);

    if (outputStageAtRest (mono))
    {
        // Everything switchable rests: only level match, the gain and the clip test remain.
        const double gain = outputGain;

        for (int channel = 0; channel < (mono ? 1 : 2); ++channel)
        {
            double* x = channel == 0 ? left : right;

            if (levelMatching)
            {
                clipFlag = scaleFindingMagnitudeAbove (x, matchGains, gain, n, 1.0) || clipFlag;
                continue;
            }

            if (gain != 1.0)
                for (int i = 0; i < n; ++i)
                    x[i] *= gain;

            clipFlag = exceedsFullScale (x, n) || clipFlag;
        }

        return;
    }

    const double listenTarget = listenActive ? 1.0 : 0.0;
    const double deltaTarget = (settings.delta && ! listenActive) ? 1.0 : 0.0;
    const double bypassTarget = settings.bypass ? 1.0 : 0.0;

    for (int i = 0; i < n; ++i)
    {
        double wL = left[i], wR = mono ? 0.0 : right[i];
        const double dL = dryL[i], dR = dryR[i];

        if (levelMatching && matchGains[i] != 1.0)
        {
            wL *= matchGains[i];
            wR *= matchGains[i];
        }

        // Band listening.
        rampTowards (listenRamp, listenTarget, rampStep);

        if (listenRamp > 0.0)
        {
            double x = dL;
            switch (listenChannel)
            {
                case Stereo:
                case Mid:   x = mono ? dL : (dL + dR) * 0.5; break;
                case Side:  x = mono ? 0.0 : (dL - dR) * 0.5; break;
                case Right: x = mono ? dL : dR; break;
                default:    break;
            }

            const double f = runCascade (listenFilter, listenState, x);

            if (listenRamp >= 1.0)
            {
                wL = wR = f;
            }
            else
            {
                wL += (f - wL) * listenRamp;
                wR += (f - wR) * listenRamp;
            }
        }

        // Output gain.
        outputGain = outputGainTarget + (outputGain - outputGainTarget) * smoothCoeff;
        if (std::abs (outputGain - outputGainTarget) <= 1e-9)
            outputGain = outputGainTarget;

        // Delta: only what the equaliser changes, without the output gain.
        rampTowards (deltaRamp, deltaTarget, rampStep);
        double outL, outR;

        if (deltaRamp >= 1.0)
        {
            outL = wL - dL;
            outR = wR - dR;
        }
        else if (deltaRamp > 0.0)
        {
            outL = (wL - dL) * deltaRamp + outputGain * wL * (1.0 - deltaRamp);
            outR = (wR - dR) * deltaRamp + outputGain * wR * (1.0 - deltaRamp);
        }
        else
        {
            outL = outputGain * wL;
            outR = outputGain * wR;
        }

        // Bypass plays the dry signal of the same instant.
        rampTowards (bypassRamp, bypassTarget, rampStep);

        if (bypassRamp >= 1.0)
        {
            outL = dL;
            outR = dR;
        }
        else if (bypassRamp > 0.0)
        {
            outL += (dL - outL) * bypassRamp;
            outR += (dR - outR) * bypassRamp;
        }

        // Monitor: a new mode waits until the old one has faded out.
        if (stereo && settings.monitor == monitorCurrent)
        {
            if (monitorCurrent != 0)
            {
                rampTowards (monitorRamp, 1.0, rampStep);
                applyMonitor (monitorCurrent, monitorRamp, outL, outR);
            }
        }
        else if (stereo || monitorCurrent != 0)
        {
            monitorRamp -= rampStep;

            if (monitorRamp > 0.0)
            {
                applyMonitor (monitorCurrent, monitorRamp, outL, outR);
            }
            else
            {
                monitorRamp = 0.0;
                monitorCurrent = stereo ? settings.monitor : 0;
            }
        }

        // Mode fade: out before a switch (once the new mode can start), back in after it.
        if (settings.mode != activeMode && canStart (settings.mode))
            modeFade = std::max (0.0, modeFade - rampStep);
        else
            rampTowards (modeFade, 1.0, rampStep);

        if (modeFade < 1.0)
        {
            outL *= modeFade;
            outR *= modeFade;
        }

        emit (left, right, i, outL, outR);
    }
}

void Tirel::emit (double* left, double* right, int i, double outL, double outR) noexcept
{
    if (exceedsFullScale (&outL, 1) || exceedsFullScale (&outR, 1))
        clipFlag = true;

    left[i] = outL;
    if (right != nullptr)
        right[i] = outR;
}

} // namespace tl
