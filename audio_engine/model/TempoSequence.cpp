/*
 * Converts between seconds and beats through sections of constant tempo, and moves an edit's
 * contents when a tempo changes. TempoSequence mirrors the TEMPO and TIMESIG children of its tree
 * as setting objects; getTempoMap() reads them afresh into a TempoMap that has no link back to the
 * tree. setBpm() relies on this: it takes one map before the write and one after it, then hands
 * both to remapEditPositionsForTempoChange().
 */
#include "TempoSequence.h"

#include <cmath>

#include "AudioClipBase.h"
#include "Edit.h"
#include "Track.h"
#include "../core/Identifiers.h"
#include "../playback/TransportControl.h"
#include "../plugins/AutomatableParameter.h"
#include "../plugins/Plugin.h"

namespace audio_engine
{
TempoMap::TempoMap (std::vector<Section> s) : sections (std::move (s))
{
    if (sections.empty())
        sections.push_back ({ 0.0, 120.0, 0.0 });

    // The first tempo also covers any beats before its own stored start, so the map has no gap at
    // the beginning.
    sections.front().startBeat = 0.0;
    sections.front().startTime = 0.0;
    for (size_t i = 1; i < sections.size(); ++i)
    {
        auto& previous = sections[i - 1];
        // Needs sections in ascending beat order. With 120 bpm from beat 0 and a change at beat 8,
        // the second section starts at 8 * 60 / 120 = 4 seconds.
        sections[i].startTime = previous.startTime + (sections[i].startBeat - previous.startBeat) * 60.0 / previous.bpm;
    }
}

double TempoMap::timeToBeats (double time) const
{
    // The last section that starts at or before the time wins; a negative time stays in the first
    // and extrapolates backwards. If 60 bpm follows from beat 8 at 4 seconds, time 6 gives 8 + 2 *
    // 60 / 60 = beat 10.
    auto* section = &sections.front();
    for (auto& s : sections)
        if (s.startTime <= time)
            section = &s;
    return section->startBeat + (time - section->startTime) * section->bpm / 60.0;
}

double TempoMap::beatsToTime (double beats) const
{
    auto* section = &sections.front();
    for (auto& s : sections)
        if (s.startBeat <= beats)
            section = &s;
    return section->startTime + (beats - section->startBeat) * 60.0 / section->bpm;
}

double TempoMap::getBpmAt (double time) const
{
    auto* section = &sections.front();
    for (auto& s : sections)
        if (s.startTime <= time)
            section = &s;
    return section->bpm;
}

//==============================================================================
double TempoSetting::getStartBeat() const { return state.getProperty (IDs::startBeat, 0.0); }
double TempoSetting::getCurve() const { return state.getProperty (IDs::curve, 0.0); }

double TempoSetting::getBpm() const
{
    // Clamped on reading too, so a stored 0 becomes 20 and can't cause a division by zero in the
    // map.
    return juce::jlimit (minBpm, maxBpm, (double) state.getProperty (IDs::bpm, 120.0));
}

void TempoSetting::setBpm (double bpm, bool remapEditPositions)
{
    if (! std::isfinite (bpm))
        return; // a NaN would pass the clamp and break the tempo map
    bpm = juce::jlimit (minBpm, maxBpm, bpm);
    // A missing property reads as 120, so setting 120 must still write it once.
    if (bpm == getBpm() && state.hasProperty (IDs::bpm))
        return;

    // Has to be taken before the write, because getTempoMap() reads the current bpm from the tree.
    auto before = sequence.getTempoMap();
    state.setProperty (IDs::bpm, bpm, &sequence.edit.getUndoManager());

    if (remapEditPositions)
        remapEditPositionsForTempoChange (sequence.edit, before, sequence.getTempoMap());
}

double TimeSigSetting::getStartBeat() const { return state.getProperty (IDs::startBeat, 0.0); }
int TimeSigSetting::getNumerator() const { return juce::jlimit (1, 64, (int) state.getProperty (IDs::numerator, 4)); }
int TimeSigSetting::getDenominator() const { return juce::jlimit (1, 64, (int) state.getProperty (IDs::denominator, 4)); }

//==============================================================================
TempoSequence::TempoSequence (Edit& e, const juce::ValueTree& s) : edit (e), state (s)
{
    sync();
    state.addListener (this);
}

TempoSequence::~TempoSequence()
{
    state.removeListener (this);
}

TempoSetting* TempoSequence::getTempo (int index) const
{
    return juce::isPositiveAndBelow (index, (int) tempos.size()) ? tempos[(size_t) index].get() : nullptr;
}

TimeSigSetting* TempoSequence::getTimeSig (int index) const
{
    return juce::isPositiveAndBelow (index, (int) timeSigs.size()) ? timeSigs[(size_t) index].get() : nullptr;
}

TempoMap TempoSequence::getTempoMap() const
{
    std::vector<TempoMap::Section> sections;
    // The start time is only a placeholder; the TempoMap constructor works it out.
    for (auto& tempo : tempos)
        sections.push_back ({ tempo->getStartBeat(), tempo->getBpm(), 0.0 });
    // Stable, so tempos on the same beat keep document order and the later one takes effect in the
    // lookups.
    std::stable_sort (sections.begin(), sections.end(), [] (auto& a, auto& b) { return a.startBeat < b.startBeat; });
    return TempoMap (std::move (sections));
}

void TempoSequence::sync()
{
    // Every setting object is replaced, so pointers from getTempo() or getTimeSig() don't survive
    // a child being added, removed or moved.
    tempos.clear();
    timeSigs.clear();
    for (auto child : state)
    {
        if (child.hasType (IDs::TEMPO))
            tempos.push_back (std::make_unique<TempoSetting> (*this, child));
        else if (child.hasType (IDs::TIMESIG))
            timeSigs.push_back (std::make_unique<TimeSigSetting> (child));
    }
}

// Nothing to refresh: the settings read their properties from the tree on each call.
void TempoSequence::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) {}

//==============================================================================
void remapEditPositionsForTempoChange (Edit& edit, const TempoMap& before, const TempoMap& after)
{
    auto* um = &edit.getUndoManager();
    // Seconds to beats by the old map, then back by the new one. Going from 120 to 60 bpm, 3
    // seconds is beat 6 and lands at 6 seconds.
    auto remap = [&] (double time) { return after.beatsToTime (before.timeToBeats (time)); };

    for (auto* track : getTracksOfType<AudioTrack> (edit, true))
    {
        for (auto* clip : track->getClips())
        {
            auto position = clip->getPosition();
            auto* audioClip = dynamic_cast<AudioClipBase*> (clip);
            auto followsTempo = clip->isMidi() || (audioClip != nullptr && audioClip->getAutoTempo());

            if (followsTempo)
            {
                auto start = remap (position.getStart());
                auto end = remap (position.getEnd());
                // The offset is remapped as the distance between two points, since it may span a
                // tempo change. From 120 to 60 bpm, start 4 and offset 1 give start 8, content
                // start 6 and offset 2.
                auto contentStart = remap (position.getStart() - position.getOffset());
                clip->state.setProperty (IDs::start, start, um);
                clip->state.setProperty (IDs::length, juce::jmax (0.0, end - start), um);
                clip->state.setProperty (IDs::offset, juce::jmax (0.0, start - contentStart), um);
            }
            else
            {
                // Only the start follows the beat; length and offset stay in seconds because this
                // audio isn't stretched with the tempo.
                clip->state.setProperty (IDs::start, remap (position.getStart()), um);
            }
        }
    }

    for (auto* plugin : edit.getAllPlugins())
        for (auto curve : plugin->state)
            if (curve.hasType (IDs::AUTOMATIONCURVE))
                for (auto point : curve)
                    point.setProperty (IDs::time, remap ((double) point.getProperty (IDs::time, 0.0)), um);

    auto& transport = edit.getTransport();
    auto loop = transport.getLoopRange();
    transport.setLoopRange ({ remap (loop.start), remap (loop.end) }, um);
    // Unlike the loop range, the playhead is moved without the undo manager.
    transport.setPosition (remap (transport.getPosition()));
}
} // namespace audio_engine
