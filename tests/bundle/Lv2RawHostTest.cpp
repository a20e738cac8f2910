#include "BundleFixture.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <dlfcn.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

using namespace tlbundle;

// The plug-in's LV2 binary driven as a bare C host drives it: values written straight into the
// control ports, out of range or not numbers at all, which the framework's hosting never
// passes on; the state read through the state interface.

namespace
{
struct RawHost
{
    RawHost()
    {
        const auto binary = juce::File (TIREL_LV2_BUNDLE).getChildFile ("libTirel.so");
        library = dlopen (binary.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
            return;

        auto* entry = reinterpret_cast<const LV2_Descriptor* (*) (uint32_t)> (dlsym (library, "lv2_descriptor"));
        descriptor = entry != nullptr ? entry (0) : nullptr;
        if (descriptor == nullptr)
            return;

        maxBlock = kBlock;
        const LV2_Options_Option options[] {
            { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), map (LV2_ATOM__Int), &maxBlock },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };
        std::copy (std::begin (options), std::end (options), optionList);

        const LV2_Feature mapFeature { LV2_URID__map, &uridMap };
        const LV2_Feature optionsFeature { LV2_OPTIONS__options, optionList };
        const LV2_Feature bounded { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        const LV2_Feature* features[] { &mapFeature, &optionsFeature, &bounded, nullptr };

        handle = descriptor->instantiate (descriptor, kSampleRate, juce::File (TIREL_LV2_BUNDLE).getFullPathName().toRawUTF8(), features);
        if (handle == nullptr)
            return;

        // Ports by the layout lv2-tools.sh checks: 6 audio (the main inputs, the sidechain's,
        // the outputs), 2 atom, latency, free-wheeling, then the parameters in order. The
        // sidechain's inputs are optional and stay unconnected, as a host without one leaves them.
        atomIn.atom = { sizeof (LV2_Atom_Sequence_Body), map (LV2_ATOM__Sequence) };
        for (uint32_t port : { 0u, 1u, 4u, 5u })
            descriptor->connect_port (handle, port, audio[port < 4 ? port : port - 2].data());
        descriptor->connect_port (handle, 6, &atomIn);
        descriptor->connect_port (handle, 7, atomOut.data());
        descriptor->connect_port (handle, 8, &latency);
        descriptor->connect_port (handle, 9, &freeWheeling);

        auto vst3 = loadPlugin (Format::vst3);     // for the number of parameters
        controls.assign ((size_t) vst3->getParameters().size(), 0.0f);
        for (size_t i = 0; i < controls.size(); ++i)
            descriptor->connect_port (handle, (uint32_t) (10 + i), &controls[i]);

        descriptor->activate (handle);
    }

    ~RawHost()
    {
        if (handle != nullptr)
        {
            descriptor->deactivate (handle);
            descriptor->cleanup (handle);
        }
    }

    void run()
    {
        auto* out = reinterpret_cast<LV2_Atom_Sequence*> (atomOut.data());
        out->atom = { (uint32_t) (atomOut.size() - sizeof (LV2_Atom)), map (LV2_ATOM__Chunk) };
        for (auto& channel : audio)
            std::fill (channel.begin(), channel.end(), 0.0f);
        descriptor->run (handle, (uint32_t) kBlock);
    }

    // The plug-in's chunk, through the state interface as a host saves a session.
    juce::MemoryBlock chunk()
    {
        auto* state = static_cast<const LV2_State_Interface*> (descriptor->extension_data (LV2_STATE__interface));
        juce::String text;
        state->save (handle, [] (LV2_State_Handle target, uint32_t, const void* value, size_t size, uint32_t, uint32_t)
        {
            *static_cast<juce::String*> (target) = juce::String::fromUTF8 (static_cast<const char*> (value), (int) size - 1);
            return (LV2_State_Status) LV2_STATE_SUCCESS;
        }, &text, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);

        juce::MemoryBlock block;
        block.fromBase64Encoding (text);
        return block;
    }

    // Hands the plug-in a StateString property, or none at all (`text` null).
    void restore (const char* text)
    {
        auto* state = static_cast<const LV2_State_Interface*> (descriptor->extension_data (LV2_STATE__interface));
        restoreText = text;
        state->restore (handle, [] (LV2_State_Handle source, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void*
        {
            auto& self = *static_cast<RawHost*> (source);
            if (self.restoreText == nullptr || key != self.map (TIREL_LV2_URI ":StateString"))
                return nullptr;
            *size = std::strlen (self.restoreText) + 1;
            *type = self.map (LV2_ATOM__String);
            *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
            return self.restoreText;
        }, this, 0, nullptr);
    }

    uint32_t map (const char* uri)
    {
        const auto [it, added] = urids.emplace (uri, (uint32_t) urids.size() + 1);
        return it->second;
    }

    void* library = nullptr;
    const LV2_Descriptor* descriptor = nullptr;
    LV2_Handle handle = nullptr;
    std::map<std::string, uint32_t> urids;
    LV2_URID_Map uridMap { this, [] (LV2_URID_Map_Handle self, const char* uri) { return static_cast<RawHost*> (self)->map (uri); } };
    int32_t maxBlock = 0;
    LV2_Options_Option optionList[2] {};
    std::array<std::vector<float>, 4> audio { std::vector<float> (kBlock), std::vector<float> (kBlock), std::vector<float> (kBlock), std::vector<float> (kBlock) };
    LV2_Atom_Sequence atomIn {};
    std::vector<uint8_t> atomOut = std::vector<uint8_t> (65536);
    float latency = 0.0f, freeWheeling = 0.0f;
    std::vector<float> controls;
    const char* restoreText = nullptr;
};
} // namespace

TEST (Lv2RawHost, PortValuesOutOfRangeAreLimitedAndNonNumbersGiveTheDefaults)
{
    RawHost host;
    ASSERT_NE (host.handle, nullptr);

    // Indices in parameter order: b01_on, b01_type, b01_freq, b01_gain, b01_q, b01_slope, ...
    const auto inf = std::numeric_limits<float>::infinity();
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    host.controls[1] = 99.0f;       // type beyond Notch
    host.controls[2] = -5.0f;       // frequency below 10 Hz
    host.controls[3] = inf;         // gain
    host.controls[4] = nan;         // Q
    host.controls[5] = -inf;        // slope
    host.controls[6] = 2.6f;        // channel between two choices
    host.run();

    const auto values = storedValues (host.chunk());
    EXPECT_EQ (values.at ("b01_type"), 6.0);
    EXPECT_NEAR (values.at ("b01_freq"), 10.0, 1.0e-4);
    EXPECT_EQ (values.at ("b01_gain"), 30.0);
    EXPECT_NEAR (values.at ("b01_q"), 1.0, 1.0e-5);
    EXPECT_EQ (values.at ("b01_slope"), 0.0);
    EXPECT_TRUE (values.at ("b01_ch") == 2.0 || values.at ("b01_ch") == 3.0);
    for (const auto& [id, value] : values)
        EXPECT_TRUE (std::isfinite (value)) << id;
}

// Every block checks every parameter port, four at a time, and the last ones, beyond a multiple
// of four, on their own.
TEST (Lv2RawHost, MovedPortsAndPortsConnectedLateAreActedOnAndUnconnectedOnesAreNot)
{
    RawHost host;
    ASSERT_NE (host.handle, nullptr);
    ASSERT_EQ (host.controls.size() % 4, 2u) << "b23_key and b24_key no longer stand for the last ports";

    const auto connectFrequency = [&] (float* port) { host.descriptor->connect_port (host.handle, 12, port); };   // b01_freq
    connectFrequency (nullptr);
    host.run();
    const double frequency = storedValues (host.chunk()).at ("b01_freq");
    EXPECT_GT (frequency, 10.0);        // as it was, not the 0 Hz its port holds

    // The parameters end with each band's key: ..., b23_key, b24_key.
    const auto last = host.controls.size() - 1;
    host.controls[0] = 1.0f;            // b01_on
    host.controls[last - 1] = 1.0f;
    host.controls[last] = 1.0f;
    host.run();
    auto values = storedValues (host.chunk());
    EXPECT_EQ (values.at ("b01_on"), 1.0);
    EXPECT_EQ (values.at ("b23_key"), 1.0);
    EXPECT_EQ (values.at ("b24_key"), 1.0);
    EXPECT_EQ (values.at ("b01_freq"), frequency);

    // A port's first value counts, even one that a port never read would seem to hold already.
    connectFrequency (&host.controls[2]);
    host.run();
    EXPECT_NEAR (storedValues (host.chunk()).at ("b01_freq"), 10.0, 1.0e-4);
}

TEST (Lv2RawHost, MissingAndUnreadableStatesChangeNothing)
{
    RawHost host;
    ASSERT_NE (host.handle, nullptr);
    host.controls[3] = 4.5f;
    host.run();
    const auto before = storedValues (host.chunk());
    ASSERT_EQ (before.at ("b01_gain"), 4.5);

    for (const char* text : { (const char*) nullptr, "", "12.not base64 at all", "0." })
    {
        host.restore (text);
        host.run();
        expectSameValues (storedValues (host.chunk()), before, text == nullptr ? "no state" : text);
    }
}
