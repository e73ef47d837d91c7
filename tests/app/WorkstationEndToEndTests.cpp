// Starts the real workstation under the test's X display with a project and a console script, as a
// user would from a shell, and measures what the script exported.
#include "engine/DawEngine.h"
#include "tests/support/StandinSidecar.h"
#include "tests/support/TestSupport.h"
#include "tests/analysis/AnalyzerCurveColour.h"
#include "tests/support/PixelChecks.h"
#include "tests/support/WindowSnapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

extern char** environ;

namespace
{
constexpr double sineHz = 440.0;
constexpr float sinePeak = 0.5f;
constexpr double clipSeconds = 5.0; // longer than the shortest export, so the clip sets the length
constexpr float faderDb = -6.0f;

// The program as a child process with an argument list (no shell); ended with a signal.
class RunningProgram
{
public:
    // Standard error and output go to stderrFile and stdoutFile when they are given.
    explicit RunningProgram (const juce::StringArray& arguments, const juce::File& stderrFile = {}, const juce::File& stdoutFile = {})
    {
        std::vector<std::string> storage;
        for (const auto& a : arguments)
            storage.push_back (a.toStdString());
        std::vector<char*> argv;
        for (auto& s : storage)
            argv.push_back (s.data());
        argv.push_back (nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        for (const auto& [descriptor, file] : { std::pair<int, juce::File> { 2, stderrFile }, std::pair<int, juce::File> { 1, stdoutFile } })
        {
            const auto path = file.getFullPathName().toStdString();
            if (! path.empty())
                posix_spawn_file_actions_addopen (&actions, descriptor, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        }
        started = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
        posix_spawn_file_actions_destroy (&actions);
    }

    ~RunningProgram()
    {
        if (started && ! exited)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
    }

    bool isStarted() const { return started; }
    pid_t getPid() const { return pid; }

    bool hasExited()
    {
        if (! exited && ::waitpid (pid, &status, WNOHANG) == pid)
            exited = true;
        return exited;
    }

    // The exit code once it has ended by itself within timeoutMs; -1 when it did not end in time or ended
    // by a signal.
    int waitForExit (int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! hasExited() && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (20);
        return exited && WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }

    // The exit code after a clean exit; -1 when it did not end in time or ended by a signal.
    int terminateAndWait (int timeoutMs)
    {
        ::kill (pid, SIGTERM);
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! hasExited() && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (20);
        return exited && WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }

private:
    pid_t pid = 0;
    int status = 0;
    bool started = false, exited = false;
};

// Stands in for a window manager's close button: the test's own X connection finds the program's
// top-level window by its process id and title and sends it WM_DELETE_WINDOW. The connection also
// keeps the atoms alive, which a bare X server (no window manager) would not have made.
class WindowCloser
{
public:
    WindowCloser() : display (XOpenDisplay (nullptr))
    {
        // A window that vanishes between the lookup and a request must not end the test process
        // (Xlib's default handler exits, leaving the program running).
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
        if (display != nullptr)
        {
            protocols = XInternAtom (display, "WM_PROTOCOLS", False);
            deleteWindow = XInternAtom (display, "WM_DELETE_WINDOW", False);
            windowPid = XInternAtom (display, "_NET_WM_PID", False);
            XFlush (display);
        }
    }

    ~WindowCloser()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool isOpen() const { return display != nullptr; }

    // The process's top-level window whose title starts with the prefix; 0 when there is none.
    Window findWindow (pid_t pid, const juce::String& titlePrefix) const
    {
        Window root = DefaultRootWindow (display), parent = 0, *children = nullptr;
        unsigned int count = 0;
        Window found = 0;
        if (XQueryTree (display, root, &root, &parent, &children, &count) != 0)
        {
            for (unsigned int i = 0; i < count && found == 0; ++i)
                if (pidOf (children[i]) == pid && property (children[i], XA_WM_NAME).startsWith (titlePrefix))
                    found = children[i];
            XFree (children);
        }
        return found;
    }

    void askToClose (Window window) const
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) deleteWindow;
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent (display, window, False, NoEventMask, &event);
        XFlush (display);
    }

    // A left click at a point of the window's content, as the mouse would (the X server's test
    // extension moves the real pointer and presses its button).
    void clickAt (Window window, int x, int y) const
    {
        int rootX = 0, rootY = 0;
        Window child = 0;
        XTranslateCoordinates (display, window, DefaultRootWindow (display), x, y, &rootX, &rootY, &child);
        XTestFakeMotionEvent (display, -1, rootX, rootY, 0);
        XTestFakeButtonEvent (display, 1, True, 0);
        XTestFakeButtonEvent (display, 1, False, 0);
        XFlush (display);
    }

private:
    Display* display = nullptr;
    Atom protocols = 0, deleteWindow = 0, windowPid = 0;

    // JUCE writes WM_NAME as UTF8_STRING, which XFetchName does not read.
    juce::String property (Window window, Atom name) const
    {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, remaining = 0;
        unsigned char* data = nullptr;
        juce::String text;
        if (XGetWindowProperty (display, window, name, 0, 1024, False, AnyPropertyType, &type, &format, &items,
                                &remaining, &data) == Success && data != nullptr)
        {
            text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) items);
            XFree (data);
        }
        return text;
    }

    pid_t pidOf (Window window) const
    {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, remaining = 0;
        unsigned char* data = nullptr;
        pid_t pid = 0;
        if (XGetWindowProperty (display, window, windowPid, 0, 1, False, XA_CARDINAL, &type, &format, &items, &remaining,
                                &data) == Success && data != nullptr)
        {
            if (items == 1 && format == 32)
                pid = (pid_t) *reinterpret_cast<unsigned long*> (data);
            XFree (data);
        }
        return pid;
    }
};

// Asks the program to quit as a user would, by SIGTERM or by the main window's close button, and waits
// up to timeoutMs for it to end; true when it ended. The close request is sent again once a second: the
// window may be made again while it is set up, and a request can reach one that is just going away.
bool quitAndWaitForExit (RunningProgram& program, const WindowCloser& closer, bool byCloseButton, int timeoutMs)
{
    if (! byCloseButton)
        ::kill (program.getPid(), SIGTERM);
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! program.hasExited() && juce::Time::getMillisecondCounter() < deadline)
    {
        if (byCloseButton)
            if (const auto window = closer.findWindow (program.getPid(), "Tolvan"))
                closer.askToClose (window);
        const auto retryAt = juce::Time::getMillisecondCounter() + 1000;
        while (! program.hasExited() && juce::Time::getMillisecondCounter() < retryAt)
            juce::Thread::sleep (20);
    }
    return program.hasExited();
}

void writeSine (const juce::File& file, double rate)
{
    juce::AudioBuffer<float> buffer (2, (int) (clipSeconds * rate));
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto v = sinePeak * (float) std::sin (juce::MathConstants<double>::twoPi * sineHz * i / rate);
        buffer.setSample (0, i, v);
        buffer.setSample (1, i, v);
    }
    juce::WavAudioFormat wav;
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr);
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, 2, 32, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()));
}

class WorkstationEndToEnd : public tolvan::test::IsolatedHomeTest
{
protected:
    WorkstationEndToEnd()
    {
        // The engine in this process and the program share the stand-in sound card, so both agree on
        // the device rate the export uses.
        environment.set ("TOLVAN_AUDIO", "dummy");
    }

    // A saved project with one track holding the sine, its fader at faderDb. Returns the project file
    // and the index of the sine's track in the console's track numbering.
    std::pair<juce::File, int> writeFixtureProject()
    {
        DawEngine engine;
        deviceRate = engine.getSampleRate();
        EXPECT_TRUE (engine.createNewProjectInFolder ("End To End", temp.path(), true));

        auto* track = engine.addTrack ("Sine", nullptr, DawEngine::audio);
        const auto sine = temp.file ("sine.wav");
        writeSine (sine, 48000.0);
        EXPECT_TRUE (engine.importFileToTrack (sine, *track, 0.0, DawEngine::ProjectSubfolder::importedSamples, false));
        engine.getFaderPlugin (track)->setVolumeDb (faderDb);
        EXPECT_TRUE (engine.saveProject());

        const auto tracks = audio_engine::getTracksOfType<DawEngine::AudioTrack> (*engine.edit, true);
        return { engine.projectFile, tracks.indexOf (track) };
    }

    double deviceRate = 0.0;
};

TEST_F (WorkstationEndToEnd, ScriptOnTheCommandLineBuildsAndExportsTheProject)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display: run the tests under xvfb-run";

    const auto [projectFile, sineTrack] = writeFixtureProject();
    ASSERT_TRUE (projectFile.existsAsFile());
    ASSERT_GE (sineTrack, 0);

    // A blank in both paths: the command line must keep quoted paths whole.
    const auto script = temp.file ("my scripts/build and export.txt");
    ASSERT_TRUE (script.getParentDirectory().createDirectory());
    const juce::String trackIndex (sineTrack);
    ASSERT_TRUE (script.replaceWithText ("# end-to-end\r\n"
                                         "track.add \"Keys\"\r\n"
                                         "track.add \"Bass\"\r\n"
                                         "plugin.add " + trackIndex + " \"eq\"\r\n"
                                         "plugin.add " + trackIndex + " \"compressor\"\r\n"
                                         "transport.bpm 96\r\n"
                                         "render.master \"e2e.wav\"\r\n",
                                         false, false, "\n"));

    const auto exported = projectFile.getParentDirectory().getChildFile ("Exports/e2e.wav");
    RunningProgram program ({ TOLVAN_PROGRAM, "--project", projectFile.getFullPathName(), "--script",
                              script.getFullPathName() });
    ASSERT_TRUE (program.isStarted());

    const auto deadline = juce::Time::getMillisecondCounter() + 90000;
    while (! exported.existsAsFile() && ! program.hasExited() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (50);

    ASSERT_TRUE (exported.existsAsFile()) << "the script's export did not appear";
    EXPECT_EQ (program.terminateAndWait (30000), 0);

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (exported));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->getFormatName(), "WAV file");
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_DOUBLE_EQ (reader->sampleRate, deviceRate);
    EXPECT_EQ (reader->lengthInSamples, (juce::int64) std::llround (clipSeconds * deviceRate));

    // The level in the middle of the clip: the sine's peak at the fader's gain; the added tracks and
    // the stock plug-ins at their defaults leave it alone.
    juce::AudioBuffer<float> audio (2, (int) reader->lengthInSamples);
    ASSERT_TRUE (reader->read (&audio, 0, audio.getNumSamples(), 0, true, true));
    const auto middle = juce::Range<int> (audio.getNumSamples() / 4, audio.getNumSamples() * 3 / 4);
    const auto expectedRms = sinePeak * juce::Decibels::decibelsToGain (faderDb) / std::sqrt (2.0f);
    for (int channel = 0; channel < 2; ++channel)
    {
        const auto rms = audio.getRMSLevel (channel, middle.getStart(), middle.getLength());
        EXPECT_NEAR (juce::Decibels::gainToDecibels (rms), juce::Decibels::gainToDecibels (expectedRms), 0.1) << channel;
    }

    // Still a 440 Hz sine: count rising zero crossings over the middle half.
    int crossings = 0;
    for (int i = middle.getStart() + 1; i < middle.getEnd(); ++i)
        if (audio.getSample (0, i - 1) < 0.0f && audio.getSample (0, i) >= 0.0f)
            ++crossings;
    EXPECT_NEAR (crossings / (middle.getLength() / deviceRate), sineHz, 2.0);
}

// The window's close button: without changes the program ends at once; with unsaved changes it asks
// first and keeps running (the question's answers are tested on the main component).
TEST_F (WorkstationEndToEnd, ClosingTheWindowAsksOnlyWhenThereAreUnsavedChanges)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display: run the tests under xvfb-run";

    WindowCloser closer;
    ASSERT_TRUE (closer.isOpen());

    // A script opens the main window at once (without one the start-up window comes first).
    const auto script = temp.file ("change.txt");
    ASSERT_TRUE (script.replaceWithText ("track.add \"Unsaved\"\n", false, false, "\n"));
    const auto noChange = temp.file ("nothing.txt");
    ASSERT_TRUE (noChange.replaceWithText ("# changes nothing\n", false, false, "\n"));

    for (const bool withChanges : { false, true })
    {
        SCOPED_TRACE (withChanges ? "unsaved changes" : "no changes");
        juce::StringArray arguments { TOLVAN_PROGRAM };
        arguments.addArray ({ "--script", (withChanges ? script : noChange).getFullPathName() });
        RunningProgram program (arguments);
        ASSERT_TRUE (program.isStarted());

        const auto questionShown = [&] { return closer.findWindow (program.getPid(), "Unsaved Changes") != 0; };
        const auto reacted = [&] { return program.hasExited() || questionShown(); };

        // The window is made again while it is set up (title bar and resizer styles), so a request can
        // reach one that is just going away: ask again, once a second, until the program reacts.
        bool sawWindow = false;
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;
        while (! reacted() && juce::Time::getMillisecondCounter() < deadline)
        {
            if (const auto window = closer.findWindow (program.getPid(), "Tolvan"))
            {
                sawWindow = true;
                closer.askToClose (window);
            }
            const auto retryAt = juce::Time::getMillisecondCounter() + 1000;
            while (! reacted() && juce::Time::getMillisecondCounter() < retryAt)
                juce::Thread::sleep (20);
        }
        ASSERT_TRUE (sawWindow) << "the main window did not appear";

        if (withChanges)
        {
            // Asked, and still running with the project open.
            EXPECT_TRUE (questionShown()) << "the question did not appear";
            juce::Thread::sleep (300);
            EXPECT_FALSE (program.hasExited());
        }
        else
        {
            EXPECT_TRUE (program.hasExited()) << "closing without changes did not end the program";
            EXPECT_FALSE (questionShown());
        }
        program.terminateAndWait (30000);
    }
}

// One Tolvan per user: a second start of the same user leaves with exit code 1, saying so on stderr and
// in a small alert, and its script never runs; without a display it says so on stderr only. Another
// user's Tolvan (its lock in that user's runtime folder) stops nothing.
TEST_F (WorkstationEndToEnd, SecondStartOfTheSameUserLeavesWithAnErrorAndAnAlert)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display: run the tests under xvfb-run";

    WindowCloser x;
    ASSERT_TRUE (x.isOpen());
    const auto exports = home().getChildFile ("Documents/Tolvan Projects/Untitled Project/Exports");
    const auto exportScript = [this] (const juce::String& name)
    {
        const auto script = temp.file (name + ".txt");
        script.replaceWithText ("render.master \"" + name + ".wav\"\n", false, false, "\n");
        return script;
    };
    const auto waitForExport = [&] (const juce::String& name, RunningProgram& program)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;
        while (! exports.getChildFile (name).existsAsFile() && ! program.hasExited() && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (50);
        return exports.getChildFile (name).existsAsFile();
    };

    RunningProgram first ({ TOLVAN_PROGRAM, "--script", exportScript ("first").getFullPathName() });
    ASSERT_TRUE (first.isStarted());
    ASSERT_TRUE (waitForExport ("first.wav", first));

    // With a display: the alert, then exit code 1 once it is dismissed (by its window's close request).
    const auto secondStderr = temp.file ("second-stderr.txt");
    RunningProgram second ({ TOLVAN_PROGRAM, "--script", exportScript ("second").getFullPathName() }, secondStderr);
    ASSERT_TRUE (second.isStarted());
    Window alert = 0;
    const auto alertDeadline = juce::Time::getMillisecondCounter() + 30000;
    while (alert == 0 && ! second.hasExited() && juce::Time::getMillisecondCounter() < alertDeadline)
    {
        alert = x.findWindow (second.getPid(), "Tolvan Is Already Running");
        juce::Thread::sleep (20);
    }
    ASSERT_NE (alert, 0u) << "no alert\n" << secondStderr.loadFileAsString();
    juce::Thread::sleep (300);
    EXPECT_FALSE (second.hasExited()) << "it waits for the user to read the alert";
    x.askToClose (alert);
    EXPECT_EQ (second.waitForExit (30000), 1);
    EXPECT_TRUE (secondStderr.loadFileAsString().contains ("Tolvan is already running; this start leaves at once and its arguments were not passed on."))
        << secondStderr.loadFileAsString();
    EXPECT_FALSE (exports.getChildFile ("second.wav").exists());

    // Without a display: stderr and exit code 1 at once.
    {
        tolvan::test::ScopedEnvironment headless;
        headless.unset ("DISPLAY");
        const auto thirdStderr = temp.file ("third-stderr.txt");
        RunningProgram third ({ TOLVAN_PROGRAM, "--script", exportScript ("third").getFullPathName() }, thirdStderr);
        ASSERT_TRUE (third.isStarted());
        EXPECT_EQ (third.waitForExit (30000), 1);
        EXPECT_TRUE (thirdStderr.loadFileAsString().contains ("Tolvan is already running")) << thirdStderr.loadFileAsString();
        EXPECT_FALSE (exports.getChildFile ("third.wav").exists());
    }
    EXPECT_FALSE (first.hasExited());

    // Another user: a runtime folder of their own. Their start runs its script beside the first.
    {
        const auto otherRuntime = temp.file ("other-user-run");
        ASSERT_TRUE (otherRuntime.createDirectory());
        ::chmod (otherRuntime.getFullPathName().toRawUTF8(), 0700);
        tolvan::test::ScopedEnvironment otherUser;
        otherUser.set ("XDG_RUNTIME_DIR", otherRuntime.getFullPathName());
        RunningProgram others ({ TOLVAN_PROGRAM, "--script", exportScript ("others").getFullPathName() });
        ASSERT_TRUE (others.isStarted());
        EXPECT_TRUE (waitForExport ("others.wav", others)) << "another user's start was blocked";
        EXPECT_EQ (others.terminateAndWait (30000), 0);
    }

    EXPECT_EQ (first.terminateAndWait (30000), 0);
}

// What the console shows reaches standard output too, one line per entry with time, level and category,
// written as it happens (the launcher's log file is made of it).
TEST_F (WorkstationEndToEnd, TheActivityLogGoesToStandardOutputAsItHappens)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display: run the tests under xvfb-run";

    const auto script = temp.file ("track.txt");
    ASSERT_TRUE (script.replaceWithText ("track.add \"Keys\"\n", false, false, "\n"));
    const auto output = temp.file ("stdout.txt");
    RunningProgram program ({ TOLVAN_PROGRAM, "--script", script.getFullPathName() }, {}, output);
    ASSERT_TRUE (program.isStarted());

    const std::regex started ("(^|\n)[0-2][0-9]:[0-5][0-9]:[0-5][0-9] \\[INFO\\] \\[Engine\\] Tolvan [0-9.]+ started\n");
    const std::regex trackAdded ("(^|\n)[0-2][0-9]:[0-5][0-9]:[0-5][0-9] \\[INFO\\] \\[Tracks\\] Added track: Keys\n");
    const auto shows = [&] (const std::regex& line) { return std::regex_search (output.loadFileAsString().toStdString(), line); };

    // Read while the program runs: nothing waits in a buffer until exit.
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (! (shows (started) && shows (trackAdded)) && ! program.hasExited() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (50);
    EXPECT_FALSE (program.hasExited());
    EXPECT_TRUE (shows (started)) << output.loadFileAsString();
    EXPECT_TRUE (shows (trackAdded)) << output.loadFileAsString();
    EXPECT_EQ (program.terminateAndWait (30000), 0);
}

// "--project" naming no file with "--script": the script runs on the untitled project, and the missing
// project is said on stderr and in the log.
TEST_F (WorkstationEndToEnd, MissingProjectWithAScriptIsReportedAndTheScriptRunsOnTheUntitledProject)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display: run the tests under xvfb-run";

    const auto missing = temp.file ("no such song.tolvan");
    const auto script = temp.file ("export.txt");
    ASSERT_TRUE (script.replaceWithText ("render.master \"untitled.wav\"\n", false, false, "\n"));
    const auto errors = temp.file ("stderr.txt"), output = temp.file ("stdout.txt");
    RunningProgram program ({ TOLVAN_PROGRAM, "--project", missing.getFullPathName(), "--script", script.getFullPathName() }, errors, output);
    ASSERT_TRUE (program.isStarted());

    const auto exported = home().getChildFile ("Documents/Tolvan Projects/Untitled Project/Exports/untitled.wav");
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (! exported.existsAsFile() && ! program.hasExited() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (50);
    EXPECT_TRUE (exported.existsAsFile()) << "the script did not run on the untitled project";
    EXPECT_EQ (program.terminateAndWait (30000), 0);

    const auto said = "--project names no existing file: " + missing.getFullPathName() + "; the script runs on the untitled project";
    EXPECT_TRUE (errors.loadFileAsString().contains (said)) << errors.loadFileAsString();
    EXPECT_TRUE (output.loadFileAsString().contains ("[WARN] [Project] " + said)) << output.loadFileAsString();
}

// A user quits while a long export runs on the message thread, by a signal or by the window's close
// button: the export stops within moments, its temporary files go, and the program ends cleanly.
TEST_F (WorkstationEndToEnd, QuittingDuringALongExportEndsItAndLeavesNoFile)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display: run the tests under xvfb-run";

    juce::File projectFile;
    {
        DawEngine engine;
        ASSERT_TRUE (engine.createNewProjectInFolder ("Long", temp.path(), true));
        auto* track = engine.addTrack ("Silence", nullptr, DawEngine::midi);
        engine.createMidiClip (*track, { 0.0, 12.0 * 3600.0 }, "twelve hours");   // minutes of rendering
        ASSERT_TRUE (engine.saveProject());
        projectFile = engine.projectFile;
    }
    const auto exports = projectFile.getParentDirectory().getChildFile ("Exports");
    const auto script = temp.file ("export.txt");
    ASSERT_TRUE (script.replaceWithText ("render.master \"long.wav\"\n", false, false, "\n"));

    WindowCloser closer;
    ASSERT_TRUE (closer.isOpen());

    for (const bool byCloseButton : { false, true })
    {
        SCOPED_TRACE (byCloseButton ? "close button" : "SIGTERM");
        const auto output = temp.file ("quit-stderr.txt");
        RunningProgram program ({ TOLVAN_PROGRAM, "--project", projectFile.getFullPathName(), "--script",
                                  script.getFullPathName() }, output);
        ASSERT_TRUE (program.isStarted());

        const auto exportRunning = [&] { return exports.findChildFiles (juce::File::findFiles, false, ".*").size() > 0; };
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;
        while (! exportRunning() && ! program.hasExited() && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (20);
        ASSERT_TRUE (exportRunning()) << "the export did not start";

        if (byCloseButton)
        {
            ASSERT_NE (closer.findWindow (program.getPid(), "Tolvan"), 0u) << "no main window";
        }

        // A few seconds at most (generous for a loaded machine); the export alone would take minutes.
        EXPECT_TRUE (quitAndWaitForExit (program, closer, byCloseButton, 15000))
            << "still running after the quit request\n" << output.loadFileAsString();
        EXPECT_EQ (program.terminateAndWait (30000), 0);
        EXPECT_EQ (exports.findChildFiles (juce::File::findFiles, false, "*").size(), 0)
            << exports.findChildFiles (juce::File::findFiles, false, "*")[0].getFileName();
    }
}
} // namespace

namespace
{
// "ai.text" from a start-up script: the program asks the stand-in sidecar (on a free port, through the
// test-only address override), downloads the result and imports it onto the track.
TEST_F (WorkstationEndToEnd, AiTextFromTheScriptPutsAGeneratedClipOnATrack)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display: run the tests under xvfb-run";

    tolvan::test::StandinSidecar standin;
    ASSERT_TRUE (standin.isRunning());
    environment.set ("TOLVAN_SIDECAR_URL", standin.baseUrl());

    juce::File projectFile;
    {
        DawEngine engine;
        deviceRate = engine.getSampleRate();
        ASSERT_TRUE (engine.createNewProjectInFolder ("AI Song", temp.path(), true));
        ASSERT_TRUE (engine.saveProject());
        projectFile = engine.projectFile;
    }
    const auto script = temp.file ("ai.txt");
    ASSERT_TRUE (script.replaceWithText ("track.add \"Keys\"\nai.text 0 \"warm drums and bass\"\n", false, false, "\n"));

    const auto aiFolder = projectFile.getParentDirectory().getChildFile ("Audio/AI Generated");
    // Written under a hidden temporary name and renamed when complete: only the final name counts.
    const auto imported = [&]
    { return aiFolder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false, "*.wav"); };

    RunningProgram program ({ TOLVAN_PROGRAM, "--project", projectFile.getFullPathName(), "--script", script.getFullPathName() });
    ASSERT_TRUE (program.isStarted());
    const auto deadline = juce::Time::getMillisecondCounter() + 90000;
    while (imported().isEmpty() && ! program.hasExited() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (50);
    ASSERT_EQ (imported().size(), 1) << "no generated clip was imported";
    juce::Thread::sleep (500);
    EXPECT_EQ (program.terminateAndWait (30000), 0);

    const auto released = standin.requestsTo ("/release_task");
    ASSERT_EQ (released.size(), 1);
    EXPECT_TRUE (released[0]["body"]["prompt"].toString().contains ("warm drums and bass"));
    const double seconds = (double) released[0]["body"]["audio_duration"];

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (imported()[0]));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_NEAR ((double) reader->lengthInSamples / reader->sampleRate, seconds, 0.01);
    // Nothing of the job is left among the bridge's own downloads in the user's private folder.
    EXPECT_EQ (runtimeHome().getChildFile ("tolvan/tolvan_acestep_downloads").getNumberOfChildFiles (juce::File::findFiles), 0);
}

// "analyzer.open" and "transport.play" from the command line's script: the analyzer in the running
// program draws the master bus's spectrum through its OpenGL canvas: the sine's peak, a tall run of the
// curve's colour.
TEST_F (WorkstationEndToEnd, AnalyzerShowsThePlayingMaster)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display: run the tests under xvfb-run";

    WindowCloser windows;
    ASSERT_TRUE (windows.isOpen());
    const auto [projectFile, sineTrack] = writeFixtureProject();
    ASSERT_TRUE (projectFile.existsAsFile());
    const auto script = temp.file ("analyzer.txt");
    ASSERT_TRUE (script.replaceWithText ("analyzer.open\ntransport.play\n", false, false, "\n"));

    RunningProgram program ({ TOLVAN_PROGRAM, "--project", projectFile.getFullPathName(), "--script", script.getFullPathName() });
    ASSERT_TRUE (program.isStarted());

    juce::Image shot;
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (! program.hasExited() && juce::Time::getMillisecondCounter() < deadline)
    {
        if (const auto window = windows.findWindow (program.getPid(), "Tolvan"))
        {
            shot = tolvan::test::grabWindowImage (window);
            if (tolvan::test::tallestCurveRun (shot) > 40)
                break;
        }
        juce::Thread::sleep (200);
    }
    if (shot.isValid())
        tolvan::test::keepSnapshot (shot, "TOLVAN_ANALYZER_PROGRAM_SNAPSHOT");
    ASSERT_GT (tolvan::test::tallestCurveRun (shot), 40) << "no tone's peak in the program's analyzer";
    EXPECT_EQ (program.terminateAndWait (30000), 0);
}

// The whole main window of the real program after a start-up project and script: toolbar, timeline,
// the bottom pane the script opened, the console. TOLVAN_MAIN_WINDOW_SNAPSHOT keeps the picture.
TEST_F (WorkstationEndToEnd, MainWindowShowsToolbarTimelineBottomPaneAndConsole)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display: run the tests under xvfb-run";

    const auto [projectFile, sineTrack] = writeFixtureProject();
    ASSERT_TRUE (projectFile.existsAsFile());
    const auto script = temp.file ("panes.txt");
    ASSERT_TRUE (script.replaceWithText ("track.add \"Keys\"\r\naux.add \"Verb\"\r\nanalyzer.open\r\n", false, false, "\n"));

    WindowCloser x11;
    ASSERT_TRUE (x11.isOpen());
    RunningProgram program ({ TOLVAN_PROGRAM, "--project", projectFile.getFullPathName(), "--script", script.getFullPathName() });
    ASSERT_TRUE (program.isStarted());

    // "analyzer.open" split the area: the bottom splitter's narrow grey grip sits above the pane, which
    // takes 44 % of the height the timeline and the pane share over the 140 px console.
    const auto gripYOf = [] (const juce::Image& image)
    {
        const int shared = image.getHeight() - 70 - 140 - 7 - 4;
        const int paneTop = image.getHeight() - 6 - 140 - 7 - 4 - juce::roundToInt (shared * 0.44);
        return paneTop - 8 + 4;
    };
    const auto gripPixel = [&gripYOf] (const juce::Image& image)
    { return image.getPixelAt (8 + (image.getWidth() - 16) / 2, gripYOf (image)); };

    // Wait for the window, then until it is painted through to the pane's splitter (the window is
    // painted piece by piece, and other test programs' windows may cover it for a moment).
    Window window = 0;
    juce::Image shot;
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (juce::Time::getMillisecondCounter() < deadline && ! program.hasExited())
    {
        if (window == 0)
            window = x11.findWindow (program.getPid(), "Tolvan - ");
        if (window != 0)
        {
            shot = tolvan::test::grabWindowImage (window);
            if (shot.isValid() && shot.getWidth() > 900 && shot.getPixelAt (300, 26) == juce::Colour (0xff13151a)
                && gripPixel (shot) == juce::Colour (0xff3b4254))
                break;
        }
        juce::Thread::sleep (100);
    }
    ASSERT_NE (window, 0u) << "no main window appeared";
    ASSERT_TRUE (shot.isValid());

    tolvan::test::keepSnapshot (shot, "TOLVAN_MAIN_WINDOW_SNAPSHOT");
    EXPECT_EQ (program.terminateAndWait (30000), 0);

    // Toolbar band and its line; the window's own background at the left edge.
    EXPECT_EQ (shot.getPixelAt (300, 26), juce::Colour (0xff13151a));
    EXPECT_EQ (shot.getPixelAt (shot.getWidth() / 2, 63), juce::Colour (0xff262a35));
    EXPECT_EQ (shot.getPixelAt (2, shot.getHeight() / 2), juce::Colour (0xff0c0d10));

    const int gripY = gripYOf (shot);
    EXPECT_EQ (gripPixel (shot), juce::Colour (0xff3b4254)) << "grip at y " << gripY;
    EXPECT_NE (shot.getPixelAt (8 + (shot.getWidth() - 16) / 2 + 24, gripY), juce::Colour (0xff3b4254)) << "a narrow grip: split, not collapsed";
}
} // namespace

namespace
{
// Started without arguments the program asks what to open first; "Create Project" creates the proposed
// project, and the main window opens on it once the start-up window is gone.
TEST_F (WorkstationEndToEnd, StartupWindowHandsTheNewProjectToTheMainWindow)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display: run the tests under xvfb-run";

    WindowCloser x;
    ASSERT_TRUE (x.isOpen());
    RunningProgram program ({ TOLVAN_PROGRAM });
    ASSERT_TRUE (program.isStarted());

    const auto document = home().getChildFile ("Documents/Tolvan Projects/Untitled Project/Untitled Project.tolvan");
    const auto mainTitle = "Tolvan - Untitled Project - " + document.getFullPathName();

    bool sawStartup = false;
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (x.findWindow (program.getPid(), mainTitle) == 0 && ! program.hasExited() && juce::Time::getMillisecondCounter() < deadline)
    {
        // The window may be made again while it is set up: click again, once a second, until it reacts.
        // The button lies at (494, 392, 164, 32) in the window's 680 x 440 content.
        if (const auto startup = x.findWindow (program.getPid(), "Tolvan - Start Project"))
        {
            sawStartup = true;
            x.clickAt (startup, 494 + 82, 392 + 16);
        }
        const auto retryAt = juce::Time::getMillisecondCounter() + 1000;
        while (x.findWindow (program.getPid(), mainTitle) == 0 && juce::Time::getMillisecondCounter() < retryAt)
            juce::Thread::sleep (20);
    }

    EXPECT_TRUE (sawStartup) << "no start-up window";
    EXPECT_NE (x.findWindow (program.getPid(), mainTitle), 0u) << "the main window did not open on the new project";
    EXPECT_EQ (x.findWindow (program.getPid(), "Tolvan - Start Project"), 0u) << "the start-up window is gone";
    EXPECT_TRUE (document.existsAsFile());
    EXPECT_EQ (program.terminateAndWait (30000), 0);
}

// A "--project" that names no file is said before the choice is offered.
TEST_F (WorkstationEndToEnd, MissingProjectOnTheCommandLineIsReported)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display: run the tests under xvfb-run";

    WindowCloser x;
    ASSERT_TRUE (x.isOpen());
    RunningProgram program ({ TOLVAN_PROGRAM, "--project", temp.file ("no such song.tolvan").getFullPathName() });
    ASSERT_TRUE (program.isStarted());

    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    const auto bothShown = [&]
    { return x.findWindow (program.getPid(), "File Not Found") != 0 && x.findWindow (program.getPid(), "Tolvan - Start Project") != 0; };
    while (! bothShown() && ! program.hasExited() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (50);
    EXPECT_TRUE (bothShown());
    EXPECT_EQ (program.terminateAndWait (30000), 0);
}
} // namespace

namespace
{
// The non-hidden WAV files of a folder: imports are written under a hidden name and renamed when complete.
juce::Array<juce::File> completeWavFiles (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false, "*.wav");
}

std::unique_ptr<juce::AudioFormatReader> openAudio (const juce::File& file)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
}

// The request body as the stand-in received it, without its seed, as JSON text.
juce::String bodyWithoutSeed (const juce::var& request)
{
    auto body = juce::JSON::parse (juce::JSON::toString (request["body"]));
    if (auto* object = body.getDynamicObject())
        object->removeProperty ("seed");
    return juce::JSON::toString (body, true);
}

// A start-up script generates on a track and re-rolls that generation twice, with the same seed and with
// a new one. An "ai.wait" line after each job holds the script until that job's clip is placed, so all
// three reach the stand-in, and the last line exports the mix. Only the target track sounds (the tracks around it are muted) and its
// fader is down, so the export shows the three results sitting on that track and nowhere else.
TEST_F (WorkstationEndToEnd, AiRerollFromTheScriptRepeatsTheSeedOrDrawsANewOne)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display: run the tests under xvfb-run";

    tolvan::test::StandinSidecar standin;
    ASSERT_TRUE (standin.isRunning());
    environment.set ("TOLVAN_SIDECAR_URL", standin.baseUrl());

    constexpr float targetDb = -12.0f;
    juce::File projectFile;
    int targetIndex = -1;
    {
        DawEngine engine;
        ASSERT_TRUE (engine.createNewProjectInFolder ("Reroll Song", temp.path(), true));
        auto* before = engine.addTrack ("Pad", nullptr, DawEngine::audio);
        auto* target = engine.addTrack ("Drums", nullptr, DawEngine::audio);
        auto* after = engine.addTrack ("Bass", nullptr, DawEngine::audio);
        before->setMute (true);
        after->setMute (true);
        engine.getFaderPlugin (target)->setVolumeDb (targetDb);
        ASSERT_TRUE (engine.saveProject());
        projectFile = engine.projectFile;
        targetIndex = audio_engine::getTracksOfType<DawEngine::AudioTrack> (*engine.edit, true).indexOf (target);
    }
    ASSERT_GE (targetIndex, 0);

    const juce::String index (targetIndex);
    const auto script = temp.file ("reroll.txt");
    ASSERT_TRUE (script.replaceWithText ("# generate, then re-roll it twice\n"
                                         "ai.text " + index + " \"dusty breakbeat\"\n"
                                         "ai.wait\n"
                                         "ai.reroll " + index + " same\n"
                                         "ai.wait\n"
                                         "ai.reroll " + index + " random\n"
                                         "ai.wait\n"
                                         "render.master \"rerolls.wav\"\n",
                                         false, false, "\n"));

    const auto projectFolder = projectFile.getParentDirectory();
    const auto exported = projectFolder.getChildFile ("Exports/rerolls.wav");
    const auto output = temp.file ("reroll-stderr.txt");
    RunningProgram program ({ TOLVAN_PROGRAM, "--project", projectFile.getFullPathName(), "--script", script.getFullPathName() },
                            output);
    ASSERT_TRUE (program.isStarted());

    // Three jobs and an export: seconds normally; generous for a loaded machine.
    const auto deadline = juce::Time::getMillisecondCounter() + 180000;
    while (! exported.existsAsFile() && ! program.hasExited() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (50);
    ASSERT_TRUE (exported.existsAsFile()) << "the script's export did not appear; requests: "
                                          << standin.requestsTo ("/release_task").size() << "\n" << output.loadFileAsString();
    EXPECT_EQ (program.terminateAndWait (30000), 0);

    // The same request three times; the seed repeats for "same" and is new for "random".
    const auto released = standin.requestsTo ("/release_task");
    ASSERT_EQ (released.size(), 3);
    EXPECT_TRUE (released[0]["body"]["prompt"].toString().contains ("dusty breakbeat"));
    EXPECT_EQ (released[0]["body"]["task_type"].toString(), "text2music");
    const auto seedOf = [&] (int i) { return (juce::int64) released[i]["body"]["seed"]; };
    EXPECT_GE (seedOf (0), 0);
    EXPECT_EQ (seedOf (1), seedOf (0));
    EXPECT_NE (seedOf (2), seedOf (0));
    EXPECT_GE (seedOf (2), 0);
    for (int i = 1; i < 3; ++i)
        EXPECT_EQ (bodyWithoutSeed (released[i]), bodyWithoutSeed (released[0])) << "request " << i;

    // Three results in "AI Generated", each as long as asked.
    const auto results = completeWavFiles (projectFolder.getChildFile ("Audio/AI Generated"));
    ASSERT_EQ (results.size(), 3);
    const double seconds = (double) released[0]["body"]["audio_duration"];

    auto mix = openAudio (exported);
    ASSERT_NE (mix, nullptr);
    const auto rate = mix->sampleRate;
    const int length = (int) mix->lengthInSamples;
    EXPECT_NEAR (length / rate, seconds, 0.01);
    juce::AudioBuffer<float> actual (2, length);
    ASSERT_TRUE (mix->read (&actual, 0, length, 0, true, true));

    // What the target track alone plays: the three results from 0 s, at its fader's gain.
    juce::AudioBuffer<float> expected (2, length);
    expected.clear();
    for (const auto& file : results)
    {
        auto reader = openAudio (file);
        ASSERT_NE (reader, nullptr) << file.getFullPathName();
        ASSERT_EQ (reader->sampleRate, rate) << file.getFileName();
        EXPECT_NEAR ((double) reader->lengthInSamples / rate, seconds, 0.01) << file.getFileName();
        juce::AudioBuffer<float> clip (2, length);
        ASSERT_TRUE (reader->read (&clip, 0, length, 0, true, true));
        for (int channel = 0; channel < 2; ++channel)
            expected.addFrom (channel, 0, clip, channel, 0, length, juce::Decibels::decibelsToGain (targetDb));
    }

    // Over the middle half (away from any edge handling): the export is that sum, to well below its level.
    const juce::Range<int> middle (length / 4, length * 3 / 4);
    for (int channel = 0; channel < 2; ++channel)
    {
        double signal = 0.0, error = 0.0;
        for (int i = middle.getStart(); i < middle.getEnd(); ++i)
        {
            const double want = expected.getSample (channel, i);
            const double got = actual.getSample (channel, i);
            signal += want * want;
            error += (got - want) * (got - want);
        }
        ASSERT_GT (signal / middle.getLength(), 1.0e-6) << "the results are too quiet to compare";
        EXPECT_LT (10.0 * std::log10 ((error + 1.0e-30) / signal), -40.0) << "channel " << channel;
    }
}

// Quitting while a start-up script waits at "ai.wait" for its AI job, by a signal or by the window's close
// button: the program ends cleanly at once, and the script's later lines never run.
TEST_F (WorkstationEndToEnd, QuittingWhileAScriptWaitsForItsAiJobEndsCleanly)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "no X display: run the tests under xvfb-run";

    tolvan::test::StandinSidecar standin;
    ASSERT_TRUE (standin.isRunning());
    environment.set ("TOLVAN_SIDECAR_URL", standin.baseUrl());
    // Every task stays unfinished until it is cancelled.
    standin.addFault (tolvan::test::jsonObject ({ { "on", "/release_task" }, { "do", "task_never_finish" }, { "count", 0 } }));

    juce::File projectFile;
    {
        DawEngine engine;
        ASSERT_TRUE (engine.createNewProjectInFolder ("Waiting", temp.path(), true));
        engine.addTrack ("Keys", nullptr, DawEngine::audio);
        ASSERT_TRUE (engine.saveProject());
        projectFile = engine.projectFile;
    }
    const auto exports = projectFile.getParentDirectory().getChildFile ("Exports");
    const auto script = temp.file ("wait.txt");
    ASSERT_TRUE (script.replaceWithText ("ai.text 0 \"endless\"\nai.wait\nrender.master \"after.wav\"\n", false, false, "\n"));

    WindowCloser closer;
    ASSERT_TRUE (closer.isOpen());

    for (const bool byCloseButton : { false, true })
    {
        SCOPED_TRACE (byCloseButton ? "close button" : "SIGTERM");
        const auto sentBefore = standin.requestsTo ("/release_task").size();
        const auto polledBefore = standin.requestsTo ("/query_result").size();
        const auto output = temp.file ("wait-stderr.txt");
        RunningProgram program ({ TOLVAN_PROGRAM, "--project", projectFile.getFullPathName(), "--script",
                                  script.getFullPathName() }, output);
        ASSERT_TRUE (program.isStarted());

        // The job is with the stand-in (and polled), and the main window is there.
        Window window = 0;
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;
        const auto jobRunning = [&] { return standin.requestsTo ("/release_task").size() > sentBefore
                                             && standin.requestsTo ("/query_result").size() > polledBefore; };
        while ((! jobRunning() || window == 0) && ! program.hasExited() && juce::Time::getMillisecondCounter() < deadline)
        {
            window = closer.findWindow (program.getPid(), "Tolvan - ");
            juce::Thread::sleep (50);
        }
        ASSERT_TRUE (jobRunning()) << "the job did not reach the stand-in\n" << output.loadFileAsString();
        ASSERT_NE (window, 0u) << "no main window";

        // A few seconds at most, generous for a loaded machine; the job alone would never end.
        EXPECT_TRUE (quitAndWaitForExit (program, closer, byCloseButton, 15000))
            << "still running after the quit request\n" << output.loadFileAsString();
        EXPECT_EQ (program.terminateAndWait (30000), 0);
        EXPECT_FALSE (exports.getChildFile ("after.wav").exists()) << "the line after the job ran";
    }
}
} // namespace
