/*
 * Takes one audio clip to MIDI in stages: the clip is measured into a SourceSpan, the dialog adds
 * its options, a pool thread converts, and complete runs back on the message thread to make the
 * track. The span is copied from stage to stage, so the clip itself is not read again once the
 * dialog is open. The dialog callback, the job and the posted message hold only weak references to
 * the workflow.
 */
#include "ai/AudioToMidiWorkflow.h"

#include "ai/AudioToMidiDialogContent.h"
#include "base/ActivityLog.h"
#include "ui/ThemedDialog.h"

namespace activity = tolvan::activity;

AudioToMidiWorkflow::AudioToMidiWorkflow (DawEngine& e, juce::ThreadPool& conversions, Host h)
    : engine (e), pool (conversions), host (std::move (h))
{
    // release gives up ownership here, so launchThemedDialog has to take charge of the component.
    // The parent is read from host at each launch.
    launchDialog = [this] (std::unique_ptr<juce::Component> content, const juce::String& title)
    { launchThemedDialog (title, content.release(), host.dialogParent); };
}

AudioToMidiWorkflow::~AudioToMidiWorkflow() = default;

AudioToMidiWorkflow::SourceSpan AudioToMidiWorkflow::sourceSpanOf (const WaveAudioClip& clip, double bpm)
{
    SourceSpan span;
    // Our engine makes no processed or proxy files: a clip always plays its current source file.
    const auto file = clip.getCurrentSourceFile();
    if (file.getFullPathName().isNotEmpty() && file.existsAsFile())
        span.file = file;

    const auto position = clip.getPosition();
    // The floor keeps a zero or negative ratio from producing an empty or backward source span.
    const auto speed = juce::jmax (0.01, clip.getSpeedRatio());
    span.clipName = clip.getName();
    span.clipStart = position.getStart();
    span.clipEnd = position.getEnd();
    // Timeline seconds times speed give source seconds: at ratio 2, an offset of 1.5 s and a 4 s
    // clip give a start of 3 s and a length of 8 s. clipStart and clipEnd stay unscaled because
    // they place the new MIDI clip.
    span.sourceStart = position.getOffset() * speed;
    span.sourceLength = juce::jmax (span.clipEnd - span.clipStart, 0.05) * speed;
    span.reversed = clip.getIsReversed();
    span.bpm = bpm;
    return span;
}

void AudioToMidiWorkflow::showAudioToMidiDialog (AudioTrack*, WaveAudioClip* clip)
{
    if (clip == nullptr)
        return;

    const auto span = sourceSpanOf (*clip, engine.getBpm());
    if (span.file == juce::File())
    {
        activity::error (category, "Source audio file not found for clip '" + span.clipName + "'");
        return;
    }

    juce::WeakReference<AudioToMidiWorkflow> self (this);
    auto content = std::make_unique<AudioToMidiDialogContent> (
        AudioToMidiDialogContent::clipLabelFor (span.clipName, span.clipEnd - span.clipStart),
        [self, span] (const Options& options)
        {
            if (self != nullptr)
                self->startConversion (span, options);
        });
    launchDialog (std::move (content), dialogTitle);
}

void AudioToMidiWorkflow::startConversion (const SourceSpan& span, const Options& dialogOptions)
{
    // The dialog leaves tempo, range and direction at their defaults; the span fills them in on
    // this copy.
    auto options = dialogOptions;
    options.bpm = span.bpm;
    options.startSeconds = span.sourceStart;
    options.lengthSeconds = span.sourceLength;
    options.reversed = span.reversed;

    activity::info (category, "Transcribing '" + span.clipName + "' to MIDI (native DSP, no AI)...");

    // The job owns copies of everything it reads and touches nothing of the program but the one
    // message it posts; the pool's owner joins it before this object goes.
    juce::WeakReference<AudioToMidiWorkflow> self (this);
    pool.addJob ([self, span, options]
    {
        // Each job registers its own formats, so parallel conversions share no format manager.
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        Completion completion;
        completion.result = tolvan::AudioToMidiConverter::convert (formats, span.file, options);
        // createAiMidiTrack takes the notes in this form, while complete uses the plain result for
        // its checks and the count. Building it here keeps the work off the message thread.
        completion.notes = completion.result.toVar();
        completion.span = span;
        juce::MessageManager::callAsync ([self, completion]
        {
            // The job only passes the weak reference along; it is tested and used here, on the
            // message thread.
            if (self != nullptr)
                self->complete (completion);
        });
    });
}

// A failed conversion logs an error and one without notes logs a warning; neither makes a track.
// Otherwise the clip is created before the host calls, since those have to find the new track in
// place.
void AudioToMidiWorkflow::complete (const Completion& completion)
{
    const auto& name = completion.span.clipName;
    if (! completion.result.ok)
    {
        activity::error (category, "Conversion failed: " + completion.result.error);
        return;
    }
    if (completion.result.notes.empty())
    {
        activity::warn (category, "No pitched notes/onsets detected in '" + name + "' (try raising Sensitivity).");
        return;
    }

    auto* clip = engine.createAiMidiTrack (name + " [MIDI]", { completion.span.clipStart, completion.span.clipEnd },
                                           name + " MIDI", completion.notes);
    if (clip == nullptr)
        return; // the facade said why

    if (host.rebuildMixerStrips)
        host.rebuildMixerStrips();
    if (host.repaintTimeline)
        host.repaintTimeline();
    if (host.showPianoRoll)
        host.showPianoRoll (clip);
    activity::info (category, "Created MIDI clip '" + clip->getName() + "' with " + juce::String ((int) completion.result.notes.size())
                                  + " notes.");
}
