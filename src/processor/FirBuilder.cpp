#include "processor/PluginProcessor.h"

namespace
{
    bool sameBand (const tl::Band& a, const tl::Band& b)
    {
        return a.on == b.on && a.type == b.type && a.freq == b.freq && a.gain == b.gain
            && a.q == b.q && a.slope == b.slope && a.ch == b.ch;
    }

    bool sameCurve (const tl::Curve& a, const tl::Curve& b)
    {
        if (a.scale != b.scale)
            return false;

        for (size_t i = 0; i < a.bands.size(); ++i)
            if (! sameBand (a.bands[i], b.bands[i]))
                return false;

        return true;
    }
}

void TirelAudioProcessor::FirBuilder::buildStage (int wanted, double sampleRate)
{
    // The audio thread asks whenever it waits for a stage; a mode just chosen gets its stage
    // before the audio thread has asked, so that the switch need not wait for a poll of this
    // thread. (The stage prepared with the processor is built there.)
    const int request = processor.stageRequest.load();
    int stageMode = tl::linear::zeroLatency;

    if (request != servedStageRequest)
    {
        stageMode = processor.awaitedStageMode.load();
        servedStageRequest = request;
    }
    else if (wanted != lastMode && lastMode >= 0)
    {
        stageMode = wanted;
    }

    if (stageMode == tl::linear::zeroLatency || sampleRate <= 0.0)
        return;

    // A stage the audio thread never took is simply replaced.
    delete processor.pendingStage.exchange (new tl::linear::Stage (stageMode, sampleRate));

    // A request for the same mode made while it was being built is answered by it: the stage is
    // tens of MiB at high rates, not to be built twice.
    if (processor.awaitedStageMode.load() == stageMode)
        servedStageRequest = processor.stageRequest.load();
}

void TirelAudioProcessor::FirBuilder::run()
{
    while (! threadShouldExit())
    {
        processor.engine.freeRetired();

        const int wanted = processor.mode.load();
        const int request = processor.builderRequest.load();
        const double sampleRate = processor.builderSampleRate.load();
        buildStage (wanted, sampleRate);
        const bool mono = processor.builderMono.load() != 0;

        // In Zero Latency there is nothing to build, nor a curve to read: an instance at rest
        // costs its poll and no more.
        const bool linear = wanted == tl::linear::linearPhase || wanted == tl::linear::linearHQ;

        // Halfway through a loaded state or an A/B switch the curve is not read: the change
        // wakes this thread again once it is complete.
        tl::Curve curve;

        if (linear && sampleRate > 0.0 && processor.readCurve (curve))
        {
            const bool changed = wanted != lastMode || sampleRate != lastSampleRate || mono != lastMono
                              || request != lastRequest || ! sameCurve (curve, lastCurve);

            if (changed)
            {
                auto set = tl::linear::buildSpectra (wanted, sampleRate, mono, curve);

                // A set the audio thread never took is simply replaced.
                delete processor.pendingSpectra.exchange (set.release());

                lastSampleRate = sampleRate;
                lastMono = mono;
                lastRequest = request;
                lastCurve = curve;
            }
        }

        lastMode = wanted;
        wait (30);
    }
}
