/*
 * Drives the built-in presets through the calls the editor uses. The first test checks that each
 * preset is listed in the factory submenu, has a name and description, is stored in the current
 * state format with known in-range parameters, loads with its name, keeps the listening controls
 * and mode, and undoes in one step. The second saves after each factory load and expects a user
 * preset named after it. The third plays pink noise through each preset and expects finite output
 * below full scale. gtest builds a fresh fixture for every test.
 */
#include "presets/Presets.h"
#include "processor/BandParams.h"
#include "processor/PluginProcessor.h"
#include "ScopedHome.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Members are built in declaration order, so the home exists before the processor is constructed
// and outlives it.
struct FactoryPresetsTest : ::testing::Test
{
    tltest::ScopedHome home;
    TirelAudioProcessor processor;

    // Reads the plain value straight from the tree's atomic, so the listening controls can be
    // compared exactly rather than through normalised values.
    float raw (const char* id) { return processor.apvts.getRawParameterValue (id)->load(); }
    // A missing property yields an empty string, which is how an unnamed state reads.
    juce::String presetName() { return processor.apvts.state.getProperty ("presetName").toString(); }
};

// A second of pink noise (Paul Kellet's refined filter over white noise) peaking at -12 dBFS,
// the same on both channels' spectra but not their samples.
juce::AudioBuffer<float> pinkNoise (int samples)
{
    juce::AudioBuffer<float> buffer (2, samples);
    juce::Random random (42);

    // Filter state restarts for each channel while the Random keeps running, which is what gives
    // the two channels different samples.
    for (int ch = 0; ch < 2; ++ch)
    {
        double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
        for (int i = 0; i < samples; ++i)
        {
            // Uniform white noise in [-1, 1).
            const double white = random.nextDouble() * 2.0 - 1.0;
            b0 = 0.99886 * b0 + white * 0.0555179;
            b1 = 0.99332 * b1 + white * 0.0750759;
            b2 = 0.96900 * b2 + white * 0.1538520;
            b3 = 0.86650 * b3 + white * 0.3104856;
            b4 = 0.55000 * b4 + white * 0.5329522;
            b5 = -0.7616 * b5 - white * 0.0168980;
            buffer.setSample (ch, i, (float) (b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362));
            // b6 feeds the current white term into the next sample, so it must be updated only
            // after this sample is written.
            b6 = white * 0.115926;
        }
    }

    // Scales by the peak across both channels so the loudest sample lands at -12 dBFS, about
    // 0.251; a raw peak of 2.0 would give a gain of about 0.126.
    buffer.applyGain (juce::Decibels::decibelsToGain (-12.0f) / buffer.getMagnitude (0, samples));
    return buffer;
}
} // namespace

TEST_F (FactoryPresetsTest, EachIsListedDescribedAndLoadsLikeAUserPreset)
{
    const auto& factory = presets::factory();
    ASSERT_GE (factory.size(), 12u);

    // With no user files, the first entry is Init and the second is the factory submenu, so two
    // next() calls reach it.
    const auto menu = presets::menu ({});
    juce::PopupMenu::MenuItemIterator it (menu);
    ASSERT_TRUE (it.next() && it.next());
    ASSERT_NE (it.getItem().subMenu, nullptr);
    EXPECT_EQ (it.getItem().subMenu->getNumItems(), (int) factory.size());

    // The listening controls and mode are moved off their defaults first, so the checks after each
    // load can tell whether loading left them alone.
    setParameter (processor, *processor.apvts.getParameter ("bypass"), 1.0f);
    setParameter (processor, *processor.apvts.getParameter ("monitor"), 2.0f);
    processor.chooseMode (2);

    for (int i = 0; i < (int) factory.size(); ++i)
    {
        const auto& preset = factory[(size_t) i];
        EXPECT_TRUE (preset.name.isNotEmpty());
        EXPECT_GT (preset.description.length(), 20) << preset.name;

        // Clearing the history first means that after one undo, canUndo returning false shows the
        // whole load was a single transaction.
        processor.undoManager.clearUndoHistory();
        ASSERT_TRUE (presets::loadFactory (processor, i)) << preset.name;
        EXPECT_EQ (presetName(), preset.name);

        // Written in the current format: nothing the file names is out of range or unknown.
        const auto xml = juce::parseXML (preset.text);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getIntAttribute ("stateVersion"), TirelAudioProcessor::kStateVersion) << preset.name;
        bool anyOn = false;
        for (auto* child : xml->getChildWithTagNameIterator ("PARAM"))
        {
            auto* p = processor.apvts.getParameter (child->getStringAttribute ("id"));
            ASSERT_NE (p, nullptr) << preset.name << ": " << child->getStringAttribute ("id");
            const auto range = p->getNormalisableRange();
            const auto stored = (float) child->getDoubleAttribute ("value");
            EXPECT_TRUE (stored >= range.start && stored <= range.end) << preset.name << ": " << p->paramID;
            // Tolerance is relative plus absolute: a stored 1000 may differ by 0.1001, and a
            // stored 0 by 0.0001.
            EXPECT_NEAR (p->convertFrom0to1 (p->getValue()), stored, std::abs (stored) * 1e-4f + 1e-4f) << preset.name << ": " << p->paramID;
            // A preset must switch on at least one band, judged by any id ending in _on stored
            // above 0.5.
            anyOn |= p->paramID.endsWith ("_on") && stored > 0.5f;
        }
        EXPECT_TRUE (anyOn) << preset.name;

        // Listening controls and the mode stay; one undo step takes the preset back.
        EXPECT_EQ (raw ("bypass"), 1.0f);
        EXPECT_EQ (raw ("monitor"), 2.0f);
        EXPECT_EQ (processor.mode.load(), 2);
        processor.undoManager.undo();
        EXPECT_FALSE (processor.undoManager.canUndo()) << preset.name;
    }

    // Indices on either side of the list are refused.
    EXPECT_FALSE (presets::loadFactory (processor, -1));
    EXPECT_FALSE (presets::loadFactory (processor, (int) factory.size()));
}

TEST_F (FactoryPresetsTest, SavingAfterAFactoryPresetWritesAUserPreset)
{
    // Each proposes a file in the folder the menu lists, under its name less any slash ("M/S").
    for (int i = 0; i < (int) presets::factory().size(); ++i)
    {
        ASSERT_TRUE (presets::loadFactory (processor, i));
        const auto file = presets::defaultSaveFile (processor);
        EXPECT_EQ (file.getParentDirectory(), TirelAudioProcessor::userPresetFolder()) << i;
        EXPECT_EQ (file.getFileNameWithoutExtension(), presets::factory()[(size_t) i].name.removeCharacters ("/")) << i;
        ASSERT_TRUE (presets::save (processor, file).has_value());
        // The count grows by exactly one per save, so no two factory names collapse onto the same
        // file once slashes are removed.
        EXPECT_EQ (presets::list (TirelAudioProcessor::userPresetFolder()).size(), (size_t) i + 1);
    }
}

TEST_F (FactoryPresetsTest, PinkNoiseAtMinus12dBFSStaysFiniteAndBelowClipping)
{
    const int second = 48000;
    const auto input = pinkNoise (second);

    for (int i = 0; i < (int) presets::factory().size(); ++i)
    {
        // A fresh processor per preset keeps filter memory and the clip latch from one preset out
        // of the next.
        TirelAudioProcessor p;
        ASSERT_TRUE (presets::loadFactory (p, i));
        p.prepareToPlay (48000.0, 512);

        auto signal = input;
        juce::MidiBuffer midi;
        for (int start = 0; start < second; start += 512)
        {
            // The block wraps the signal's own channel pointers at an offset, so processing writes
            // into signal in place; 48000 samples make 93 full blocks and a final one of 384.
            juce::AudioBuffer<float> block (signal.getArrayOfWritePointers(), 2, start, std::min (512, second - start));
            p.processBlock (block, midi);
        }

        float peak = 0.0f;
        bool finite = true;
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < second; ++s)
            {
                finite &= std::isfinite (signal.getSample (ch, s));
                peak = std::max (peak, std::abs (signal.getSample (ch, s)));
            }

        EXPECT_TRUE (finite) << presets::factory()[(size_t) i].name;
        EXPECT_LT (peak, 1.0f) << presets::factory()[(size_t) i].name;
        // The processor's own clip latch must stay unset as well as the measured peak staying
        // under 1.0.
        EXPECT_FALSE (p.clipLatch.load()) << presets::factory()[(size_t) i].name;
    }
}
