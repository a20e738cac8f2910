#pragma once

#include "PeerSignals.h"

#include <memory>
#include <ostream>
#include <vector>

// The plug-ins the peer comparison loads through the framework's hosting, as a DAW loads
// them, and how each is given the same curve.
namespace peer
{
/** Tirel's two formats, and LSP's parametric equaliser from Debian's lsp-plugins-lv2. */
enum class Product { tirelVst3, tirelLv2, lsp };

/** LSP's "Filter mode" for the bells and shelves that stand for Tirel's: its default. Measured
    at 1 kHz, its bell and shelf have the standard analogue shapes to within hundredths of a
    dB, with a Q scale of their own that fitQuality() maps. (BT and MT in the names stand for
    the bilinear and the matched transform.) */
inline const juce::String kLspStandardShape = "RLC (BT)";

/** A product in one of its processing modes: Tirel's Zero Latency, Linear Phase and Linear HQ
    are 0, 1 and 2; LSP's are its "Equalizer mode" choices in lspModes() order. */
struct Contender
{
    Product product;
    int mode = 0;
    juce::String lspShape = kLspStandardShape;

    bool isTirel() const { return product != Product::lsp; }
};

const char* productName (Product product);
juce::String modeName (const Contender& contender);

/** LSP's processing modes, as its "Equalizer mode" parameter names them. */
const std::vector<juce::String>& lspModes();

/** Every product in every mode: what costs and latencies are measured for. */
std::vector<Contender> allContenders();

/** A new instance with a stereo input and output, prepared at the rate and block size. Exits
    the program with a message if the plug-in cannot be loaded. Message thread. */
std::unique_ptr<juce::AudioPluginInstance> load (Product product, double sampleRate, int block);

/** Gives a prepared instance the contender's mode and these bands (at most 24), every other
    band off, and turns off Tirel's level match, which LSP does not have. Plays two blocks of
    silence so that the settings reach the plug-in. Exits the program if a setting does not
    take. Message thread. */
void configure (juce::AudioPluginInstance& instance, const Contender& contender, const std::vector<Band>& bands);

/** What LSP's "Quality factor" must be for its shape to draw the band's analogue prototype:
    the value whose response at 48 kHz, moved to 1 kHz, is nearest the prototype's in dB over
    three octaves either side. Fitted once per shape, type, gain and Q, and remembered. */
struct QualityFit
{
    juce::String shape;
    Band band;
    double quality = 0.0;
    double rmsErrorDb = 0.0;
};

QualityFit fitQuality (const juce::String& shape, const Band& band);

/** Every fit made so far, in the order they were made. */
const std::vector<QualityFit>& qualityFits();

/** Every parameter as the host sees it: index, name, value text and the choices of a discrete
    one, tab-separated, one per line. */
void listParameters (juce::AudioPluginInstance& instance, std::ostream& out);
} // namespace peer
