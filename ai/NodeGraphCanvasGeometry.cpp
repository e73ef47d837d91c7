/*
 * Computes where the node-graph editor's parts lie and which node or pin a point touches, without
 * drawing or storing anything. Node positions start in graph space; nodeOrigin shifts them by the
 * pan offset and toolbar height, and the pin, link and hit functions build on that one result, so
 * what is drawn from them and what the mouse hits agree. The panel functions split the window into
 * toolbar, canvas and inspector, holding the canvas at a minimum size when the window is small.
 */
#include "ai/NodeGraphCanvasGeometry.h"

#include <cmath>

namespace acestep::nodegraph::canvas
{
namespace
{
bool within (juce::Point<float> a, juce::Point<float> b, float radius)
{
    return std::hypot (a.x - b.x, a.y - b.y) <= radius;
}

// Steps include the gap: tokens are 66 by 20 on a 68 by 22 step, and parameter rows are 22 high on
// a step of 25.
constexpr int tokenColumns = 4;
constexpr int tokenColumnStep = 68;
constexpr int tokenRowStep = 22;
constexpr int rowStep = 25;
constexpr int rowHeight = 22;
} // namespace

// In a window too narrow for both, the canvas keeps its minimum width and the inspector, which
// starts at the canvas's right edge, runs out of the window.
juce::Rectangle<int> canvasBounds (int width, int height)
{
    return { 0, toolbarHeight, juce::jmax (width - inspectorWidth, minimumCanvasWidth),
             juce::jmax (height - toolbarHeight, minimumCanvasHeight) };
}

juce::Rectangle<int> inspectorBounds (int width, int height)
{
    return { canvasBounds (width, height).getWidth(), toolbarHeight, inspectorWidth,
             juce::jmax (height - toolbarHeight, minimumCanvasHeight) };
}

// The same bottom edge as canvasBounds gives, so the two minimum-height rules must change
// together.
int canvasBottom (int height)
{
    return height - toolbarHeight > minimumCanvasHeight ? height : toolbarHeight + minimumCanvasHeight;
}

juce::Point<float> nodeOrigin (const Node& node, juce::Point<float> viewOffset)
{
    return { viewOffset.x + node.x, viewOffset.y + (float) toolbarHeight + node.y };
}

// Inputs and outputs share rows, so the longer list counts: three inputs and one output need three
// rows. A node without pins still gets one.
int pinRows (const Node& node)
{
    return juce::jmax (node.inputPins.size(), node.outputPins.size(), 1);
}

int previewLines (const Node& node)
{
    return juce::jmin (node.widgets.size(), maxPreviewLines);
}

// The 12 pixels of padding include the 4 that firstPreviewLineY leaves above the preview text, so
// 8 remain below it.
float nodeHeight (const Node& node)
{
    return (float) pinRows (node) * pinRowHeight + headerHeight + (float) previewLines (node) * previewLineHeight + 12.0f;
}

juce::Rectangle<float> nodeBounds (const Node& node, juce::Point<float> viewOffset)
{
    const auto origin = nodeOrigin (node, viewOffset);
    return { origin.x, origin.y, nodeWidth, nodeHeight (node) };
}

juce::Point<float> inputPinPosition (const Node& node, int pin, juce::Point<float> viewOffset)
{
    const auto origin = nodeOrigin (node, viewOffset);
    return { origin.x, origin.y + firstPinCentre + pinRowHeight * (float) pin };
}

juce::Point<float> outputPinPosition (const Node& node, int pin, juce::Point<float> viewOffset)
{
    return inputPinPosition (node, pin, viewOffset) + juce::Point<float> (nodeWidth, 0.0f);
}

float firstPreviewLineY (const Node& node, juce::Point<float> viewOffset)
{
    return nodeOrigin (node, viewOffset).y + headerHeight + (float) pinRows (node) * pinRowHeight + 4.0f;
}

// With ends 200 apart horizontally the distance is 90; at 60 apart, 27 would be too flat a curve
// and 44 is used. The absolute value lets links running backwards bend as well.
float linkControlDistance (juce::Point<float> start, juce::Point<float> end)
{
    return juce::jmax (0.45f * std::abs (end.x - start.x), 44.0f);
}

juce::Path linkPath (juce::Point<float> start, juce::Point<float> end)
{
    const auto d = linkControlDistance (start, end);
    juce::Path path;
    path.startNewSubPath (start);
    path.cubicTo (start.x + d, start.y, end.x - d, end.y, end.x, end.y);
    return path;
}

// Returns false, leaving start and end unset, when either node is missing. A pin that does not
// exist still gets a position: slot 3 on a node with two outputs is drawn at row 1, and an unknown
// input name at row 0.
bool linkEnds (const NativeNodeGraph& graph, const NativeNodeGraph::Link& link, juce::Point<float> viewOffset,
               juce::Point<float>& start, juce::Point<float>& end)
{
    const auto* from = graph.findNode (link.fromNodeId);
    const auto* to = graph.findNode (link.toNodeId);
    if (from == nullptr || to == nullptr)
        return false;

    const auto outputRow = juce::jlimit (0, juce::jmax (0, from->outputPins.size() - 1), link.fromOutputSlot);
    const auto inputRow = juce::jmax (0, to->inputPins.indexOf (link.toInputName, false));
    start = outputPinPosition (*from, outputRow, viewOffset);
    end = inputPinPosition (*to, inputRow, viewOffset);
    return true;
}

juce::Point<int> gridOrigin (juce::Point<float> viewOffset)
{
    // C++'s % keeps the dividend's sign, so a pan to the left starts the grid left of the canvas.
    return { (int) viewOffset.x % gridSpacing, toolbarHeight + (int) viewOffset.y % gridSpacing };
}

PinHit hitOutputPin (const NativeNodeGraph& graph, juce::Point<float> mouse, juce::Point<float> viewOffset)
{
    // Searching from the back gives a later node priority where nodes overlap; hitNodeBody uses
    // the same order.
    for (int n = (int) graph.nodes.size(); --n >= 0;)
    {
        const auto& node = graph.nodes[(size_t) n];
        for (int pin = 0; pin < node.outputPins.size(); ++pin)
            if (within (outputPinPosition (node, pin, viewOffset), mouse, outputPinGrabRadius))
                return { n, pin };
    }
    return {};
}

int hitNodeBody (const NativeNodeGraph& graph, juce::Point<float> mouse, juce::Point<float> viewOffset)
{
    for (int n = (int) graph.nodes.size(); --n >= 0;)
        if (nodeBounds (graph.nodes[(size_t) n], viewOffset).contains (mouse))
            return n;
    return -1;
}

// Gives at most one pin per node, the first within reach and not necessarily the nearest, with
// nodes in list order. The caller gets every candidate node and chooses among them.
std::vector<PinHit> inputPinsUnder (const NativeNodeGraph& graph, juce::Point<float> mouse, juce::Point<float> viewOffset)
{
    std::vector<PinHit> hits;
    for (int n = 0; n < (int) graph.nodes.size(); ++n)
    {
        const auto& node = graph.nodes[(size_t) n];
        for (int pin = 0; pin < node.inputPins.size(); ++pin)
            if (within (inputPinPosition (node, pin, viewOffset), mouse, inputPinDropRadius))
            {
                hits.push_back ({ n, pin });
                break;
            }
    }
    return hits;
}

ToolbarLayout layoutToolbar (int width, int height)
{
    // Rectangle's reductions and removals never go below zero, which squeezes a narrow strip as wanted.
    auto row = juce::Rectangle<int> (0, 0, width, height).removeFromTop (toolbarHeight).reduced (4, 3);
    ToolbarLayout layout;
    auto take = [&row] (int w, int gapAfter)
    {
        const auto taken = row.removeFromLeft (w);
        row.removeFromLeft (gapAfter);
        return taken;
    };
    // Taking from the left comes first, so a narrow window shrinks the status area, then the close
    // button, before the other buttons. At width 900 the status area runs from 622 to 836.
    layout.runGraph = take (84, 4);
    layout.presetBox = take (166, 4);
    layout.addNode = take (84, 4);
    layout.importJson = take (84, 4);
    layout.exportJson = take (84, 4);
    layout.resetDefault = take (88, 8);
    layout.close = row.removeFromRight (54);
    row.removeFromRight (6);
    layout.status = row;
    return layout;
}

// The result has exactly tokenCount tokens and rowCount rows, so an index into either matches the
// caller's own list.
InspectorLayout layoutInspector (int width, int height, int tokenCount, int rowCount)
{
    InspectorLayout layout;
    // Repeats the canvas width rule with a margin of 6, keeping the panel aligned with
    // inspectorBounds.
    const int panelX = width - inspectorWidth > minimumCanvasWidth ? width - inspectorWidth + 6 : minimumCanvasWidth + 6;
    layout.title = { panelX, 36, 209, 22 };
    layout.addParam = { panelX + 209, 36, 64, 22 };

    for (int i = 0; i < tokenCount; ++i)
        layout.tokens.push_back ({ panelX + (i % tokenColumns) * tokenColumnStep, 62 + (i / tokenColumns) * tokenRowStep, 66, 20 });

    const int available = height - toolbarHeight > minimumCanvasHeight ? height - 68 : 22;
    juce::Rectangle<int> space (panelX, 62, 1, available);
    // Rounds up, so five tokens take two rows and the first parameter row starts at 62 + 44 + 6 =
    // 112. One token row is reserved even when there are no tokens.
    const int tokenRows = juce::jmax ((tokenCount + tokenColumns - 1) / tokenColumns, 1);
    space.removeFromTop (juce::jmin (space.getHeight(), tokenRows * tokenRowStep));
    space.removeFromTop (juce::jmin (space.getHeight(), 6));

    for (int i = 0; i < rowCount; ++i)
    {
        // A row must fit completely. In a window at the minimum height the 22 available pixels go
        // to the tokens, so no parameter row fits.
        if (space.getHeight() >= rowHeight)
        {
            const int y = space.getY();
            layout.rows.push_back ({ { panelX, y, 88, rowHeight }, { panelX + 88, y, 185, rowHeight } });
            space.removeFromTop (rowStep);
        }
        else
        {
            // The empty rectangles keep the row's index in place for the rows that do not fit.
            layout.rows.push_back ({});
        }
    }
    return layout;
}
} // namespace acestep::nodegraph::canvas
