#pragma once

// Pictures of the editor for a person to look at, written to snapshots/ beside the test
// program's working folder (build/tests/snapshots when run as the README says).

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

namespace tltest
{
inline void saveSnapshot (const juce::Image& image, const juce::String& name)
{
    auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("snapshots");
    folder.createDirectory();
    const auto file = folder.getChildFile (name);
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}
} // namespace tltest
