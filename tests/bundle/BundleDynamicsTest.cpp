#include "BundleFixture.h"

using namespace tlbundle;

// Dynamic bands, the sidechain and the factory presets as hosts of either format meet them.

namespace
{
// Main bus channels first, then the sidechain's, as hosts lay out a block.
juce::AudioBuffer<float> mainAndSidechain (double hz, float mainAmplitude, float sidechainAmplitude)
{
    juce::AudioBuffer<float> buffer (4, 48000);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto x = (float) std::sin (2.0 * juce::MathConstants<double>::pi * hz * i / kSampleRate);
        for (int ch = 0; ch < 4; ++ch)
            buffer.setSample (ch, i, x * (ch < 2 ? mainAmplitude : sidechainAmplitude));
    }
    return buffer;
}
} // namespace

TEST_P (Playback, DynamicBandCutsWhatItsKeyHears)
{
    // A stereo sidechain connected; a quiet tone in the band on the main bus and a loud one on
    // the sidechain, then the other way round: the band cuts by its range only when the input
    // its key chooses is loud.
    if (format() == Format::vst3)
    {
        plugin->releaseResources();
        ASSERT_TRUE (plugin->setBusesLayout (tltest::layoutOf (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(),
                                                          juce::AudioChannelSet::stereo())));
        plugin->prepareToPlay (kSampleRate, kBlock);
    }
    ASSERT_EQ (plugin->getTotalNumInputChannels(), 4);

    set ("Level Match", "Off");
    set ("Band 1 On", "On");
    set ("Band 1 Dynamic", "On");
    set ("Band 1 Threshold", "-40");
    set ("Band 1 Ratio", "20");
    set ("Band 1 Range", "-9");

    struct Case { const char* key; float main, sidechain; float gainDb; };
    for (const auto& c : { Case { "Sidechain", 0.005f, 0.5f, -9.0f }, Case { "Own", 0.005f, 0.5f, 0.0f },
                           Case { "Own", 0.5f, 0.005f, -9.0f }, Case { "Sidechain", 0.5f, 0.005f, 0.0f } })
    {
        set ("Band 1 Key", c.key);
        auto signal = mainAndSidechain (1000.0, c.main, c.sidechain);
        const auto input = signal;
        play (signal);

        EXPECT_NEAR (rmsDb (signal, 36000, 12000) - rmsDb (input, 36000, 12000), c.gainDb, 0.15f)
            << c.key << " " << c.main << "/" << c.sidechain;
    }
}

TEST_P (Bundle, EveryFactoryPresetLoadsAndPlaysPinkNoiseCleanly)
{
    // Each preset file, handed over as the plug-in's saved state, sets exactly what it names;
    // a second of pink noise peaking at -12 dBFS through it stays finite and below full scale.
    const auto files = juce::File (TIREL_FACTORY_PRESETS).findChildFiles (juce::File::findFiles, false, "*.tpreset");
    ASSERT_GE (files.size(), 12);

    juce::AudioBuffer<float> noise (2, 48000);
    juce::Random random (7);
    for (int ch = 0; ch < 2; ++ch)
    {
        double b0 = 0, b1 = 0, b2 = 0;     // a -3 dB/oct approximation, as good as pink for this
        for (int i = 0; i < noise.getNumSamples(); ++i)
        {
            const double white = random.nextDouble() * 2.0 - 1.0;
            b0 = 0.99765 * b0 + white * 0.0990460;
            b1 = 0.96300 * b1 + white * 0.2965164;
            b2 = 0.57000 * b2 + white * 1.0526913;
            noise.setSample (ch, i, (float) (b0 + b1 + b2 + white * 0.1848));
        }
    }
    noise.applyGain (juce::Decibels::decibelsToGain (-12.0f) / noise.getMagnitude (0, noise.getNumSamples()));

    for (const auto& file : files)
    {
        const auto preset = juce::parseXML (file);
        ASSERT_NE (preset, nullptr) << file.getFileName();

        auto plugin = load();
        ASSERT_NE (plugin, nullptr);
        plugin->enableAllBuses();
        if (format() == Format::vst3)
            plugin->setBusesLayout (tltest::layoutOf (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo()));
        plugin->prepareToPlay (kSampleRate, kBlock);

        juce::MemoryBlock hostState;
        plugin->getStateInformation (hostState);
        const auto withPreset = withChunk (format(), hostState, chunkFromTree (*preset));
        plugin->setStateInformation (withPreset.getData(), (int) withPreset.getSize());

        auto signal = noise;
        Playback::playThrough (*plugin, signal);

        juce::MemoryBlock saved;
        plugin->getStateInformation (saved);
        const auto values = storedValues (chunkOf (format(), saved));
        for (auto* param : preset->getChildWithTagNameIterator ("PARAM"))
        {
            const auto id = param->getStringAttribute ("id");
            ASSERT_EQ (values.count (id), 1u) << file.getFileName() << ": " << id;
            EXPECT_NEAR (values.at (id), param->getDoubleAttribute ("value"), 1.0e-4 * std::max (1.0, std::abs (param->getDoubleAttribute ("value"))))
                << file.getFileName() << ": " << id;
        }

        const auto peak = signal.getMagnitude (0, signal.getNumSamples());
        EXPECT_TRUE (std::isfinite (peak)) << file.getFileName();
        EXPECT_LT (peak, 1.0f) << file.getFileName();
        plugin->releaseResources();
    }
}
