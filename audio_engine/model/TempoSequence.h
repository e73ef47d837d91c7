#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <vector>

namespace audio_engine
{
class Edit;
class TempoSequence;

// A time-to-beats mapping frozen at one moment (tempos are piecewise constant).
class TempoMap
{
public:
    struct Section
    {
        double startBeat, bpm, startTime;
    };

    explicit TempoMap (std::vector<Section>);

    double timeToBeats (double time) const;
    double beatsToTime (double beats) const;
    double getBpmAt (double time) const;

private:
    std::vector<Section> sections;   // never empty; first starts at beat 0, time 0
};

class TempoSetting
{
public:
    static constexpr double minBpm = 20.0, maxBpm = 300.0;

    TempoSetting (TempoSequence& s, const juce::ValueTree& t) : sequence (s), state (t) {}

    double getStartBeat() const;
    double getBpm() const;
    double getCurve() const;
    // Clamps to 20..300. With remapping every position of the edit keeps its beat.
    void setBpm (double bpm, bool remapEditPositions = true);

    juce::ValueTree getState() const { return state; }

private:
    TempoSequence& sequence;
    juce::ValueTree state;
};

class TimeSigSetting
{
public:
    explicit TimeSigSetting (const juce::ValueTree& t) : state (t) {}

    double getStartBeat() const;
    int getNumerator() const;
    int getDenominator() const;

private:
    juce::ValueTree state;
};

// The edit's tempo and time-signature list ("TEMPOSEQUENCE").
class TempoSequence : private juce::ValueTree::Listener
{
public:
    TempoSequence (Edit&, const juce::ValueTree&);
    ~TempoSequence() override;

    Edit& edit;
    juce::ValueTree state;

    int getNumTempos() const { return (int) tempos.size(); }
    TempoSetting* getTempo (int index) const;
    int getNumTimeSigs() const { return (int) timeSigs.size(); }
    TimeSigSetting* getTimeSig (int index) const;

    double getBpmAt (double time) const { return getTempoMap().getBpmAt (time); }
    double timeToBeats (double time) const { return getTempoMap().timeToBeats (time); }
    double beatsToTime (double beats) const { return getTempoMap().beatsToTime (beats); }
    TempoMap getTempoMap() const;

private:
    std::vector<std::unique_ptr<TempoSetting>> tempos;
    std::vector<std::unique_ptr<TimeSigSetting>> timeSigs;

    void sync();
    void valueTreeChildAdded (juce::ValueTree& p, juce::ValueTree&) override { if (p == state) sync(); }
    void valueTreeChildRemoved (juce::ValueTree& p, juce::ValueTree&, int) override { if (p == state) sync(); }
    void valueTreeChildOrderChanged (juce::ValueTree& p, int, int) override { if (p == state) sync(); }
    void valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier&) override;
};

// Moves every tempo-bound position of the edit from the old mapping to the new one (same beats).
void remapEditPositionsForTempoChange (Edit&, const TempoMap& before, const TempoMap& after);
} // namespace audio_engine
