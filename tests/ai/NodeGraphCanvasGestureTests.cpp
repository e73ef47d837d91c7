/*
 * Plays mouse gestures on a node editor and checks what they do to the graph, the selection, the
 * view and the menus. The fixture swaps the preset graph for three small nodes with known ids,
 * then refreshes the editor. A test sends presses, drags and releases at points computed from the
 * current view offset, then reads the links as text or the editor's fields. Menus are captured by
 * the base fixture, so a test answers them by item id or calls the result handler directly.
 */
#include "tests/ai/NodeGraphEditorTestSupport.h"

using namespace tolvan::test;

// Three nodes apart from each other: 1 (two outputs) at (0, 0), 2 (inputs x, y; one output) at (300, 0),
// 3 (input x) at (300, 200), with a link from 2 into 3's x.
class NodeGraphGestureTest : public NodeGraphEditorTest
{
protected:
    NodeGraphGestureTest()
    {
        graph().nodes.clear();
        graph().links.clear();
        // Restarting the counter gives the three nodes below the ids 1, 2 and 3, which the tests
        // use as literals.
        graph().nextNodeId = 1;
        graph().addNode (acestep::makeNodeSchema ("Source", "Source", "test", {}, { "A", "B" }, { { "seed", 7 } }), 0, 0);
        graph().addNode (acestep::makeNodeSchema ("Mixer", "Mixer", "test", { "x", "y" }, { "OUT" }, { { "steps", 8 } }), 300, 0);
        graph().addNode (acestep::makeNodeSchema ("Sink", "Sink", "test", { "x" }, {}, {}), 300, 200);
        graph().connect (2, 0, 3, "x");
        // The graph was changed behind the editor's back, so the editor has to take it in before
        // any gesture is sent.
        editor->refreshFromEngineGraph();
    }

    // Writes each link as source.slot>target.input in list order, for example "2.0>3.x".
    // Comparisons therefore also check the order in which links were added.
    juce::String linksText()
    {
        juce::StringArray texts;
        for (const auto& l : graph().links)
            texts.add (juce::String (l.fromNodeId) + "." + juce::String (l.fromOutputSlot) + ">" + juce::String (l.toNodeId) + "." + l.toInputName);
        return texts.joinIntoString (",");
    }

    // Inside the canvas, which spans x 0 to 855 and y 30 to 620, but right of and below all three
    // nodes at the starting view offset.
    static constexpr juce::Point<int> emptyCanvas { 700, 500 };
};

TEST_F (NodeGraphGestureTest, DraggingFromAnOutputToAnInputMakesTheOneLinkIntoIt)
{
    press (outputOf (1, 1));
    EXPECT_EQ (editor->dragMode, NativeNodeGraphComponent::linking);
    EXPECT_EQ (editor->selectedNodeIds, std::set<int> { 1 });
    drag ({ 250, 60 });
    EXPECT_EQ (editor->linkDragEnd, juce::Point<float> (250, 60));
    // 5 px off in both directions is about 7 px from the pin, still close enough for a drop to
    // count.
    drag (inputOf (2, 1) + juce::Point<int> (5, 5));
    release (inputOf (2, 1) + juce::Point<int> (5, 5));
    EXPECT_EQ (linksText(), "2.0>3.x,1.1>2.y");
    EXPECT_EQ (editor->dragMode, NativeNodeGraphComponent::none);

    // Into an input that has a link: the new one replaces it.
    dragFromTo (outputOf (1, 0), inputOf (3, 0));
    // An input holds one link. The old link into node 3 is removed and the new one is appended, so
    // it now comes last.
    EXPECT_EQ (linksText(), "1.1>2.y,1.0>3.x");

    // Onto the source's own input, or onto nothing: no link.
    dragFromTo (outputOf (2, 0), inputOf (2, 0));
    dragFromTo (outputOf (2, 0), emptyCanvas);
    EXPECT_EQ (linksText(), "1.1>2.y,1.0>3.x");
}

TEST_F (NodeGraphGestureTest, OutputPinsAreFoundBeforeTheBodiesAboveThem)
{
    node (3).x = 100; // node 3 now lies over node 1's outputs
    node (3).y = 0;
    press (outputOf (1, 0));
    EXPECT_EQ (editor->dragMode, NativeNodeGraphComponent::linking);
    EXPECT_EQ (editor->linkSourceNodeId, 1);
}

TEST_F (NodeGraphGestureTest, DraggingANodeBodyMovesOnlyThatNodeByTheMouseDistance)
{
    editor->selectedNodeIds = { 1, 2 };
    const auto start = bodyOf (2);
    // The helper sends a drag at the halfway point and one at the end. The move has to be measured
    // from the press: 300 - 350 = -50. Adding each drag's distance to the last position would
    // count the first half twice and give -225.
    dragFromTo (start, start + juce::Point<int> (-350, 37));
    EXPECT_FLOAT_EQ (node (2).x, -50.0f) << "no clamping";
    EXPECT_FLOAT_EQ (node (2).y, 37.0f);
    EXPECT_FLOAT_EQ (node (1).x, 0.0f) << "the other selected node stays";
    EXPECT_EQ (editor->selectedNodeIds, (std::set<int> { 1, 2 })) << "a press on a selected node keeps the selection";
    EXPECT_EQ (editor->selectedNodeId, 2);
    EXPECT_EQ (editor->inspectorTitleLabel.getText(), "#2 Mixer");
}

TEST_F (NodeGraphGestureTest, DraggingEmptyCanvasPansAndDeselectsWithoutTouchingTheGraph)
{
    const auto before = graphJson();
    dragFromTo (emptyCanvas, emptyCanvas + juce::Point<int> (-40, 25));
    // Panning changes the view offset from (12, 12) to (12 - 40, 12 + 25). The offset is not part
    // of the graph, so the serialised graph stays equal.
    EXPECT_EQ (editor->viewOffset, juce::Point<float> (-28, 37));
    EXPECT_EQ (editor->selectedNodeId, -1);
    EXPECT_TRUE (editor->selectedNodeIds.empty());
    EXPECT_EQ (editor->inspectorTitleLabel.getText(), "Select a Node");
    EXPECT_EQ (graphJson(), before);

    // The nodes moved with the view: a press where node 2 now is finds it.
    press (bodyOf (2));
    EXPECT_EQ (editor->selectedNodeId, 2);
}

TEST_F (NodeGraphGestureTest, CtrlClicksToggleNodesInAndOutOfTheSelection)
{
    click (bodyOf (1));
    click (bodyOf (3), left (ctrl));
    press (bodyOf (2), left (ctrl));
    EXPECT_EQ (editor->dragMode, NativeNodeGraphComponent::none) << "a Ctrl press starts no drag";
    release (bodyOf (2));
    // The set holds the whole selection, while selectedNodeId is the primary node that the
    // inspector shows. A node added by a Ctrl click becomes the primary.
    EXPECT_EQ (editor->selectedNodeIds, (std::set<int> { 1, 2, 3 }));
    EXPECT_EQ (editor->selectedNodeId, 2);

    click (bodyOf (2), left (ctrl)); // the primary leaves: the smallest id left takes over
    EXPECT_EQ (editor->selectedNodeId, 1);
    click (bodyOf (1), left (ctrl));
    EXPECT_EQ (editor->selectedNodeId, 3);
    click (bodyOf (3), right (ctrl)); // Ctrl with the right button toggles too and opens no menu
    EXPECT_EQ (editor->selectedNodeId, -1);
    EXPECT_EQ (editor->inspectorTitleLabel.getText(), "Select a Node");
    EXPECT_EQ (menusShown, 0);
}

TEST_F (NodeGraphGestureTest, NodeMenuNamesTheDeleteByTheSelectionAndItsItemsEditTheClickedNode)
{
    editor->selectedNodeIds = { 1, 2, 3 };
    press (bodyOf (2), right());
    ASSERT_EQ (menusShown, 1);
    // The count in the delete text is the size of the selection when the clicked node belongs to
    // it. Separators take a place in this list, so the delete item is at index 3.
    EXPECT_EQ (itemTexts (lastMenu).joinIntoString ("|"), "Disconnect All Inputs|Duplicate Node|---|Delete 3 Selected Nodes (Del)");
    EXPECT_EQ (editor->dragMode, NativeNodeGraphComponent::none);
    // Item id 0 stands for a menu closed without a choice and must leave the graph alone.
    answerMenu (0);
    EXPECT_EQ (graph().nodes.size(), 3u);

    // A node outside the selection becomes the selection.
    editor->selectedNodeIds = { 1, 3 };
    press (bodyOf (2), right());
    EXPECT_EQ (itemTexts (lastMenu)[3], "Delete Node (Del)");
    EXPECT_EQ (editor->selectedNodeIds, std::set<int> { 2 });
}

TEST_F (NodeGraphGestureTest, DisconnectDuplicateAndDeleteFromTheNodeMenu)
{
    graph().connect (1, 0, 2, "x");
    graph().connect (1, 1, 2, "y");
    // The arguments are the item id and the clicked node: 1 disconnects, 2 duplicates and 3
    // deletes.
    editor->handleNodeContextMenuResult (1, 2);
    EXPECT_EQ (linksText(), "2.0>3.x") << "only the links into node 2 go";

    node (2).x = 100;
    node (2).y = 50;
    editor->handleNodeContextMenuResult (2, 2);
    ASSERT_EQ (graph().nodes.size(), 4u);
    // This refers to an element of the node list, so it must not be read after the deletion
    // further down.
    const auto& copy = graph().nodes.back();
    EXPECT_EQ (copy.id, 4);
    EXPECT_EQ (graph().nextNodeId, 5);
    // The copy is placed 30 px right of and below the original, 100 + 30 and 50 + 30, and becomes
    // the only selected node.
    EXPECT_FLOAT_EQ (copy.x, 130.0f);
    EXPECT_FLOAT_EQ (copy.y, 80.0f);
    EXPECT_EQ (copy.classType, "Mixer");
    EXPECT_EQ (copy.inputPins, node (2).inputPins);
    EXPECT_TRUE (copy.widgets["steps"].isInt());
    EXPECT_EQ (linksText(), "2.0>3.x") << "links are not copied";
    EXPECT_EQ (editor->selectedNodeIds, std::set<int> { 4 });
    EXPECT_EQ (editor->inspectorTitleLabel.getText(), "#4 Mixer");

    editor->selectedNodeIds = { 1, 4 };
    // The clicked node 2 is deleted along with the selected nodes 1 and 4. Its link into node 3
    // goes too, although node 3 stays.
    editor->handleNodeContextMenuResult (3, 2);
    EXPECT_EQ (graph().nodes.size(), 1u);
    EXPECT_EQ (graph().nodes.front().id, 3);
    EXPECT_EQ (linksText(), "");
    EXPECT_FALSE (editor->hasSelection());
}

TEST_F (NodeGraphGestureTest, RightClickOnEmptyCanvasOffersNodeTypesAndAddsTheChosenOneUnderTheMouse)
{
    editor->selectedNodeIds = { 1, 3 };
    editor->selectedNodeId = 1;
    press (emptyCanvas, right());
    ASSERT_EQ (menusShown, 1);
    EXPECT_EQ (editor->selectedNodeIds, (std::set<int> { 1, 3 })) << "the selection stays";

    const auto schemas = NativeNodeGraph::builtinNodeSchemas();
    int saveAudio = -1;
    for (size_t i = 0; i < schemas.size(); ++i)
        if (schemas[i].classType == "SaveAudio")
            saveAudio = (int) i;
    ASSERT_GE (saveAudio, 0);
    // Item ids are 1000 plus the index in the schema list. The built-in list can be searched for
    // that index because no custom types are present here.
    answerMenu (1000 + saveAudio);

    ASSERT_EQ (graph().nodes.size(), 4u);
    const auto& added = graph().nodes.back();
    EXPECT_EQ (added.id, 4);
    EXPECT_EQ (added.classType, "SaveAudio");
    // The graph position is the click minus the view offset and the toolbar: (700 - 12, 500 - 12 -
    // 30) = (688, 458).
    EXPECT_EQ (canvasGeometry::nodeOrigin (added, editor->viewOffset), emptyCanvas.toFloat());
    EXPECT_EQ (editor->selectedNodeId, 4);
    EXPECT_EQ (editor->selectedNodeIds, (std::set<int> { 1, 3 })) << "the new primary joins the old selection when painted";
    EXPECT_EQ (rowNames().joinIntoString (","), "filename_prefix");

    press (emptyCanvas, right());
    answerMenu (0);
    editor->handleAddNodeMenuResult (1000 + (int) schemas.size(), schemas, 0, 0); // beyond the list
    EXPECT_EQ (graph().nodes.size(), 4u);
}

TEST_F (NodeGraphGestureTest, AddNodeMenuListsCustomTypesFromTheLoaderWhenNoneWerePushed)
{
    // The fixture's loader has no install roots, so only the built-in types are listed at first.
    EXPECT_EQ (editor->addNodeMenuSchemas().size(), NativeNodeGraph::builtinNodeSchemas().size());

    auto custom = acestep::makeNodeSchema ("MyEcho", "", "audio/effects", { "audio" }, { "AUDIO" }, {});
    custom.isCustom = true;
    editor->setCustomNodeSchemas ({ custom });
    const auto schemas = editor->addNodeMenuSchemas();
    ASSERT_EQ (schemas.size(), NativeNodeGraph::builtinNodeSchemas().size() + 1);
    EXPECT_EQ (schemas.back().classType, "MyEcho");

    editor->addNodeButton.onClick();
    ASSERT_EQ (menusShown, 1);
    editor->setCustomNodeSchemas ({}); // a scan while the menu is open changes nothing it offers
    // The open menu's answer has to use the list the menu was built from. Looked up in the list as
    // it is now, this id would lie one past the end.
    answerMenu (1000 + (int) schemas.size() - 1);
    const auto& added = graph().nodes.back();
    EXPECT_EQ (added.title, "MyEcho") << "an empty display name gives the class type";
    // The toolbar button gives no canvas point, so the node goes to a fixed place in the view.
    // Subtracting the offset keeps it there however far the canvas is panned.
    EXPECT_FLOAT_EQ (added.x, 120.0f - editor->viewOffset.x);
    EXPECT_FLOAT_EQ (added.y, 80.0f - editor->viewOffset.y);
}

TEST_F (NodeGraphGestureTest, DraggingTheToolbarOutOfTheWindowAsksOnceToDetach)
{
    std::vector<juce::Point<int>> requests;
    editor->onDetachRequested = [&requests] (juce::Point<int> at) { requests.push_back (at); };
    const auto before = graphJson();

    press ({ 700, 10 });
    drag ({ 720, 10 });
    release ({ 720, 10 });
    EXPECT_TRUE (requests.empty()) << "20 px inside the window";
    EXPECT_EQ (editor->viewOffset, juce::Point<float> (12, 12));

    press ({ 700, 10 });
    // The first drag above the window's top edge sends the request, with that point in screen
    // coordinates. The second drag of the same press must not send another.
    drag ({ 700, -40 });
    drag ({ 700, -60 });
    release ({ 700, -60 });
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0], editor->localPointToGlobal (juce::Point<int> (700, -40)));
    EXPECT_EQ (graphJson(), before);
}

TEST_F (NodeGraphGestureTest, PressesOnTheInspectorPanelDoNothing)
{
    const auto before = graphJson();
    // x = 900 is right of the canvas edge at 855. The drag then enters the canvas, but where the
    // press began decides, so nothing pans or loses its selection.
    press ({ 900, 300 });
    drag ({ 800, 200 });
    release ({ 800, 200 });
    EXPECT_EQ (editor->selectedNodeId, 1);
    EXPECT_EQ (editor->viewOffset, juce::Point<float> (12, 12));
    EXPECT_EQ (graphJson(), before);
}
