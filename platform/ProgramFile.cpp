#include "platform/ProgramFile.h"

#include <unistd.h>

namespace tolvan::platform
{
juce::File getProgramFile()
{
    static const juce::File programFile = []
    {
        char path[4096] {};
        const auto length = ::readlink ("/proc/self/exe", path, sizeof (path) - 1);
        return length > 0 ? juce::File (juce::String::fromUTF8 (path, (int) length)) : juce::File();
    }();
    return programFile;
}

namespace
{
// Resolved while the process starts, before anything could replace the program's file.
[[maybe_unused]] const juce::File programFileAtStartUp = getProgramFile();
} // namespace
} // namespace tolvan::platform
