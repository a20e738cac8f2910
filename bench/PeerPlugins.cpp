#include "PeerPlugins.h"

#include "BusesLayout.h"
#include "bundle/HostState.h"

#include <cstdlib>
#include <iostream>
#include <map>

namespace peer
{
namespace
{
const char* const kLspUri = "http://lsp-plug.in/plugins/lv2/para_equalizer_x32_stereo";
constexpr int kTirelBands = 24;
constexpr int kLspFilters = 32;

juce::VST3PluginFormat& vst3Hosting()
{
    static juce::VST3PluginFormat vst3;
    return vst3;
}

// The LV2 hosting scans ~/.lv2 before the system folders, and an installed Tirel there would
// have the built one's URI: it runs in a scratch home whose ~/.lv2 holds only the built
// bundle. LSP's bundle is found in /usr/lib/lv2, as any host finds it.
juce::LV2PluginFormat& lv2Hosting()
{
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

juce::AudioPluginFormat& hosting (Product product)
{
    if (product == Product::tirelVst3)
        return vst3Hosting();
    return lv2Hosting();
}

const juce::PluginDescription& describe (Product product)
{
    static std::map<Product, juce::PluginDescription> found;
    if (auto it = found.find (product); it != found.end())
        return it->second;

    const juce::String where = product == Product::tirelVst3 ? TIREL_VST3_BUNDLE
                             : product == Product::tirelLv2  ? TIREL_LV2_URI
                                                             : kLspUri;
    juce::OwnedArray<juce::PluginDescription> descriptions;
    hosting (product).findAllTypesForFile (descriptions, where);
    if (descriptions.size() != 1)
        fail ("no plug-in found at " + where + (product == Product::lsp ? " (make packages-test installs it)" : ""));
    return found[product] = *descriptions[0];
}

juce::AudioProcessorParameter& parameter (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* p : instance.getParameters())
        if (p->getName (100) == name)
            return *p;
    fail (instance.getName() + " has no parameter \"" + name + "\"");
}

// The number a value text starts with, in the unit it was typed in: Tirel writes "1.25 kHz".
double numberIn (const juce::String& text)
{
    return text.getDoubleValue() * (text.containsIgnoreCase ("kHz") ? 1000.0 : 1.0);
}

// Sets a parameter from the text a user would type, as hosts do from their own controls, and
// reads it back: a choice must show the same text, a number must come back within the
// rounding of its text. LV2 hosts show a switch as a check box rather than reading "On".
void set (juce::AudioPluginInstance& instance, const juce::String& name, const juce::String& text)
{
    auto& p = parameter (instance, name);
    const bool isSwitch = p.isBoolean() && (text == "On" || text == "Off");
    p.setValueNotifyingHost (isSwitch ? (text == "On" ? 1.0f : 0.0f) : p.getValueForText (text));

    const auto shown = p.getCurrentValueAsText();
    const bool took = isSwitch          ? (p.getValue() > 0.5f) == (text == "On")
                    : p.isDiscrete()    ? shown == text
                                        : std::abs (numberIn (shown) - numberIn (text)) <= 0.01 * std::abs (numberIn (text)) + 1.0e-4;
    if (! took)
        fail (instance.getName() + ": \"" + name + "\" set to " + text + " shows " + shown);
}

juce::String number (double value)
{
    return juce::String (value, 6);
}

const char* tirelType (Band::Type type)
{
    return type == Band::bell ? "Bell" : "High Shelf";
}

const char* lspType (Band::Type type)
{
    return type == Band::bell ? "Bell" : "Hi-shelf";
}

// Tirel's processing mode is no parameter: projects carry it in the plug-in's saved state, and
// so does this host.
void setTirelMode (juce::AudioPluginInstance& instance, Product product, int mode)
{
    const auto format = product == Product::tirelVst3 ? tlbundle::Format::vst3 : tlbundle::Format::lv2;
    juce::MemoryBlock state;
    instance.getStateInformation (state);
    const auto changed = tlbundle::withChunk (format, state, tlbundle::chunkWithMode (tlbundle::chunkOf (format, state), mode));
    if (changed.getSize() == 0)
        fail ("cannot find Tirel's chunk in the host's state");
    instance.setStateInformation (changed.getData(), (int) changed.getSize());
}

void configureTirel (juce::AudioPluginInstance& instance, const Contender& contender, const std::vector<Band>& bands)
{
    set (instance, "Level Match", "Off");
    for (int b = 0; b < kTirelBands; ++b)
    {
        const auto prefix = "Band " + juce::String (b + 1) + " ";
        const bool used = b < (int) bands.size();
        set (instance, prefix + "On", used ? "On" : "Off");
        if (! used)
            continue;

        const auto& band = bands[(size_t) b];
        set (instance, prefix + "Type", tirelType (band.type));
        set (instance, prefix + "Freq", number (band.freq));
        set (instance, prefix + "Gain", number (band.gain));
        set (instance, prefix + "Q", number (band.q));
    }

    // The mode goes last, with the curve already in the state: the first linear-phase filter
    // set built is the whole curve.
    playSilence (instance, 1);
    if (contender.mode != 0)
        setTirelMode (instance, contender.product, contender.mode);
}

// LSP's gains are linear factors; its Q is fitted to the same analogue shape.
void configureLsp (juce::AudioPluginInstance& instance, const Contender& contender, const std::vector<Band>& bands)
{
    set (instance, "Equalizer mode", lspModes()[(size_t) contender.mode]);
    for (int f = 0; f < kLspFilters; ++f)
    {
        const auto index = " " + juce::String (f);
        const bool used = f < (int) bands.size();
        set (instance, "Filter type" + index, used ? lspType (bands[(size_t) f].type) : "Off");
        if (! used)
            continue;

        const auto& band = bands[(size_t) f];
        set (instance, "Filter mode" + index, contender.lspShape);
        set (instance, "Frequency" + index, number (band.freq));
        set (instance, "Gain" + index, number (juce::Decibels::decibelsToGain (band.gain)));
        set (instance, "Quality factor" + index, number (fitQuality (contender.lspShape, band).quality));
    }
}

// The fit depends on the shape only, not on where the band sits.
bool sameShape (const Band& a, const Band& b)
{
    return a.type == b.type && a.gain == b.gain && a.q == b.q;
}

std::vector<QualityFit>& fits()
{
    static std::vector<QualityFit> made;
    return made;
}

// How far LSP's shape with a quality factor lies from the band's analogue prototype: RMS of
// the difference in dB at 48 log-spaced frequencies, three octaves either side of 1 kHz.
double fitError (juce::AudioPluginInstance& lsp, const juce::String& shape, const Band& band, double quality)
{
    set (lsp, "Filter type 0", lspType (band.type));
    set (lsp, "Filter mode 0", shape);
    set (lsp, "Frequency 0", number (band.freq));
    set (lsp, "Gain 0", number (juce::Decibels::decibelsToGain (band.gain)));
    set (lsp, "Quality factor 0", number (quality));

    constexpr double kSampleRate = 48000.0;
    const auto response = impulseResponse (lsp, 16384);
    constexpr int kPoints = 48;
    double sum = 0.0;
    for (int i = 0; i < kPoints; ++i)
    {
        const double f = band.freq * std::pow (2.0, -3.0 + 6.0 * i / (kPoints - 1));
        const double difference = magnitudeDb (response, f, kSampleRate) - analogueDb (band, f);
        sum += difference * difference;
    }
    return std::sqrt (sum / kPoints);
}
} // namespace

const char* productName (Product product)
{
    switch (product)
    {
        case Product::tirelVst3: return "Tirel VST3";
        case Product::tirelLv2:  return "Tirel LV2";
        case Product::lsp:       return "LSP x32 LV2";
    }
    return "";
}

juce::String modeName (const Contender& contender)
{
    static const char* const tirelModes[] = { "Zero Latency", "Linear Phase", "Linear HQ" };
    if (contender.isTirel())
        return tirelModes[contender.mode];
    return lspModes()[(size_t) contender.mode];
}

const std::vector<juce::String>& lspModes()
{
    static const std::vector<juce::String> modes { "IIR", "FIR", "FFT", "SPM" };
    return modes;
}

std::vector<Contender> allContenders()
{
    std::vector<Contender> all;
    for (auto product : { Product::tirelVst3, Product::tirelLv2 })
        for (int mode = 0; mode < 3; ++mode)
            all.push_back ({ product, mode });
    for (int mode = 0; mode < (int) lspModes().size(); ++mode)
        all.push_back ({ Product::lsp, mode });
    return all;
}

std::unique_ptr<juce::AudioPluginInstance> load (Product product, double sampleRate, int block)
{
    juce::String error;
    auto instance = hosting (product).createInstanceFromDescription (describe (product), sampleRate, block, error);
    if (instance == nullptr)
        fail ("cannot load " + juce::String (productName (product)) + ": " + error);

    // The VST3 takes the sidechain only when routed; LV2 ports are fixed, and an unconnected
    // one reads silence.
    if (product == Product::tirelVst3)
        instance->setBusesLayout (tltest::layoutOf (juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo()));
    else
        instance->enableAllBuses();

    // As the framework's own players do: the hosting's prepareToPlay leaves the block size
    // that getBlockSize() reports unset.
    instance->setRateAndBufferSizeDetails (sampleRate, block);
    instance->prepareToPlay (sampleRate, block);
    return instance;
}

void configure (juce::AudioPluginInstance& instance, const Contender& contender, const std::vector<Band>& bands)
{
    if (contender.isTirel())
        configureTirel (instance, contender, bands);
    else
        configureLsp (instance, contender, bands);
    playSilence (instance, 2);
}

// The error falls and rises again as the quality factor narrows the shape past the
// prototype's width: a golden-section search finds its lowest point.
QualityFit fitQuality (const juce::String& shape, const Band& band)
{
    for (const auto& fit : fits())
        if (fit.shape == shape && sameShape (fit.band, band))
            return fit;

    auto lsp = load (Product::lsp, 48000.0, 512);
    Band at1k = band;
    at1k.freq = 1000.0;

    const double ratio = (std::sqrt (5.0) - 1.0) / 2.0;
    double low = 0.0, high = 20.0;
    for (int i = 0; i < 30; ++i)
    {
        const double a = high - ratio * (high - low), b = low + ratio * (high - low);
        if (fitError (*lsp, shape, at1k, a) < fitError (*lsp, shape, at1k, b))
            high = b;
        else
            low = a;
    }

    const double quality = (low + high) / 2.0;
    fits().push_back ({ shape, at1k, quality, fitError (*lsp, shape, at1k, quality) });
    return fits().back();
}

const std::vector<QualityFit>& qualityFits()
{
    return fits();
}

void listParameters (juce::AudioPluginInstance& instance, std::ostream& out)
{
    for (auto* p : instance.getParameters())
    {
        out << p->getParameterIndex() << '\t' << p->getName (100) << '\t' << p->getCurrentValueAsText();
        if (p->isDiscrete())
            out << '\t' << p->getAllValueStrings().joinIntoString ("|");
        out << '\n';
    }
}
} // namespace peer
