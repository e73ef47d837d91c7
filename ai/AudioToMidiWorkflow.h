#pragma once

#include "analysis/AudioToMidiConverter.h"
#include "engine/DawEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// Turns an audio clip into MIDI with the program's own analysis, without the sidecar: a small dialog
// sets the options, the conversion runs on a thread pool the window owns (and joins when it closes),
// and the notes land on a new MIDI track over the clip's time range, opened in the piano roll.
// Not refused while an AI job runs; several conversions may run at once, each making its own track.
// Message thread only; completions are guarded, so they may arrive after this object died.
class AudioToMidiWorkflow
{
public:
    using AudioTrack = DawEngine::AudioTrack;
    using WaveAudioClip = DawEngine::WaveAudioClip;
    using Options = tolvan::AudioToMidiConverter::Options;

    // What the workflow needs of the window around it; an unset entry does nothing.
    struct Host
    {
        std::function<void()> rebuildMixerStrips;
        std::function<void()> repaintTimeline;
        std::function<void (audio_engine::MidiClip*)> showPianoRoll;
        juce::Component* dialogParent = nullptr;
    };

    // What a clip gives one conversion, fixed when the dialog opens.
    struct SourceSpan
    {
        juce::File file;           // the audio the clip plays
        juce::String clipName;
        double clipStart = 0.0;    // on the timeline, seconds
        double clipEnd = 0.0;
        double sourceStart = 0.0;  // the audible part in the source file, seconds
        double sourceLength = 0.0;
        bool reversed = false;
        double bpm = 120.0;
    };

    // The pool must outlive this object's last queued conversion: its owner joins it before either goes.
    AudioToMidiWorkflow (DawEngine&, juce::ThreadPool& conversions, Host);
    ~AudioToMidiWorkflow();

    // Opens the dialog for the clip (the track is not needed); nothing without a clip, an error without
    // a usable source file.
    void showAudioToMidiDialog (AudioTrack*, WaveAudioClip*);

    // The span a clip plays: offset and length scaled by its speed ratio (at least 0.01), at least
    // 0.05 s long on the timeline. No file when the clip's source is missing or a folder.
    static SourceSpan sourceSpanOf (const WaveAudioClip&, double bpm);

    // Logs the start and queues the conversion of the span with the dialog's options.
    void startConversion (const SourceSpan&, const Options& dialogOptions);

    // Puts a dialog on screen; tests replace it to drive the content themselves.
    std::function<void (std::unique_ptr<juce::Component> content, const juce::String& title)> launchDialog;

    static constexpr const char* category = "Audio2MIDI";
    static constexpr const char* dialogTitle = "Convert Audio to MIDI (DSP)";

private:
    struct Completion
    {
        tolvan::AudioToMidiConverter::Result result;
        juce::var notes;
        SourceSpan span;
    };

    void complete (const Completion&);

    DawEngine& engine;
    juce::ThreadPool& pool;
    Host host;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AudioToMidiWorkflow)
    JUCE_DECLARE_NON_COPYABLE (AudioToMidiWorkflow)
};
