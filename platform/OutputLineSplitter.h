#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace tolvan::platform
{
// Cuts a child's output into lines as the bytes arrive. Breaks are found on bytes (CR, LF or CR LF, also
// when the CR ends one read and the LF begins the next), and a line is decoded only once it is whole, so a
// UTF-8 character split across two reads arrives intact. Lines lose their trailing white space; empty
// lines are dropped. Invalid UTF-8 is read byte by byte rather than refused.
class OutputLineSplitter
{
public:
    // Appends the bytes and returns the lines they completed, oldest first.
    juce::StringArray feed (const char* data, size_t size);
    juce::StringArray feed (const std::string& bytes) { return feed (bytes.data(), bytes.size()); }

    // The unterminated rest, trimmed at both ends (empty when there is none); the splitter is then empty.
    juce::String finish();

    static juce::String decode (const char* data, size_t size);

private:
    std::string pending;
    bool lastWasCarriageReturn = false;
};
} // namespace tolvan::platform
