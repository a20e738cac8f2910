#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// How a host's saved state carries the plug-in's own chunk, in each format. Shared by the
// bundle tests and the peer comparison in bench/, which set Tirel's processing mode this way.
namespace tlbundle
{
enum class Format { vst3, lv2 };

// The VST3 wrapper publishes each parameter under the 31-bit hash of its string identifier;
// LV2 under the identifier itself, as its port's symbol.
inline juce::String hostParameterId (const juce::String& id, Format format = Format::vst3)
{
    return format == Format::lv2 ? id : juce::String ((juce::uint32) id.hashCode() & 0x7fffffffu);
}

// The plug-in's own state chunk inside a host's saved state, and a host state carrying another
// chunk. The VST3 hosting keeps the chunk base64-encoded in the XML element IComponent; the LV2
// hosting keeps it base64-encoded in the plug-in's StateString property of a Turtle state.
inline juce::MemoryBlock chunkOf (Format format, const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock chunk;

    if (format == Format::vst3)
    {
        auto host = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        if (auto* component = host != nullptr ? host->getChildByName ("IComponent") : nullptr)
            chunk.fromBase64Encoding (component->getAllSubText());
        return chunk;
    }

    const auto text = hostState.toString();
    const auto afterKey = text.fromFirstOccurrenceOf ("StateString>", false, false);
    chunk.fromBase64Encoding (afterKey.fromFirstOccurrenceOf ("\"", false, false).upToFirstOccurrenceOf ("\"", false, false));
    return chunk;
}

inline juce::MemoryBlock withChunk (Format format, const juce::MemoryBlock& hostState, const juce::MemoryBlock& chunk)
{
    juce::MemoryBlock result;

    if (format == Format::vst3)
    {
        auto host = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        if (auto* component = host != nullptr ? host->getChildByName ("IComponent") : nullptr)
        {
            component->deleteAllTextElements();
            component->addTextElement (chunk.toBase64Encoding());
            juce::AudioProcessor::copyXmlToBinary (*host, result);
        }
        return result;
    }

    const auto text = hostState.toString();
    const auto key = text.upToFirstOccurrenceOf ("StateString>", true, false);
    if (key.length() == text.length())
        return result;

    const auto rest = text.substring (key.length());
    const auto open = rest.upToFirstOccurrenceOf ("\"", true, false);
    const auto close = rest.substring (open.length()).fromFirstOccurrenceOf ("\"", true, false);
    const auto replaced = key + open + chunk.toBase64Encoding() + close;
    result.append (replaced.toRawUTF8(), replaced.getNumBytesAsUTF8());
    return result;
}

// The XML tree inside a plug-in chunk.
inline std::unique_ptr<juce::XmlElement> treeOf (const juce::MemoryBlock& chunk)
{
    return juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
}

inline juce::MemoryBlock chunkFromTree (const juce::XmlElement& tree)
{
    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary (tree, chunk);
    return chunk;
}

// The plug-in's chunk with its processing mode replaced, as a project saved with another mode
// would hold it.
inline juce::MemoryBlock chunkWithMode (const juce::MemoryBlock& chunk, int mode)
{
    auto tree = treeOf (chunk);
    if (tree == nullptr)
        return {};
    tree->setAttribute ("mode", mode);
    return chunkFromTree (*tree);
}
} // namespace tlbundle
