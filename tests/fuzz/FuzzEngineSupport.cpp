#include "tests/fuzz/FuzzEngineSupport.h"

#include "platform/SafeFileWrite.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <memory>

namespace tolvan::fuzz
{
namespace
{
juce::File createdWorkFolder()
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile ("tolvan_fuzz_" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()),
                                                {}, false);
    for (const auto* sub : { "home", "home/.config", "home/.local/share", "tmp" })
        folder.getChildFile (sub).createDirectory();

    setenv ("HOME", folder.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", folder.getChildFile ("home/.config").getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_DATA_HOME", folder.getChildFile ("home/.local/share").getFullPathName().toRawUTF8(), 1);
    setenv ("TMPDIR", folder.getChildFile ("tmp").getFullPathName().toRawUTF8(), 1);
    return folder;
}

std::unique_ptr<DawEngine> facade;

// Under libFuzzer the run ends in exit(): the facade is left alive then (the program is ending), since
// destroying it after the engine's own statics are gone would read freed memory.
void atExit()
{
    [[maybe_unused]] auto* leftAlive = facade.release();
    workFolder().deleteRecursively();
}
} // namespace

juce::File workFolder()
{
    static const auto folder = createdWorkFolder();
    return folder;
}

DawEngine& engine()
{
    if (facade == nullptr)
    {
        workFolder();
        juce::MessageManager::getInstance();
        facade = std::make_unique<DawEngine>();
        std::atexit (atExit);
    }
    return *facade;
}

juce::File writeInput (const juce::File& file, const uint8_t* data, size_t size)
{
    tolvan::writeFileSafely (file, data, size);
    return file;
}

void settleMessages()
{
    static int calls = 0;
    if (++calls % 64 == 0)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
}
} // namespace tolvan::fuzz

// Called by the replay driver after the last input (libFuzzer never returns from its loop): the facade
// goes before the message manager and JUCE's shutdown objects, as in the program itself.
extern "C" void TolvanFuzzCleanup()
{
    if (tolvan::fuzz::facade == nullptr)
        return;
    tolvan::fuzz::facade.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    juce::DeletedAtShutdown::deleteAll();
    juce::MessageManager::deleteInstance();
}
