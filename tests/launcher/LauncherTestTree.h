#pragma once

#include "launcher/LauncherComponent.h"
#include "tests/support/TestSupport.h"

#include <sys/stat.h>

// A throw-away install tree for the launcher: the stand-in's scripts, optionally a runtime Python (a link
// to the system's python3) and a stand-in workstation program.
namespace tolvan::test
{
class LauncherTestTree
{
public:
    LauncherTestTree()
    {
        juce::File (TOLVAN_SOURCE_DIR "/sidecar/scripts").copyDirectoryTo (root().getChildFile ("scripts"));
        root().getChildFile ("third_party/ACE-Step-1.5/outputs").createDirectory();
    }

    const juce::File& root() const { return folder.path(); }

    juce::File python() const { return root().getChildFile ("third_party/ACE-Step-1.5/.venv/bin/python"); }

    void installRuntime() const
    {
        python().getParentDirectory().createDirectory();
        juce::File ("/usr/bin/python3").createSymbolicLink (python(), true);
    }

    // A workstation stand-in running the given shell script body.
    void installWorkstation (const juce::String& body = "exec sleep 300") const
    {
        const auto program = root().getChildFile ("Tolvan");
        program.replaceWithText ("#!/bin/sh\n" + body + "\n", false, false, "\n");
        chmod (program.getFullPathName().toRawUTF8(), 0755);
    }

private:
    TempFolder folder;
};

// A launcher on a fresh tree whose quit requests are counted instead of quitting the test. It has a
// runtime folder of its own, so the user's running workstation (and sidecar secret) is not the one it finds.
class LauncherTest : public MessageLoopTest
{
protected:
    LauncherTest()
    {
        ::chmod (runtime.path().getFullPathName().toRawUTF8(), 0700); // as a login session's is
        environment.set ("XDG_RUNTIME_DIR", runtime.path().getFullPathName());
    }

    std::unique_ptr<LauncherComponent> makeLauncher()
    {
        auto launcher = std::make_unique<LauncherComponent> (tree.root(), tree.root());
        launcher->onQuitRequested = [this] { ++quitRequests; };
        return launcher;
    }

    bool logShows (LauncherComponent& launcher, const juce::String& text, int timeoutMs = 30000)
    {
        return runUntil ([&] { return launcher.getLogText().contains (text); }, timeoutMs);
    }

    TempFolder runtime;
    ScopedEnvironment environment;
    LauncherTestTree tree;
    int quitRequests = 0;
};
} // namespace tolvan::test
