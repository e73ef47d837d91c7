#pragma once

#include "ai/NativeNodeGraph.h"

#include <juce_graphics/juce_graphics.h>

#include <utility>
#include <vector>

// Where the node-graph editor puts things: the toolbar strip, the canvas, the inspector panel, nodes and
// their pins, links, the dot grid and the hit tests of the mouse gestures. Pure arithmetic on the graph
// and the view offset, so it is tested without a window. All values are component pixels.
namespace acestep::nodegraph::canvas
{
constexpr int toolbarHeight = 30;
constexpr int inspectorWidth = 285;
constexpr int minimumCanvasWidth = 100;
constexpr int minimumCanvasHeight = 60;
constexpr float nodeWidth = 196.0f;
constexpr float headerHeight = 24.0f;
constexpr float pinRowHeight = 20.0f;
constexpr float firstPinCentre = 36.0f; // below the node's top: the header plus half a pin row
constexpr float previewLineHeight = 15.0f;
constexpr int maxPreviewLines = 3;
constexpr float outputPinGrabRadius = 9.0f;
constexpr float inputPinDropRadius = 12.0f;
constexpr int gridSpacing = 24;

using Node = NativeNodeGraph::Node;

// The canvas on the left and the inspector panel on the right of a component of size w x h.
juce::Rectangle<int> canvasBounds (int width, int height);
juce::Rectangle<int> inspectorBounds (int width, int height);
// Presses at or below this y are off the canvas.
int canvasBottom (int height);

// A node's top-left corner on screen: its position plus the pan, below the toolbar.
juce::Point<float> nodeOrigin (const Node&, juce::Point<float> viewOffset);
int pinRows (const Node&);
int previewLines (const Node&);
float nodeHeight (const Node&);
juce::Rectangle<float> nodeBounds (const Node&, juce::Point<float> viewOffset);
juce::Point<float> inputPinPosition (const Node&, int pin, juce::Point<float> viewOffset);
juce::Point<float> outputPinPosition (const Node&, int pin, juce::Point<float> viewOffset);
// y of the first widget preview line.
float firstPreviewLineY (const Node&, juce::Point<float> viewOffset);

// A link's curve: one cubic from start to end whose control points lie d to the right of the start and d
// to the left of the end, d = max(0.45 |dx|, 44).
float linkControlDistance (juce::Point<float> start, juce::Point<float> end);
juce::Path linkPath (juce::Point<float> start, juce::Point<float> end);

// The ends of a stored link, or false when either node is missing. A slot beyond the outputs clamps to
// the last one; an input name the target does not have ends at its first input row.
bool linkEnds (const NativeNodeGraph&, const NativeNodeGraph::Link&, juce::Point<float> viewOffset,
               juce::Point<float>& start, juce::Point<float>& end);

// The first grid column and row: the pan modulo the grid (may be negative).
juce::Point<int> gridOrigin (juce::Point<float> viewOffset);

// Hit tests. Indices are positions in the graph's node list; -1 means nothing was hit.
struct PinHit
{
    int nodeIndex = -1;
    int pin = -1;
};
// The output pin within the grab radius, nodes tested from the top-most (last) one down.
PinHit hitOutputPin (const NativeNodeGraph&, juce::Point<float> mouse, juce::Point<float> viewOffset);
// The top-most node whose body holds the point.
int hitNodeBody (const NativeNodeGraph&, juce::Point<float> mouse, juce::Point<float> viewOffset);
// For each node in document order, its first input pin within the drop radius.
std::vector<PinHit> inputPinsUnder (const NativeNodeGraph&, juce::Point<float> mouse, juce::Point<float> viewOffset);

// The toolbar's controls from left to right: Run Graph, preset box, + Add Node, Import JSON, Export JSON,
// Reset Default, the status line and Close. A narrow strip squeezes the later ones to nothing.
struct ToolbarLayout
{
    juce::Rectangle<int> runGraph, presetBox, addNode, importJson, exportJson, resetDefault, status, close;
};
ToolbarLayout layoutToolbar (int width, int height);

// The inspector's heading, "+ Param", the token buttons and one row (label, field) per widget; rows that
// do not fit get empty bounds.
struct InspectorLayout
{
    juce::Rectangle<int> title, addParam;
    std::vector<juce::Rectangle<int>> tokens;
    std::vector<std::pair<juce::Rectangle<int>, juce::Rectangle<int>>> rows;
};
InspectorLayout layoutInspector (int width, int height, int tokenCount, int rowCount);
} // namespace acestep::nodegraph::canvas
