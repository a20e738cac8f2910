/*
 * Converts the plug-in's state to and from "*.tpreset" XML text, both for user files in one folder
 * and for factory presets built in as named resources. A file and a factory entry load the same
 * way. stateXml rejects text that is not a state of this plug-in, then apply migrates the tree,
 * sets each parameter that is not a listening control in one undo transaction, and records the
 * preset name on the live state. Init runs the same parameter pass with no stored values. Menu ids
 * map back to presets: kFactoryBase plus an index into factory(), kUserBase plus an index into the
 * files given to menu.
 */
#include "presets/Presets.h"

#include "FactoryPresets.h"

#include "preferences/Preferences.h"
#include "processor/BandParams.h"
#include "processor/PluginProcessor.h"
#include "processor/XmlText.h"

#include <algorithm>

namespace presets
{
    namespace
    {
        // The name is set with no undo manager, so applying, saving or clearing a name never
        // appears in the undo history.
        const juce::Identifier presetNameProperty { "presetName" };

        // applyParameters skips these, so bypass, delta and monitor keep their values through Init
        // and every preset load.
        bool isListeningControl (const juce::String& id) { return id == "bypass" || id == "delta" || id == "monitor"; }

        // The language half is picked at once, so the menu's words are fixed when the menu is
        // built.
        juce::String inLanguage (const char* spanish, const char* english) { return ui::inCurrentLanguage (ui::tip (spanish, english)); }

        // Sets every parameter that presets touch, as one undo step, from its stored plain value
        // (nothing: the default).
        template <typename ValueOf>
        void applyParameters (TirelAudioProcessor& processor, ValueOf valueOf)
        {
            const TirelAudioProcessor::WholeStateChange change (processor);
            processor.undoManager.beginNewTransaction();

            for (auto* p : processor.getParameters())
                if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p); ranged != nullptr && ! isListeningControl (ranged->paramID))
                {
                    const std::optional<float> stored = valueOf (*ranged);
                    // A stored value is snapped to the parameter's legal range and step, so 2.7 on
                    // an integer range of 0 to 2 becomes 2. A missing value uses the default,
                    // which getDefaultValue gives on 0 to 1 and convertFrom0to1 turns into a plain
                    // value.
                    const float plain = stored ? ranged->getNormalisableRange().snapToLegalValue (*stored)
                                               : ranged->convertFrom0to1 (ranged->getDefaultValue());
                    setParameter (processor, *ranged, plain);
                }
        }

        // The state's XML from a preset's text, or null when it is not one of this plug-in.
        std::unique_ptr<juce::XmlElement> stateXml (TirelAudioProcessor& processor, const char* text, int length)
        {
            if (! isParsableXmlText (text, length))
                return nullptr;

            auto xml = juce::parseXML (juce::String::fromUTF8 (text, length));
            // Well-formed XML whose root tag differs from the state tree's type, ignoring case,
            // gives null, so the caller changes nothing.
            if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (processor.apvts.state.getType().toString()))
                return nullptr;

            return xml;
        }

        // Applies a preset's parameters as one undo step and takes its name.
        void apply (TirelAudioProcessor& processor, const juce::XmlElement& xml, const juce::String& name)
        {
            // Parameters are looked up in the migrated tree, not in the tree as the file holds it.
            const auto tree = TirelAudioProcessor::migrateState (juce::ValueTree::fromXml (xml));

            applyParameters (processor, [&tree] (juce::RangedAudioParameter& p) -> std::optional<float>
            {
                // Each parameter is a child whose "id" property holds its paramID; with no such
                // child, the parameter takes its default.
                const auto child = tree.getChildWithProperty ("id", p.paramID);
                if (! child.isValid())
                    return std::nullopt;

                // A value that is not a finite number counts as missing.
                const double value = child.getProperty ("value");
                return std::isfinite (value) ? std::optional<float> ((float) value) : std::nullopt;
            });

            processor.apvts.state.setProperty (presetNameProperty, name, nullptr);
        }
    }

    juce::Array<juce::File> list (const juce::File& folder)
    {
        auto files = folder.findChildFiles (juce::File::findFiles, false, "*.tpreset");
        // The files are sorted so that the array handed to menu keeps one stable order; the menu
        // id kUserBase plus i then names files[i] in that same array.
        std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
                   { return a.getFullPathName().compare (b.getFullPathName()) < 0; });
        return files;
    }

    juce::PopupMenu menu (const juce::Array<juce::File>& files)
    {
        juce::PopupMenu m;
        // Ids 1 to 4 are fixed actions. Id 2 is the disabled "(none yet)" placeholder, so it can
        // never be chosen.
        m.addItem (1, inLanguage ("Init (valores por defecto)", "Init (default settings)"));

        juce::PopupMenu factoryMenu;
        // With factory() sorted by name, id 502 is the third preset by name, and loadFactory takes
        // id minus kFactoryBase.
        for (size_t i = 0; i < factory().size(); ++i)
            factoryMenu.addItem (kFactoryBase + (int) i, factory()[i].name);
        m.addSubMenu (inLanguage ("De fábrica", "Factory"), factoryMenu);

        m.addSeparator();
        m.addSectionHeader (inLanguage ("Mis presets", "My presets"));

        if (files.isEmpty())
            m.addItem (2, inLanguage ("(todavía no hay ninguno)", "(none yet)"), false);

        // The second file, for example, gets id 1001.
        for (int i = 0; i < files.size(); ++i)
            m.addItem (kUserBase + i, files[i].getFileNameWithoutExtension());

        m.addSeparator();
        m.addItem (3, inLanguage ("Guardar preset...", "Save preset..."));
        m.addItem (4, inLanguage ("Abrir la carpeta de presets", "Open the presets folder"));
        return m;
    }

    void init (TirelAudioProcessor& processor)
    {
        // Every stored value is empty, so every parameter goes to its default.
        applyParameters (processor, [] (auto&) { return std::optional<float>(); });
        // With the name cleared, defaultSaveFile proposes "Preset".
        processor.apvts.state.setProperty (presetNameProperty, juce::String(), nullptr);
    }

    bool load (TirelAudioProcessor& processor, const juce::File& file)
    {
        // A preset is a few kilobytes, so anything huge is not one.
        constexpr juce::int64 kLargestPreset = 4 << 20;
        juce::MemoryBlock bytes;
        // 4 << 20 is 4,194,304 bytes. The size is checked before reading, so a larger file is
        // never loaded, and its byte count fits the int cast below.
        if (file.getSize() > kLargestPreset || ! file.loadFileAsData (bytes))
            return false;

        const auto xml = stateXml (processor, static_cast<const char*> (bytes.getData()), (int) bytes.getSize());
        if (xml == nullptr)
            return false;

        apply (processor, *xml, file.getFileNameWithoutExtension());
        return true;
    }

    const std::vector<FactoryPreset>& factory()
    {
        // The list is built once, on the first call. A resource that does not parse is left out,
        // and each entry keeps its full text for loadFactory.
        static const auto presets = []
        {
            std::vector<FactoryPreset> list;

            for (int i = 0; i < FactoryPresets::namedResourceListSize; ++i)
            {
                int size = 0;
                const char* data = FactoryPresets::getNamedResource (FactoryPresets::namedResourceList[i], size);
                const auto text = juce::String::fromUTF8 (data, size);

                if (const auto xml = juce::parseXML (text))
                    list.push_back ({ xml->getStringAttribute (presetNameProperty.toString()),
                                      xml->getStringAttribute ("presetDescription"), text });
            }

            // The menu numbers factory presets in this order, and loadFactory indexes the same
            // order.
            std::sort (list.begin(), list.end(), [] (const auto& a, const auto& b) { return a.name.compare (b.name) < 0; });
            return list;
        }();

        return presets;
    }

    bool loadFactory (TirelAudioProcessor& processor, int index)
    {
        const auto& presets = factory();
        if (index < 0 || index >= (int) presets.size())
            return false;

        const auto& preset = presets[(size_t) index];
        // The stored text goes back to UTF-8 bytes so it passes the same stateXml check as a file.
        const auto text = preset.text.toStdString();
        const auto xml = stateXml (processor, text.data(), (int) text.size());
        if (xml == nullptr)
            return false;

        apply (processor, *xml, preset.name);
        return true;
    }

    std::optional<juce::File> save (TirelAudioProcessor& processor, const juce::File& chosen)
    {
        // The folder is listed by "*.tpreset", which is case-sensitive here. Another extension
        // gives way to it, unless a preset of that name exists already: the dialog warned before
        // overwriting the name chosen, not that one ("Vocal 1.5" would have replaced "Vocal 1"),
        // so the name keeps all it has and the extension follows it.
        const auto replaced = chosen.withFileExtension (".tpreset");
        const bool another = chosen.getFileExtension().isNotEmpty() && ! chosen.hasFileExtension ("tpreset");
        // "Vocal 1.5" gives "Vocal 1.5.tpreset" when "Vocal 1.tpreset" exists, else "Vocal
        // 1.tpreset". "Vocal" gives "Vocal.tpreset".
        const auto file = another && replaced.existsAsFile() ? chosen.getSiblingFile (chosen.getFileName() + ".tpreset") : replaced;
        const auto name = file.getFileNameWithoutExtension();

        auto copy = processor.apvts.copyState();
        // The version goes into the copy, so a later load's migrateState can tell which state form
        // the file holds.
        copy.setProperty ("stateVersion", TirelAudioProcessor::kStateVersion, nullptr);
        copy.setProperty (presetNameProperty, name, nullptr);

        const auto xml = copy.createXml();
        // The parent folder is created first; this also succeeds when it already exists. Any
        // failure returns none.
        if (xml == nullptr || ! file.getParentDirectory().createDirectory() || ! xml->writeTo (file))
            return std::nullopt;

        // The live state takes the name only after the write succeeds, so a failed save leaves the
        // shown name as it was.
        processor.apvts.state.setProperty (presetNameProperty, name, nullptr);
        return file;
    }

    juce::File defaultSaveFile (TirelAudioProcessor& processor)
    {
        // A name may hold the one character a file's name cannot ("M/S Widen"): it is left out,
        // so that the file proposed lies in the folder the menu lists.
        const auto name = processor.apvts.state.getProperty (presetNameProperty).toString().removeCharacters ("/");
        // "M/S Widen" becomes "MS Widen.tpreset" in the user preset folder.
        return TirelAudioProcessor::userPresetFolder().getChildFile ((name.isEmpty() ? juce::String ("Preset") : name) + ".tpreset");
    }

    void openFolder (const juce::File& folder)
    {
        folder.createDirectory();
        // An empty path, or a folder that could not be created, opens nothing.
        if (folder.getFullPathName().isNotEmpty() && folder.isDirectory())
            juce::Process::openDocument (folder.getFullPathName(), {});
    }
}
