#include "BundleFixture.h"

using namespace tlbundle;

// What an LV2 host reads from the bundle's Turtle and ports, held against what the VST3 offers:
// the two must describe the same plug-in however many parameters it has.

namespace
{
// Every parameter of a fresh instance of each format set to the same normalised value, a block
// played so that the port values reach the plug-in, and the plug-in's own chunk returned.
juce::MemoryBlock chunkWithEveryParameterAt (Format format, float normalised)
{
    auto plugin = loadPlugin (format);
    if (plugin == nullptr)
        return {};

    plugin->prepareToPlay (kSampleRate, kBlock);
    if (normalised >= 0.0f)
        for (auto* p : plugin->getParameters())
            p->setValueNotifyingHost (normalised);

    auto silence = sine (1000.0, kBlock, 0.0f);
    Playback::playThrough (*plugin, silence);

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    plugin->releaseResources();
    return chunkOf (format, state);
}
} // namespace

TEST_P (Lv2Bundle, PortsFollowTheVst3ParametersInOrder)
{
    auto lv2 = load();
    auto vst3 = loadPlugin (Format::vst3);
    ASSERT_NE (lv2, nullptr);
    ASSERT_NE (vst3, nullptr);

    const auto& ports = lv2->getParameters();
    const auto& params = vst3->getParameters();
    ASSERT_EQ (ports.size(), params.size());

    for (int i = 0; i < ports.size(); ++i)
    {
        auto* port = dynamic_cast<juce::HostedAudioProcessorParameter*> (ports[i]);
        auto* param = dynamic_cast<juce::HostedAudioProcessorParameter*> (params[i]);
        ASSERT_NE (port, nullptr);
        ASSERT_NE (param, nullptr);

        // The VST3 publishes the hash of the id that the LV2 port carries as its symbol.
        const auto symbol = port->getParameterID().fromFirstOccurrenceOf ("sym:", false, false);
        EXPECT_EQ (hostParameterId (symbol), param->getParameterID()) << symbol;
        EXPECT_EQ (port->getName (100), param->getName (100)) << symbol;
        EXPECT_TRUE (port->isAutomatable()) << symbol;

        // Choices are enumerations with the plug-in's own labels, switches are toggles.
        const int steps = param->getNumSteps();
        EXPECT_EQ (port->isBoolean(), steps == 2 && param->getText (1.0f, 100) == "On") << symbol;

        if (port->isDiscrete() && ! port->isBoolean())
        {
            ASSERT_EQ (port->getNumSteps(), steps) << symbol;
            for (int k = 0; k < steps; ++k)
                EXPECT_EQ (port->getText ((float) k / (float) (steps - 1), 100), param->getText ((float) k / (float) (steps - 1), 100)) << symbol;
            EXPECT_EQ (port->getText (port->getDefaultValue(), 100), param->getText (param->getDefaultValue(), 100)) << symbol;
        }
    }

    // The host's own bypass switch is the bypass parameter's port.
    auto* bypass = lv2->getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getParameterIndex(), vst3->getBypassParameter()->getParameterIndex());
    EXPECT_EQ (bypass->getDefaultValue(), 0.0f);
}

TEST_P (Lv2Bundle, DefaultsAndRangeEndsGiveTheSamePlainValuesAsTheVst3)
{
    // Read back from what the plug-in stores, so that what counts is the value the port's
    // default, minimum or maximum turns into, not how a host prints it.
    for (const float normalised : { -1.0f, 0.0f, 1.0f })
    {
        const auto lv2 = storedValues (chunkWithEveryParameterAt (Format::lv2, normalised));
        const auto vst3 = storedValues (chunkWithEveryParameterAt (Format::vst3, normalised));
        ASSERT_FALSE (vst3.empty());
        expectSameValues (lv2, vst3, normalised < 0.0f ? "defaults" : normalised == 0.0f ? "minimum" : "maximum");
    }
}

TEST_P (Lv2Bundle, PortValueThatIsNotANumberGivesTheDefault)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (kSampleRate, kBlock);

    auto* gain = dynamic_cast<juce::HostedAudioProcessorParameter*> (plugin->getParameters()[3]);
    ASSERT_NE (gain, nullptr);
    gain->setValueNotifyingHost (gain->getValueForText ("6"));
    auto block = sine (1000.0, kBlock);
    Playback::playThrough (*plugin, block);

    gain->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
    Playback::playThrough (*plugin, block);

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    const auto values = storedValues (chunkOf (Format::lv2, state));
    EXPECT_EQ (values.at (gain->getParameterID().fromFirstOccurrenceOf ("sym:", false, false)), 0.0);
    plugin->releaseResources();
}

// A project moves from one format to the other: the plug-in's chunk taken from a VST3 host's
// state goes into an LV2 host's state and, from there, back into a new VST3 instance.
TEST (CrossFormat, StateGoesFromVst3ToLv2AndBackWithEveryParameterAndProperty)
{
    auto vst3 = loadPlugin (Format::vst3);
    ASSERT_NE (vst3, nullptr);
    vst3->prepareToPlay (kSampleRate, kBlock);

    juce::Random random (11);
    for (auto* p : vst3->getParameters())
        p->setValueNotifyingHost (random.nextFloat());
    auto block = sine (1000.0, kBlock);
    Playback::playThrough (*vst3, block);

    juce::MemoryBlock vst3State;
    vst3->getStateInformation (vst3State);
    auto tree = treeOf (chunkOf (Format::vst3, vst3State));
    ASSERT_NE (tree, nullptr);

    // Properties the editor writes travel with the parameters.
    tree->setAttribute ("mode", 2);
    tree->setAttribute ("uiScale", 1.25);
    tree->setAttribute ("presetName", "Vocal air");
    tree->setAttribute ("graphRange", 24.0);
    const auto original = chunkFromTree (*tree);

    auto lv2 = loadPlugin (Format::lv2);
    ASSERT_NE (lv2, nullptr);
    lv2->prepareToPlay (kSampleRate, kBlock);
    juce::MemoryBlock lv2State;
    lv2->getStateInformation (lv2State);
    const auto intoLv2 = withChunk (Format::lv2, lv2State, original);
    ASSERT_GT (intoLv2.getSize(), 0u);
    lv2->setStateInformation (intoLv2.getData(), (int) intoLv2.getSize());
    auto blocks = sine (1000.0, kBlock * 8);
    Playback::playThrough (*lv2, blocks);

    juce::MemoryBlock fromLv2;
    lv2->getStateInformation (fromLv2);
    const auto lv2Chunk = chunkOf (Format::lv2, fromLv2);
    expectSameValues (storedValues (lv2Chunk), storedValues (original), "VST3 to LV2");

    auto lv2Tree = treeOf (lv2Chunk);
    ASSERT_NE (lv2Tree, nullptr);
    for (auto* name : { "mode", "uiScale", "presetName", "graphRange" })
        EXPECT_EQ (lv2Tree->getStringAttribute (name), tree->getStringAttribute (name)) << name;
    EXPECT_EQ (lv2->getLatencySamples(), 36864);     // Linear HQ at 48 kHz, told through the latency port

    auto back = loadPlugin (Format::vst3);
    ASSERT_NE (back, nullptr);
    juce::MemoryBlock backState;
    back->getStateInformation (backState);
    const auto intoVst3 = withChunk (Format::vst3, backState, lv2Chunk);
    back->setStateInformation (intoVst3.getData(), (int) intoVst3.getSize());

    juce::MemoryBlock backAgain;
    back->getStateInformation (backAgain);
    expectSameValues (storedValues (chunkOf (Format::vst3, backAgain)), storedValues (original), "LV2 back to VST3");

    vst3->releaseResources();
    lv2->releaseResources();
}

// A host hands over a state the plug-in cannot use, or only partly: it keeps what it has and
// takes only what it can read, in both formats alike.
TEST_P (Playback, DamagedForeignAndNewerStatesKeepWhatIsStored)
{
    set ("Band 2 On", "On");
    set ("Band 2 Gain", "4.5");
    set ("Output", "-3");
    auto block = sine (1000.0, kBlock);
    play (block);

    const auto stored = chunk();
    const auto before = storedValues (stored);
    ASSERT_EQ (before.at ("b02_gain"), 4.5);

    auto newer = treeOf (stored);
    ASSERT_NE (newer, nullptr);
    newer->setAttribute ("stateVersion", 9);
    newer->setAttribute ("futureProperty", "kept");
    for (auto* param : newer->getChildWithTagNameIterator ("PARAM"))
        if (param->getStringAttribute ("id") == "b02_gain")
            param->setAttribute ("value", "-2");
    auto* future = newer->createNewChildElement ("PARAM");
    future->setAttribute ("id", "b02_future");
    future->setAttribute ("value", "0.5");

    juce::MemoryBlock truncated (stored.getData(), stored.getSize() / 2);
    juce::XmlElement foreignTree ("OTHERPLUGIN");
    foreignTree.setAttribute ("gain", "12");
    const juce::MemoryBlock garbage ("\x01\x02 not a state at all", 22);

    struct Case { const char* what; juce::MemoryBlock chunk; bool changes; };
    const Case cases[] {
        { "empty", {}, false },
        { "garbage", garbage, false },
        { "truncated", truncated, false },
        { "foreign", chunkFromTree (foreignTree), false },
        { "newer version", chunkFromTree (*newer), true },
    };

    for (const auto& c : cases)
    {
        loadChunk (stored);
        loadChunk (c.chunk);
        play (block);

        auto after = storedValues (chunk());
        if (c.changes)
        {
            EXPECT_EQ (after.at ("b02_gain"), -2.0) << c.what;
            EXPECT_EQ (after.at ("output"), -3.0) << c.what;
            EXPECT_EQ (after.count ("b02_future"), 1u) << c.what;     // kept for the version that knows it
            auto tree = treeOf (chunk());
            ASSERT_NE (tree, nullptr);
            EXPECT_EQ (tree->getStringAttribute ("futureProperty"), "kept") << c.what;
        }
        else
        {
            expectSameValues (after, before, c.what);
        }

        auto& output = param ("Output");
        EXPECT_TRUE (std::isfinite (output.getValue())) << c.what;
    }
}

// The editor and a state loaded inside the plug-in change parameters without the host: while
// the editor is open, the host's port values follow, so its controls, automation and saved
// port values do not fall behind.
TEST_P (Lv2Bundle, OpenEditorBringsTheHostsPortsUpToDate)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    plugin->prepareToPlay (kSampleRate, kBlock);

    juce::MemoryBlock state;
    plugin->getStateInformation (state);
    auto tree = treeOf (chunkOf (Format::lv2, state));
    ASSERT_NE (tree, nullptr);
    for (auto* param : tree->getChildWithTagNameIterator ("PARAM"))
        if (param->getStringAttribute ("id") == "b01_gain")
            param->setAttribute ("value", -7.5);
    const auto changed = withChunk (Format::lv2, state, chunkFromTree (*tree));
    plugin->setStateInformation (changed.getData(), (int) changed.getSize());

    auto* gain = plugin->getParameters()[3];
    ASSERT_EQ (gain->getName (100), "Band 1 Gain");
    const auto before = gain->getValue();

    EditorWindow editor (plugin->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (0);
    editor->setVisible (true);

    auto block = sine (1000.0, kBlock);
    for (int i = 0; i < 50 && std::abs (gain->getValue() - gain->getValueForText ("-7.5")) > 1.0e-4f; ++i)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        Playback::playThrough (*plugin, block);
    }

    EXPECT_NEAR (before, gain->getValueForText ("0"), 1.0e-4f);
    EXPECT_NEAR (gain->getValue(), gain->getValueForText ("-7.5"), 1.0e-4f);

    // And the ports now hold what the plug-in holds, so processing leaves it as it is.
    plugin->getStateInformation (state);
    EXPECT_EQ (storedValues (chunkOf (Format::lv2, state)).at ("b01_gain"), -7.5);

    editor.reset();
    plugin->releaseResources();
}
