/*
 * Edits and searches the node graph and carries it to and from a juce::var tree. Nodes and links
 * refer to each other by node id alone, so the editing methods keep the two lists in step: connect
 * replaces whatever fed an input, and removeNode takes the node's links with it. toVar and
 * loadFromVar share the property keys below, and widget values are cloned in both directions.
 * nextNodeId is the common id counter: addNode hands it out, and loadFromVar moves it on as it
 * reads stored ids.
 */
#include "ai/NativeNodeGraph.h"

#include "ai/NodeGraphValueReading.h"

#include <algorithm>

namespace
{
// These names are the stored format. If one is renamed, graphs saved under the old name load with
// the fallback for that property.
const juce::Identifier nextNodeIdKey { "nextNodeId" };
const juce::Identifier activePresetKey { "activePreset" };
const juce::Identifier nodesKey { "nodes" };
const juce::Identifier linksKey { "links" };
const juce::Identifier idKey { "id" };
const juce::Identifier classTypeKey { "classType" };
const juce::Identifier titleKey { "title" };
const juce::Identifier xKey { "x" };
const juce::Identifier yKey { "y" };
const juce::Identifier inputPinsKey { "inputPins" };
const juce::Identifier outputPinsKey { "outputPins" };
const juce::Identifier widgetsKey { "widgets" };
const juce::Identifier fromNodeIdKey { "fromNodeId" };
const juce::Identifier fromOutputSlotKey { "fromOutputSlot" };
const juce::Identifier toNodeIdKey { "toNodeId" };
const juce::Identifier toInputNameKey { "toInputName" };

using namespace acestep::nodegraph;

// The fallback covers a missing key only; a value that is present goes through toIntSaturated
// whatever its type.
int readInt (const juce::var& object, const juce::Identifier& key, int fallback)
{
    return hasKey (object, key) ? toIntSaturated (object[key]) : fallback;
}

juce::String readText (const juce::var& object, const juce::Identifier& key, const juce::String& fallback)
{
    return hasKey (object, key) ? object[key].toString() : fallback;
}

// 40 is also the default of Node::x and Node::y, so a node stored without a position lands where a
// default-constructed one would.
float readPosition (const juce::var& object, const juce::Identifier& key)
{
    return hasKey (object, key) ? toPosition (object[key], 40.0f) : 40.0f;
}

// Cloned so that the document and the var it was read from or written to never share nested objects.
juce::NamedValueSet readWidgets (const juce::var& widgets)
{
    juce::NamedValueSet result;

    // Anything that is not an object, a missing property included, gives an empty widget set.
    if (auto* object = widgets.getDynamicObject())
        for (const auto& property : object->getProperties())
            result.set (property.name, property.value.clone());

    return result;
}

juce::var pinsToVar (const juce::StringArray& pins)
{
    juce::Array<juce::var> array;
    for (const auto& pin : pins)
        array.add (pin);
    return array;
}

juce::var widgetsToVar (const juce::NamedValueSet& widgets)
{
    // DynamicObject is reference counted: the var returned below takes ownership, so the raw
    // pointer is not deleted here.
    auto* object = new juce::DynamicObject();
    for (const auto& widget : widgets)
        object->setProperty (widget.name, widget.value.clone());
    return juce::var (object);
}

juce::var nodeToVar (const NativeNodeGraph::Node& node)
{
    auto* object = new juce::DynamicObject();
    object->setProperty (idKey, node.id);
    object->setProperty (classTypeKey, node.classType);
    object->setProperty (titleKey, node.title);
    object->setProperty (xKey, static_cast<double> (node.x));
    object->setProperty (yKey, static_cast<double> (node.y));
    object->setProperty (inputPinsKey, pinsToVar (node.inputPins));
    object->setProperty (outputPinsKey, pinsToVar (node.outputPins));
    object->setProperty (widgetsKey, widgetsToVar (node.widgets));
    return juce::var (object);
}

juce::var linkToVar (const NativeNodeGraph::Link& link)
{
    auto* object = new juce::DynamicObject();
    object->setProperty (fromNodeIdKey, link.fromNodeId);
    object->setProperty (fromOutputSlotKey, link.fromOutputSlot);
    object->setProperty (toNodeIdKey, link.toNodeId);
    object->setProperty (toInputNameKey, link.toInputName);
    return juce::var (object);
}

// A missing end becomes id 0, which loadFromVar's test for positive ids then drops.
NativeNodeGraph::Link readLink (const juce::var& object)
{
    NativeNodeGraph::Link link;
    link.fromNodeId = readInt (object, fromNodeIdKey, 0);
    link.fromOutputSlot = readInt (object, fromOutputSlotKey, 0);
    link.toNodeId = readInt (object, toNodeIdKey, 0);
    link.toInputName = readText (object, toInputNameKey, {});
    return link;
}
} // namespace

// The members are listed by hand because widgets needs cloning. A field added to Node must be
// added here too, or copies will hold its default value.
NativeNodeGraph::Node::Node (const Node& other)
    : id (other.id),
      classType (other.classType),
      title (other.title),
      x (other.x),
      y (other.y),
      inputPins (other.inputPins),
      outputPins (other.outputPins)
{
    for (const auto& widget : other.widgets)
        widgets.set (widget.name, widget.value.clone());
}

NativeNodeGraph::Node& NativeNodeGraph::Node::operator= (const Node& other)
{
    // Node (other) is a temporary, so this inner assignment picks the defaulted move assignment
    // and does not recurse. The deep copy is complete before a member of this node changes.
    if (this != &other)
        *this = Node (other);
    return *this;
}

// A number outside the enum gives the ACE-Step key, and presetFromKey treats unknown text the same
// way, so an unrecognised preset ends up as ACE-Step in either direction.
juce::String NativeNodeGraph::presetKey (int preset)
{
    switch (preset)
    {
        case orvexGenerate:
            return "orvex_generate";
        case samAudioSeparate:
            return "sam_audio_separate";
        default:
            return "acestep_audio";
    }
}

NativeNodeGraph::Preset NativeNodeGraph::presetFromKey (const juce::String& key)
{
    if (key == "orvex_generate")
        return orvexGenerate;
    if (key == "sam_audio_separate")
        return samAudioSeparate;
    return aceStepAudio;
}

// Returns the new node's id, which is the counter's value before it advances: with nextNodeId at 5
// the node gets 5 and the counter becomes 6.
int NativeNodeGraph::addNode (const acestep::NativeNodeSchema& schema, float x, float y)
{
    Node node;
    node.id = nextNodeId;
    nextNodeId = incrementSaturated (nextNodeId);
    node.classType = schema.classType;
    node.title = schema.displayName.isNotEmpty() ? schema.displayName : schema.classType;
    node.x = x;
    node.y = y;
    node.inputPins = schema.inputPinNames;
    node.outputPins = schema.outputTypes;

    // Cloned so that editing this node's widgets cannot alter the schema's defaults or another
    // node made from them.
    for (const auto& widget : schema.widgetDefaults)
        node.widgets.set (widget.name, widget.value.clone());

    // push_back may move the whole list, which ends the validity of pointers from findNode. The
    // local node is moved from here, so the id is read back from the list.
    nodes.push_back (std::move (node));
    return nodes.back().id;
}

// An input takes one link while an output may feed several. With 1 -> 3 "audio" present,
// connecting node 2 to the same input leaves only 2 -> 3 "audio". Ids, slot and pin name are
// stored as given, without a lookup.
void NativeNodeGraph::connect (int fromNodeId, int fromOutputSlot, int toNodeId, const juce::String& toInputName)
{
    if (fromNodeId == toNodeId)
        return;

    removeLinksInto (toNodeId, toInputName);
    links.push_back ({ fromNodeId, fromOutputSlot, toNodeId, toInputName });
}

void NativeNodeGraph::removeLinksInto (int toNodeId, const juce::String& toInputName)
{
    links.erase (std::remove_if (links.begin(),
                                 links.end(),
                                 [&] (const Link& link)
                                 { return link.toNodeId == toNodeId && link.toInputName == toInputName; }),
                 links.end());
}

// Links naming the node at either end must go as well, since nothing else would remove them and
// they would refer to an id without a node.
void NativeNodeGraph::removeNode (int nodeId)
{
    nodes.erase (std::remove_if (nodes.begin(), nodes.end(), [&] (const Node& node) { return node.id == nodeId; }),
                 nodes.end());
    links.erase (std::remove_if (links.begin(),
                                 links.end(),
                                 [&] (const Link& link)
                                 { return link.fromNodeId == nodeId || link.toNodeId == nodeId; }),
                 links.end());
}

NativeNodeGraph::Node* NativeNodeGraph::findNode (int nodeId)
{
    for (auto& node : nodes)
        if (node.id == nodeId)
            return &node;
    return nullptr;
}

// The cast only shares the search: the other overload modifies nothing, and the result becomes a
// pointer to const again.
const NativeNodeGraph::Node* NativeNodeGraph::findNode (int nodeId) const
{
    return const_cast<NativeNodeGraph*> (this)->findNode (nodeId);
}

bool NativeNodeGraph::hasNodeOfClass (const juce::String& classType) const
{
    return std::any_of (nodes.begin(), nodes.end(), [&] (const Node& node) { return node.classType == classType; });
}

bool NativeNodeGraph::hasLinkInto (int toNodeId, const juce::String& toInputName) const
{
    return std::any_of (links.begin(),
                        links.end(),
                        [&] (const Link& link) { return link.toNodeId == toNodeId && link.toInputName == toInputName; });
}

// The preset is written as text, not as its enum number, so stored graphs do not depend on the
// enum's numbering.
juce::var NativeNodeGraph::toVar() const
{
    juce::Array<juce::var> nodeArray;
    for (const auto& node : nodes)
        nodeArray.add (nodeToVar (node));

    juce::Array<juce::var> linkArray;
    for (const auto& link : links)
        linkArray.add (linkToVar (link));

    auto* object = new juce::DynamicObject();
    object->setProperty (nextNodeIdKey, nextNodeId);
    object->setProperty (activePresetKey, presetKey (activePreset));
    object->setProperty (nodesKey, nodeArray);
    object->setProperty (linksKey, linkArray);
    return juce::var (object);
}

// A value that is not object-like leaves the graph untouched; from there on the old nodes and
// links are discarded, even if little in the new value can be read.
void NativeNodeGraph::loadFromVar (const juce::var& graph)
{
    if (! isObjectLike (graph))
        return;

    // Kept at 1 or more because the loader drops links whose ids are not positive.
    nextNodeId = std::max (1, readInt (graph, nextNodeIdKey, 1));
    activePreset = presetFromKey (readText (graph, activePresetKey, "acestep_audio"));
    nodes.clear();
    links.clear();

    if (const auto* nodeArray = graph[nodesKey].getArray())
    {
        for (const auto& element : *nodeArray)
        {
            if (! isObjectLike (element))
                continue;

            // The counter advances for every node read, with or without a stored id.
            const auto counter = nextNodeId;
            nextNodeId = incrementSaturated (nextNodeId);

            Node node;
            node.id = readInt (element, idKey, counter);
            node.classType = readText (element, classTypeKey, "Node");
            // Read after classType, which is the title's fallback.
            node.title = readText (element, titleKey, node.classType);
            node.x = readPosition (element, xKey);
            node.y = readPosition (element, yKey);
            node.inputPins = textsOf (element[inputPinsKey]);
            node.outputPins = textsOf (element[outputPinsKey]);
            node.widgets = readWidgets (element[widgetsKey]);
            // Moves the counter past a stored id. From counter 1, a node stored as 7 first makes
            // it 2, then max (2, 8) gives 8; a following node stored as 3 gives max (9, 4) = 9.
            nextNodeId = std::max (nextNodeId, incrementSaturated (node.id));
            nodes.push_back (std::move (node));
        }
    }

    if (const auto* linkArray = graph[linksKey].getArray())
    {
        for (const auto& element : *linkArray)
        {
            if (! isObjectLike (element))
                continue;

            const auto link = readLink (element);
            if (link.fromNodeId > 0 && link.toNodeId > 0)
                links.push_back (link);
        }
    }

    // Also reached when the node list is missing or holds no object. The ACE-Step preset is built
    // whichever preset key was read above.
    if (nodes.empty())
        buildAceStepAudioPreset();
}
