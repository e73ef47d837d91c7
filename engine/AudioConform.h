#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace tolvan
{
class PendingFlushes;
}

// Copies an audio file into a folder as 32-bit float WAV at a given rate (band-limited sinc
// resampling), streaming block by block; a file already in that form (a WAV of 32-bit floats at the
// rate) is copied byte for byte by the kernel instead. The file is written under a temporary name beside
// the target and renamed on success, so a failed conform leaves nothing behind.
struct ConformResult
{
    enum class Status
    {
        alreadyConformed, // inside the folder, at the rate, 32-bit float WAV: file is the source
        conformed,        // file is the new copy
        undecodable,      // no reader, no samples or no channels
        refused,          // a header value out of range (reason says which); nothing was written
        cannotCreate,     // the target could not be opened for writing (file: the intended target)
        noWriter,         // no WAV writer for these settings
        writeFailed       // reading, resampling, writing or the final rename failed
    };

    Status status = Status::undecodable;
    juce::File file;
    juce::String reason;
    juce::String writeError; // writeFailed: the file system's reason, when one was given
};

// The file name without extension, each of blank / \ : * ? " < > | replaced by "_".
juce::String sanitiseMediaFileName (const juce::String& nameWithoutExtension);

// <sanitised>_<rate>Hz_32f.wav in the folder, or with _1, _2, ... before the extension when taken.
juce::File chooseConformedFile (const juce::File& source, const juce::File& folder, double targetRate);

// With `unflushed`, the new file is put in place without waiting for the disk and left there to be
// flushed later; write errors still fail the conform at once.
ConformResult conformAudioFile (juce::AudioFormatManager& formats, const juce::File& source, const juce::File& folder,
                                double targetRate, tolvan::PendingFlushes* unflushed = nullptr);
