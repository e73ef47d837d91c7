#pragma once

#include "InputDevices.h"
#include "../core/EditItemID.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <memory>

namespace audio_engine
{
class Edit;

// The takes of one recording run of an edit. The audio thread hands every input block to push();
// wave takes go through a lock-free FIFO to the "Recording writer" thread, which writes 32-bit float
// WAV and rewrites the header every half second, so a crash keeps a readable file of what came so
// far. MIDI takes collect into storage reserved at the start. stop() turns the takes into clips.
class Recorder
{
public:
    Recorder();
    ~Recorder();

    // Message thread: opens a take for every armed destination on an audio track. False (nothing
    // started) when there is none. latencySeconds: how far the input lags the edit time the player
    // heard: the device's input and output latency plus the playback plan's compensation latency
    // (RenderPlan::getLatencySamples), so each clip starts that far into its file and a take played
    // against the compensated mix lands in time.
    bool start (Edit&, const juce::Array<InputDeviceInstance*>&, double sampleRate, double latencySeconds);
    bool isRecording() const noexcept { return active.load(); }

    // Audio thread: one device block; editTime is where the block plays in the edit.
    void push (const float* const* inputs, int numInputs, int numSamples, double editTime) noexcept;
    // Audio thread: the block's messages of one MIDI input.
    void pushMidi (const MidiInputDevice&, const juce::MidiBuffer&, int numSamples) noexcept;

    // Message thread: stops at a block boundary (waiting at most 100 ms for the audio thread), closes
    // the files, and unless discarding makes each take a clip in one undo transaction "Record".
    void stop (Edit&, bool discard);

    juce::int64 getNumDroppedSamples() const noexcept { return droppedSamples.load(); }

private:
    struct MidiEvent
    {
        juce::int64 sample;
        juce::uint8 bytes[3];
        int size;
    };

    struct Take
    {
        EditItemID track;
        InputDevice* device = nullptr;
        juce::File file;
        std::unique_ptr<juce::AudioFormatWriter::ThreadedWriter> writer;
        std::shared_ptr<std::atomic<bool>> writeFailed;   // the file's stream refused a write
        int firstChannel = 0, numChannels = 0;
        std::vector<MidiEvent> midi;            // reserved at start, never grown while recording
        std::atomic<int> numMidi { 0 };
        std::atomic<juce::int64> midiDropped { 0 };
    };

    juce::TimeSliceThread writerThread { "Recording writer" };
    std::vector<std::unique_ptr<Take>> takes;   // fixed while recording
    std::atomic<bool> active { false };
    std::atomic<int> pushing { 0 };
    std::atomic<double> startTime { -1.0 };
    std::atomic<juce::int64> samplesRecorded { 0 };
    std::atomic<juce::int64> droppedSamples { 0 };
    std::vector<const float*> channelPointers;
    double sampleRate = 44100.0, latency = 0.0;

    std::unique_ptr<Take> openWaveTake (Edit&, const juce::String& trackName, EditItemID, WaveInputDevice&);
    void makeClips (Edit&);
    double savedSecondsOf (const Take&, double recordedSeconds, Edit&) const;
};
} // namespace audio_engine
