#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>

// Shared fixtures of every test binary. The test main (TestMain.cpp) makes the main thread JUCE's
// message thread, so code that posts to the message thread works once the loop is pumped here.
namespace tolvan::test
{
// Dispatches pending messages until `done` holds or the timeout passes; returns `done()`.
bool runMessageLoopUntil (const std::function<bool()>& done, int timeoutMs = 5000);

// Dispatches whatever is pending (and whatever that posts) for `milliseconds`.
void pumpMessageLoop (int milliseconds = 50);

// A fresh, empty folder that is deleted with everything in it when the object dies.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();

    const juce::File& path() const { return folder; }
    juce::File file (const juce::String& relativePath) const { return folder.getChildFile (relativePath); }

private:
    juce::File folder;
    JUCE_DECLARE_NON_COPYABLE (TempFolder)
};

// Sets environment variables for its lifetime and restores the old values (or their absence) after.
class ScopedEnvironment
{
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment();

    void set (const juce::String& name, const juce::String& value);
    void unset (const juce::String& name);

private:
    void remember (const juce::String& name);
    std::map<juce::String, std::optional<juce::String>> saved;
    JUCE_DECLARE_NON_COPYABLE (ScopedEnvironment)
};

// A test whose posted messages are dispatched with runUntil / pump.
class MessageLoopTest : public ::testing::Test
{
protected:
    bool runUntil (const std::function<bool()>& done, int timeoutMs = 5000) { return runMessageLoopUntil (done, timeoutMs); }
    void pump (int milliseconds = 50) { pumpMessageLoop (milliseconds); }
};

// A test with a temporary folder of its own.
class TempFolderTest : public MessageLoopTest
{
protected:
    TempFolder temp;
};

// A test whose HOME, XDG_CONFIG_HOME, XDG_DATA_HOME and TMPDIR point into a fresh temporary folder,
// so nothing it does reaches the user's real files. XDG_DOCUMENTS_DIR-style user-dirs are absent.
class IsolatedHomeTest : public TempFolderTest
{
protected:
    IsolatedHomeTest();

    juce::File home() const { return temp.file ("home"); }
    juce::File configHome() const { return temp.file ("home/.config"); }
    juce::File dataHome() const { return temp.file ("home/.local/share"); }
    juce::File tempHome() const { return temp.file ("tmp"); }
    // $XDG_RUNTIME_DIR, mode 0700 as a login session's is.
    juce::File runtimeHome() const { return temp.file ("run"); }

    ScopedEnvironment environment;
};
} // namespace tolvan::test
