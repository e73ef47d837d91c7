// The main window's layout arithmetic as tables: the toolbar's compact form, the bottom pane's split
// heights and the two splitters' rules.
#include "app/MainLayout.h"

#include <gtest/gtest.h>

namespace
{
using namespace main_layout;

// Takes a window width rather than a row width, so the tables can speak in window sizes.
// layoutWindow leaves 8 px on either side: a 1560 px window gives a row of 1544 px that starts at
// x 8.
ToolbarLayout toolbarForWindowWidth (int width)
{
    return layoutToolbar (layoutWindow (width, 960).toolbar);
}

TEST (MainLayoutWindow, MenuToolbarAndContentStackFromTheTop)
{
    const auto areas = layoutWindow (1560, 960);
    EXPECT_EQ (areas.menuBar, juce::Rectangle<int> (0, 0, 1560, 24));
    EXPECT_EQ (areas.toolbar, juce::Rectangle<int> (8, 30, 1544, 28));
    EXPECT_EQ (areas.content, juce::Rectangle<int> (8, 64, 1544, 960 - 70));

    // At 10 by 40 the side margins (16 px) and the fixed rows (70 px) are larger than the window,
    // so plain subtraction would give -6 by -30. Sizes have to stop at zero, while the menu bar
    // keeps its 24 px.
    const auto tiny = layoutWindow (10, 40);
    EXPECT_EQ (tiny.menuBar.getHeight(), 24);
    EXPECT_GE (tiny.content.getHeight(), 0);
    EXPECT_GE (tiny.toolbar.getWidth(), 0);
}

TEST (MainLayoutToolbar, CompactBelowTheRowWidthThreshold)
{
    struct Case
    {
        int windowWidth;
        bool compact;
        int rewindWidth, tempoWidth, tabWidth;
    };
    // The threshold belongs to the row, not the window: 1276 - 16 = 1260 px still gets the full
    // form and 1259 px is compact. Testing both neighbours pins the exact edge of the comparison.
    for (const auto& c : { Case { 1275, true, 28, 96, 38 }, Case { 1276, false, 34, 112, 42 }, Case { 1560, false, 34, 112, 42 },
                           Case { 1024, true, 28, 96, 38 } })
    {
        const auto layout = toolbarForWindowWidth (c.windowWidth);
        EXPECT_EQ (layout.compact, c.compact) << c.windowWidth;
        EXPECT_EQ (layout.items[0].getWidth(), c.rewindWidth) << c.windowWidth;
        EXPECT_EQ (layout.items[9].getWidth(), c.tempoWidth) << c.windowWidth;
        EXPECT_EQ (layout.items[13].getWidth(), c.tabWidth) << c.windowWidth;
        EXPECT_EQ (layout.items[0].getX(), 8);
    }
}

TEST (MainLayoutToolbar, ItemsFollowEachOtherWithTheirGaps)
{
    const auto layout = toolbarForWindowWidth (1560);
    // rewind 34 +2, scrub 30 +2, play 34 +2, stop 32 +2, ff 30 +2, fwd 34 +2, record 32 +4, loop 32 +2, options 18 +5
    const int expectedX[] = { 8, 44, 76, 112, 146, 178, 214, 250, 284, 307, 425, 470, 515, 560 };
    // After the options button come the tempo box, 112 + 6 px (307 + 118 = 425), and then steps of
    // 45 px, a 42 px tab and 3 px between them (470, 515, 560). The index is part of the contract:
    // the other toolbar tests read items[9] and items[13] by position.
    for (size_t i = 0; i < toolbarItemCount; ++i)
    {
        EXPECT_EQ (layout.items[i].getX(), expectedX[i]) << i;
        EXPECT_EQ (layout.items[i].getY(), 30);
        EXPECT_EQ (layout.items[i].getHeight(), 28);
    }

    // Right-aligned: meters 264 at the row's end, a gap of 8, the STOP button 120, the label 120 touching it.
    EXPECT_EQ (layout.meters, juce::Rectangle<int> (1552 - 264, 30, 264, 28));
    // The row ends at 8 + 1544 = 1552, so the meters start at 1288, the button at 1160 and the
    // label at 1040.
    EXPECT_EQ (layout.stopButton, juce::Rectangle<int> (1552 - 264 - 8 - 120, 30, 120, 28));
    EXPECT_EQ (layout.statusLabel.getRight(), layout.stopButton.getX());
    EXPECT_EQ (layout.statusLabel.getWidth(), 120);
}

TEST (MainLayoutToolbar, CompactRightGroupWidths)
{
    struct Case
    {
        int windowWidth, meters, button;
    };
    // Compact left items take 526 px with their gaps, so R = w - 526.
    for (const auto& c : { Case { 1100, 212, 112 },  // R 558: meters clamp(344) = 212, button clamp(167) = 112
                           Case { 1024, 212, 112 },  // R 482: meters 212, button (478 - 220) / 2 = 129 -> 112
                           Case { 900, 148, 99 } })  // R 358: meters clamp(144) = 148, button (354 - 156) / 2 = 99
    {
        const auto layout = toolbarForWindowWidth (c.windowWidth);
        // The 526 px used below hold for the compact form alone, so a case wide enough for the
        // full form must stop here instead of failing with misleading widths.
        ASSERT_TRUE (layout.compact);
        const int rest = c.windowWidth - 16 - 526;
        const int meters = juce::jlimit (148, 212, rest - 214);
        const int button = juce::jlimit (88, 112, (juce::jmax (0, rest - 4) - meters - 8) / 2);
        EXPECT_EQ (layout.meters.getWidth(), meters) << c.windowWidth;
        EXPECT_EQ (layout.stopButton.getWidth(), button) << c.windowWidth;
        // The recomputed widths are compared with the table as well, so a slip made alike in the
        // layout and in the formulas above would still show.
        EXPECT_EQ (meters, c.meters);
        EXPECT_EQ (button, c.button);
    }
}

TEST (MainLayoutToolbar, ANarrowRowStarvesTheLateItemsWithoutOverlap)
{
    const auto layout = layoutToolbar ({ 8, 30, 300, 28 });
    int right = 8;
    for (const auto& item : layout.items)
    {
        // right carries the previous item's right edge. An item may shrink to nothing, but it may
        // not start inside its neighbour, and the last edge may not pass the row's end at 8 + 300
        // = 308.
        EXPECT_GE (item.getX(), right);
        EXPECT_GE (item.getWidth(), 0);
        right = item.getRight();
    }
    EXPECT_EQ (layout.items[13].getWidth(), 0) << "the analyzer tab gets nothing";
    EXPECT_LE (right, 308);
    EXPECT_EQ (layout.meters.getWidth(), 0);
    EXPECT_EQ (layout.stopButton.getWidth(), 0);
    EXPECT_EQ (layout.statusLabel.getWidth(), 0);

    // A little room on the right: the meters are served first, then the button, the label last.
    const auto some = layoutToolbar ({ 8, 30, 1040 + 150, 28 });
    // A row of 1190 px is below the 1260 px that the full form needs, so 1190 - 526 = 664 px are
    // left for the right group.
    ASSERT_TRUE (some.compact);
    EXPECT_GT (some.meters.getWidth(), 0);
    EXPECT_LE (some.statusLabel.getRight(), some.stopButton.getX());
    EXPECT_LE (some.stopButton.getRight(), some.meters.getX());
}

TEST (MainLayoutSplit, BottomHeightsFromTheRatio)
{
    struct Case
    {
        int h;
        float ratio;
        int expected;
    };
    // The ratio is taken of at least 240 px: h 150 aims at 240 * 0.88 = 211, not at 132. The cap
    // is the larger of 160 and h less the 8 px passed as the last argument, and h itself is the
    // final limit, so the pane never outgrows a small area.
    for (const auto& c : { Case { 300, 0.3f, 140 },   // target 90 raised to 140
                           Case { 150, 0.88f, 150 },  // 211 capped at 160, then at h
                           Case { 760, 0.44f, 334 },  // 334.4 rounded
                           Case { 760, 0.95f, 669 },  // ratio clamped to 0.88
                           Case { 760, 0.1f, 190 },   // ratio clamped to 0.25
                           Case { 400, 0.88f, 352 },  // 352 fits below max(160, 392)
                           Case { 170, 0.88f, 162 } }) // available 240: 211 capped at max(160, 162)
        EXPECT_EQ (splitBottomHeight (c.h, c.ratio, 8), c.expected) << c.h << " " << c.ratio;
}

TEST (MainLayoutContent, ConsoleSplitterAndTheThreePaneStates)
{
    const juce::Rectangle<int> content (8, 64, 1544, 890);
    PaneState state;
    state.consoleHeight = 140;

    // Only the console height was set, so the test also relies on PaneState's defaults: collapsed,
    // docked, ratio 0.44. Counting up from the bottom edge at 954, the console takes 140, its
    // splitter 7 and the gap 4, which leaves 739 px: 10 for the bottom splitter and 729 for the
    // timeline.
    const auto collapsed = layoutContent (content, state);
    EXPECT_EQ (collapsed.console, juce::Rectangle<int> (8, 814, 1544, 140));
    EXPECT_EQ (collapsed.consoleSplitter, juce::Rectangle<int> (8, 807, 1544, 7));
    EXPECT_EQ (collapsed.bottomSplitter, juce::Rectangle<int> (8, 793, 1544, 10)) << "4 px gap above the console splitter";
    EXPECT_EQ (collapsed.timeline, juce::Rectangle<int> (8, 64, 1544, 729));
    EXPECT_FALSE (collapsed.modulePlaced);
    EXPECT_EQ (collapsed.availableHeight, 739);

    state.collapsed = false;
    const auto split = layoutContent (content, state);
    // 739 * 0.44 = 325.16 rounds to 325, so the module spans 478 to 803, the splitter 470 to 478
    // and the timeline 64 to 470. The splitter is 8 px thick between two panes and 10 px where
    // just one of them is shown.
    EXPECT_EQ (split.module.getHeight(), juce::roundToInt (739 * 0.44));
    EXPECT_EQ (split.module.getBottom(), 803);
    EXPECT_EQ (split.bottomSplitter.getHeight(), 8);
    EXPECT_EQ (split.bottomSplitter.getBottom(), split.module.getY());
    EXPECT_EQ (split.timeline.getBottom(), split.bottomSplitter.getY());

    state.maximized = true;
    const auto maximized = layoutContent (content, state);
    EXPECT_FALSE (maximized.timelineVisible);
    EXPECT_EQ (maximized.bottomSplitter, juce::Rectangle<int> (8, 64, 1544, 10));
    EXPECT_EQ (maximized.module, juce::Rectangle<int> (8, 74, 1544, 729));

    state.moduleFloats = true;
    // maximized is still set. Floating has to win over it, or the timeline would stay hidden
    // behind a pane with nothing in it.
    const auto floating = layoutContent (content, state);
    EXPECT_TRUE (floating.timelineVisible) << "a floating module forces the collapsed layout";
    EXPECT_FALSE (floating.modulePlaced);

    state.consoleShown = false;
    state.moduleFloats = false;
    // The state is still maximized and the module is docked again. Without the console, its
    // splitter and the 4 px gap go too, so the module gets 890 - 10 = 880 px.
    EXPECT_EQ (layoutContent (content, state).module, juce::Rectangle<int> (8, 74, 1544, 880));
}

TEST (MainLayoutSplitter, BottomDragRules)
{
    struct Case
    {
        int distance;
        bool collapsed, maximized;
        float ratio, lastRatio;
    };
    // From the collapsed state (start height 0) with 600 px available; dragging up is negative.
    for (const auto& c : { Case { -30, true, false, 0.44f, 0.44f },  // 0.05
                           Case { -60, true, false, 0.44f, 0.44f },  // exactly 0.1 collapses
                           Case { -120, false, false, 0.25f, 0.44f }, // 0.2: floor without remembering
                           Case { -300, false, false, 0.5f, 0.5f },
                           Case { -540, false, true, 0.44f, 0.44f }, // 0.9 maximizes
                           Case { 40, true, false, 0.44f, 0.44f } })
    {
        BottomSplitState state;
        const auto start = bottomDragStartHeight (state, 600);
        EXPECT_EQ (start, 0.0f);
        // The new ratio is (start - distance) / available, so -120 gives 120 / 600 = 0.2.
        // Collapsing and maximizing leave both ratios as they were, which is what a later restore
        // depends on.
        applyBottomDrag (state, start, c.distance, 600);
        EXPECT_EQ (state.collapsed, c.collapsed) << c.distance;
        EXPECT_EQ (state.maximized, c.maximized) << c.distance;
        EXPECT_FLOAT_EQ (state.ratio, c.ratio) << c.distance;
        EXPECT_FLOAT_EQ (state.lastRatio, c.lastRatio) << c.distance;
    }

    BottomSplitState split { false, false, 0.5f, 0.5f };
    EXPECT_FLOAT_EQ (bottomDragStartHeight (split, 600), 300.0f);
    BottomSplitState maximized { false, true, 0.5f, 0.5f };
    EXPECT_FLOAT_EQ (bottomDragStartHeight (maximized, 600), 600.0f);
    EXPECT_FLOAT_EQ (bottomDragStartHeight (split, 100), 50.0f) << "the start uses the stored available height";
}

TEST (MainLayoutSplitter, DoubleClickRestoresTheRememberedRatio)
{
    // A drag to 0.2 sets 0.25 but keeps 0.6 remembered; collapse, then restore gives 0.6.
    BottomSplitState state { false, false, 0.6f, 0.6f };
    applyBottomDrag (state, 360.0f, 240, 600);
    EXPECT_FLOAT_EQ (state.ratio, 0.25f);
    // The first double click collapses the open pane. The second opens it from lastRatio, since
    // ratio itself is 0.25 by now.
    applyBottomDoubleClick (state);
    EXPECT_TRUE (state.collapsed);
    applyBottomDoubleClick (state);
    EXPECT_FALSE (state.collapsed);
    EXPECT_FLOAT_EQ (state.ratio, 0.6f);

    BottomSplitState high { false, true, 0.85f, 0.85f };
    applyBottomDoubleClick (high);
    EXPECT_FALSE (high.maximized);
    EXPECT_FLOAT_EQ (high.ratio, 0.75f) << "a stored 0.85 restores as 0.75";
}

TEST (MainLayoutSplitter, ConsoleHeightStaysWithinItsLimits)
{
    // An upward drag is negative and enlarges the console: 140 + 1000 stops at 420, 140 - 1000
    // stops at 72, and 140 + 60 = 200 lies within the limits.
    EXPECT_EQ (consoleHeightAfterDrag (140, -1000), 420);
    EXPECT_EQ (consoleHeightAfterDrag (140, 1000), 72);
    EXPECT_EQ (consoleHeightAfterDrag (140, -60), 200);
}
} // namespace
