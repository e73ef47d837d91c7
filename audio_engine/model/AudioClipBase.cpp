/*
 * Gives typed access to an audio clip's settings, which live as properties in the clip's state
 * tree, and works out the fades that apply once overlaps with neighbouring clips are counted.
 * Setters go through the undo manager, and numeric ones limit their values; several getters limit
 * again, since the tree may hold a value no setter wrote. The source file, its length and its loop
 * info are looked up from the stored reference on each call. A free function at the end builds a
 * new clip's tree and adds it to a track.
 */
#include "AudioClipBase.h"

#include "AudioFile.h"
#include "Edit.h"
#include "Track.h"
#include "../core/Identifiers.h"

namespace audio_engine
{
// Maps progress x through a fade to a gain, from 0 at x = 0 to 1 at x = 1 for each type. Halfway,
// type 2 gives about 0.71, type 3 gives 0.25, and both type 4 (an S-curve) and the linear default
// give 0.5.
double fadeCurveGain (int fadeType, double x)
{
    x = juce::jlimit (0.0, 1.0, x);
    switch (fadeType)
    {
        case 2: return std::sqrt (x);
        case 3: return x * x;
        case 4: return x * x * (3.0 - 2.0 * x);
        default: return x;
    }
}

// The lambda looks the source length up when it is called, not at construction. It captures this,
// so it must not be used after the clip is gone.
AudioClipBase::AudioClipBase (Edit& e, const juce::ValueTree& s)
    : Clip (e, s), warpTimeManager (state, &e.getUndoManager(), [this] { return getSourceLength(); })
{
}

AudioClipBase::~AudioClipBase() = default;

float AudioClipBase::getGainDB() const { return state.getProperty (IDs::gain, 0.0f); }

void AudioClipBase::setGainDB (float dB)
{
    state.setProperty (IDs::gain, juce::jlimit (-100.0f, 24.0f, dB), getUndoManager());
}

float AudioClipBase::getGain() const
{
    auto dB = getGainDB();
    // -100 dB, the lowest value the setter stores, means true silence rather than a tiny gain. The
    // -1000 moves the library's own cut-off out of the way, so this test alone decides.
    return dB <= -100.0f ? 0.0f : juce::Decibels::decibelsToGain (dB, -1000.0f);
}

double AudioClipBase::getStoredFadeIn() const { return juce::jmax (0.0, (double) state.getProperty (IDs::fadeIn, 0.0)); }
double AudioClipBase::getStoredFadeOut() const { return juce::jmax (0.0, (double) state.getProperty (IDs::fadeOut, 0.0)); }

void AudioClipBase::setFadeIn (double length) { state.setProperty (IDs::fadeIn, juce::jmax (0.0, length), getUndoManager()); }
void AudioClipBase::setFadeOut (double length) { state.setProperty (IDs::fadeOut, juce::jmax (0.0, length), getUndoManager()); }

// The same 1 to 4 that fadeCurveGain takes, where 1 falls to its linear default.
int AudioClipBase::getFadeInType() const { return juce::jlimit (1, 4, (int) state.getProperty (IDs::fadeInType, 1)); }
int AudioClipBase::getFadeOutType() const { return juce::jlimit (1, 4, (int) state.getProperty (IDs::fadeOutType, 1)); }
void AudioClipBase::setFadeInType (int type) { state.setProperty (IDs::fadeInType, juce::jlimit (1, 4, type), getUndoManager()); }
void AudioClipBase::setFadeOutType (int type) { state.setProperty (IDs::fadeOutType, juce::jlimit (1, 4, type), getUndoManager()); }

bool AudioClipBase::getAutoCrossfade() const { return state.getProperty (IDs::autoCrossfade, false); }
void AudioClipBase::setAutoCrossfade (bool on) { state.setProperty (IDs::autoCrossfade, on, getUndoManager()); }

// Length of the overlap with the previous clip, or -1 if there is none or the clip has no track.
// With the previous clip at 0 to 5 and this one at 4 to 10, the result is 1.
double AudioClipBase::getAutoCrossfadeIn() const
{
    auto* track = getTrack();
    if (track == nullptr)
        return -1.0;

    // The previous clip: the latest-ending one that starts earlier.
    auto position = getPosition();
    double previousEnd = -1.0;
    // The strict comparison leaves out clips that start at the same time as this one.
    for (auto* other : track->getClips())
        if (other != this && other->getPosition().getStart() < position.getStart())
            previousEnd = juce::jmax (previousEnd, other->getPosition().getEnd());

    // Limited to this clip's own end: a previous clip from 0 to 12 over one from 4 to 10 gives 6,
    // not 8.
    return previousEnd > position.getStart() ? juce::jmin (previousEnd, position.getEnd()) - position.getStart() : -1.0;
}

// Counterpart for the end of the clip: at 4 to 10 with the next clip starting at 8, the result is
// 2. A negative nextStart stands for "none found yet".
double AudioClipBase::getAutoCrossfadeOut() const
{
    auto* track = getTrack();
    if (track == nullptr)
        return -1.0;

    // The next clip: the earliest-starting one that starts later.
    auto position = getPosition();
    double nextStart = -1.0;
    for (auto* other : track->getClips())
    {
        auto otherStart = other->getPosition().getStart();
        if (other != this && otherStart > position.getStart() && (nextStart < 0.0 || otherStart < nextStart))
            nextStart = otherStart;
    }

    return nextStart >= 0.0 && nextStart < position.getEnd() ? position.getEnd() - nextStart : -1.0;
}

std::pair<double, double> AudioClipBase::getEffectiveFades() const
{
    double in = getStoredFadeIn(), out = getStoredFadeOut();

    // An overlap replaces the stored fade on its side only; a side without one keeps its stored
    // length.
    if (getAutoCrossfade())
    {
        if (auto overlap = getAutoCrossfadeIn(); overlap > 0.0)
            in = overlap;
        if (auto overlap = getAutoCrossfadeOut(); overlap > 0.0)
            out = overlap;
    }

    auto length = getPosition().getLength();
    // Fades that would run into each other shrink in proportion. With 3 in, 3 out and a length of
    // 4, the scale is 4 / 6 and each becomes 2. The second condition rules out a division by zero.
    if (in + out > length && in + out > 0.0)
    {
        auto scale = juce::jmax (0.0, length) / (in + out);
        in *= scale;
        out *= scale;
    }
    return { in, out };
}

// Returns the fade in effect, which can differ from what setFadeIn stored; use getStoredFadeIn for
// that.
double AudioClipBase::getFadeIn() const { return getEffectiveFades().first; }
double AudioClipBase::getFadeOut() const { return getEffectiveFades().second; }

// The lower limit keeps the ratio above zero whatever the tree holds.
double AudioClipBase::getSpeedRatio() const { return juce::jlimit (0.01, 100.0, (double) state.getProperty (IDs::speed, 1.0)); }
void AudioClipBase::setSpeedRatio (double speed) { state.setProperty (IDs::speed, juce::jlimit (0.01, 100.0, speed), getUndoManager()); }

double AudioClipBase::getPitchChange() const { return juce::jlimit (-48.0, 48.0, (double) state.getProperty (IDs::pitchChange, 0.0)); }
void AudioClipBase::setPitchChange (double pc) { state.setProperty (IDs::pitchChange, juce::jlimit (-48.0, 48.0, pc), getUndoManager()); }

StretchMode AudioClipBase::getTimeStretchMode() const
{
    return StretchModes::getModeForNumber (state.getProperty (IDs::elastiqueMode, 0));
}

void AudioClipBase::setTimeStretchMode (StretchMode mode) { state.setProperty (IDs::elastiqueMode, (int) mode, getUndoManager()); }

bool AudioClipBase::getAutoTempo() const { return state.getProperty (IDs::autoTempo, false); }
void AudioClipBase::setAutoTempo (bool on) { state.setProperty (IDs::autoTempo, on, getUndoManager()); }

bool AudioClipBase::getWarpTime() const { return state.getProperty (IDs::warpTime, false); }
void AudioClipBase::setWarpTime (bool on) { state.setProperty (IDs::warpTime, on, getUndoManager()); }

bool AudioClipBase::getIsReversed() const { return state.getProperty (IDs::isReversed, false); }
void AudioClipBase::setIsReversed (bool on) { state.setProperty (IDs::isReversed, on, getUndoManager()); }

bool AudioClipBase::getProxyAllowed() const { return state.getProperty (IDs::proxyAllowed, true); }
void AudioClipBase::setProxyAllowed (bool on) { state.setProperty (IDs::proxyAllowed, on, getUndoManager()); }

// There is no separate on/off flag: a loop length above 0 is what makes a clip loop.
bool AudioClipBase::isLooping() const { return (double) state.getProperty (IDs::loopLength, 0.0) > 0.0; }

TimeRange AudioClipBase::getLoopRange() const
{
    double start = state.getProperty (IDs::loopStart, 0.0);
    return { start, start + juce::jmax (0.0, (double) state.getProperty (IDs::loopLength, 0.0)) };
}

void AudioClipBase::setLoopRange (TimeRange range)
{
    // Negative ends are moved to 0 and a reversed range is put in order, so 8 to 2 is stored as
    // start 2, length 6.
    auto ordered = TimeRange::ordered (juce::jmax (0.0, range.start), juce::jmax (0.0, range.end));
    state.setProperty (IDs::loopStart, ordered.start, getUndoManager());
    state.setProperty (IDs::loopLength, ordered.getLength(), getUndoManager());
}

void AudioClipBase::disableLooping()
{
    // An empty range stores a loop length of 0, which isLooping reads as off; the former loop
    // start is overwritten too.
    setLoopRange ({});
}

juce::File AudioClipBase::getCurrentSourceFile() const
{
    return edit.resolveSourceReference (state[IDs::source].toString());
}

AudioFile AudioClipBase::getAudioFile() const
{
    return AudioFile (edit.engine, getCurrentSourceFile());
}

double AudioClipBase::getSourceLength() const
{
    return getAudioFile().getLength();
}

LoopInfo AudioClipBase::getLoopInfo() const
{
    return getAudioFile().getLoopInfo();
}

WaveAudioClip::Ptr insertWaveClip (AudioTrack& track, const juce::String& name, const juce::File& file,
                                   ClipPosition position, bool deleteExistingClips)
{
    auto& edit = track.edit;
    // Checked before anything changes, so an unusable file returns null and deletes no clips.
    if (! AudioFile (edit.engine, file).isValid())
        return {};

    auto start = juce::jmax (0.0, position.getStart());
    // Measured from the limited start, so the end stays put: a position of -2 to 3 becomes start
    // 0, length 3.
    auto length = juce::jmax (0.0, position.getEnd() - start);

    if (deleteExistingClips)
        for (auto* existing : juce::ReferenceCountedArray<Clip> (track.getClips()))
            if (existing->getPosition().time.overlaps ({ start, start + length }))
                existing->removeFromParent();

    // The tree is filled without undo because it is not attached yet. Only appendChild is
    // recorded, so undoing that step removes the finished clip as a whole.
    juce::ValueTree clip (IDs::AUDIOCLIP);
    auto id = edit.createNewItemID();
    clip.setProperty (IDs::id, id.toVar(), nullptr);
    clip.setProperty (IDs::name, name, nullptr);
    clip.setProperty (IDs::source, edit.createSourceReference (file), nullptr);
    clip.setProperty (IDs::start, start, nullptr);
    clip.setProperty (IDs::length, length, nullptr);
    clip.setProperty (IDs::offset, juce::jmax (0.0, position.getOffset()), nullptr);
    track.state.appendChild (clip, &edit.getUndoManager());
    // Relies on the edit having a clip object for the new tree once appendChild returns. The
    // result is null if none is found or it is of another type.
    return dynamic_cast<WaveAudioClip*> (edit.findClipForID (id));
}
} // namespace audio_engine
