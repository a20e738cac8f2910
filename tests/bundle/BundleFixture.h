#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "../BusesLayout.h"
#include "HostState.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

// What a DAW sees when it loads the built Tirel.vst3 or Tirel.lv2.
namespace tlbundle
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlock = 512;

inline std::string formatName (const ::testing::TestParamInfo<Format>& info)
{
    return info.param == Format::vst3 ? "VST3" : "LV2";
}

inline void PrintTo (Format format, std::ostream* out)
{
    *out << (format == Format::vst3 ? "VST3" : "LV2");
}

// One hosting object per format for the whole run, as a DAW keeps its scanners. The LV2
// hosting looks in the user's ~/.lv2, where an installed copy would have the same URI: the
// tests' home is a scratch folder whose ~/.lv2 holds only the built bundle.
inline juce::AudioPluginFormat& hosting (Format format)
{
    static juce::VST3PluginFormat vst3;

    if (format == Format::vst3)
        return vst3;

    static juce::TemporaryFile home { "home" };
    static juce::LV2PluginFormat lv2 = []
    {
        const auto folder = home.getFile().getChildFile (".lv2");
        folder.createDirectory();
        juce::File (TIREL_LV2_BUNDLE).createSymbolicLink (folder.getChildFile ("Tirel.lv2"), true);
        setenv ("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);
        return juce::LV2PluginFormat();
    }();

    return lv2;
}

// The built bundle of a format, found as a host's scan finds it.
inline const juce::PluginDescription& describe (Format format)
{
    static std::map<Format, juce::PluginDescription> found;

    if (auto it = found.find (format); it != found.end())
        return it->second;

    const juce::String where = format == Format::lv2 ? TIREL_LV2_URI : TIREL_VST3_BUNDLE;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    hosting (format).findAllTypesForFile (descriptions, where);
    EXPECT_EQ (descriptions.size(), 1) << "no plug-in found at " << where;
    return found[format] = descriptions.isEmpty() ? juce::PluginDescription() : *descriptions[0];
}

inline std::unique_ptr<juce::AudioPluginInstance> loadPlugin (Format format, double sampleRate = 48000.0, int blockSize = 512)
{
    juce::String error;
    auto instance = hosting (format).createInstanceFromDescription (describe (format), sampleRate, blockSize, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}


// An editor the host opened. Closing it lets the message loop run first: the framework's X
// embedding of an LV2 editor posts work for the plug-in's window as its X events come in, holding
// the embedding by a plain pointer, so that work must run while the embedding still exists.
struct CloseEditor
{
    void operator() (juce::AudioProcessorEditor* editor) const
    {
        editor->setVisible (false);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        delete editor;
    }
};

using EditorWindow = std::unique_ptr<juce::AudioProcessorEditor, CloseEditor>;

inline juce::AudioBuffer<float> sine (double frequency, int samples, float amplitude = 0.1f)
{
    juce::AudioBuffer<float> buffer (2, samples);
    for (int i = 0; i < samples; ++i)
    {
        const auto x = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / kSampleRate);
        buffer.setSample (0, i, x);
        buffer.setSample (1, i, x);
    }
    return buffer;
}

inline float rmsDb (const juce::AudioBuffer<float>& b, int start, int length)
{
    return juce::Decibels::gainToDecibels (b.getRMSLevel (0, start, length), -200.0f);
}


// Every parameter's stored value in a chunk, by id.
inline std::map<juce::String, double> storedValues (const juce::MemoryBlock& chunk)
{
    std::map<juce::String, double> values;
    if (auto tree = treeOf (chunk))
        for (auto* param : tree->getChildWithTagNameIterator ("PARAM"))
            values[param->getStringAttribute ("id")] = param->getDoubleAttribute ("value");
    return values;
}

// The same parameters with the same values, but for the last bits a float loses on the way
// through a normalised value (a state load sets each parameter that way).
inline void expectSameValues (const std::map<juce::String, double>& actual, const std::map<juce::String, double>& expected,
                              const std::string& what)
{
    EXPECT_EQ (actual.size(), expected.size()) << what;
    for (const auto& [id, value] : expected)
    {
        ASSERT_EQ (actual.count (id), 1u) << what << ": " << id;
        EXPECT_NEAR (actual.at (id), value, 1.0e-5 * std::max (1.0, std::abs (value))) << what << ": " << id;
    }
}


// Each test runs once per format: the same checks through the VST3 and the LV2 hosting.
struct Bundle : ::testing::TestWithParam<Format>
{
    Format format() const { return GetParam(); }
    const juce::PluginDescription& description() const { return describe (format()); }

    std::unique_ptr<juce::AudioPluginInstance> load (double sampleRate = 48000.0, int blockSize = 512) const
    {
        return loadPlugin (format(), sampleRate, blockSize);
    }
};

// Checks that only the VST3 can take: changing bus layouts (an LV2 plug-in's ports are fixed)
// and the texts the plug-in writes itself (LV2 hosts write their own from the port values).
struct Vst3Bundle : Bundle {};

// Checks of what an LV2 host reads from the bundle's Turtle, against the VST3.
struct Lv2Bundle : Bundle {};

// A plug-in prepared as a DAW would for stereo playback at 48 kHz, with helpers to automate it.
// A VST3 host connects the sidechain only when the user routes something to it; an LV2 plug-in's
// ports are fixed, so its hosting enables every bus and leaves the unrouted ones silent.
struct Playback : Bundle
{
    void SetUp() override
    {
        plugin = load (kSampleRate, kBlock);
        ASSERT_NE (plugin, nullptr);
        if (format() == Format::vst3)
            ASSERT_TRUE (plugin->setBusesLayout (tltest::layoutOf (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo())));
        else
            plugin->enableAllBuses();
        plugin->prepareToPlay (kSampleRate, kBlock);
    }

    void TearDown() override
    {
        if (plugin != nullptr)
            plugin->releaseResources();
    }

    juce::AudioProcessorParameter& param (const juce::String& name)
    {
        for (auto* p : plugin->getParameters())
            if (p->getName (100) == name)
                return *p;

        ADD_FAILURE() << "no parameter " << name;
        return *plugin->getParameters()[0];
    }

    // Sets a parameter by the text a user would type, as hosts do from their own controls.
    // LV2 hosts show a switch as a check box rather than reading "On" and "Off".
    void set (const juce::String& name, const juce::String& text)
    {
        auto& p = param (name);
        const bool isSwitch = format() == Format::lv2 && p.isBoolean() && (text == "On" || text == "Off");
        p.setValueNotifyingHost (isSwitch ? (text == "On" ? 1.0f : 0.0f) : p.getValueForText (text));
    }

    // Plays the buffer in host blocks; `beforeBlock` may automate parameters between blocks.
    void play (juce::AudioBuffer<float>& buffer, const std::function<void (int)>& beforeBlock = {})
    {
        playThrough (*plugin, buffer, beforeBlock);
    }

    static void playThrough (juce::AudioPluginInstance& instance, juce::AudioBuffer<float>& buffer,
                             const std::function<void (int)>& beforeBlock = {})
    {
        juce::MidiBuffer midi;
        for (int start = 0, index = 0; start < buffer.getNumSamples(); start += kBlock, ++index)
        {
            if (beforeBlock)
                beforeBlock (index);

            const int n = std::min (kBlock, buffer.getNumSamples() - start);
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, n);
            instance.processBlock (block, midi);
        }
    }

    // The plug-in announces a latency change from its own message thread; the host takes it
    // up on its message loop, which runs here until the news has arrived (at most a second).
    int hostLatencyAfterNotification (int expected)
    {
        for (int i = 0; i < 100 && plugin->getLatencySamples() != expected; ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        return plugin->getLatencySamples();
    }

    // The plug-in's own chunk as the host saves it now.
    juce::MemoryBlock chunk()
    {
        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        return chunkOf (format(), state);
    }

    // Hands the plug-in a chunk inside the host's own state, as a project load does.
    void loadChunk (const juce::MemoryBlock& newChunk)
    {
        juce::MemoryBlock state;
        plugin->getStateInformation (state);
        const auto changed = withChunk (format(), state, newChunk);
        ASSERT_GT (changed.getSize(), 0u);
        plugin->setStateInformation (changed.getData(), (int) changed.getSize());
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

inline juce::StringArray expectedIds()
{
    juce::StringArray ids;
    for (int band = 1; band <= 24; ++band)
        for (auto* shortId : { "on", "type", "freq", "gain", "q", "slope", "ch" })
            ids.add ("b" + juce::String (band).paddedLeft ('0', 2) + "_" + shortId);

    ids.addArray ({ "scale", "output", "match", "bypass", "delta", "monitor" });

    for (int band = 1; band <= 24; ++band)
        for (auto* shortId : { "dyn", "thr", "ratio", "range", "att", "rel" })
            ids.add ("b" + juce::String (band).paddedLeft ('0', 2) + "_" + shortId);

    for (int band = 1; band <= 24; ++band)
        ids.add ("b" + juce::String (band).paddedLeft ('0', 2) + "_key");
    return ids;
}
} // namespace tlbundle
