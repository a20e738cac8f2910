#include "processor/PluginProcessor.h"

#include "dsp/VectorClones.h"
#include "editor/PluginEditor.h"
#include "host/ReaperEmbed.h"
#include "processor/BandParams.h"
#include "processor/Parameters.h"

#include <algorithm>

namespace
{
    bool isOn (const std::atomic<float>* value) { return value->load (std::memory_order_relaxed) > 0.5f; }

    // Choices are stored as their index; a host may still hand over anything in between.
    int choiceIndex (const std::atomic<float>* value, int last)
    {
        return std::clamp ((int) value->load (std::memory_order_relaxed), 0, last);
    }

    double plain (const std::atomic<float>* value) { return (double) value->load (std::memory_order_relaxed); }

    // A piece of a bus in double precision (right null: mono, its right left silent) and its
    // mono sum for an analyser.
    TL_VECTOR_CLONES
    void takePiece (const float* left, const float* right, int count, double* l, double* r, float* tap)
    {
        for (int i = 0; i < count; ++i)
        {
            const float a = left[i];
            const float b = right != nullptr ? right[i] : 0.0f;
            l[i] = (double) a;
            r[i] = (double) b;
            tap[i] = right != nullptr ? (a + b) * 0.5f : a;
        }
    }

    // One channel of the engine's output back into the host's, alone in its loop so that the
    // conversion runs in vectors.
    TL_VECTOR_CLONES
    void givePiece (const double* from, float* to, int count)
    {
        for (int i = 0; i < count; ++i)
            to[i] = (float) from[i];
    }

    thread_local TirelAudioProcessor* newestProcessor = nullptr;
}

TirelAudioProcessor::TirelAudioProcessor()
    : AudioProcessor (BusesProperties().withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                       .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                                       .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false)),
      apvts (*this, nullptr, "STATE", createLayout())     // edits go into the undo history as they are made
{
    for (int band = 0; band < tl::kNumBands; ++band)
        for (size_t i = 0; i < kBandParamIds.size(); ++i)
            bandValues[(size_t) band][i] = rawValue (bandParamId (band, kBandParamIds[i]));

    for (int band = 0; band < tl::kNumBands; ++band)
        for (size_t i = 0; i < kDynamicParamIds.size(); ++i)
            dynamicValues[(size_t) band][i] = rawValue (bandParamId (band, kDynamicParamIds[i]));

    for (int band = 0; band < tl::kNumBands; ++band)
        keyValues[(size_t) band] = rawValue (bandParamId (band, kKeyParamId));

    for (auto& level : detectedLevelDb)
        level.store ((float) tl::BandDetector::kFloorDb);

    scaleValue = rawValue ("scale");
    outputValue = rawValue ("output");
    matchValue = rawValue ("match");
    bypassValue = rawValue ("bypass");
    bypassParameter = apvts.getParameter ("bypass");
    deltaValue = rawValue ("delta");
    monitorValue = rawValue ("monitor");

    for (auto* p : getParameters())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            apvts.addParameterListener (ranged->getParameterID(), &parameterChanges);
        p->addListener (&gestureRecorder);
    }

    firBuilder.startThread();
    newestProcessor = this;
}

TirelAudioProcessor* TirelAudioProcessor::newestOnThisThread() noexcept { return newestProcessor; }

void TirelAudioProcessor::GestureRecorder::parameterGestureChanged (int index, bool starting)
{
    // Gestures come from the editor, on the message thread; hosts set values without them.
    if (starting || ! juce::MessageManager::existsAndIsCurrentThread())
        return;

    if (auto* p = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]))
        recordParameter (processor, *p);
}

TirelAudioProcessor::~TirelAudioProcessor()
{
    if (newestProcessor == this)
        newestProcessor = nullptr;

    for (auto* p : getParameters())
    {
        p->removeListener (&gestureRecorder);
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            apvts.removeParameterListener (ranged->getParameterID(), &parameterChanges);
    }

    // Waits for a build under way to end (a fraction of a second) rather than killing the thread
    // by force, which could leave the allocator's locks held: on a machine slowed down enough,
    // a deadline of seconds was reached, and the killed thread crashed the process.
    firBuilder.stopThread (-1);

    // Every set and stage still held, wherever it is, goes through the retire rings to be freed.
    delete pendingSpectra.exchange (nullptr);
    delete pendingStage.exchange (nullptr);
    engine.freeRetired();
    engine.retireAll();
    engine.freeRetired();
}

const std::atomic<float>* TirelAudioProcessor::rawValue (const juce::String& id) const
{
    auto* value = apvts.getRawParameterValue (id);
    jassert (value != nullptr);
    return value;
}

const juce::String TirelAudioProcessor::getName() const { return "Tirel"; }

juce::VST3ClientExtensions* TirelAudioProcessor::getVST3ClientExtensions()
{
    if (reaperEmbed == nullptr)
        reaperEmbed = std::make_unique<ReaperEmbed> (*this);
    return reaperEmbed.get();
}

juce::File TirelAudioProcessor::userPresetFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
               .getChildFile ("Quillonsound").getChildFile ("Tirel").getChildFile ("Presets");
}

void TirelAudioProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    const auto capacity = (size_t) std::max (maximumBlockSize, 512);
    wetL.assign (capacity, 0.0);
    wetR.assign (capacity, 0.0);
    sideL.assign (capacity, 0.0);
    sideR.assign (capacity, 0.0);

    inputView.assign (capacity, 0.0f);
    sidechainView.assign (capacity, 0.0f);
    settingsStale = true;
    dynamicsPublished = true;

    // A linear mode's stage and filter set are built here rather than by the builder: the
    // latency the host reads after preparing is already the mode's own, and the first block
    // (of an offline render, say, which may outrun the builder by far) already sounds filtered.
    const auto requested = settings();
    const bool mono = getMainBusNumInputChannels() < 2;
    engine.prepare (sampleRate);
    delete pendingStage.exchange (nullptr);
    lastAwaitedStageMode = tl::linear::zeroLatency;

    if (requested.mode != tl::linear::zeroLatency)
        engine.take (new tl::linear::Stage (requested.mode, sampleRate));

    engine.set (requested);

    if (requested.mode != tl::linear::zeroLatency)
        engine.take (tl::linear::buildSpectra (requested.mode, sampleRate, mono, curve()).release());

    analyserFifo.reset();

    builderSampleRate = sampleRate;
    builderMono = mono ? 1 : 0;
    ++builderRequest;
    firBuilder.notify();

    lastLatency = engine.latency();

    if (lastLatency != getLatencySamples())
        setLatencySamples (lastLatency);
}

void TirelAudioProcessor::releaseResources() {}

void TirelAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const int numSamples = buffer.getNumSamples();
    const int channels = getMainBusNumInputChannels();

    if (channels == 0 || wetL.empty())
        return;

    float* left = buffer.getWritePointer (0);
    float* right = channels >= 2 ? buffer.getWritePointer (1) : nullptr;

    // The sidechain's channels follow the main bus's in the buffer, when the host connected it.
    const float* sidechainLeft = nullptr;
    const float* sidechainRight = nullptr;

    if (const int sidechainChannels = getChannelCountOfBus (true, 1); sidechainChannels > 0)
    {
        const int first = getChannelIndexInProcessBlockBuffer (true, 1, 0);

        if (first + sidechainChannels <= buffer.getNumChannels())
        {
            sidechainLeft = buffer.getReadPointer (first);
            sidechainRight = sidechainChannels >= 2 ? buffer.getReadPointer (first + 1) : nullptr;
        }
    }

    const bool feedingAnalyser = analyserOn.load();
    setEngineForBlock();

    if (auto* set = pendingSpectra.exchange (nullptr))
        engine.take (set);

    if (auto* stage = pendingStage.exchange (nullptr))
        engine.take (stage);

    if (const int awaited = engine.modeAwaitingStage(); awaited != lastAwaitedStageMode)
    {
        lastAwaitedStageMode = awaited;
        awaitedStageMode.store (awaited);

        if (awaited != tl::linear::zeroLatency)
            stageRequest.fetch_add (1);
    }

    // A latency change reaches the host at the start of the block after the switch.
    const int latency = engine.latency();

    if (latency != lastLatency)
    {
        lastLatency = latency;

        if (latency != getLatencySamples())
            setLatencySamples (latency);
    }

    // Blocks longer than prepared are worked in pieces that fit the work buffers.
    const int capacity = (int) wetL.size();

    for (int start = 0; start < numSamples; start += capacity)
    {
        const int m = std::min (capacity, numSamples - start);

        takePiece (left + start, right != nullptr ? right + start : nullptr, m, wetL.data(), wetR.data(), inputView.data());

        if (sidechainLeft != nullptr)
            takePiece (sidechainLeft + start, sidechainRight != nullptr ? sidechainRight + start : nullptr, m,
                       sideL.data(), sideR.data(), sidechainView.data());

        engine.lineUpForDisplay (inputView.data(), sidechainLeft != nullptr ? sidechainView.data() : nullptr, m);

        const int modeBefore = engine.activeMode;
        engine.process (wetL.data(), right != nullptr ? wetR.data() : nullptr, m,
                        sidechainLeft != nullptr ? sideL.data() : nullptr,
                        sidechainRight != nullptr ? sideR.data() : nullptr);

        // A linear mode starts from a cleared convolver; the builder may not have seen the
        // mode change at all if the round trip was quicker than its poll, so ask it for a set.
        if (engine.activeMode != modeBefore && engine.activeMode != tl::linear::zeroLatency)
            builderRequest.fetch_add (1);

        givePiece (wetL.data(), left + start, m);
        if (right != nullptr)
            givePiece (wetR.data(), right + start, m);

        if (feedingAnalyser)
            feedAnalyser (left, right, start, m, sidechainLeft != nullptr);
    }

    sidechainConnected.store (sidechainLeft != nullptr, std::memory_order_relaxed);

    matchGainDb.store ((float) engine.levelMatch.correctionDb());

    // While a band is dynamic, and once more after the last one stops, so that the editor's
    // meters fall back to silence: 48 stores a block are a share of a short block's cost.
    const bool anyDynamic = engine.dynamics.any();

    if (anyDynamic || dynamicsPublished)
    {
        for (int b = 0; b < tl::kNumBands; ++b)
        {
            dynamicOffsetDb[(size_t) b].store ((float) engine.dynamicOffsetDb (b), std::memory_order_relaxed);
            detectedLevelDb[(size_t) b].store ((float) engine.detectedLevelDb (b), std::memory_order_relaxed);
        }

        dynamicsPublished = anyDynamic;
    }

    if (engine.clipFlag)
    {
        engine.clipFlag = false;
        clipLatch.store (true);
    }
}

void TirelAudioProcessor::feedAnalyser (const float* left, const float* right, int start, int count, bool withSidechain)
{
    // Takes only what fits: a full fifo drops the newest samples and never waits for the reader.
    int start1, size1, start2, size2;
    analyserFifo.prepareToWrite (count, start1, size1, start2, size2);

    const auto write = [&] (int fifoStart, int size, int pieceOffset)
    {
        for (int i = 0; i < size; ++i)
        {
            const int at = start + pieceOffset + i;
            analyserPre[(size_t) (fifoStart + i)] = inputView[(size_t) (pieceOffset + i)];
            analyserPost[(size_t) (fifoStart + i)] = right != nullptr ? (left[at] + right[at]) * 0.5f : left[at];
            analyserSide[(size_t) (fifoStart + i)] = withSidechain ? sidechainView[(size_t) (pieceOffset + i)] : 0.0f;
        }
    };

    write (start1, size1, 0);
    write (start2, size2, size1);
    analyserFifo.finishedWrite (size1 + size2);

    if (size1 + size2 < count)
        analyserGap.store (true, std::memory_order_release);
}

double TirelAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool TirelAudioProcessor::acceptsMidi() const { return false; }
bool TirelAudioProcessor::producesMidi() const { return false; }

juce::AudioProcessorParameter* TirelAudioProcessor::getBypassParameter() const
{
    // The framework's LV2 client would set this parameter from its own enable port on every
    // block, overriding the editor; there the bypass parameter's port is the host's enable
    // switch instead (host/Lv2Ports.cpp).
    if (wrapperType == wrapperType_LV2)
        return nullptr;

    return bypassParameter;
}

juce::AudioProcessorEditor* TirelAudioProcessor::createEditor()
{
    return new TirelAudioProcessorEditor (*this);
}

bool TirelAudioProcessor::hasEditor() const { return true; }

// A single program. It carries a name because hosts and validators that scan programs
// reject an empty one.
int TirelAudioProcessor::getNumPrograms() { return 1; }
int TirelAudioProcessor::getCurrentProgram() { return 0; }
void TirelAudioProcessor::setCurrentProgram (int) {}
const juce::String TirelAudioProcessor::getProgramName (int) { return "Default"; }
void TirelAudioProcessor::changeProgramName (int, const juce::String&) {}


bool TirelAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto monoOrStereo = [] (const juce::AudioChannelSet& set)
    {
        return set == juce::AudioChannelSet::mono() || set == juce::AudioChannelSet::stereo();
    };

    const auto& in = layouts.getMainInputChannelSet();
    const auto sidechain = layouts.inputBuses.size() > 1 ? layouts.inputBuses[1] : juce::AudioChannelSet::disabled();
    return in == layouts.getMainOutputChannelSet() && monoOrStereo (in)
        && (sidechain.isDisabled() || monoOrStereo (sidechain));
}

tl::Curve TirelAudioProcessor::curve() const
{
    tl::Curve c;

    for (size_t b = 0; b < c.bands.size(); ++b)
    {
        const auto& v = bandValues[b];
        auto& band = c.bands[b];
        band.on = isOn (v[0]);
        band.type = choiceIndex (v[1], tl::Notch);
        band.freq = plain (v[2]);
        band.gain = plain (v[3]);
        band.q = plain (v[4]);
        band.slope = tl::kSlopes[(size_t) choiceIndex (v[5], (int) tl::kSlopes.size() - 1)];
        band.ch = choiceIndex (v[6], tl::Right);

        const auto& d = dynamicValues[b];
        band.dynamics.on = isOn (d[0]);
        band.dynamics.threshold = plain (d[1]);
        band.dynamics.ratio = plain (d[2]);
        band.dynamics.range = plain (d[3]);
        band.dynamics.attack = plain (d[4]);
        band.dynamics.release = plain (d[5]);
        band.dynamics.key = choiceIndex (keyValues[b], tl::Sidechain);
    }

    c.scale = plain (scaleValue) * 0.01;
    return c;
}

void TirelAudioProcessor::setEngineForBlock() noexcept
{
    // Reading some three hundred parameters, and comparing them with the engine's, costs more
    // than filtering a small block: they are read again only when one has moved since the last
    // reading. A change during the reading moves the count again, and the next block reads
    // them once more.
    // Halfway through a loaded state or an A/B switch, the last whole settings stay.
    const auto changes = parameterChanges.changes.load (std::memory_order_acquire);
    bool moved = (settingsStale || changes != lastSettingsChanges) && readSettings (lastSettings);

    if (moved)
    {
        lastSettingsChanges = changes;
        settingsStale = false;
    }

    // The mode and the band listened to are no parameters: they are read every block.
    const int listen = listenBand.load (std::memory_order_relaxed);
    const int chosenMode = std::clamp (mode.load (std::memory_order_relaxed), 0, 2);
    moved = moved || listen != lastSettings.listen || chosenMode != lastSettings.mode;
    lastSettings.listen = listen;
    lastSettings.mode = chosenMode;

    if (moved || engine.needsSettings())
        engine.set (lastSettings);
}

TirelAudioProcessor::WholeStateChange::WholeStateChange (TirelAudioProcessor& p) noexcept : processor (p)
{
    // Odd from here on; the fence keeps the parameters' stores after it.
    processor.wholeStateChanges.fetch_add (1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
}

TirelAudioProcessor::WholeStateChange::~WholeStateChange()
{
    processor.wholeStateChanges.fetch_add (1, std::memory_order_release);
    processor.firBuilder.notify();      // build for the whole new curve now rather than at the next poll
}

namespace
{
    // Reads while no change of many parameters is under way, and tells whether none came
    // meanwhile: the count is even and the same before and after.
    template <typename Read>
    bool readWhole (const std::atomic<std::uint32_t>& changes, Read read) noexcept
    {
        const auto before = changes.load (std::memory_order_acquire);
        if (before % 2 != 0)
            return false;

        read();
        std::atomic_thread_fence (std::memory_order_acquire);
        return changes.load (std::memory_order_relaxed) == before;
    }
}

bool TirelAudioProcessor::readSettings (tl::Settings& into) const noexcept
{
    tl::Settings read;
    if (! readWhole (wholeStateChanges, [&] { read = settings(); }))
        return false;

    into = read;
    return true;
}

bool TirelAudioProcessor::readCurve (tl::Curve& into) const noexcept
{
    tl::Curve read;
    if (! readWhole (wholeStateChanges, [&] { read = curve(); }))
        return false;

    into = read;
    return true;
}

tl::Settings TirelAudioProcessor::settings() const
{
    const auto c = curve();

    tl::Settings s;
    s.bands = c.bands;
    s.scale = c.scale;
    s.listen = listenBand.load (std::memory_order_relaxed);
    s.match = isOn (matchValue);
    s.output = plain (outputValue);
    s.bypass = isOn (bypassValue);
    s.delta = isOn (deltaValue);
    s.monitor = choiceIndex (monitorValue, tl::Right);
    s.mode = std::clamp (mode.load (std::memory_order_relaxed), 0, 2);
    return s;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TirelAudioProcessor();
}
