#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

// What the launcher window shows, as pure functions of its state: the three status cards, the log
// view's size limit, and the painting of the header, GPU box, cards, banner and caption.
namespace tolvan::launcher
{
struct LauncherDisplayState
{
    bool dawFound = false;
    bool dawRunning = false;          // a workstation this launcher started
    bool dawRunningElsewhere = false; // the user's workstation, started some other way
    bool setupRunning = false;
    bool runtimeInstalled = false;
    bool hardwareMismatch = false;
    bool sidecarOnline = false;
    bool sidecarStarting = false;
    bool gpuDetected = false;
    juce::String gpuStatusText = "Detecting Hardware...";
    int sidecarPort = 8001;
};

struct StatusCard
{
    juce::String caption;
    juce::String value;
    juce::Colour colour;
};

std::array<StatusCard, 3> makeStatusCards (const LauncherDisplayState& state);

// The log view keeps at most 48000 characters: past that only the last 32000 stay.
constexpr int logViewMaxCharacters = 48000;
constexpr int logViewKeptCharacters = 32000;
bool logTextNeedsTrimming (const juce::String& text);
juce::String trimLogText (const juce::String& text);

// The card width and the left edge of card i for a window of width w.
int statusCardWidth (int width);
int statusCardX (int index, int width);

// Paints everything of the launcher window that is not a child component.
void paintLauncher (juce::Graphics& g, int width, int height, const LauncherDisplayState& state, const juce::Image& icon);
void paintStatusCard (juce::Graphics& g, int index, int cardWidth, const StatusCard& card);
} // namespace tolvan::launcher
