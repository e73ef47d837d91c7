#include "tests/ai/NodeGraphEditorTestSupport.h"
#include "tests/support/PixelChecks.h"

using namespace tolvan::test;

namespace
{
int countPixels (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (near (image.getPixelAt (x, y), colour, tolerance))
                ++count;
    return count;
}

// Some pixel within one of the point: thin antialiased strokes fully cover only some of their pixels.
::testing::AssertionResult nearAround (const juce::Image& image, juce::Point<int> at, juce::Colour colour, int tolerance)
{
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (near (image.getPixelAt (at.x + dx, at.y + dy), colour, tolerance))
                return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no pixel near " << at.x << "," << at.y << " is "
                                         << colour.toDisplayString (false) << "; the centre is "
                                         << image.getPixelAt (at.x, at.y).toDisplayString (false);
}

const juce::Colour orange { 0xffff7a18 };
const juce::Colour amber { 0xfff59e0b };
const juce::Colour panel { 0xff13151a };
} // namespace

// Node 1 at (20, 20) with a placeholder widget, node 2 at (400, 200) selected, one link between them.
TEST_F (NodeGraphEditorTest, SnapshotShowsGridLinkNodesPinsAndTheSelection)
{
    graph().nodes.clear();
    graph().links.clear();
    graph().nextNodeId = 1;
    graph().addNode (acestep::makeNodeSchema ("Prompt", "Prompt Source", "", {}, { "CONDITIONING" },
                                              { { "prompt", "{{PROMPT}}" }, { "note", "plain" } }),
                     20, 20);
    graph().addNode (acestep::makeNodeSchema ("Sampler", "Sampler", "", { "positive", "model" }, { "LATENT" }, { { "steps", 8 } }),
                     400, 200);
    graph().connect (1, 0, 2, "positive");
    editor->selectedNodeId = 2;
    editor->refreshFromEngineGraph();

    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    keepSnapshot (image, "TOLVAN_NODE_GRAPH_SNAPSHOT"); // set it to a file path to keep the picture

    // Bands: toolbar, its bottom line, the inspector panel.
    EXPECT_TRUE (near (image.getPixelAt (620, 1), panel));
    EXPECT_TRUE (near (image.getPixelAt (400, 30), juce::Colour (0xff262a35)));
    EXPECT_TRUE (near (image.getPixelAt (1100, 600), panel));
    EXPECT_TRUE (near (image.getPixelAt (855, 300), juce::Colour (0xff262a35))) << "the canvas edge";

    // Grid dots every 24 px from the pan (12, 12); between them the window colour.
    EXPECT_TRUE (near (image.getPixelAt (12 + 24 * 30, 42 + 24 * 20), juce::Colour (0xff1f232e)));
    EXPECT_TRUE (near (image.getPixelAt (12 + 24 * 30 + 1, 42 + 24 * 20 + 1), juce::Colour (0xff1f232e)));
    EXPECT_TRUE (near (image.getPixelAt (12 + 24 * 30 + 5, 42 + 24 * 20 + 5), juce::Colour (0xff0c0d10)));

    // The link's midpoint is the average of its ends; its core is cyan.
    const auto start = canvasGeometry::outputPinPosition (node (1), 0, editor->viewOffset);
    const auto end = canvasGeometry::inputPinPosition (node (2), 0, editor->viewOffset);
    const auto middle = ((start + end) / 2.0f).roundToInt();
    EXPECT_TRUE (nearAround (image, middle, juce::Colour (0xff0c0d10).overlaidWith (juce::Colour (0xeb22d3ee)), 24));

    // The selected node has an orange border and accent line; the other a grey border.
    const auto selected = canvasGeometry::nodeOrigin (node (2), editor->viewOffset).roundToInt();
    // The 1.6 px border centred on the edge covers 0.8 of the pixel inside it.
    EXPECT_TRUE (near (image.getPixelAt (selected.x, selected.y + 80), juce::Colour (0xff1a1d24).interpolatedWith (orange, 0.8f), 6));
    EXPECT_TRUE (near (image.getPixelAt (selected.x + 98, selected.y), orange, 8));
    const auto plain = canvasGeometry::nodeOrigin (node (1), editor->viewOffset).roundToInt();
    // A 1 px border on a whole-pixel edge covers half of the pixel inside it.
    EXPECT_TRUE (near (image.getPixelAt (plain.x, plain.y + 50), juce::Colour (0xff1a1d24).interpolatedWith (juce::Colour (0xff3b4254), 0.5f), 6));
    EXPECT_TRUE (near (image.getPixelAt (plain.x + 98, plain.y + 1), juce::Colour (0xff242833).overlaidWith (juce::Colour (0xcc22d3ee)), 8));

    // Pins: green inputs on the left edge, cyan outputs on the right.
    EXPECT_TRUE (near (image.getPixelAt (juce::roundToInt (end.x), juce::roundToInt (end.y)), juce::Colour (0xff10b981), 30));
    EXPECT_TRUE (near (image.getPixelAt (juce::roundToInt (start.x), juce::roundToInt (start.y)), juce::Colour (0xff22d3ee), 30));

    // Widget previews: the placeholder line in amber, plain values not.
    const auto previewY = juce::roundToInt (canvasGeometry::firstPreviewLineY (node (1), editor->viewOffset));
    EXPECT_GT (countPixels (image, { plain.x + 7, previewY, 182, 14 }, amber, 60), 5);
    EXPECT_EQ (countPixels (image, { plain.x + 7, previewY + 15, 182, 14 }, amber, 60), 0);
    const auto samplerPreviewY = juce::roundToInt (canvasGeometry::firstPreviewLineY (node (2), editor->viewOffset));
    EXPECT_EQ (countPixels (image, { selected.x + 7, samplerPreviewY, 182, 14 }, amber, 60), 0);
}

TEST_F (NodeGraphEditorTest, NodesAreClippedToTheCanvasAndTheDraggedLinkIsOrange)
{
    node (1).x = 700; // reaches past the canvas edge at 855
    node (1).y = 300;
    editor->refreshFromEngineGraph();

    const auto from = canvasGeometry::outputPinPosition (node (2), 0, editor->viewOffset);
    press (from.roundToInt());
    drag ({ 400, 560 });
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    release ({ 400, 560 });

    EXPECT_TRUE (near (image.getPixelAt (870, 360), panel)) << "nothing is drawn over the inspector";
    EXPECT_TRUE (near (image.getPixelAt (397, 559), orange, 8)) << "the curve arrives level at its loose end";
}
