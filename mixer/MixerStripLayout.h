#pragma once

#include <juce_graphics/juce_graphics.h>

// Where every child of a mixer strip goes for a strip size and kind. Pure geometry: the strip copies
// these rectangles and flags onto its children.
struct MixerStripLayoutInput
{
    int width = 132, height = 600;
    bool busy = false;               // an AI job shows its progress row
    bool hasInstrumentSlot = false;
    bool inputVisible = false;
    bool fullSizeLayout = false;
    bool isMaster = false;
    bool hasSendsPanel = false;      // strips with a track that is not an aux return
    int rackHeight = 24;
    int numSendBoxes = 0;
};

struct MixerStripLayout
{
    bool compact = false, tight = false, roomy = false;
    int margin = 5, spacing = 2, available = 0, insertsHeight = 0, sendsHeight = 0;

    juce::Rectangle<int> name, trim, progress, instrument, fx, insertMode, inserts, sendsHeading, sends;
    bool instrumentVisible = false, insertsVisible = false, insertsScrollBar = false;
    int rackWidth = 80;
    bool sendsLabelVisible = false, sendsVisible = false, sendsScrollBar = false;
    int sendsPanelWidth = 80, sendsPanelHeight = 14;
    juce::Rectangle<int> meterLabel, meterModeBox;
    bool meterLabelVisible = false;
    juce::Rectangle<int> input, output, mute, solo, pan, modeLabel, valueLabel, fader, meter;
};

MixerStripLayout layoutMixerStrip (const MixerStripLayoutInput&);
