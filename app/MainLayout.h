#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

// The main window's layout arithmetic, kept apart from the components so it can be checked headless:
// the toolbar row, the content area with console and bottom pane, and the two splitters' rules.
namespace main_layout
{
//==============================================================================
// Toolbar row.

// The fourteen left-hand items in their order: seven transport buttons, loop, loop options, tempo
// box and the four view tabs.
constexpr int toolbarItemCount = 14;

// Below this row width the toolbar uses its compact item widths.
constexpr int compactRowWidth = 1260;

struct ToolbarLayout
{
    bool compact = false;
    std::array<juce::Rectangle<int>, toolbarItemCount> items;
    juce::Rectangle<int> meters, stopButton, statusLabel;
};

// `row` is the toolbar row (normally x 8, y 30, height 28); its width decides the compact form.
ToolbarLayout layoutToolbar (juce::Rectangle<int> row);

//==============================================================================
// Content area: timeline, bottom splitter, bottom pane and the console with its splitter.

struct PaneState
{
    bool collapsed = true;
    bool maximized = false;
    float ratio = 0.44f;
    bool moduleFloats = false;
    bool consoleShown = true;
    int consoleHeight = 140;
};

struct ContentLayout
{
    bool timelineVisible = true;
    juce::Rectangle<int> timeline, bottomSplitter, module;
    bool modulePlaced = false;
    juce::Rectangle<int> consoleSplitter, console;
    int availableHeight = 240;
};

ContentLayout layoutContent (juce::Rectangle<int> content, const PaneState&);

// The split state's bottom pane height for the shared height h (timeline, splitter and pane).
int splitBottomHeight (int h, float ratio, int splitterThickness);

// The rectangles of the whole window: menu bar, toolbar row and content area for a W x H component.
struct WindowAreas
{
    juce::Rectangle<int> menuBar, toolbar, content;
};
WindowAreas layoutWindow (int width, int height);

//==============================================================================
// Splitter rules.

struct BottomSplitState
{
    bool collapsed = true;
    bool maximized = false;
    float ratio = 0.44f;
    float lastRatio = 0.44f;
};

// Height of the bottom pane when a drag starts.
float bottomDragStartHeight (const BottomSplitState&, int availableHeight);

// A drag of `distance` screen pixels (down positive) from a press at `startHeight`.
void applyBottomDrag (BottomSplitState&, float startHeight, int distance, int availableHeight);

// A double-click: collapsed or maximized restores the last ratio (0.25 .. 0.75), a split pane collapses.
void applyBottomDoubleClick (BottomSplitState&);

constexpr int minConsoleHeight = 72, maxConsoleHeight = 420;
int consoleHeightAfterDrag (int startHeight, int distance);
} // namespace main_layout
