// The canvas gestures: select (single and Ctrl-toggled), move a node, pan, draw a link from an output pin
// to an input pin, the node context menu, the add-node menu on empty canvas and the toolbar drag that
// asks the main window to detach the pane. Every edit goes straight into the facade's graph.
#include "ai/NativeNodeGraphComponent.h"

#include "ai/NodeGraphCanvasGeometry.h"

#include <cmath>

namespace
{
namespace canvas = acestep::nodegraph::canvas;

// Ids start at 1 because a PopupMenu answers 0 when it is dismissed, and the handler's default
// branch ignores that.
enum NodeMenuItem
{
    disconnectAllInputs = 1,
    duplicateNode = 2,
    deleteNodes = 3
};

// In pixels, compared with "greater than" after rounding: a distance of 14 does not count yet, 15
// does.
constexpr int detachDragDistance = 14;
constexpr float duplicateOffset = 30.0f;
} // namespace

// The order of the tests decides what a press means: toolbar, outside the canvas, output pin, node
// body, empty canvas. Pins come before bodies, so where both would match, the press starts a link
// instead of moving the node.
void NativeNodeGraphComponent::mouseDown (const juce::MouseEvent& e)
{
    // Brings Delete and select-all to keyPressed, and takes the focus away from an inspector
    // field, which would otherwise keep those keys.
    grabKeyboardFocus();

    const auto at = e.getPosition();
    if (at.y < canvas::toolbarHeight)
    {
        detachDragArmed = true;
        detachPressPosition = at;
        return;
    }

    const auto canvasArea = canvas::canvasBounds (getWidth(), getHeight());
    if (at.x < 0 || at.x >= canvasArea.getWidth() || at.y >= canvas::canvasBottom (getHeight()))
        return;

    const auto mouse = e.position;
    if (const auto pin = canvas::hitOutputPin (graph(), mouse, viewOffset); pin.nodeIndex >= 0)
    {
        dragMode = linking;
        // The id is kept, not the index, because indices shift when the node list changes during
        // the gesture.
        linkSourceNodeId = graph().nodes[(size_t) pin.nodeIndex].id;
        linkSourceSlot = pin.pin;
        linkDragEnd = mouse;
        selectOnly (linkSourceNodeId);
        rebuildInspectorForSelectedNode();
        repaint();
        return;
    }

    if (const auto nodeIndex = canvas::hitNodeBody (graph(), mouse, viewOffset); nodeIndex >= 0)
        pressOnNode (nodeIndex, e);
    else
        pressOnCanvas (e);
}

void NativeNodeGraphComponent::pressOnNode (int nodeIndex, const juce::MouseEvent& e)
{
    const auto& node = graph().nodes[(size_t) nodeIndex];
    const auto id = node.id;

    // Ctrl only toggles membership and returns before a drag or a menu can start.
    if (e.mods.isCtrlDown())
    {
        if (selectedNodeIds.count (id) == 0)
        {
            selectedNodeIds.insert (id);
            selectedNodeId = id;
        }
        else
        {
            selectedNodeIds.erase (id);
            // When the primary node is toggled off, the lowest remaining id takes over, as the set
            // is ordered: removing 5 from {2, 5, 9} makes 2 primary, and an emptied set gives -1.
            if (selectedNodeId == id)
                selectedNodeId = selectedNodeIds.empty() ? -1 : *selectedNodeIds.begin();
        }
        rebuildInspectorForSelectedNode();
        repaint();
        return;
    }

    // A press on a node that is already selected keeps the multi-selection.
    if (selectedNodeIds.count (id) == 0)
        selectedNodeIds = { id };
    selectedNodeId = id;
    // Copied before the inspector is rebuilt, so the node reference is not needed after that call.
    const auto startPosition = juce::Point<float> (node.x, node.y);
    rebuildInspectorForSelectedNode();

    if (e.mods.isRightButtonDown())
    {
        // The answer may come after this component is gone, hence the SafePointer. The id is
        // captured by value, and the handler looks the node up again.
        juce::Component::SafePointer<NativeNodeGraphComponent> safeThis (this);
        presentMenu (buildNodeContextMenu(), e.getScreenPosition(), [safeThis, id] (int result)
        {
            if (safeThis != nullptr)
                safeThis->handleNodeContextMenuResult (result, id);
        });
        return;
    }

    dragMode = movingNode;
    dragStartMouse = e.position;
    dragStartPosition = startPosition;
    repaint();
}

void NativeNodeGraphComponent::pressOnCanvas (const juce::MouseEvent& e)
{
    // Graph coordinates are the mouse position less the view offset, and for y less the toolbar
    // height too: at offset 12 a mouse x of 300 becomes 288. Returning here keeps a right press
    // from starting a pan.
    if (e.mods.isRightButtonDown())
    {
        // The new node's top-left corner goes under the mouse; the selection stays.
        showAddNodeMenu (e.getScreenPosition(), e.position.x - viewOffset.x,
                         e.position.y - (float) canvas::toolbarHeight - viewOffset.y);
        return;
    }

    selectedNodeId = -1;
    selectedNodeIds.clear();
    rebuildInspectorForSelectedNode();
    dragMode = panning;
    dragStartMouse = e.position;
    dragStartPosition = viewOffset;
    repaint();
}

void NativeNodeGraphComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (detachDragArmed)
    {
        // A toolbar press never pans or moves nodes; dragged out of the window it asks to float.
        const auto moved = juce::roundToInt (detachPressPosition.toFloat().getDistanceFrom (e.position));
        const auto screen = e.getScreenPosition();
        auto* window = getTopLevelComponent();
        // Both conditions must hold: enough distance, and a mouse position outside the whole
        // top-level window, not just outside this pane.
        if (moved > detachDragDistance && onDetachRequested && window != nullptr
            && ! window->getScreenBounds().contains (screen))
        {
            // Disarmed before the callback so that one press asks once. Later drag events reach
            // the switch with dragMode still none and do nothing.
            detachDragArmed = false;
            onDetachRequested (screen);
        }
        return;
    }

    switch (dragMode)
    {
        case panning:
            // Worked out from the position at the press, not added up event by event, so errors do
            // not accumulate: offset 12 with the mouse going from 100 to 150 gives 62.
            viewOffset = dragStartPosition + (e.position - dragStartMouse);
            repaint();
            break;
        case movingNode:
            // Only the primary node moves, even in a multi-selection. Looking it up on each event
            // means a node deleted in mid-drag is simply skipped.
            if (auto* node = graph().findNode (selectedNodeId))
            {
                const auto position = dragStartPosition + (e.position - dragStartMouse);
                node->x = position.x;
                node->y = position.y;
            }
            repaint();
            break;
        case linking:
            linkDragEnd = e.position;
            repaint();
            break;
        default:
            break;
    }
}

// A release that is not over an input pin just drops the link being drawn.
void NativeNodeGraphComponent::mouseUp (const juce::MouseEvent& e)
{
    detachDragArmed = false;
    if (dragMode == linking)
        finishLink (e.position);
    dragMode = none;
    repaint();
}

void NativeNodeGraphComponent::finishLink (juce::Point<float> mouse)
{
    // Where input pins of several nodes overlap under the mouse, each of them gets the link.
    for (const auto hit : canvas::inputPinsUnder (graph(), mouse, viewOffset))
    {
        const auto& target = graph().nodes[(size_t) hit.nodeIndex];
        if (target.id == linkSourceNodeId)
            continue; // never from a node to itself
        // connect replaces a link already feeding this pin. It changes only the link list, so the
        // target reference stays valid during the call.
        graph().connect (linkSourceNodeId, linkSourceSlot, target.id, target.inputPins[hit.pin]);
    }
}

//==============================================================================
juce::PopupMenu NativeNodeGraphComponent::buildNodeContextMenu() const
{
    juce::PopupMenu menu;
    menu.addItem (disconnectAllInputs, "Disconnect All Inputs");
    menu.addItem (duplicateNode, "Duplicate Node");
    menu.addSeparator();
    const auto count = (int) selectedNodeIds.size();
    menu.addItem (deleteNodes, count < 2 ? juce::String ("Delete Node (Del)")
                                         : "Delete " + juce::String (count) + " Selected Nodes (Del)");
    return menu;
}

// The menu is answered later, so the clicked node is found again by id; if it has gone,
// disconnecting and duplicating do nothing.
void NativeNodeGraphComponent::handleNodeContextMenuResult (int result, int clickedNodeId)
{
    switch (result)
    {
        case disconnectAllInputs:
            if (const auto* node = graph().findNode (clickedNodeId))
                for (const auto& input : node->inputPins)
                    graph().removeLinksInto (clickedNodeId, input);
            break;

        case duplicateNode:
            if (const auto* node = graph().findNode (clickedNodeId))
            {
                // Copied before push_back, which may move the node that the pointer refers to.
                // Node's copy constructor clones the widget values, so the two nodes can be edited
                // apart.
                auto copy = *node; // links are not copied
                copy.id = graph().nextNodeId++;
                copy.x += duplicateOffset;
                copy.y += duplicateOffset;
                graph().nodes.push_back (std::move (copy));
                selectOnly (graph().nodes.back().id);
                rebuildInspectorForSelectedNode();
            }
            break;

        case deleteNodes:
            // The selection can differ from the one at the time of the click, so the clicked node
            // is added to make sure it goes.
            selectedNodeIds.insert (clickedNodeId);
            deleteSelectedNodes();
            break;

        default:
            break;
    }
    repaint();
}

void NativeNodeGraphComponent::presentMenu (juce::PopupMenu menu, juce::Point<int> screenPosition, std::function<void (int)> answer)
{
    if (showMenu)
    {
        showMenu (std::move (menu), screenPosition, std::move (answer));
        return;
    }

    // The one-pixel target area makes the popup open at the given point. showMenuAsync returns at
    // once and the answer runs later.
    const auto options = juce::PopupMenu::Options().withTargetScreenArea ({ screenPosition.x, screenPosition.y, 1, 1 });
    menu.showMenuAsync (options, std::move (answer));
}
