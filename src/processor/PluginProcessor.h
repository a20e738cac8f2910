#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "dsp/Tirel.h"

#include <array>
#include <atomic>
#include <vector>

class ReaperEmbed;

/** The plug-in's audio processor: parameters, engine snapshots, preparation and the host-facing
    properties of the effect.
*/
class TirelAudioProcessor : public juce::AudioProcessor
                           #if JUCE_MAJOR_VERSION < 8
                            , public juce::VST3ClientExtensions
                           #endif
{
public:
    TirelAudioProcessor();
    ~TirelAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;
    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void*, int) override;
    bool isBusesLayoutSupported (const BusesLayout&) const override;

    /** Where the user's presets live: Quillonsound/Tirel/Presets in the documents folder.
        Not created here. */
    static juce::File userPresetFolder();

    /** What the plug-in offers VST3 hosts beyond the standard: REAPER's mixer miniature.
        Created on the first request. */
    juce::VST3ClientExtensions* getVST3ClientExtensions()
                                                          #if JUCE_MAJOR_VERSION >= 8
                                                           override
                                                          #endif
                                                           ;

   #if JUCE_MAJOR_VERSION < 8
    // JUCE 7 asks the processor itself for the extensions: hand its requests on.
    int32_t queryIEditController (const Steinberg::TUID iid, void** obj) override { return getVST3ClientExtensions()->queryIEditController (iid, obj); }
    void setIHostApplication (Steinberg::FUnknown* host) override { getVST3ClientExtensions()->setIHostApplication (host); }
   #endif

    /** The processor most recently constructed on the calling thread and still alive, for host
        adapters that wrap a framework client and must reach the processor it has just made. */
    static TirelAudioProcessor* newestOnThisThread() noexcept;

    /** The version stamped on saved states and presets: 2 since bands became dynamic, 3 since
        their detectors have a key. */
    static constexpr int kStateVersion = 3;

    /** Installs a loaded tree: a tree from before dynamics or keys existed gets them at their
        defaults (static bands keyed to their own input), and the current state version is
        stamped on it. */
    static juce::ValueTree migrateState (juce::ValueTree tree);

    /** A/B compare: makes slot 0 (A) or 1 (B) the edited one. The live state is stored into
        the slot being left; the other slot's snapshot, if any, becomes the live state, keeping
        the current processing mode. The undo history never crosses a switch. */
    void selectCompare (int slot);

    /** Stores a snapshot of the live state into the compare slot not being edited. */
    void copyToOtherCompareSlot();

    /** A step back or forth in the editor's history, which may move many parameters at once
        (a preset's load, say): marked as a whole change. */
    void undo();
    void redo();

    /** The compare slot being edited: 0 for A, 1 for B. */
    int getCompareIndex() const noexcept { return compareIndex; }

    /** Everything the engine needs for one block. Reads atomics only: callable from any thread. */
    tl::Settings settings() const;

    /** The 24 bands and the scale as they stand now. Reads atomics only: callable from any thread. */
    tl::Curve curve() const;

    /** `settings()` and `curve()` read whole: false, leaving `into` as it was, while a change of
        many parameters at once is under way or when one came during the reading. The audio
        thread and the builder read these, so that they never take half of an A/B switch. */
    bool readSettings (tl::Settings& into) const noexcept;
    bool readCurve (tl::Curve& into) const noexcept;

    /** Marks, for its lifetime, a change of many parameters at once: a loaded state, an A/B
        switch, a preset, an undo or redo. The parameters change one by one meanwhile, in an
        order of the framework's; readers keep what they had until the change is complete.
        Message thread; not nested. */
    class WholeStateChange
    {
    public:
        explicit WholeStateChange (TirelAudioProcessor& p) noexcept;
        ~WholeStateChange();
        WholeStateChange (const WholeStateChange&) = delete;
        WholeStateChange& operator= (const WholeStateChange&) = delete;

    private:
        TirelAudioProcessor& processor;
    };

    /** The user's choice of mode: stored for the audio thread and in the project, and the
        builder woken to build the new mode's filters. */
    void chooseMode (int newMode);

    /** Processing mode: 0 Zero Latency, 1 Linear Phase, 2 Linear HQ. */
    std::atomic<int> mode { 0 };

    /** The linear mode whose storage the audio thread waits for from the builder before it
        switches to it, as of its last block; 0 when it waits for none. */
    int modeAwaitingStage() const noexcept { return awaitedStageMode.load(); }

    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState apvts;

    /** The band being listened to (0..23), -1 for none. */
    std::atomic<int> listenBand { -1 };
    std::atomic<bool> analyserOn { true };
    std::atomic<float> matchGainDb { 0.0f };

    /** Per band, for the editor: a dynamic band's offset in dB as it stands after the last
        block (0 for other bands), and the level its detector measured (-200 dB: silence). */
    std::array<std::atomic<float>, tl::kNumBands> dynamicOffsetDb {};
    std::array<std::atomic<float>, tl::kNumBands> detectedLevelDb {};
    std::atomic<bool> clipLatch { false };

    /** Input, output and sidechain samples of the same instant for the editor's analysers
        (the sidechain's silent when none is connected): written by the audio thread, read by
        the editor's timer. Dropped when full, which `analyserGap` then tells the reader. Holds
        over 80 ms at 384 kHz, more than two of the timer's ticks. */
    static constexpr int kAnalyserCapacity = 32768;
    juce::AbstractFifo analyserFifo { kAnalyserCapacity };
    std::array<float, kAnalyserCapacity> analyserPre {}, analyserPost {}, analyserSide {};

    /** Samples were dropped after those in the fifo: what the reader takes next does not follow
        on from them. Set by the audio thread, cleared by the reader. */
    std::atomic<bool> analyserGap { false };

    /** The host connected the sidechain bus for the last block. */
    std::atomic<bool> sidechainConnected { false };

    /** Builds linear-phase filter sets off the audio thread whenever the curve, the mode or the
        rate changes, builds the stage of a linear mode the audio thread waits for, and frees
        the sets and stages the audio thread has retired. */
    class FirBuilder : public juce::Thread
    {
    public:
        explicit FirBuilder (TirelAudioProcessor& p) : juce::Thread ("Tirel FIR"), processor (p) {}
        void run() override;

    private:
        void buildStage (int wanted, double sampleRate);

        TirelAudioProcessor& processor;
        int servedStageRequest = 0;
        int lastMode = -1;
        double lastSampleRate = 0.0;
        bool lastMono = false;
        int lastRequest = -1;
        tl::Curve lastCurve;
    };

private:
    /** When an editor control ends a gesture (the framework's button and slider attachments
        among them), its final value goes into the state tree at once, inside the undo step the
        gesture belongs to, rather than at the tree's next periodic copy. */
    struct GestureRecorder : juce::AudioProcessorParameter::Listener
    {
        explicit GestureRecorder (TirelAudioProcessor& p) : processor (p) {}
        void parameterValueChanged (int, float) override {}
        void parameterGestureChanged (int index, bool starting) override;
        TirelAudioProcessor& processor;
    };

    /** Counts parameter changes from any thread, so that the audio thread reads every parameter
        again only after one moved. The value tree state tells these listeners after it stored
        the raw value the audio thread reads: counted before that, a change read in between
        would be taken for read, and lost to the engine until another parameter moved. */
    struct ChangeCounter : juce::AudioProcessorValueTreeState::Listener
    {
        void parameterChanged (const juce::String&, float) override { changes.fetch_add (1, std::memory_order_release); }
        std::atomic<std::uint32_t> changes { 0 };
    };

    void feedAnalyser (const float* left, const float* right, int start, int count, bool withSidechain);

    /** Hands the engine the coming block's settings when they moved or it still needs them
        (audio thread). */
    void setEngineForBlock() noexcept;

    const std::atomic<float>* rawValue (const juce::String& id) const;

    // Per band, in parameter order: on, type, freq, gain, q, slope, ch; then dyn, thr, ratio,
    // range, att, rel.
    std::array<std::array<const std::atomic<float>*, 7>, tl::kNumBands> bandValues {};
    std::array<std::array<const std::atomic<float>*, 6>, tl::kNumBands> dynamicValues {};
    std::array<const std::atomic<float>*, tl::kNumBands> keyValues {};
    const std::atomic<float>* scaleValue = nullptr;
    const std::atomic<float>* outputValue = nullptr;
    const std::atomic<float>* matchValue = nullptr;
    const std::atomic<float>* bypassValue = nullptr;
    // The host's wrapper asks for it on every block: looked up by name once, not each time.
    juce::AudioProcessorParameter* bypassParameter = nullptr;
    const std::atomic<float>* deltaValue = nullptr;
    const std::atomic<float>* monitorValue = nullptr;

    tl::Tirel engine;
    ChangeCounter parameterChanges;
    std::atomic<std::uint32_t> wholeStateChanges { 0 };    // odd while one is under way
    tl::Settings lastSettings;              // as read at the change count below
    std::uint32_t lastSettingsChanges = 0;
    bool settingsStale = true;
    bool dynamicsPublished = true;          // the offsets and levels of the last block went out
    std::vector<double> wetL, wetR;     // the block in double precision, processed in place
    std::vector<double> sideL, sideR;   // the sidechain's block in double precision
    // A mono view of the current piece's input and sidechain for the analysers, delayed like
    // the linear modes delay the audio.
    std::vector<float> inputView, sidechainView;
    int lastLatency = 0;
    FirBuilder firBuilder { *this };

    // From the builder to the audio thread: the newest finished set, exchanged atomically.
    std::atomic<tl::linear::Spectra*> pendingSpectra { nullptr };

    // The stage of a linear mode, built when the audio thread asks for one: it counts up
    // `stageRequest` each time it starts waiting for the mode in `awaitedStageMode`.
    std::atomic<tl::linear::Stage*> pendingStage { nullptr };
    std::atomic<int> awaitedStageMode { 0 };
    std::atomic<int> stageRequest { 0 };
    int lastAwaitedStageMode = 0;       // audio thread
    std::atomic<double> builderSampleRate { 0.0 };
    std::atomic<int> builderMono { 0 };
    std::atomic<int> builderRequest { 0 };

    std::unique_ptr<ReaperEmbed> reaperEmbed;
    GestureRecorder gestureRecorder { *this };

    std::array<juce::ValueTree, 2> compareSlots;
    int compareIndex = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TirelAudioProcessor)
};
