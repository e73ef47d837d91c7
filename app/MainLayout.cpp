/*
 * Computes the main window's rectangles from plain sizes and pane state, without touching a
 * component. layoutWindow cuts out the toolbar and content rectangles that fit the inputs of
 * layoutToolbar and layoutContent, and each of these slices strips off a shrinking rectangle, so
 * the order of the cuts decides who gets space first. For a splitter drag, bottomDragStartHeight
 * gives the height at the press, and applyBottomDrag turns it and the distance moved into a ratio
 * or a collapsed or maximized flag, fields that PaneState also carries into layoutContent.
 */
#include "app/MainLayout.h"

namespace main_layout
{
namespace
{
struct ItemWidths
{
    int normal, compact, gapAfter;
};

constexpr std::array<ItemWidths, toolbarItemCount> itemWidths { {
    { 34, 28, 2 }, // rewind
    { 30, 26, 2 }, // reverse scrub
    { 34, 30, 2 }, // play
    { 32, 28, 2 }, // stop
    { 30, 26, 2 }, // fast forward
    { 34, 28, 2 }, // forward
    { 32, 28, 4 }, // record
    { 32, 28, 2 }, // loop
    { 18, 18, 5 }, // loop options
    { 112, 96, 6 }, // tempo
    { 42, 38, 3 }, // arrangement tab
    { 42, 38, 3 }, // mixer tab
    { 42, 38, 3 }, // node graph tab
    { 42, 38, 0 }, // analyzer tab
} };
} // namespace

ToolbarLayout layoutToolbar (juce::Rectangle<int> row)
{
    ToolbarLayout layout;
    layout.compact = row.getWidth() < compactRowWidth;

    for (size_t i = 0; i < itemWidths.size(); ++i)
    {
        const auto& widths = itemWidths[i];
        layout.items[i] = row.removeFromLeft (layout.compact ? widths.compact : widths.normal);
        row.removeFromLeft (widths.gapAfter);
    }

    // Right-aligned in what is left: meters, a gap, then the STOP button and the status label, which
    // touch and form one badge. The meters are served first, the label last.
    const int rest = row.getWidth();
    int metersWidth = 264, buttonWidth = 120;
    if (layout.compact)
    {
        // With rest = 400 the meters get 186 and the button and label (396 - 186 - 8) / 2 = 101
        // each, leaving 4 free. With rest = 274 the minimums 148 and 88 apply, and removeFromRight
        // gives the label just the 30 that remain.
        metersWidth = juce::jlimit (148, 212, rest - 214);
        buttonWidth = juce::jlimit (88, 112, (juce::jmax (0, rest - 4) - metersWidth - 8) / 2);
    }

    layout.meters = row.removeFromRight (metersWidth);
    row.removeFromRight (8);
    layout.stopButton = row.removeFromRight (buttonWidth);
    layout.statusLabel = row.removeFromRight (buttonWidth);
    return layout;
}

WindowAreas layoutWindow (int width, int height)
{
    WindowAreas areas;
    juce::Rectangle<int> whole (0, 0, juce::jmax (0, width), juce::jmax (0, height));
    areas.menuBar = whole.removeFromTop (24);

    // For 1024 x 600 the toolbar becomes x 8, y 30, 1008 x 28, and the content starts at y 64 with
    // height 530.
    auto area = whole.withTrimmedLeft (juce::jmin (8, whole.getWidth())).withTrimmedRight (8);
    area.removeFromTop (6);
    area.removeFromBottom (6);
    areas.toolbar = area.removeFromTop (28);
    area.removeFromTop (6);
    areas.content = area;
    return areas;
}

int splitBottomHeight (int h, float ratio, int splitterThickness)
{
    const int available = juce::jmax (h, 240);
    const auto r = juce::jlimit (0.25f, 0.88f, ratio);
    int target = juce::roundToInt ((double) available * (double) r);
    // With ratio 0.44, h = 500 gives 220; h = 200 counts as 240, so 106 is raised to 140; h = 100
    // also reaches 140, which the last line cuts to 100.
    target = target < 140 ? 140 : juce::jmin (target, juce::jmax (160, h - splitterThickness));
    return juce::jmin (h, target);
}

ContentLayout layoutContent (juce::Rectangle<int> content, const PaneState& state)
{
    ContentLayout layout;

    // The console is cut off first, so h and the split ratio below refer to what it leaves.
    if (state.consoleShown)
    {
        layout.console = content.removeFromBottom (state.consoleHeight);
        layout.consoleSplitter = content.removeFromBottom (7);
        content.removeFromBottom (4);
    }

    const int h = content.getHeight();
    layout.availableHeight = juce::jmax (h, 240);
    const int thickness = state.collapsed || state.maximized ? 10 : 8;

    // Collapsed is tested before maximized and wins if both are set. A floating module takes the
    // same path: its rectangle stays empty and modulePlaced false.
    if (state.collapsed || state.moduleFloats)
    {
        layout.bottomSplitter = content.removeFromBottom (thickness);
        layout.timeline = content;
    }
    else if (state.maximized)
    {
        layout.timelineVisible = false;
        layout.bottomSplitter = content.removeFromTop (thickness);
        layout.module = content;
        layout.modulePlaced = true;
    }
    else
    {
        layout.module = content.removeFromBottom (splitBottomHeight (h, state.ratio, thickness));
        layout.modulePlaced = true;
        layout.bottomSplitter = content.removeFromBottom (thickness);
        layout.timeline = content;
    }
    return layout;
}

float bottomDragStartHeight (const BottomSplitState& state, int availableHeight)
{
    if (state.collapsed)
        return 0.0f;
    if (state.maximized)
        return (float) availableHeight;
    return (float) availableHeight * state.ratio;
}

void applyBottomDrag (BottomSplitState& state, float startHeight, int distance, int availableHeight)
{
    // The distance counts from the press, so each step starts again from startHeight and nothing
    // accumulates. A start of 220 in 500 moved 50 down gives 170 / 500 = 0.34.
    const auto x = (startHeight - (float) distance) / (float) juce::jmax (availableHeight, 240);

    state.collapsed = x <= 0.1f;
    state.maximized = ! state.collapsed && x >= 0.88f;
    // Both ratios survive a collapse or maximize, which is what lets a double-click restore the
    // split.
    if (state.collapsed || state.maximized)
        return;

    if (x < 0.25f)
        state.ratio = 0.25f; // the remembered ratio stays for a later restore
    else
        state.ratio = state.lastRatio = x;
}

void applyBottomDoubleClick (BottomSplitState& state)
{
    if (state.collapsed || state.maximized)
    {
        state.collapsed = state.maximized = false;
        // A drag can store a lastRatio just under 0.88, so a pane left at 0.8 comes back at 0.75.
        state.ratio = juce::jlimit (0.25f, 0.75f, state.lastRatio);
    }
    else
    {
        state.collapsed = true;
    }
}

int consoleHeightAfterDrag (int startHeight, int distance)
{
    return juce::jlimit (minConsoleHeight, maxConsoleHeight, startHeight - distance);
}
} // namespace main_layout
