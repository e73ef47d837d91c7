/*
 * Holds the clip clipboard operations, splitting, and the de-click that hides an edit made during
 * playback. Copying stores a detached state tree with absolute source paths, and pasting turns a
 * fresh copy of it into a clip with project references and new IDs; cut and duplicate are built
 * from these two. Removing a clip goes through the de-click path, which arms the mix buses of the
 * track and the master, waits for silence, runs the edit and releases them. When the transport is
 * stopped, the same path just runs the edit.
 */
#include "engine/DawEngine.h"

#include "base/ActivityLog.h"
#include "mixer/DoublePrecisionMixBusPlugin.h"

using namespace audio_engine;

namespace
{
const char* const editCategory = "Edit";

// The document keeps Windows-style absolute paths from other machines too; such a reference is
// absolute here even though this system cannot open it.
bool isAbsoluteReference (const juce::String& reference)
{
    // A colon in second place marks a drive letter, as in "C:/a.wav".
    return reference.startsWithChar ('\\') || (reference.length() > 1 && reference[1] == ':')
        || juce::File::isAbsolutePath (reference);
}

template <typename Rewrite>
void forEachSourceOf (juce::ValueTree& clipState, Rewrite&& rewrite)
{
    // Visits the clip's own source and those of its direct children; deeper levels are not
    // searched. The callback gets the node itself, so it can replace the property in place.
    if (clipState.hasProperty (IDs::source))
        rewrite (clipState);
    for (auto child : clipState)
        if (child.hasProperty (IDs::source))
            rewrite (child);
}

bool isExistingFile (const juce::File& file) { return file != juce::File() && file.existsAsFile(); }

// The edit de-click while the device plays. The audio thread takes a changed graph at some block
// after the edit, which no delay can predict: too soon and the fade-out plays over audio that is
// already gone, too late and the cut lands after the fade-in. So the mix buses hold their silence
// until released, and the edit lands like this: wait until every armed bus holds its silence, make
// the edit, publish the rebuilt graph at once, wait until the audio thread has taken it, release.
// Each wait is bounded by a few device blocks; when the buses are not being played (no device
// callback, a track not yet in the graph) the edit simply goes ahead.
using MixBusList = juce::Array<DoublePrecisionMixBusPlugin::Ptr>;

MixBusList declickBuses (const DawEngine& daw, Track* track)
{
    // The list may be empty: a null track, or a track or master without a mix bus, adds nothing.
    MixBusList buses;
    if (track != nullptr)
        if (auto* mixBus = DawEngine::findMixBusPlugin (track->getPluginList()))
            buses.add (mixBus);
    if (auto* master = daw.getMasterMixBusPlugin())
        buses.add (master);
    return buses;
}

// Polls about once a millisecond and blocks the calling thread meanwhile. The condition is tested
// before the clock, so even a timeout of 0 checks it once.
bool waitFor (const std::function<bool()>& done, double timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! done())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
            return false;
        juce::Thread::sleep (1);
    }
    return true;
}

void landEditInSilence (Edit& edit, const MixBusList& buses, const std::function<void()>& editToRun)
{
    auto* context = edit.getTransport().getCurrentPlaybackContext();
    const bool live = context != nullptr && context->getSampleRate() > 0.0 && ! buses.isEmpty();
    // The limit is 40 ms plus three device blocks: 512 frames at 48000 Hz give 40 + 32 = 72 ms. It
    // stays 0 when not live, which also avoids reading a null context.
    const auto waitMs = live ? 40.0 + 3000.0 * context->getBlockSize() / context->getSampleRate() : 0.0;

    // False both when nothing is live and when the wait ran out; either way the edit below still
    // runs, only without the forced rebuild.
    const bool silent = live && waitFor ([&]
    {
        for (auto& bus : buses)
            if (! bus->getProcessor().getDeclick().isHoldingSilence())
                return false;
        return true;
    }, waitMs);

    editToRun();

    if (silent)
    {
        // The count has to be read before the rebuild. Read afterwards, it could already include
        // the old plan, and the wait would then run to its limit for a rise that had already
        // happened.
        const auto retiredBefore = context->getNumRetiredPlansPending();
        context->rebuildPlanNow();
        waitFor ([&] { return context->getNumRetiredPlansPending() > retiredBefore; }, waitMs);
    }

    // Runs whether or not silence was reached, because the buses were armed to hold until released
    // and would otherwise stay silent.
    for (auto& bus : buses)
        bus->getProcessor().releaseDeclick();
}

// Stopped: the edit at once. Playing: every bus is armed (until released) and the edit lands in
// their held silence.
template <typename Arm>
void makeEditInSilence (DawEngine& daw, Track* track, Arm&& arm, const std::function<void()>& editToRun)
{
    // Callers must make sure there is an edit, since it is dereferenced unchecked.
    auto& edit = *daw.edit;
    if (! edit.getTransport().isPlaying())
    {
        editToRun();
        return;
    }

    const auto buses = declickBuses (daw, track);
    for (auto& bus : buses)
        arm (bus->getProcessor());
    landEditInSilence (edit, buses, editToRun);
}

// The undo transaction opens inside the edit callback, directly before the removal, so it is not
// started until the wait for silence is over. Callers should not touch the clip after this
// returns.
void removeClipDeclicked (DawEngine& daw, Clip& clip, const juce::String& transactionName)
{
    makeEditInSilence (
        daw, clip.getTrack(), [] (MixBusProcessor& mixBus) { mixBus.armDeclick (8.0f, true); },
        [&]
        {
            daw.edit->getUndoManager().beginNewTransaction (transactionName);
            clip.removeFromParent();
        });
}
} // namespace

//==============================================================================
Clip* DawEngine::findClipById (EditItemID id) const
{
    // Searches the audio tracks one after another and returns the first match, or null for an
    // invalid or unknown ID.
    if (edit == nullptr || id.isInvalid())
        return nullptr;

    for (auto* track : getAllAudioTracks())
        for (auto* clip : track->getClips())
            if (clip->itemID == id)
                return clip;
    return nullptr;
}

bool DawEngine::copyClip (Clip& clip)
{
    if (edit == nullptr || ! clip.state.isValid())
        return false;

    // Changes still pending in the live objects must reach the state tree before it is copied, or
    // the clipboard would hold older values.
    edit->flushState();
    auto copy = clip.state.createCopy();

    forEachSourceOf (copy, [this] (juce::ValueTree& holder)
    {
        const auto reference = holder[IDs::source].toString();
        // Empty and absolute references and project item IDs stay as they are; what remains
        // depends on the project, so it is resolved to a full path.
        if (reference.isEmpty() || isAbsoluteReference (reference) || SourceFileReference::isProjectItemID (reference))
            return;
        const auto resolved = edit->resolveSourceReference (reference);
        // A reference whose file cannot be found keeps its old text rather than a path to nothing.
        if (isExistingFile (resolved))
            holder.setProperty (IDs::source, resolved.getFullPathName(), nullptr);
    });

    // Writes the fade lengths the clip reports now into the copy, so they travel with it even if
    // its state did not hold them.
    if (auto* audio = dynamic_cast<AudioClipBase*> (&clip))
    {
        copy.setProperty (IDs::fadeIn, audio->getFadeIn(), nullptr);
        copy.setProperty (IDs::fadeOut, audio->getFadeOut(), nullptr);
    }

    // Replaces the clipboard only after the copy is complete, so a refused copy leaves the
    // previous content.
    clipClipboard = copy;
    tolvan::activity::info (editCategory, "Copied clip '" + clip.getName() + "'");
    return true;
}

Clip* DawEngine::pasteClip (AudioTrack* target, double startSeconds)
{
    if (edit == nullptr || ! clipClipboard.isValid() || target == nullptr)
        return nullptr;

    // A MIDI clip needs a MIDI track and anything else an audio track; a mismatch is refused
    // before any change.
    const bool isMidiClip = clipClipboard.hasType (IDs::MIDICLIP);
    if (isMidiClip ? ! isMidiTrack (target) : ! isAudioTrack (target))
    {
        tolvan::activity::warn (editCategory, "Blocked: Cannot paste clip onto incompatible track '" + target->getName() + "'.");
        return nullptr;
    }

    // The edits below go to a second copy, so the clipboard can be pasted again with its absolute
    // paths intact.
    auto copy = clipClipboard.createCopy();
    if (! copy.isValid())
        return nullptr;

    forEachSourceOf (copy, [this] (juce::ValueTree& holder)
    {
        const auto reference = holder[IDs::source].toString();
        // Here the test is the system's own idea of an absolute path: a path from another platform
        // cannot be opened, so it passes through unchanged.
        if (! juce::File::isAbsolutePath (reference) || SourceFileReference::isProjectItemID (reference))
            return;
        const juce::File file (reference);
        if (isExistingFile (file))
            holder.setProperty (IDs::source, edit->createSourceReference (file), nullptr);
    });

    // The pasted clip must not join the group or link of the clip it was copied from.
    copy.removeProperty (IDs::groupID, nullptr);
    copy.removeProperty (IDs::linkID, nullptr);
    // A negative start is moved to 0.
    const auto start = juce::jmax (startSeconds, 0.0);
    copy.setProperty (IDs::start, start, nullptr);

    // The old ID is dropped before the remap, so the pasted clip does not claim the identity of
    // its source, which may still be in the edit.
    copy.setProperty (IDs::id, "0", nullptr);
    EditItemID::remapIDs (copy, *edit);
    edit->getUndoManager().beginNewTransaction ("Paste Clip");
    auto pasted = insertClipCopy (*target, copy);
    if (pasted == nullptr)
        return nullptr;

    const auto position = pasted->getPosition();
    // If the insertion placed the clip elsewhere, it is moved back with its length kept: asked for
    // 4 s but placed at 4.5-6.5 s, it ends up at 4-6 s.
    if (std::abs (position.getStart() - start) > 0.00001)
        pasted->setPosition ({ { start, position.getEnd() - position.getStart() + start }, position.getOffset() });

    tolvan::activity::info (editCategory, "Pasted clip '" + pasted->getName() + "' onto " + target->getName());
    return pasted.get();
}

bool DawEngine::cutClip (Clip& clip)
{
    // The clip is removed only once the clipboard holds it.
    if (edit == nullptr || ! copyClip (clip))
        return false;

    // The name is taken now because the clip may be gone when the message is logged.
    const auto name = clip.getName();
    removeClipDeclicked (*this, clip, "Cut Clip");
    tolvan::activity::info (editCategory, "Cut clip '" + name + "'");
    return true;
}

bool DawEngine::deleteClip (Clip& clip)
{
    if (edit == nullptr)
        return false;

    const auto name = clip.getName();
    removeClipDeclicked (*this, clip, "Delete Clip");
    tolvan::activity::info (editCategory, "Deleted clip '" + name + "'");
    return true;
}

Clip* DawEngine::duplicateClip (Clip& clip)
{
    if (edit == nullptr)
        return nullptr;
    auto* track = clip.getTrack();
    if (track == nullptr)
        return nullptr;

    // The duplicate starts where the original ends: a clip at 2-5 s gets its copy at 5 s.
    const auto end = clip.getPosition().getEnd();
    const auto name = clip.getName();
    // Keeping this handle is enough, because copying assigns a new tree to the clipboard and
    // pasting changes only its own copy. It is put back whether or not the duplicate succeeded, so
    // the user's clipboard survives.
    const auto previousClipboard = clipClipboard;

    Clip* pasted = nullptr;
    if (copyClip (clip))
        pasted = pasteClip (track, end);

    clipClipboard = previousClipboard;

    if (pasted != nullptr)
        tolvan::activity::info (editCategory, "Duplicated clip '" + name + "'");
    return pasted;
}

Clip* DawEngine::splitClip (Clip& clip, double time, bool rightPartToNewTrack)
{
    if (edit == nullptr)
        return nullptr;
    auto* sourceTrack = clip.getTrack();
    if (sourceTrack == nullptr)
        return nullptr;

    const auto position = clip.getPosition();
    // Each part must be longer than 10 ms: a clip at 1-3 s can be split after 1.01 s and before
    // 2.99 s.
    if (time <= position.getStart() + 0.01 || time >= position.getEnd() - 0.01)
    {
        tolvan::activity::warn (editCategory, "Selection head must lie strictly inside the clip to split.");
        return nullptr;
    }

    // Both kinds split in the engine (a MIDI right part keeps its notes through its offset), so
    // the check for a usable right part happens before anything changes.
    const auto name = clip.getName();
    auto right = split (clip, time);
    if (right == nullptr)
    {
        tolvan::activity::error (editCategory, "Failed to split clip '" + name + "'.");
        return nullptr;
    }

    right->setName (name + " (R)");

    if (rightPartToNewTrack)
    {
        // If no track could be added, the right part stays on the source track and the split still
        // counts as done.
        if (auto* newTrack = addTrack (sourceTrack->getName(), sourceTrack->getParentFolderTrack(), clip.isMidi() ? midi : audio))
        {
            const auto rightPosition = right->getPosition();
            right->moveTo (*newTrack);
            // Sets the position noted before the move, so changing tracks cannot shift the part in
            // time.
            right->setPosition (rightPosition);
        }
    }

    const auto rightPosition = right->getPosition();
    auto* destinationTrack = right->getTrack();
    const auto destination = destinationTrack == sourceTrack || destinationTrack == nullptr
                               ? juce::String ("same track")
                               : "new track '" + destinationTrack->getName() + "'";
    tolvan::activity::info (editCategory, "Split clip '" + name + "' at " + juce::String (time, 2)
                                              + "s (right start=" + juce::String (rightPosition.getStart(), 2) + "s, offset="
                                              + juce::String (rightPosition.getOffset(), 2) + "s) -> " + destination);
    return right.get();
}

//==============================================================================
void DawEngine::armEditDeclick (Track* track, float fadeOutMs, float holdMs, float fadeInMs)
{
    // Only arms the buses and returns. Unlike makeDeclickedEdit it neither waits for silence nor
    // runs or releases anything, so the timing of the edit is up to the caller.
    if (track != nullptr)
        if (auto* mixBus = findMixBusPlugin (track->getPluginList()))
            mixBus->armDeclickEnvelope (fadeOutMs, holdMs, fadeInMs);
    if (auto* master = getMasterMixBusPlugin())
        master->armDeclickEnvelope (fadeOutMs, holdMs, fadeInMs);
}

void DawEngine::armEditDeclick (Track* track, float durationMs)
{
    if (track != nullptr)
        if (auto* mixBus = findMixBusPlugin (track->getPluginList()))
            mixBus->armDeclick (durationMs);
    if (auto* master = getMasterMixBusPlugin())
        master->armDeclick (durationMs);
}

void DawEngine::performDeclickedEdit (Track* track, std::function<void()> editToRun)
{
    // An empty function is ignored here, since calling it further down would throw.
    if (editToRun != nullptr)
        makeDeclickedEdit (track, 5.0f, 18.0f, 8.0f, editToRun);
}

void DawEngine::makeDeclickedEdit (Track* track, float fadeOutMs, float holdMs, float fadeInMs,
                                   const std::function<void()>& editToRun)
{
    // With no edit there is nothing to silence, but the callback still runs, so callers can rely
    // on it.
    if (edit == nullptr)
    {
        editToRun();
        return;
    }

    // The last argument makes the envelope hold its silence until landEditInSilence releases it.
    makeEditInSilence (
        *this, track,
        [=] (MixBusProcessor& mixBus) { mixBus.armDeclickEnvelope (fadeOutMs, holdMs, fadeInMs, true); }, editToRun);
}

