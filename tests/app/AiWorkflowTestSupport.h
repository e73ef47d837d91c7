#pragma once

#include "base/ActivityLog.h"
#include "engine/DawEngine.h"
#include "platform/SafeFileWrite.h"

#include <gtest/gtest.h>

// What the AI workflow tests of the main window share: log look-ups, tracks by name, WAV fixtures.
namespace ai_workflow_test
{
inline bool logHas (int level, const juce::String& category, const juce::String& text)
{
    for (const auto& e : ActivityLog::getInstance().getEntries())
        if (e.level == level && e.category == category && e.message == text)
            return true;
    return false;
}

inline DawEngine::AudioTrack* trackNamed (DawEngine& engine, const juce::String& name)
{
    for (auto* t : audio_engine::getTracksOfType<DawEngine::AudioTrack> (*engine.edit, true))
        if (t->getName() == name)
            return t;
    return nullptr;
}

// A 48 kHz 32-bit float WAV of the buffer, written through the safe-write routine.
inline void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer)
{
    file.getParentDirectory().createDirectory();
    juce::MemoryBlock block;
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::MemoryOutputStream (block, false), 48000.0, (unsigned int) buffer.getNumChannels(), 32, {}, 0));
        writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    }
    EXPECT_TRUE (tolvan::writeFileSafely (file, block).wasOk());
}
} // namespace ai_workflow_test
