#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

// The built standalone application, started as a user starts it: on a display, in a home of
// its own, on a machine with no audio device (the test machine has none).

namespace
{
// The application's top-level windows: those the framework marks with another process's id
// than this test's (the virtual display is this run's own).
struct AppWindows
{
    AppWindows() : display (XOpenDisplay (nullptr)) {}
    ~AppWindows() { if (display != nullptr) XCloseDisplay (display); }

    std::vector<Window> applicationWindows() const
    {
        std::vector<Window> found;
        const auto pidAtom = XInternAtom (display, "_NET_WM_PID", True);
        if (pidAtom == None)
            return found;

        Window root, parent, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
            return found;

        for (unsigned int i = 0; i < count; ++i)
        {
            Atom type;
            int format;
            unsigned long items, after;
            unsigned char* data = nullptr;

            if (XGetWindowProperty (display, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) == Success
                && data != nullptr)
            {
                if (items == 1 && (int) *reinterpret_cast<unsigned long*> (data) != (int) getpid())
                {
                    XWindowAttributes attributes;
                    if (XGetWindowAttributes (display, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
                        found.push_back (children[i]);
                }
                XFree (data);
            }
        }

        if (children != nullptr)
            XFree (children);
        return found;
    }

    juce::String title (Window window) const
    {
        // WM_NAME as the framework writes it: UTF-8 text.
        Atom type;
        int format;
        unsigned long items, after;
        unsigned char* data = nullptr;
        juce::String result;

        if (XGetWindowProperty (display, window, XA_WM_NAME, 0, 1024, False, AnyPropertyType, &type, &format, &items, &after, &data) == Success
            && data != nullptr && format == 8)
        {
            result = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) items);
            XFree (data);
        }
        return result;
    }

    // The application's windows that carry a title: its main window and any message box.
    std::vector<Window> titledWindows() const
    {
        std::vector<Window> titled;
        for (auto w : applicationWindows())
            if (title (w).isNotEmpty())
                titled.push_back (w);
        return titled;
    }

    juce::Image picture (Window window) const
    {
        XWindowAttributes a;
        XGetWindowAttributes (display, window, &a);
        juce::Image image (juce::Image::RGB, a.width, a.height, true);

        if (auto* x = XGetImage (display, window, 0, 0, (unsigned) a.width, (unsigned) a.height, AllPlanes, ZPixmap))
        {
            for (int py = 0; py < a.height; ++py)
                for (int px = 0; px < a.width; ++px)
                {
                    const auto pixel = XGetPixel (x, px, py);
                    image.setPixelAt (px, py, juce::Colour ((juce::uint8) ((pixel >> 16) & 0xff), (juce::uint8) ((pixel >> 8) & 0xff),
                                                            (juce::uint8) (pixel & 0xff)));
                }
            XDestroyImage (x);
        }
        return image;
    }

    // What a window manager sends when the user clicks the close button.
    void askToClose (Window window) const
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent (display, window, False, NoEventMask, &event);
        XFlush (display);
    }

    Display* display;
};

// A scratch home for the child process, with the framework's settings file of the standalone
// in its configuration folder.
struct Home
{
    Home()
    {
        folder.getFile().getChildFile (".config").createDirectory();
        setenv ("HOME", folder.getFile().getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", folder.getFile().getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    }

    ~Home()
    {
        restore ("HOME", home);
        restore ("XDG_CONFIG_HOME", config);
    }

    juce::File settings() const { return folder.getFile().getChildFile (".config/Tirel.settings"); }

    static void restore (const char* name, const std::optional<std::string>& value)
    {
        if (value)
            setenv (name, value->c_str(), 1);
        else
            unsetenv (name);
    }

    static std::optional<std::string> saved (const char* name)
    {
        const char* value = std::getenv (name);
        return value != nullptr ? std::optional<std::string> (value) : std::nullopt;
    }

    std::optional<std::string> home = saved ("HOME"), config = saved ("XDG_CONFIG_HOME");
    juce::TemporaryFile folder { "standalone-home" };
};

// Polls until `done` holds or the time is up.
template <typename Predicate>
bool waitFor (Predicate done, int milliseconds)
{
    for (int waited = 0; waited < milliseconds; waited += 50)
    {
        if (done())
            return true;
        juce::Thread::sleep (50);
    }
    return done();
}

// One run of the application: starts it, waits for its window, hands the window to `whileOpen`,
// then closes it as the user would. Returns what it wrote to its output and its exit code.
struct Run
{
    juce::String output;
    int exitCode = -1;
    bool exited = false;
    bool windowShown = false;
    int windowCount = 0;        // its top-level windows once started: a warning would add one
};

Run runApplication (const std::function<void (const AppWindows&, Window)>& whileOpen)
{
    Run run;
    juce::ChildProcess child;
    if (! child.start (juce::StringArray { TIREL_STANDALONE }, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;

    AppWindows display;
    std::vector<Window> windows;
    run.windowShown = display.display != nullptr
                   && waitFor ([&] { windows = display.titledWindows(); return ! windows.empty(); }, 20000);

    if (run.windowShown)
    {
        juce::Thread::sleep (1500);     // the editor's first paints
        windows = display.titledWindows();
        run.windowCount = (int) windows.size();
        whileOpen (display, windows.front());
        display.askToClose (windows.front());
    }
    else
    {
        child.kill();
    }

    run.exited = child.waitForProcessToFinish (20000);
    run.output = child.readAllProcessOutput();
    run.exitCode = run.exited ? (int) child.getExitCode() : -1;
    if (! run.exited)
        child.kill();
    return run;
}
} // namespace

TEST (Standalone, OpensTheEditorWithoutAnAudioDeviceAndClosesCleanly)
{
    Home home;
    juce::String title;
    juce::Image picture;

    const auto run = runApplication ([&] (const AppWindows& display, Window window)
    {
        title = display.title (window);
        picture = display.picture (window);
    });

    ASSERT_TRUE (run.windowShown) << run.output;
    EXPECT_EQ (run.windowCount, 1) << run.output;
    EXPECT_EQ (title, "Tirel");

    auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("snapshots");
    folder.createDirectory();
    const auto file = folder.getChildFile ("standalone.png");
    file.deleteFile();
    {
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, out));
    }

    // The editor fills the window below the application's bar: its own background.
    ASSERT_GE (picture.getWidth(), 900);
    ASSERT_GE (picture.getHeight(), 600);
    EXPECT_EQ (picture.getPixelAt (4, picture.getHeight() - 300).getARGB(), 0xFF0D0B12u);

    EXPECT_TRUE (run.exited) << run.output;
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (home.settings().existsAsFile());
}

TEST (Standalone, KeepsTheChosenAudioSettingsThroughARunWithoutThatDevice)
{
    Home home;

    // Settings as the audio dialog saves them, for an interface that is not plugged in now.
    juce::PropertiesFile::Options options;
    options.applicationName = "Tirel";
    options.filenameSuffix = ".settings";
    options.folderName = "~/.config";
    options.osxLibrarySubFolder = "Application Support";
    {
        juce::PropertiesFile settings (home.settings(), options);
        juce::XmlElement setup ("DEVICESETUP");
        setup.setAttribute ("deviceType", "ALSA");
        setup.setAttribute ("audioOutputDeviceName", "Studio Interface");
        setup.setAttribute ("audioInputDeviceName", "Studio Interface");
        setup.setAttribute ("audioDeviceRate", 96000.0);
        setup.setAttribute ("audioDeviceBufferSize", 256);
        settings.setValue ("audioSetup", &setup);
        ASSERT_TRUE (settings.saveIfNeeded());
    }

    const auto run = runApplication ([] (const AppWindows&, Window) {});
    ASSERT_TRUE (run.windowShown) << run.output;
    EXPECT_EQ (run.exitCode, 0) << run.output;

    juce::PropertiesFile settings (home.settings(), options);
    const auto setup = settings.getXmlValue ("audioSetup");
    ASSERT_NE (setup, nullptr);
    EXPECT_EQ (setup->getStringAttribute ("audioOutputDeviceName"), "Studio Interface");
    EXPECT_EQ (setup->getIntAttribute ("audioDeviceRate"), 96000);
    EXPECT_EQ (setup->getIntAttribute ("audioDeviceBufferSize"), 256);
    EXPECT_TRUE (settings.containsKey ("filterState"));      // the plug-in's setting, kept as well
}
