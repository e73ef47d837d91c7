/*
 * Pumps JUCE's message loop on behalf of tests and gives them folders and environment variables
 * that are put back afterwards. The isolated-home fixture joins the two: it makes its folders
 * inside the temporary one, then points the environment at them. Teardown runs the other way,
 * since members of the derived class die first: the variables are restored before the folder is
 * deleted.
 */
#include "tests/support/TestSupport.h"

#include <sys/stat.h>

#include <cstdlib>

namespace tolvan::test
{
bool runMessageLoopUntil (const std::function<bool()>& done, int timeoutMs)
{
    auto* messageManager = juce::MessageManager::getInstance();
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);

    while (! done())
    {
        // Asks once more, as another thread may have met the condition since the loop's own check.
        if (juce::Time::getMillisecondCounter() >= deadline)
            return done();

        messageManager->runDispatchLoopUntil (2);
    }

    return true;
}

void pumpMessageLoop (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

TempFolder::TempFolder()
{
    const auto base = juce::File::getSpecialLocation (juce::File::tempDirectory);
    folder = base.getNonexistentChildFile ("tolvan_test_" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()), {}, false);
    folder.createDirectory();
}

TempFolder::~TempFolder()
{
    folder.deleteRecursively();
}

ScopedEnvironment::~ScopedEnvironment()
{
    for (const auto& [name, value] : saved)
    {
        if (value.has_value())
            setenv (name.toRawUTF8(), value->toRawUTF8(), 1);
        else
            unsetenv (name.toRawUTF8());
    }
}

void ScopedEnvironment::remember (const juce::String& name)
{
    // Keeps just the first value: with "a" outside, set to "b" and then "c", the destructor still
    // restores "a".
    if (saved.count (name) != 0)
        return;

    // getenv returns null only for an unset name, so an empty value is saved as a value and
    // restored as empty, not removed.
    if (const char* current = std::getenv (name.toRawUTF8()))
        saved[name] = juce::String::fromUTF8 (current);
    else
        saved[name] = std::nullopt;
}

void ScopedEnvironment::set (const juce::String& name, const juce::String& value)
{
    remember (name);
    setenv (name.toRawUTF8(), value.toRawUTF8(), 1);
}

void ScopedEnvironment::unset (const juce::String& name)
{
    remember (name);
    unsetenv (name.toRawUTF8());
}

IsolatedHomeTest::IsolatedHomeTest()
{
    for (const auto& folder : { home(), configHome(), dataHome(), tempHome(), runtimeHome() })
        folder.createDirectory();

    ::chmod (runtimeHome().getFullPathName().toRawUTF8(), 0700);

    environment.set ("HOME", home().getFullPathName());
    environment.set ("XDG_CONFIG_HOME", configHome().getFullPathName());
    environment.set ("XDG_DATA_HOME", dataHome().getFullPathName());
    environment.set ("TMPDIR", tempHome().getFullPathName());
    environment.set ("XDG_RUNTIME_DIR", runtimeHome().getFullPathName());
}
} // namespace tolvan::test
