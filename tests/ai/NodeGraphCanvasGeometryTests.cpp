/*
 * Checks the node canvas geometry and the add-node menu with exact numbers, using plain graphs and
 * schema lists rather than an editor. Node positions reach the screen by one rule: add the pan,
 * then 30 px for the toolbar above the canvas. Pin positions, link ends and hit tests all build on
 * that origin, so a change to it shifts their expected values together. The menu tests follow a
 * schema list through grouping into item ids, and from an id back to an index into the same list.
 */
#include "ai/NodeGraphAddNodeMenu.h"
#include "ai/NodeGraphCanvasGeometry.h"

#include <gtest/gtest.h>

namespace canvas = acestep::nodegraph::canvas;
using Node = NativeNodeGraph::Node;

namespace
{
// Pin names carry their slot number and differ in case, "in0" against "OUT0", so a link can
// address an input by a predictable name. Widget i gets the value i.
Node makeNode (int id, float x, float y, int inputs, int outputs, int widgets)
{
    Node node;
    node.id = id;
    node.x = x;
    node.y = y;
    for (int i = 0; i < inputs; ++i)
        node.inputPins.add ("in" + juce::String (i));
    for (int i = 0; i < outputs; ++i)
        node.outputPins.add ("OUT" + juce::String (i));
    for (int i = 0; i < widgets; ++i)
        node.widgets.set ("w" + juce::String (i), i);
    return node;
}

// An omitted display name stays empty, which is the case where the menu has to show the class type
// instead.
acestep::NativeNodeSchema schema (const juce::String& classType, const juce::String& category, bool custom,
                                  const juce::String& displayName = {})
{
    acestep::NativeNodeSchema s;
    s.classType = classType;
    s.displayName = displayName;
    s.category = category;
    s.isCustom = custom;
    return s;
}
} // namespace

TEST (NodeGraphCanvasGeometry, CanvasAndInspectorFollowTheWidthWithTheirMinimums)
{
    EXPECT_EQ (canvas::canvasBounds (1140, 620), juce::Rectangle<int> (0, 30, 855, 590));
    EXPECT_EQ (canvas::inspectorBounds (1140, 620), juce::Rectangle<int> (855, 30, 285, 590));
    // At 1140 px the canvas takes three quarters, 855 px. At 300 px that share would be 225, but
    // the canvas gets 100 and the inspector starts there. The height left under the toolbar, 50 -
    // 30 = 20, is raised to 60, which puts the canvas bottom at 90.
    EXPECT_EQ (canvas::canvasBounds (300, 50), juce::Rectangle<int> (0, 30, 100, 60));
    EXPECT_EQ (canvas::inspectorBounds (300, 50).getX(), 100);
    EXPECT_EQ (canvas::canvasBottom (620), 620);
    EXPECT_EQ (canvas::canvasBottom (80), 90);
}

TEST (NodeGraphCanvasGeometry, NodeHeightCountsPinRowsAndAtMostThreePreviewLines)
{
    struct Case
    {
        int inputs, outputs, widgets;
        float height;
    };
    // The heights fit 36 px plus 20 per pin row plus 15 per preview line. The longer pin side
    // gives the rows, with one row as the minimum, and the lines stop at three. So 1/3/2 gives 36
    // + 60 + 30 = 126, and 0/0/5 gives 36 + 20 + 45 = 101.
    for (const auto& c : { Case { 0, 0, 0, 56.0f }, Case { 2, 1, 0, 76.0f }, Case { 1, 3, 2, 126.0f },
                           Case { 0, 0, 5, 101.0f } })
        EXPECT_FLOAT_EQ (canvas::nodeHeight (makeNode (1, 0, 0, c.inputs, c.outputs, c.widgets)), c.height)
            << c.inputs << "/" << c.outputs << "/" << c.widgets;
}

TEST (NodeGraphCanvasGeometry, PinsSitOnTheNodeEdgesBelowTheHeaderAndMoveWithThePan)
{
    const auto node = makeNode (1, 100, 50, 2, 2, 0);
    const juce::Point<float> pan (12, 12);
    // x is 100 + 12 and y is 50 + 12 + 30. The first pin sits 36 px below that origin, the next
    // one 20 px lower, and output pins lie 196 px to the right, on the far edge of the node.
    EXPECT_EQ (canvas::nodeOrigin (node, pan), juce::Point<float> (112, 92));
    EXPECT_EQ (canvas::inputPinPosition (node, 0, pan), juce::Point<float> (112, 128));
    EXPECT_EQ (canvas::inputPinPosition (node, 1, pan), juce::Point<float> (112, 148));
    EXPECT_EQ (canvas::outputPinPosition (node, 1, pan), juce::Point<float> (308, 148));
    EXPECT_FLOAT_EQ (canvas::firstPreviewLineY (node, pan), 92 + 24 + 40 + 4);
}

TEST (NodeGraphCanvasGeometry, LinkCurvesReachOutAtLeast44Pixels)
{
    // A span of 200 px gives 0.45 * 200 = 90, also when the link runs backwards. For these close
    // ends the same share would be far less than 44, so the minimum applies.
    EXPECT_FLOAT_EQ (canvas::linkControlDistance ({ 0, 0 }, { 10, 50 }), 44.0f);
    EXPECT_FLOAT_EQ (canvas::linkControlDistance ({ 0, 0 }, { -200, 0 }), 90.0f);
    const auto bounds = canvas::linkPath ({ 0, 0 }, { 10, 100 }).getBounds();
    EXPECT_GT (bounds.getRight(), 10.0f) << "an S-shaped curve bulges past both ends";
    EXPECT_LT (bounds.getX(), 0.0f);
}

TEST (NodeGraphCanvasGeometry, LinkEndsClampTheSlotFallBackToTheFirstInputAndSkipMissingNodes)
{
    NativeNodeGraph graph;
    graph.nodes.push_back (makeNode (1, 0, 0, 0, 2, 0));
    graph.nodes.push_back (makeNode (2, 300, 0, 3, 0, 0));
    const juce::Point<float> pan;
    juce::Point<float> start, end;

    // A link is given as source node id, output slot, target node id and input name. Slot 7 of a
    // node with two outputs ends at slot 1, and -3 below ends at slot 0.
    ASSERT_TRUE (canvas::linkEnds (graph, { 1, 7, 2, "in2" }, pan, start, end));
    EXPECT_EQ (start, canvas::outputPinPosition (graph.nodes[0], 1, pan)) << "beyond the outputs: the last one";
    EXPECT_EQ (end, canvas::inputPinPosition (graph.nodes[1], 2, pan));

    ASSERT_TRUE (canvas::linkEnds (graph, { 1, -3, 2, "IN2" }, pan, start, end));
    EXPECT_EQ (start, canvas::outputPinPosition (graph.nodes[0], 0, pan));
    EXPECT_EQ (end, canvas::inputPinPosition (graph.nodes[1], 0, pan)) << "names compare case-sensitively";

    EXPECT_FALSE (canvas::linkEnds (graph, { 1, 0, 9, "in0" }, pan, start, end));
    EXPECT_FALSE (canvas::linkEnds (graph, { 9, 0, 2, "in0" }, pan, start, end));
}

TEST (NodeGraphCanvasGeometry, GridStartsAtThePanModulo24KeepingItsSign)
{
    EXPECT_EQ (canvas::gridOrigin ({ 12, 12 }), juce::Point<int> (12, 42));
    EXPECT_EQ (canvas::gridOrigin ({ -5, -5 }), juce::Point<int> (-5, 25));
    // The fraction is dropped and the remainder keeps its sign: 50 modulo 24 is 2, and -49 modulo
    // 24 is -1, which the toolbar offset turns into 29. Rounding 50.7 up to 51 would give 3.
    EXPECT_EQ (canvas::gridOrigin ({ 50.7f, -49.9f }), juce::Point<int> (2, 29));
}

TEST (NodeGraphCanvasGeometry, HitTestsTakeTheTopNodeAndOutputPinsAtTheirRadii)
{
    NativeNodeGraph graph;
    graph.nodes.push_back (makeNode (1, 0, 0, 1, 1, 0));
    graph.nodes.push_back (makeNode (2, 100, 0, 1, 1, 0)); // drawn over the right half of node 1
    const juce::Point<float> pan;

    // The result is an index into the node list, not a node id. Both nodes cover x = 150, since
    // node 1 spans 0 to 196 and node 2 spans 100 to 296, and the later one in the list wins.
    EXPECT_EQ (canvas::hitNodeBody (graph, { 150, 40 }, pan), 1);
    EXPECT_EQ (canvas::hitNodeBody (graph, { 50, 40 }, pan), 0);
    EXPECT_EQ (canvas::hitNodeBody (graph, { 296, 40 }, pan), -1) << "the right edge is outside";

    // Node 1's output pin lies under node 2's body; pins are found first.
    const auto pin = canvas::hitOutputPin (graph, { 196 + 9, 66 }, pan);
    EXPECT_EQ (pin.nodeIndex, 0);
    EXPECT_EQ (pin.pin, 0);
    // A distance of exactly 9 px still hits the output pin, 9.1 does not. Input pins reach
    // further: below, 11 px is a hit and 12.1 is a miss.
    EXPECT_EQ (canvas::hitOutputPin (graph, { 196 + 9.1f, 66 }, pan).nodeIndex, -1);

    graph.nodes.push_back (makeNode (3, 0, 0, 2, 0, 0)); // its first input overlaps node 1's
    // A drop gets a list of candidates in node order, at most one pin per node. The node at index
    // 1 is absent because its input lies at x = 100.
    const auto drops = canvas::inputPinsUnder (graph, { 11, 66 }, pan);
    ASSERT_EQ (drops.size(), 2u);
    EXPECT_EQ (drops[0].nodeIndex, 0);
    EXPECT_EQ (drops[1].nodeIndex, 2);
    EXPECT_EQ (drops[1].pin, 0) << "the first pin in reach decides for a node";
    EXPECT_TRUE (canvas::inputPinsUnder (graph, { 12.1f, 66 }, pan).empty());
}

TEST (NodeGraphCanvasGeometry, ToolbarTakesItsControlsFromTheLeftAndSqueezesTheLastOnes)
{
    const auto wide = canvas::layoutToolbar (1140, 620);
    EXPECT_EQ (wide.runGraph, juce::Rectangle<int> (4, 3, 84, 24));
    EXPECT_EQ (wide.presetBox, juce::Rectangle<int> (92, 3, 166, 24));
    EXPECT_EQ (wide.resetDefault, juce::Rectangle<int> (526, 3, 88, 24));
    EXPECT_EQ (wide.close, juce::Rectangle<int> (1082, 3, 54, 24));
    // The status text fills what is left between the buttons: from 614 + 8 = 622 to 1082 - 6 =
    // 1076.
    EXPECT_EQ (wide.status, juce::Rectangle<int> (622, 3, 454, 24));

    const auto narrow = canvas::layoutToolbar (300, 620);
    EXPECT_EQ (narrow.presetBox.getWidth(), 166);
    // The preset box ends at 258, and after a 4 px gap only 296 - 262 = 34 px remain for this
    // button. Controls placed after it get zero width rather than a negative one.
    EXPECT_EQ (narrow.addNode.getWidth(), 34);
    EXPECT_EQ (narrow.importJson.getWidth(), 0);
    EXPECT_EQ (narrow.close.getWidth(), 0);

    EXPECT_EQ (canvas::layoutToolbar (1140, 20).runGraph.getHeight(), 14);
    EXPECT_EQ (canvas::layoutToolbar (1140, 4).runGraph.getHeight(), 0);
}

TEST (NodeGraphCanvasGeometry, InspectorRowsFollowTheTokenBlockWhileTheyFit)
{
    const auto layout = canvas::layoutInspector (1140, 300, 14, 12);
    EXPECT_EQ (layout.title, juce::Rectangle<int> (861, 36, 209, 22));
    EXPECT_EQ (layout.addParam, juce::Rectangle<int> (1070, 36, 64, 22));
    EXPECT_EQ (layout.tokens[5], juce::Rectangle<int> (929, 84, 66, 20));
    EXPECT_EQ (layout.tokens[13], juce::Rectangle<int> (929, 128, 66, 20));
    EXPECT_EQ (layout.rows[0].first, juce::Rectangle<int> (861, 156, 88, 22));
    EXPECT_EQ (layout.rows[0].second, juce::Rectangle<int> (949, 156, 185, 22));
    // 232 px for tokens and rows: 88 + 6 leave 138, room for rows at 156, 181, 206, 231, 256.
    EXPECT_EQ (layout.rows[4].first.getY(), 256);
    EXPECT_TRUE (layout.rows[5].first.isEmpty());
    EXPECT_TRUE (layout.rows[11].second.isEmpty());

    const auto narrow = canvas::layoutInspector (300, 620, 14, 1);
    EXPECT_EQ (narrow.title.getX(), 106);
}

//==============================================================================
TEST (NodeGraphAddNodeMenu, GroupsByTheCategoryUpToItsFirstSlashInCharacterOrder)
{
    auto schemas = NativeNodeGraph::builtinNodeSchemas();
    const auto builtinCount = schemas.size();
    schemas.push_back (schema ("Reverb", "audio/effects", true));
    schemas.push_back (schema ("Mystery", "", true));
    schemas.push_back (schema ("Plain", "", false));
    schemas.push_back (schema ("Lower", "alpha", true));
    schemas.push_back (schema ("Upper", "Zeta/x", true));

    const auto groups = acestep::nodegraph::groupSchemasForAddNodeMenu (schemas);
    juce::StringArray keys;
    for (const auto& g : groups)
        keys.add (g.key);
    // Capitals sort before small letters, so "Zeta" comes ahead of "alpha". With an empty
    // category, a custom type goes to "custom_nodes" and any other to "general".
    EXPECT_EQ (keys.joinIntoString (","), "Zeta,alpha,audio,custom_nodes,general,loaders,midi,sampling");

    const auto& audio = groups[2];
    ASSERT_FALSE (audio.schemaIndices.empty());
    EXPECT_EQ (audio.schemaIndices.back(), (int) builtinCount) << "the custom audio/effects type comes after the built-in ones";
    EXPECT_EQ (groups[3].schemaIndices, std::vector<int> { (int) builtinCount + 1 });
    EXPECT_EQ (groups[4].schemaIndices, std::vector<int> { (int) builtinCount + 2 });
}

TEST (NodeGraphAddNodeMenu, OffersTheFirstFiftyTypesOfACategoryWithIdsFromTheirIndex)
{
    std::vector<acestep::NativeNodeSchema> schemas;
    schemas.push_back (schema ("Other", "misc", true, "Other Node"));
    for (int i = 0; i < 60; ++i)
        schemas.push_back (schema ("Big" + juce::String (i), "big/sub" + juce::String (i % 3), true));

    const auto groups = acestep::nodegraph::groupSchemasForAddNodeMenu (schemas);
    ASSERT_EQ (groups.size(), 2u);
    EXPECT_EQ (groups[0].key, "big");
    // Index 0 belongs to "misc", so the fifty types kept for "big" are indices 1 to 50 and the
    // last ten are left out.
    ASSERT_EQ (groups[0].schemaIndices.size(), 50u);
    EXPECT_EQ (groups[0].schemaIndices.front(), 1);
    EXPECT_EQ (groups[0].schemaIndices.back(), 50);

    const auto menu = acestep::nodegraph::buildAddNodeMenu (schemas);
    juce::StringArray subMenus;
    int items = 0;
    // The iterator is recursive, so it visits the two category headings as well as the entries
    // inside them. Headings are told apart by their sub-menu, which leaves 50 + 1 real items.
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
    {
        const auto& item = it.getItem();
        if (item.subMenu != nullptr)
            subMenus.add (item.text);
        else
        {
            ++items;
            if (item.itemID == 1000)
            {
                EXPECT_EQ (item.text, "Other Node");
            }
            if (item.itemID == 1001)
            {
                EXPECT_EQ (item.text, "Big0") << "an empty display name shows the class type";
            }
            EXPECT_LE (item.itemID, 1050);
        }
    }
    EXPECT_EQ (subMenus.joinIntoString (","), "big,misc");
    EXPECT_EQ (items, 51);

    EXPECT_EQ (acestep::nodegraph::schemaIndexForAddNodeMenuResult (0, schemas.size()), -1);
    EXPECT_EQ (acestep::nodegraph::schemaIndexForAddNodeMenuResult (999, schemas.size()), -1);
    // The way back checks the id only against the length of the list. Index 60 is valid here
    // although the menu stops offering "big" types at 50.
    EXPECT_EQ (acestep::nodegraph::schemaIndexForAddNodeMenuResult (1060, schemas.size()), 60);
    EXPECT_EQ (acestep::nodegraph::schemaIndexForAddNodeMenuResult (1061, schemas.size()), -1);
}
