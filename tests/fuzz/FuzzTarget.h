#pragma once

// One fuzz target per file: the file defines LLVMFuzzerTestOneInput (and, when it needs set-up, the
// optional LLVMFuzzerInitialize). The same file links against clang's libFuzzer for real fuzzing or
// against the replay driver (FuzzReplayMain.cpp) that ctest runs over the committed corpus.
// A target must never crash, hang or leak work between inputs; it returns 0.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
// Ours, optional: the replay driver calls it after the last input so a target can release its state.
extern "C" void TolvanFuzzCleanup();

namespace tolvan::fuzz
{
// The input as text, read the way the program reads a file: as UTF-8, invalid sequences replaced.
inline juce::String textOf (const uint8_t* data, size_t size)
{
    return juce::String::createStringFromData (data, (int) size);
}

inline juce::MemoryBlock blockOf (const uint8_t* data, size_t size) { return juce::MemoryBlock (data, size); }
} // namespace tolvan::fuzz
