#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class TirelAudioProcessor;

/** Presets: the plug-in state's XML as "*.tpreset" files, the factory's built into the plug-in
    and the user's in one folder of their documents. Loading applies the parameters only, never
    bypass, delta, monitor or the mode.
*/
namespace presets
{
    /** A factory preset: its name, what it is for, and its text. */
    struct FactoryPreset
    {
        juce::String name, description, text;
    };

    /** The factory presets, by name. Read-only: they live inside the plug-in. */
    const std::vector<FactoryPreset>& factory();

    /** Menu ids: the factory presets from kFactoryBase, the user's from kUserBase. */
    inline constexpr int kFactoryBase = 500;
    inline constexpr int kUserBase = 1000;

    /** The preset files directly in a folder, sorted by full path by code point (A, a, b). */
    juce::Array<juce::File> list (const juce::File& folder);

    /** The preset menu for the files listed: Init, the factory presets in a submenu, the user's
        presets (or "(none yet)"), save, folder. */
    juce::PopupMenu menu (const juce::Array<juce::File>& files);

    /** Every parameter but bypass, delta and monitor back to its default, as one undo step. */
    void init (TirelAudioProcessor&);

    /** Applies a preset file as one undo step; false (and nothing changed) when the file is not
        a readable state of this plug-in. Parameters the file lacks take their defaults. */
    bool load (TirelAudioProcessor&, const juce::File&);

    /** Applies a factory preset as loading a user preset does; false for an index out of range.
        Saving afterwards writes a user preset. */
    bool loadFactory (TirelAudioProcessor&, int index);

    /** Writes the current state as a preset (the extension forced to .tpreset); on success the
        state's preset name becomes the file's name. Returns the file written, or none. */
    std::optional<juce::File> save (TirelAudioProcessor&, const juce::File&);

    /** The file a save dialog proposes: the current preset name, or "Preset". */
    juce::File defaultSaveFile (TirelAudioProcessor&);

    /** Creates the folder when needed and shows it in the desktop's file manager. */
    void openFolder (const juce::File& folder);
}
