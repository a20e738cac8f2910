/*
 * Tests how TirelAudioProcessor saves and restores its state. They cover the binary chunk around
 * the XML, round trips, limiting and migration of loaded values, rejection of malformed chunks,
 * the A/B compare slots and their interplay with undo, and the isParsableXmlText check. Google
 * Test builds a fresh StateTest fixture, and so a fresh processor, for each test. The helpers read
 * plain values through each parameter's range, save and load through getStateInformation and
 * setStateInformation, and build chunks by hand around arbitrary XML text. Many checks compare the
 * plain values of all parameters in getParameters order, so a change to any parameter makes them
 * fail.
 */
#include "processor/Parameters.h"
#include "processor/BandParams.h"
#include "processor/PluginProcessor.h"
#include "processor/XmlText.h"
#include "ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
using tltest::setPlain;

struct StateTest : ::testing::Test
{
    TirelAudioProcessor processor;

    // Returns the plain value by mapping the parameter's normalised 0..1 value back through its
    // range, so tests can compare decibels, hertz or choice indices directly.
    float get (TirelAudioProcessor& p, const juce::String& id)
    {
        auto* param = p.apvts.getParameter (id);
        return param->convertFrom0to1 (param->getValue());
    }

    static juce::MemoryBlock save (TirelAudioProcessor& p)
    {
        // The block is filled by the processor's own save path, so tests see exactly the bytes a
        // host would store.
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    static void load (TirelAudioProcessor& p, const juce::MemoryBlock& block)
    {
        // The size is cast to int because setStateInformation takes an int byte count.
        p.setStateInformation (block.getData(), (int) block.getSize());
    }

    // A chunk in the host's binary wrapping around the given XML text, as it stands.
    static juce::MemoryBlock chunk (const juce::String& xmlText)
    {
        // The layout is a four-byte magic, then a length, then the text and its terminating zero
        // byte. The length field counts that terminator.
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        out.writeInt ((int) xmlText.getNumBytesAsUTF8() + 1);
        out.write (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8() + 1);
        return block;
    }

    // Every parameter's plain value, in order.
    static std::vector<float> values (TirelAudioProcessor& p)
    {
        std::vector<float> v;
        // The order follows getParameters, so positions in the vector are stable between two
        // instances and can be indexed, as PartialChunkChangesOnlyWhatItNames does.
        for (auto* param : p.getParameters())
            v.push_back (dynamic_cast<juce::RangedAudioParameter*> (param)->convertFrom0to1 (param->getValue()));
        return v;
    }

    // Sets sixteen parameters to values away from what the tests expect after a load. They cover
    // band 1, 7 and 24 filter settings, the global scale, match and monitor, and the dynamics and
    // key parameters, so a load that resets or skips them shows up.
    void makeNonDefault (TirelAudioProcessor& p)
    {
        setPlain (p, "b01_on", 1.0f);
        setPlain (p, "b01_gain", 6.5f);
        setPlain (p, "b07_type", 5.0f);
        setPlain (p, "b07_slope", 1.0f);
        setPlain (p, "b24_freq", 12345.0f);
        setPlain (p, "b24_ch", 2.0f);
        setPlain (p, "scale", -40.0f);
        setPlain (p, "match", 0.0f);
        setPlain (p, "monitor", 3.0f);
        setPlain (p, "b01_dyn", 1.0f);
        setPlain (p, "b01_thr", -31.5f);
        setPlain (p, "b01_ratio", 4.0f);
        setPlain (p, "b01_range", 4.5f);
        setPlain (p, "b24_att", 0.5f);
        setPlain (p, "b24_rel", 1200.0f);
        setPlain (p, "b01_key", 1.0f);
    }
};
} // namespace

TEST_F (StateTest, ChunkBytesAreTheFrameworkXmlWrapping)
{
    const auto block = save (processor);
    const auto* bytes = static_cast<const unsigned char*> (block.getData());
    // The chunk must be longer than its eight header bytes plus the terminating zero before the
    // header fields can be read.
    ASSERT_GT (block.getSize(), 9u);

    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (bytes), 4), "VC2!");
    // In a saved chunk the length field equals the total size minus nine: four magic bytes, four
    // length bytes and the final zero byte.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) block.getSize() - 9);
    EXPECT_EQ (bytes[block.getSize() - 1], 0);

    // Reads exactly the text between the header and the trailing zero.
    const juce::String text = juce::String::fromUTF8 (reinterpret_cast<const char*> (bytes + 8), (int) block.getSize() - 9);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    // The saved XML is written on a single line, with no newlines anywhere in the chunk.
    EXPECT_FALSE (text.containsChar ('\n'));

    const auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "STATE");
    EXPECT_EQ (xml->getIntAttribute ("stateVersion"), TirelAudioProcessor::kStateVersion);
    // 342 PARAM children, one per parameter. The check at 113 confirms the ids match the
    // processor's parameter ids one for one.
    EXPECT_EQ (xml->getNumChildElements(), 342);

    juce::StringArray ids, expected;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_TRUE (child->hasAttribute ("value"));
        ids.add (child->getStringAttribute ("id"));
    }
    for (auto* p : processor.getParameters())
        expected.add (dynamic_cast<juce::RangedAudioParameter*> (p)->getParameterID());
    // Both lists are sorted so the comparison ignores the order in which children were written.
    ids.sort (false);
    expected.sort (false);
    EXPECT_EQ (ids, expected);

    // Saving stamps the copy, not the live tree.
    EXPECT_FALSE (processor.apvts.state.hasProperty ("stateVersion"));
}

TEST_F (StateTest, RoundTripReproducesEveryParameterAndProperty)
{
    makeNonDefault (processor);
    processor.apvts.state.setProperty ("uiScale", 1.5, nullptr);
    processor.apvts.state.setProperty ("presetName", "Vocal air", nullptr);
    processor.apvts.state.setProperty ("mode", 2, nullptr);

    TirelAudioProcessor other;
    // A separate instance proves the values come from the chunk and not from shared state.
    load (other, save (processor));

    EXPECT_EQ (values (other), values (processor));
    EXPECT_EQ ((double) other.apvts.state["uiScale"], 1.5);
    EXPECT_EQ (other.apvts.state["presetName"].toString(), "Vocal air");
    // The "mode" property is applied to the atomic mode on load, not just kept in the tree.
    EXPECT_EQ (other.mode.load(), 2);
    EXPECT_EQ ((int) other.apvts.state["stateVersion"], TirelAudioProcessor::kStateVersion);
    // Loading a state does not leave an undoable step behind.
    EXPECT_FALSE (other.undoManager.canUndo());
}

TEST_F (StateTest, LoadingLimitsAndMigrates)
{
    // Each case gives the expected mode, b01_gain, b02_freq and monitor after loading only that
    // XML.
    struct Case { const char* xml; int mode; float b01Gain; float b02Freq; float monitor; };
    // Together the mode cases behave as a limit to 0..2: 7 and 1e300 give 2, -3 gives 0, and "nan"
    // also gives 0. Gains limit to the range's ends, 99 to 30, and b02_freq limits to 10..22000. A
    // value that parses to infinity, such as -1e999 or "inf", takes the parameter's default. Ids
    // that name no parameter are ignored.
    const Case cases[] = {
        // Lower-case root; no "mode": Zero Latency.
        { "<state><PARAM id=\"b01_gain\" value=\"4\"/></state>", 0, 4.0f, 1000.0f, 0.0f },
        // Out-of-range values are limited; "mode" 7 is Linear HQ.
        { "<STATE mode=\"7\"><PARAM id=\"b01_gain\" value=\"99\"/><PARAM id=\"b02_freq\" value=\"3\"/><PARAM id=\"monitor\" value=\"4.7\"/></STATE>",
          2, 30.0f, 10.0f, 4.0f },
        { "<STATE mode=\"-3\" stateVersion=\"5\"><PARAM id=\"b02_freq\" value=\"50000\"/></STATE>", 0, 0.0f, 22000.0f, 0.0f },
        // A value that is no finite number takes the default; a nonsense mode is Zero Latency.
        { "<STATE mode=\"nan\"><PARAM id=\"b01_gain\" value=\"nan\"/><PARAM id=\"b02_freq\" value=\"inf\"/></STATE>", 0, 0.0f, 1000.0f, 0.0f },
        { "<STATE mode=\"1e300\"><PARAM id=\"b01_gain\" value=\"-1e999\"/><PARAM id=\"unknown\" value=\"1\"/></STATE>", 2, 0.0f, 1000.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        TirelAudioProcessor p;
        // b01_gain starts at 0, so cases that leave it unnamed and cases that fall back to its
        // default both expect 0.
        setPlain (p, "b01_gain", 0.0f);
        load (p, chunk (c.xml));

        EXPECT_EQ (p.mode.load(), c.mode) << c.xml;
        EXPECT_NEAR (get (p, "b01_gain"), c.b01Gain, 1e-4f) << c.xml;
        // The tolerance is relative to the expected frequency, since 22000 Hz and 10 Hz differ by
        // orders of magnitude.
        EXPECT_NEAR (get (p, "b02_freq"), c.b02Freq, c.b02Freq * 1e-5f) << c.xml;
        EXPECT_EQ (get (p, "monitor"), c.monitor) << c.xml;
        // Whatever stateVersion the chunk carried, or none, the loaded tree is stamped with the
        // current version.
        EXPECT_EQ ((int) p.apvts.state["stateVersion"], TirelAudioProcessor::kStateVersion) << c.xml;

        // No parameter may end up NaN or infinite after any of these inputs.
        for (float v : values (p))
            EXPECT_TRUE (std::isfinite (v)) << c.xml;
    }
}

TEST_F (StateTest, RepeatedNamesLoadAndSaveConsistently)
{
    // The first attribute of a name and the first PARAM of a parameter count; other children
    // never name parameters.
    load (processor, chunk ("<STATE><PARAM id=\"b01_on\" id=\"b01_gain\" value=\"1\"/>"
                            "<PARAM id=\"b02_gain\" value=\"3\"/><PARAM id=\"b02_gain\" value=\"-3\"/>"
                            "<PARAMS id=\"b03_gain\" value=\"5\"/><PARAM id=\"b04_gain\" value=\"3\" VALUE=\"9\" id=\"x\"/></STATE>"));
    // b01_on takes the value because the first id attribute names it. The second id, b01_gain, is
    // ignored, so b01_gain keeps 0.
    EXPECT_EQ (get (processor, "b01_on"), 1.0f);
    EXPECT_EQ (get (processor, "b01_gain"), 0.0f);
    // Of the two b02_gain children, only the first, with 3, is applied.
    EXPECT_EQ (get (processor, "b02_gain"), 3.0f);
    // The PARAMS element is not a PARAM, so b03_gain is untouched.
    EXPECT_EQ (get (processor, "b03_gain"), 0.0f);
    EXPECT_EQ (get (processor, "b04_gain"), 3.0f);        // a name in other letters is another name

    TirelAudioProcessor other;
    // Saving after such a load and loading again must give the same values, so the odd input
    // leaves no inconsistent state behind.
    load (other, save (processor));
    EXPECT_EQ (values (other), values (processor));
}

TEST_F (StateTest, PartialChunkChangesOnlyWhatItNames)
{
    makeNonDefault (processor);
    const auto before = values (processor);

    // The chunk names only b07_slope and delta. Every other parameter must keep its value from
    // makeNonDefault.
    load (processor, chunk ("<STATE stateVersion=\"3\"><PARAM id=\"b07_slope\" value=\"5\"/><PARAM id=\"delta\" value=\"1\"/></STATE>"));

    auto expected = before;
    // This index assumes b07_slope is at 6 * 7 + 5 = 47 and delta at 172 in getParameters order.
    expected[6 * 7 + 5] = 5.0f;    // b07_slope
    expected[172] = 1.0f;          // delta
    EXPECT_EQ (values (processor), expected);

    // The live tree still has a child for every parameter.
    EXPECT_EQ (processor.apvts.copyState().getNumChildren(), 342);
}

TEST_F (StateTest, StatesFromBeforeDynamicsOrKeysLoadTheirDefaults)
{
    // Whatever this instance had, a state written before a band parameter existed means its
    // default: before dynamics (version 1 or none) static bands, before keys (version 2) every
    // band keyed to its own input. What the state names still loads.
    struct Case { const char* xml; bool dynamicsNamed; };
    // Versions 1 and none both predate dynamics and keys. Version 2 predates only keys, and its
    // case names b09's dynamics.
    const Case cases[] = {
        { "<STATE stateVersion=\"1\"><PARAM id=\"b01_gain\" value=\"3\"/></STATE>", false },
        { "<STATE><PARAM id=\"b01_gain\" value=\"3\"/></STATE>", false },
        { "<STATE stateVersion=\"2\"><PARAM id=\"b01_gain\" value=\"3\"/><PARAM id=\"b09_dyn\" value=\"1\"/>"
          "<PARAM id=\"b09_thr\" value=\"-40\"/></STATE>", true },
    };

    for (const auto& c : cases)
    {
        TirelAudioProcessor p;
        makeNonDefault (p);
        // b09's dynamics and key are switched on first, so a default seen afterwards must come
        // from the load.
        setPlain (p, "b09_dyn", 1.0f);
        setPlain (p, "b09_key", 1.0f);
        load (p, chunk (c.xml));

        EXPECT_EQ (get (p, "b01_gain"), 3.0f) << c.xml;
        // b01_on is neither a dynamics nor a key parameter, so the unnamed value from
        // makeNonDefault survives.
        EXPECT_EQ (get (p, "b01_on"), 1.0f) << c.xml;
        for (int band = 0; band < 24; ++band)
        {
            // The key parameter is 0 for all 24 bands in every case, even b01 and b09 where it was
            // set to 1, because none of these versions has keys.
            EXPECT_EQ (get (p, bandParamId (band, kKeyParamId)), 0.0f) << c.xml;
            if (! c.dynamicsNamed)
            {
                for (size_t i = 0; i < kDynamicParamIds.size(); ++i)
                    EXPECT_NEAR (get (p, bandParamId (band, kDynamicParamIds[i])), kDynamicDefaults[i], 1e-4f) << c.xml;
            }
        }

        // curve() gives the band settings the processing uses, so the check reaches past the
        // parameters. bands[8] is b09.
        const auto bands = p.curve().bands;
        EXPECT_EQ (bands[8].dynamics.on, c.dynamicsNamed) << c.xml;
        EXPECT_EQ (bands[8].dynamics.threshold, c.dynamicsNamed ? -40.0 : -24.0) << c.xml;
        // In version 2, b01's dynamics, set on by makeNonDefault, are not reset, so band 0 stays
        // dynamic.
        EXPECT_EQ (bands[0].isDynamic(), c.dynamicsNamed) << c.xml;     // a version 2 state not naming them keeps them
    }
}

TEST_F (StateTest, BadChunksLeaveTheInstanceUnchanged)
{
    makeNonDefault (processor);
    // Mode 1 is set only on the atomic value, so any load that got through would be visible in
    // mode or in the values.
    processor.mode = 1;
    const auto before = values (processor);
    const auto good = save (processor);

    // Takes the block by value, so each case patches its own copy and good stays intact.
    const auto withBytes = [] (juce::MemoryBlock b, size_t at, unsigned char byte) { static_cast<unsigned char*> (b.getData())[at] = byte; return b; };
    const auto truncated = [&good] (size_t size) { return juce::MemoryBlock (good.getData(), size); };

    // Every case must be rejected as a whole: no parameter and not the mode may change.
    struct Case { const char* what; juce::MemoryBlock data; };
    const Case cases[] = {
        { "empty", {} },
        { "eight bytes", truncated (8) },
        { "header only", truncated (9) },
        { "cut in the middle", truncated (good.getSize() / 2) },
        { "wrong magic", withBytes (good, 0, 'X') },
        { "zero length", withBytes (withBytes (withBytes (withBytes (good, 4, 0), 5, 0), 6, 0), 7, 0) },
        { "negative length", withBytes (good, 7, 0xff) },
        { "foreign root", chunk ("<PLUGINSTATE><PARAM id=\"b01_gain\" value=\"-12\"/></PLUGINSTATE>") },
        { "processing instruction inside, on which the parser would never return",
          chunk ("<STATE><PARAM id=\"b01_gain\" value=\"-12\"/><?x?>text</STATE>") },
        { "text breaking off inside a UTF-8 sequence", [] {
              // The final byte starts a UTF-8 sequence that never completes. The length leaves out
              // the array's own zero, so the chunk has no terminator either.
              const char text[] = "<STATE mode=\"0\"><PARAM id=\"b01_gain\" value=\"-12\"/></STATE>\xe2";
              juce::MemoryBlock b; juce::MemoryOutputStream out (b, false);
              out.writeInt (0x21324356); out.writeInt ((int) sizeof (text) - 1); out.write (text, sizeof (text) - 1);
              return b; }() },
        { "an entity that refers to itself, which the parser would expand until the stack overflows",
          chunk ("<!DOCTYPE STATE [<!ENTITY a \"&xa;\">]><STATE x=\"&a;\"><PARAM id=\"b01_gain\" value=\"-12\"/></STATE>") },
        { "not xml", [] { juce::MemoryBlock b; juce::MemoryOutputStream out (b, false); out.writeInt (0x21324356); out.writeInt (5); out.write ("\x01\x02\x03\x04\x05", 5); out.writeByte (0); return b; }() },
    };

    for (const auto& c : cases)
    {
        processor.setStateInformation (c.data.getData(), (int) c.data.getSize());
        EXPECT_EQ (values (processor), before) << c.what;
        EXPECT_EQ (processor.mode.load(), 1) << c.what;
    }

    // A null pointer with zero size is also ignored.
    processor.setStateInformation (nullptr, 0);
    EXPECT_EQ (values (processor), before);
}

//==============================================================================
TEST_F (StateTest, CompareSwitchesBetweenTwoCompleteSettings)
{
    setPlain (processor, "b01_gain", 6.0f);
    // The gain edit is closed into its own transaction, so canUndo below shows whether the switch
    // cleared the history.
    processor.undoManager.beginNewTransaction();

    // On the first switch to B, slot B is filled from the live A state, so the gain is still 6.
    processor.selectCompare (1);                // B starts as a copy of A
    EXPECT_EQ (get (processor, "b01_gain"), 6.0f);
    EXPECT_FALSE (processor.undoManager.canUndo());

    setPlain (processor, "b01_gain", -6.0f);
    processor.apvts.state.setProperty ("presetName", "B", nullptr);

    processor.selectCompare (0);
    EXPECT_EQ (processor.getCompareIndex(), 0);
    EXPECT_EQ (get (processor, "b01_gain"), 6.0f);
    // Non-view properties such as presetName belong to the slot, so returning to A drops B's name.
    EXPECT_FALSE (processor.apvts.state.hasProperty ("presetName"));
    // Each switch clears the undo history, so undo can never carry edits from one slot into the
    // other.
    EXPECT_FALSE (processor.undoManager.canUndo());

    processor.selectCompare (1);
    EXPECT_EQ (get (processor, "b01_gain"), -6.0f);
    EXPECT_EQ (processor.apvts.state["presetName"].toString(), "B");
    EXPECT_FALSE (processor.undoManager.canUndo());

    processor.selectCompare (1);                // already there: nothing happens
    EXPECT_EQ (get (processor, "b01_gain"), -6.0f);
}

// What the editor shows is no part of A/B: its size, the analyser's settings, the graph's
// range and selection stay as they are across a switch, and so in the saved state, as they do
// on screen. The editor reads the size and the analyser switch only when it opens: swapped with
// the slot, they disagreed with the window until it was opened again and showed the other slot's.
TEST_F (StateTest, CompareKeepsTheView)
{
    // Set while on A, so A's stored copy has it. It must not come back when switching back to A.
    processor.apvts.state.setProperty ("analyserTilt", 2, nullptr);     // A's view, left behind
    processor.selectCompare (1);
    processor.apvts.state.removeProperty ("analyserTilt", nullptr);
    // These five properties are set while on B and must survive the switch to A and a save and
    // load.
    const std::pair<const char*, juce::var> view[] { { "uiScale", 1.5 }, { "analyser", false }, { "graphRange", 30.0 },
                                                     { "analyserWindow", 3 }, { "selected", 4 } };
    for (const auto& [name, value] : view)
        processor.apvts.state.setProperty (name, value, nullptr);

    processor.selectCompare (0);
    TirelAudioProcessor other;
    load (other, save (processor));
    for (const auto& [name, value] : view)
        EXPECT_EQ (other.apvts.state[name], value) << name;
    EXPECT_FALSE (other.apvts.state.hasProperty ("analyserTilt"));
}

// Only the edits made in the editor go into the undo history. The host's automation is written
// into the state too (at the value tree state's flushes, and before every save): it neither
// joins an edit's undo nor, written after an undo, throws its redo away.
TEST_F (StateTest, HostChangesNeverEnterTheUndoHistory)
{
    const BandParams params (processor);
    auto* output = processor.apvts.getParameter ("output");
    // Simulates host automation: it sets output through the host path, then copies the state,
    // which flushes the change into the tree.
    const auto host = [&] (float db)
    {
        output->setValueNotifyingHost (output->convertTo0to1 (db));
        processor.apvts.copyState();        // flushes, as a save does
    };

    processor.undoManager.beginNewTransaction();
    // An editor gesture on band 0's gain, recorded in the open transaction.
    params.setGesture (0, "gain", 6.0f);
    host (-2.0f);
    // Undo reverts only the gain. The output change written during the same transaction is not
    // part of it.
    processor.undoManager.undo();
    EXPECT_EQ (params.get (0, "gain"), 0.0f);
    EXPECT_NEAR (get (processor, "output"), -2.0f, 1e-5f);      // the automation stays

    // A host write after the undo must not discard the redo step.
    host (-4.0f);
    ASSERT_TRUE (processor.undoManager.canRedo());
    processor.undoManager.redo();
    EXPECT_NEAR (params.get (0, "gain"), 6.0f, 1e-5f);
    EXPECT_NEAR (get (processor, "output"), -4.0f, 1e-5f);
}

TEST_F (StateTest, CompareNeverChangesTheProcessingMode)
{
    processor.mode = 0;
    processor.apvts.state.setProperty ("mode", 0, nullptr);
    processor.selectCompare (1);

    // The mode is changed on B both in the atomic and in the tree property.
    processor.mode = 1;                          // Linear Phase chosen while editing B
    processor.apvts.state.setProperty ("mode", 1, nullptr);
    processor.selectCompare (0);                 // A was stored in Zero Latency

    // Returning to A keeps mode 1, in both the atomic and the tree, even though A was stored with
    // 0.
    EXPECT_EQ (processor.mode.load(), 1);
    EXPECT_EQ ((int) processor.apvts.state["mode"], 1);
}

TEST_F (StateTest, CopyStoresTheLiveStateIntoTheOtherSlot)
{
    setPlain (processor, "b03_gain", 3.0f);
    processor.selectCompare (1);
    setPlain (processor, "b03_gain", -3.0f);
    processor.selectCompare (0);                 // A: +3, B: -3

    setPlain (processor, "b03_gain", 9.0f);
    processor.undoManager.beginNewTransaction();
    // b03_q is set in a new, still-open transaction and still reaches B.
    setPlain (processor, "b03_q", 2.0f);
    processor.copyToOtherCompareSlot();          // B becomes a copy of the live A

    // Copying stays on the current slot and leaves the live values as they are.
    EXPECT_EQ (processor.getCompareIndex(), 0);
    EXPECT_EQ (get (processor, "b03_gain"), 9.0f);

    processor.selectCompare (1);
    EXPECT_EQ (get (processor, "b03_gain"), 9.0f);
    EXPECT_NEAR (get (processor, "b03_q"), 2.0f, 1e-5f);
}

TEST_F (StateTest, LoadingKeepsTheCompareSlots)
{
    setPlain (processor, "b01_gain", 2.0f);
    processor.selectCompare (1);
    setPlain (processor, "b01_gain", 4.0f);

    TirelAudioProcessor other;
    setPlain (other, "b01_gain", -8.0f);
    // The load replaces the live slot, B, with -8.
    load (processor, save (other));
    EXPECT_EQ (get (processor, "b01_gain"), -8.0f);

    processor.selectCompare (0);
    // Slot A still holds the 2 it had before the load.
    EXPECT_EQ (get (processor, "b01_gain"), 2.0f);
}

TEST (XmlText, OnlyTextTheParserHandles)
{
    struct Case { const char* text; bool parsable; };
    // Accepted are a bare element, a declaration followed by CRLF line breaks, and leading
    // whitespace before the declaration. Rejected are a processing instruction inside an element,
    // a declaration cut off before "?>", a 0xff byte, any DOCTYPE, even one with no entities, and
    // empty text.
    const Case cases[] {
        { "<STATE a=\"1\"/>", true },
        { "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<STATE/>", true },
        { " \n<?xml version=\"1.0\"?><STATE/>", true },
        { "<STATE><?x?>text</STATE>", false },
        { "<?xml version=\"1.0\"?><STATE><?x?></STATE>", false },
        { "<?xml version=\"1.0\"", false },
        { "<STATE a=\"\xff\"/>", false },
        { "<!DOCTYPE STATE [<!ENTITY a \"&xa;\">]><STATE x=\"&a;\"/>", false },
        { "<?xml version=\"1.0\"?>\n<!DOCTYPE STATE><STATE/>", false },
        { "", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (isParsableXmlText (c.text, (int) std::strlen (c.text)), c.parsable) << c.text;

    // The text ends at its first zero byte, as the parser reads it.
    const char withZero[] = "<STATE/>\0<?x?>";
    // The length passed runs past the zero byte, but only "<STATE/>" before it is judged, so the
    // processing instruction after it does not count.
    EXPECT_TRUE (isParsableXmlText (withZero, (int) sizeof (withZero) - 1));
}
