/*
 * Turns raw chunks of bytes into text lines: feed gathers bytes until a break and decodes each
 * whole line, while finish hands over the unterminated tail and resets the state for reuse.
 */
#include "platform/OutputLineSplitter.h"

namespace tolvan::platform
{
juce::String OutputLineSplitter::decode (const char* data, size_t size)
{
    if (size == 0)
        return {};

    if (juce::CharPointer_UTF8::isValidString (data, static_cast<int> (size)))
        return juce::String::fromUTF8 (data, static_cast<int> (size));

    // Not UTF-8 (a legacy code page, or garbage): each byte stands for itself, so nothing is lost or
    // mistaken for a byte-order mark.
    juce::String text;
    // Twice the input is enough room, since a byte from 128 to 255 becomes a two-byte UTF-8
    // character.
    text.preallocateBytes (size * 2);
    for (size_t i = 0; i < size; ++i)
        text += juce::String::charToString (static_cast<juce::juce_wchar> (static_cast<unsigned char> (data[i])));
    return text;
}

juce::StringArray OutputLineSplitter::feed (const char* data, size_t size)
{
    juce::StringArray lines;

    for (size_t i = 0; i < size; ++i)
    {
        const char c = data[i];

        if (c == '\n' && lastWasCarriageReturn)
        {
            lastWasCarriageReturn = false;
            continue;
        }

        // Set afresh for each byte not skipped above, so in CR, x, LF the LF still ends the line
        // x.
        lastWasCarriageReturn = c == '\r';

        if (c != '\r' && c != '\n')
        {
            pending.push_back (c);
            continue;
        }

        const auto line = decode (pending.data(), pending.size()).trimEnd();
        pending.clear();

        if (line.isNotEmpty())
            lines.add (line);
    }

    return lines;
}

juce::String OutputLineSplitter::finish()
{
    const auto rest = decode (pending.data(), pending.size()).trim();
    pending.clear();
    lastWasCarriageReturn = false;
    return rest;
}
} // namespace tolvan::platform
