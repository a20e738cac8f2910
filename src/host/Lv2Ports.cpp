#include "processor/PluginProcessor.h"

// The framework's LV2 client offers parameters only as patch properties, which Ardour's
// automation lanes, lilv's tools and most LV2 hosts do not drive. This wraps its plug-in and UI
// descriptors and gives every parameter an input control port, in parameter order, with the
// parameter id as symbol. The bypass parameter's port is the host's enable switch
// (lv2:enabled, 1 = processing). The framework's own enable port is not published: the
// processor leaves bypass to this port under LV2 (see getBypassParameter).
//
// The build renames the framework's entry points (lv2_descriptor, lv2ui_descriptor) so that the
// ones below are what hosts find.

#undef lv2_descriptor
#undef lv2ui_descriptor

#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

extern "C" const LV2_Descriptor* juceLv2Descriptor (uint32_t index);
extern "C" const LV2UI_Descriptor* juceLv2UiDescriptor (uint32_t index);

namespace
{
// Asked by the framework's manifest generator (juce_lv2_helper) through extension_data.
constexpr const char* kTurtleRecallUri = "https://lv2-extensions.juce.com/turtle_recall";

struct TurtleRecall
{
    int (*doRecall) (const char* libraryPath);
};

const LV2_Descriptor& framework() { return *juceLv2Descriptor (0); }

// The framework numbers its ports: audio inputs, audio outputs, then atom in, atom out,
// latency, free-wheeling and enable. The parameter ports take the enable port's index onwards.
int firstParameterPort (const juce::AudioProcessor& processor)
{
    return processor.getTotalNumInputChannels() + processor.getTotalNumOutputChannels() + 4;
}

std::vector<juce::RangedAudioParameter*> rangedParameters (juce::AudioProcessor& processor)
{
    std::vector<juce::RangedAudioParameter*> result;
    for (auto* p : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            result.push_back (ranged);
    return result;
}

bool isBypass (const juce::RangedAudioParameter& p) { return p.paramID == "bypass"; }

float plainDefault (const juce::RangedAudioParameter& p) { return p.convertFrom0to1 (p.getDefaultValue()); }

/** The plain value a port value stands for: NaN gives the default, anything else is limited to
    the range; the bypass port is read in the enable sense. Safe on the audio thread. */
float plainFromPort (const juce::RangedAudioParameter& p, float portValue)
{
    if (std::isnan (portValue))
        return plainDefault (p);

    if (isBypass (p))
        return portValue > 0.5f ? 0.0f : 1.0f;

    const auto& range = p.getNormalisableRange();
    return juce::jlimit (range.start, range.end, portValue);
}

struct Instance
{
    LV2_Handle inner = nullptr;
    TirelAudioProcessor* processor = nullptr;
    int firstPort = 0;
    std::vector<juce::RangedAudioParameter*> parameters;
    std::vector<const void*> audioInputs;   // as the host connected them; the sidechain's are optional
    std::vector<float> silence;             // what an unconnected audio input reads
    bool hasRun = false;                // since instantiation or the last activation

    // By parameter: what its control port reads, and the value last acted upon. Every port is
    // checked on every block, so the check streams through two plain arrays and tests nothing
    // else: a port the host has not connected reads its own last value, which never differs.
    // Sized once, when instantiated: the ports may point into `seen`.
    std::vector<const float*> portValues;
    std::vector<float> seen;
    std::vector<bool> known;            // whether `seen` holds a port's value yet
    bool portsUnknown = false;          // a connected port has not been read yet

    void sizePorts (size_t count)
    {
        seen.assign (count, 0.0f);
        known.assign (count, false);
        portValues.resize (count);
        for (size_t i = 0; i < count; ++i)
            portValues[i] = &seen[i];
    }

    bool isConnected (size_t i) const { return portValues[i] != &seen[i]; }

    void connect (size_t i, const float* port)
    {
        portValues[i] = port != nullptr ? port : &seen[i];
        portsUnknown |= port != nullptr && ! known[i];
    }

    // Acts only on values that changed since the last block, so that the editor's and a loaded
    // state's values stand until the host moves the port itself; a port's first value counts as
    // a change. Most blocks move none: the check writes nothing until one has moved. Audio thread.
    void applyPorts()
    {
        if (portsUnknown)
        {
            for (size_t i = 0; i < seen.size(); ++i)
                if (isConnected (i) && ! known[i])
                    act (i, *portValues[i]);
            portsUnknown = false;
        }

        // Four ports at a time, their bits compared all at once: a block without a change costs
        // two loads and a comparison a port.
        const auto bitsOf = [] (const float* value)
        {
            uint32_t bits;
            std::memcpy (&bits, value, sizeof (bits));
            return bits;
        };
        const float* const* values = portValues.data();
        const float* last = seen.data();
        const size_t count = seen.size();
        size_t i = 0;
        for (; i + 4 <= count; i += 4)
        {
            const auto differ = (bitsOf (values[i]) ^ bitsOf (last + i)) | (bitsOf (values[i + 1]) ^ bitsOf (last + i + 1))
                              | (bitsOf (values[i + 2]) ^ bitsOf (last + i + 2)) | (bitsOf (values[i + 3]) ^ bitsOf (last + i + 3));
            if (differ != 0)
                actOnChanges (i, i + 4);
        }
        actOnChanges (i, count);
    }

    void actOnChanges (size_t from, size_t to)
    {
        for (size_t i = from; i < to; ++i)
            if (const float value = *portValues[i]; std::memcmp (&value, &seen[i], sizeof (float)) != 0)
                act (i, value);
    }

    void act (size_t i, float value)
    {
        seen[i] = value;
        known[i] = true;

        auto& p = *parameters[i];
        const float normalised = p.convertTo0to1 (plainFromPort (p, value));

        // The editor writes its values back to the ports (see UiInstance); those must not
        // move the parameter by the rounding of their round trip.
        if (std::abs (normalised - p.getValue()) > 1.0e-6f)
            p.setValueNotifyingHost (normalised);
    }

    // The port values as they stand count as acted upon: a restored state holds every
    // parameter and wins over them. Called where the host may not run the plug-in.
    void takePortsAsSeen()
    {
        for (size_t i = 0; i < seen.size(); ++i)
            if (isConnected (i))
            {
                seen[i] = *portValues[i];
                known[i] = true;
            }
    }
};

Instance* asInstance (LV2_Handle handle) { return static_cast<Instance*> (handle); }

LV2_Handle instantiate (const LV2_Descriptor* descriptor, double rate, const char* bundle, const LV2_Feature* const* features)
{
    auto instance = std::make_unique<Instance>();
    instance->inner = framework().instantiate (descriptor, rate, bundle, features);

    if (instance->inner == nullptr)
        return nullptr;

    instance->processor = TirelAudioProcessor::newestOnThisThread();

    if (instance->processor == nullptr)
    {
        framework().cleanup (instance->inner);
        return nullptr;
    }

    instance->firstPort = firstParameterPort (*instance->processor);
    instance->audioInputs.assign ((size_t) instance->processor->getTotalNumInputChannels(), nullptr);
    instance->silence.assign ((size_t) std::max (instance->processor->getBlockSize(), 1), 0.0f);
    instance->parameters = rangedParameters (*instance->processor);
    instance->sizePorts (instance->parameters.size());
    return instance.release();
}

void connectPort (LV2_Handle handle, uint32_t port, void* data)
{
    auto* instance = asInstance (handle);
    const int index = (int) port - instance->firstPort;

    if (port < instance->audioInputs.size())
        instance->audioInputs[port] = data;

    if (index < 0)
        framework().connect_port (instance->inner, port, data);
    else if (index < (int) instance->seen.size())
        instance->connect ((size_t) index, static_cast<const float*> (data));
}

void activate (LV2_Handle handle)
{
    asInstance (handle)->hasRun = false;
    framework().activate (asInstance (handle)->inner);
}
void deactivate (LV2_Handle handle) { framework().deactivate (asInstance (handle)->inner); }

void run (LV2_Handle handle, uint32_t samples)
{
    auto* instance = asInstance (handle);
    instance->hasRun = true;
    instance->applyPorts();

    // The sidechain's ports are optional and a host may leave any audio input unconnected; the
    // framework's client would read from nowhere. They read silence instead.
    if (samples <= instance->silence.size())
        for (uint32_t port = 0; port < instance->audioInputs.size(); ++port)
            if (instance->audioInputs[port] == nullptr)
                framework().connect_port (instance->inner, port, instance->silence.data());

    framework().run (instance->inner, samples);
}

void cleanup (LV2_Handle handle)
{
    std::unique_ptr<Instance> instance (asInstance (handle));
    framework().cleanup (instance->inner);
}

const LV2_State_Interface& frameworkState()
{
    return *static_cast<const LV2_State_Interface*> (framework().extension_data (LV2_STATE__interface));
}

LV2_State_Status saveState (LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state,
                            uint32_t flags, const LV2_Feature* const* features)
{
    return frameworkState().save (asInstance (handle)->inner, store, state, flags, features);
}

// A restored state holds every parameter: it wins over the port values the host holds at this
// moment, which may be older than the state (the editor and presets change parameters without
// the host's knowledge). Ports the host moves afterwards act as usual.
LV2_State_Status restoreState (LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state,
                               uint32_t flags, const LV2_Feature* const* features)
{
    auto* instance = asInstance (handle);
    const auto status = frameworkState().restore (instance->inner, retrieve, state, flags, features);
    instance->takePortsAsSeen();

    // The framework's client prepares the processor when it is instantiated, before hosts
    // restore a session's state, so the restored setting would glide in from the defaults and
    // a linear mode would start with a fade. Nothing has been heard yet: prepared again, the
    // processor starts with the restored setting, as the VST3 does.
    if (! instance->hasRun)
    {
        auto& processor = *instance->processor;
        processor.prepareToPlay (processor.getSampleRate(), processor.getBlockSize());
    }

    return status;
}

//==============================================================================
// Turtle: the framework writes the bundle; its parameter declarations become ports here.

juce::String number (double value)
{
    // Six significant digits: what the parameter was given, without the rounding of its
    // normalised round trip (1000 Hz would read 999.999878).
    auto text = juce::String::formatted ("%.6g", value);
    if (! text.containsAnyOf (".eEn"))
        text << ".0";
    return text;
}

juce::String quoted (const juce::String& text)
{
    return "\"" + text.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
}

juce::String portTurtle (const juce::RangedAudioParameter& p, int index)
{
    const auto& range = p.getNormalisableRange();
    juce::String ttl;
    ttl << "\t] , [\n"
        << "\t\ta lv2:InputPort , lv2:ControlPort ;\n"
        << "\t\tlv2:index " << index << " ;\n"
        << "\t\tlv2:symbol " << quoted (p.paramID) << " ;\n"
        << "\t\tlv2:name " << quoted (p.getName (1024)) << " ;\n";

    if (isBypass (p))
    {
        ttl << "\t\tlv2:designation lv2:enabled ;\n"
            << "\t\tlv2:portProperty lv2:toggled ;\n"
            << "\t\tlv2:default " << number (plainDefault (p) > 0.5f ? 0.0 : 1.0) << " ;\n"
            << "\t\tlv2:minimum 0.0 ;\n"
            << "\t\tlv2:maximum 1.0 ;\n";
        return ttl;
    }

    ttl << "\t\tlv2:default " << number (plainDefault (p)) << " ;\n"
        << "\t\tlv2:minimum " << number (range.start) << " ;\n"
        << "\t\tlv2:maximum " << number (range.end) << " ;\n";

    const int steps = p.getNumSteps();

    if (p.isBoolean())
    {
        ttl << "\t\tlv2:portProperty lv2:toggled ;\n";
    }
    else if (p.isDiscrete() && steps >= 2 && steps < 1000)
    {
        ttl << "\t\tlv2:portProperty lv2:integer , lv2:enumeration ;\n"
            << "\t\tlv2:scalePoint ";

        for (int i = 0; i < steps; ++i)
        {
            const float normalised = (float) i / (float) (steps - 1);
            ttl << (i == 0 ? "[\n" : " , [\n")
                << "\t\t\trdfs:label " << quoted (p.getText (normalised, 1024)) << " ;\n"
                << "\t\t\trdf:value " << number (p.convertFrom0to1 (normalised)) << " ;\n"
                << "\t\t]";
        }

        ttl << " ;\n";
    }
    else
    {
        // A skewed range (frequency, Q) is shown on a logarithmic control.
        const float middle = p.convertFrom0to1 (0.5f);
        if (range.start > 0.0f && std::abs (middle - 0.5f * (range.start + range.end)) > 1.0e-3f * (range.end - range.start))
            ttl << "\t\tlv2:portProperty pprop:logarithmic ;\n";
    }

    return ttl;
}

// Removes from `text` every statement or block that starts at `start` and ends at `end`
// (inclusive); false when there is none.
bool removeEach (juce::String& text, const juce::String& start, const juce::String& end)
{
    bool any = false;

    for (int from = text.indexOf (start); from >= 0; from = text.indexOf (start))
    {
        const int to = text.indexOf (from, end);
        if (to < 0)
            return false;

        text = text.substring (0, from) + text.substring (to + end.length());
        any = true;
    }

    return any;
}

bool rewriteDspTurtle (const juce::File& file, juce::AudioProcessor& processor)
{
    auto text = file.loadFileAsString();

    // Parameter declarations and the plug-in's patch:writable / patch:readable lists: hosts
    // would offer every parameter twice, once as a property and once as a port.
    juce::String kept;
    for (const auto& block : juce::StringArray::fromTokens (text.replace ("\n\n", "\x01"), "\x01", ""))
        if (! block.contains ("\ta lv2:Parameter ;"))
            kept << block << "\n\n";
    text = kept.trimEnd() + "\n";

    if (! removeEach (text, "\tpatch:writable", " ;\n") || ! removeEach (text, "\tpatch:readable", " ;\n"))
        return false;

    const juce::String enablePort = "\t] , [\n\t\ta lv2:InputPort , lv2:ControlPort ;\n\t\tlv2:designation lv2:enabled ;";
    const juce::String portsEnd = "\t] ;\n\topts:supportedOption";
    const int from = text.indexOf (enablePort);
    const int to = from < 0 ? -1 : text.indexOf (from, portsEnd);

    if (to < 0)
        return false;

    juce::String ports;
    int index = firstParameterPort (processor);
    for (auto* p : rangedParameters (processor))
        ports << portTurtle (*p, index++);

    text = text.substring (0, from) + ports + text.substring (to);

    // Hosts file the plug-in under equalisers rather than under plug-ins in general.
    if (! text.contains ("\ta lv2:Plugin ;\n"))
        return false;
    text = text.replace ("\ta lv2:Plugin ;\n", "\ta lv2:Plugin , lv2:EQPlugin ;\n");

    if (! text.contains ("@prefix pprop:") || ! text.contains ("@prefix rdf:"))
        return false;

    return file.replaceWithText (text);
}

int recallTurtle (const char* libraryPath)
{
    auto* frameworkRecall = static_cast<const TurtleRecall*> (framework().extension_data (kTurtleRecallUri));

    if (frameworkRecall == nullptr || frameworkRecall->doRecall == nullptr)
        return 1;

    if (const int result = frameworkRecall->doRecall (libraryPath); result != 0)
        return result;

    const juce::ScopedJuceInitialiser_GUI framework;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
    TirelAudioProcessor processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    // The framework's client gives every bus, the optional sidechain included, its ports and
    // enables them all when it instantiates: the parameter ports come after all of them.
    processor.enableAllBuses();

    const auto dsp = juce::File (juce::CharPointer_UTF8 (libraryPath)).getSiblingFile ("dsp.ttl");
    return rewriteDspTurtle (dsp, processor) ? 0 : 1;
}

const void* extensionData (const char* uri)
{
    static const LV2_State_Interface state { saveState, restoreState };
    static const TurtleRecall recall { recallTurtle };

    if (std::strcmp (uri, LV2_STATE__interface) == 0)
        return &state;

    if (std::strcmp (uri, kTurtleRecallUri) == 0)
        return &recall;

    return nullptr;
}

//==============================================================================
// The framework's editor reaches its processor through instance access, which now hands out
// the wrapper: the UI gets the framework's own instance instead. The editor changes parameters
// in the processor directly, out of the host's sight; while it is open, every change is
// written to the parameter's port through the host, so that the host's controls, automation
// and saved port values follow the editor.

const LV2UI_Descriptor& frameworkUi() { return *juceLv2UiDescriptor (0); }

struct UiInstance
{
    LV2UI_Handle inner = nullptr;
    LV2UI_Write_Function write = nullptr;
    LV2UI_Controller controller = nullptr;
    Instance* dsp = nullptr;
    std::vector<float> written;         // the port value last written through the host
    std::vector<char> known;

    // Message thread, from the host's idle calls.
    void writeChangedParameters()
    {
        if (write == nullptr || dsp == nullptr)
            return;

        for (size_t i = 0; i < dsp->parameters.size(); ++i)
        {
            const auto& p = *dsp->parameters[i];
            const float plain = p.convertFrom0to1 (p.getValue());
            const float port = isBypass (p) ? (plain > 0.5f ? 0.0f : 1.0f) : plain;

            if (known[i] && written[i] == port)
                continue;

            written[i] = port;
            known[i] = 1;
            write (controller, (uint32_t) (dsp->firstPort + (int) i), sizeof (float), 0, &port);
        }
    }
};

UiInstance* asUi (LV2UI_Handle handle) { return static_cast<UiInstance*> (handle); }

LV2UI_Handle instantiateUi (const LV2UI_Descriptor* descriptor, const char* pluginUri, const char* bundlePath,
                            LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                            const LV2_Feature* const* features)
{
    auto ui = std::make_unique<UiInstance>();
    ui->write = write;
    ui->controller = controller;

    std::vector<LV2_Feature> copies;
    for (auto* f = features; f != nullptr && *f != nullptr; ++f)
        copies.push_back (**f);

    for (auto& f : copies)
        if (std::strcmp (f.URI, LV2_INSTANCE_ACCESS_URI) == 0 && f.data != nullptr)
        {
            ui->dsp = asInstance (f.data);
            f.data = ui->dsp->inner;
        }

    std::vector<const LV2_Feature*> pointers;
    for (auto& f : copies)
        pointers.push_back (&f);
    pointers.push_back (nullptr);

    ui->inner = frameworkUi().instantiate (descriptor, pluginUri, bundlePath, write, controller, widget, pointers.data());

    if (ui->inner == nullptr)
        return nullptr;

    if (ui->dsp != nullptr)
    {
        ui->written.assign (ui->dsp->parameters.size(), 0.0f);
        ui->known.assign (ui->dsp->parameters.size(), 0);
    }

    return ui.release();
}

void cleanupUi (LV2UI_Handle handle)
{
    std::unique_ptr<UiInstance> ui (asUi (handle));
    frameworkUi().cleanup (ui->inner);
}

void portEventUi (LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
{
    frameworkUi().port_event (asUi (handle)->inner, port, size, format, buffer);
}

template <typename Interface>
const Interface& frameworkUiExtension (const char* uri)
{
    return *static_cast<const Interface*> (frameworkUi().extension_data (uri));
}

const void* uiExtensionData (const char* uri)
{
    static const LV2UI_Idle_Interface idle { [] (LV2UI_Handle handle)
    {
        auto* ui = asUi (handle);
        const int result = frameworkUiExtension<LV2UI_Idle_Interface> (LV2_UI__idleInterface).idle (ui->inner);
        ui->writeChangedParameters();
        return result;
    } };

    static const LV2UI_Resize resize { nullptr, [] (LV2UI_Feature_Handle handle, int width, int height)
    {
        return frameworkUiExtension<LV2UI_Resize> (LV2_UI__resize).ui_resize (asUi (handle)->inner, width, height);
    } };

    static const LV2_Options_Interface options {
        [] (LV2_Handle handle, LV2_Options_Option* list)
        {
            return frameworkUiExtension<LV2_Options_Interface> (LV2_OPTIONS__interface).get (asUi (handle)->inner, list);
        },
        [] (LV2_Handle handle, const LV2_Options_Option* list)
        {
            return frameworkUiExtension<LV2_Options_Interface> (LV2_OPTIONS__interface).set (asUi (handle)->inner, list);
        } };

    if (std::strcmp (uri, LV2_UI__idleInterface) == 0)
        return &idle;
    if (std::strcmp (uri, LV2_UI__resize) == 0)
        return &resize;
    if (std::strcmp (uri, LV2_OPTIONS__interface) == 0)
        return &options;

    return frameworkUi().extension_data (uri);
}
} // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor (uint32_t index)
{
    if (index != 0)
        return nullptr;

    static const LV2_Descriptor descriptor { framework().URI, instantiate, connectPort, activate,
                                             run, deactivate, cleanup, extensionData };
    return &descriptor;
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor (uint32_t index)
{
    const auto* wrapped = juceLv2UiDescriptor (index);

    if (wrapped == nullptr)
        return nullptr;

    static const LV2UI_Descriptor descriptor { wrapped->URI, instantiateUi, cleanupUi, portEventUi, uiExtensionData };
    return &descriptor;
}
