#include "ai/NativeNodeGraph.h"

#include "ai/NodeGraphApiForm.h"
#include "ai/NodeGraphValueReading.h"

namespace
{
using namespace acestep::nodegraph;

const juce::Identifier nodesKey { "nodes" };
const juce::Identifier linksKey { "links" };
const juce::Identifier idKey { "id" };
const juce::Identifier typeKey { "type" };
const juce::Identifier titleKey { "title" };
const juce::Identifier posKey { "pos" };
const juce::Identifier inputsKey { "inputs" };
const juce::Identifier outputsKey { "outputs" };
const juce::Identifier nameKey { "name" };
const juce::Identifier widgetsValuesKey { "widgets_values" };
const juce::Identifier classTypeKey { "class_type" };
const juce::Identifier metaKey { "_meta" };

// A link naming a higher output slot than this adds no numbered output pins: a file could otherwise ask
// for billions of them.
constexpr int maxImportedOutputSlot = 255;

// The import grid: four columns, new rows below.
float gridX (size_t index)
{
    return 40.0f + 240.0f * static_cast<float> (index % 4);
}

float gridY (size_t index)
{
    return 40.0f + 160.0f * static_cast<float> (index / 4);
}

juce::String readText (const juce::var& object, const juce::Identifier& key, const juce::String& fallback)
{
    return hasKey (object, key) ? object[key].toString() : fallback;
}

// Pin names from an array of pin objects; a pin without "name" is called prefix + its index.
juce::StringArray readNamedPins (const juce::var& pins, const juce::String& prefix)
{
    juce::StringArray names;

    if (const auto* array = pins.getArray())
        for (int i = 0; i < array->size(); ++i)
            names.add (readText (array->getReference (i), nameKey, prefix + juce::String (i)));

    return names;
}

//==============================================================================
// The editor form: {"nodes": [ {id, type, title, pos, inputs, outputs, widgets_values} ... ],
//                   "links": [ [link id, from id, from slot, to id, to slot, ...] ... ]}
NativeNodeGraph::Node readEditorNode (const juce::var& element, size_t index, int& nextNodeId)
{
    NativeNodeGraph::Node node;
    const auto counter = nextNodeId;
    nextNodeId = incrementSaturated (nextNodeId);
    node.id = hasKey (element, idKey) ? toIntSaturated (element[idKey]) : counter;
    node.classType = readText (element, typeKey, "Node");
    node.title = readText (element, titleKey, node.classType);

    const auto* pos = element[posKey].getArray();
    if (pos != nullptr && pos->size() >= 2)
    {
        node.x = toPosition (pos->getReference (0), gridX (index));
        node.y = toPosition (pos->getReference (1), gridY (index));
    }
    else
    {
        node.x = gridX (index);
        node.y = gridY (index);
    }

    node.inputPins = readNamedPins (element[inputsKey], "in_");
    node.outputPins = readNamedPins (element[outputsKey], "out_");

    if (const auto* values = element[widgetsValuesKey].getArray())
        for (int i = 0; i < values->size(); ++i)
            node.widgets.set ("param_" + juce::String (i), values->getReference (i).clone());

    nextNodeId = std::max (nextNodeId, incrementSaturated (node.id));
    return node;
}

NativeNodeGraph::Link readEditorLink (const juce::Array<juce::var>& element, const NativeNodeGraph& graph)
{
    NativeNodeGraph::Link link;
    link.fromNodeId = toIntSaturated (element[1]);
    link.fromOutputSlot = toIntSaturated (element[2]);
    link.toNodeId = toIntSaturated (element[3]);

    const auto targetSlot = toIntSaturated (element[4]);
    link.toInputName = "in_" + juce::String (targetSlot);

    if (const auto* target = graph.findNode (link.toNodeId); target != nullptr && juce::isPositiveAndBelow (targetSlot, target->inputPins.size()))
        link.toInputName = target->inputPins[targetSlot];

    return link;
}

void readEditorForm (NativeNodeGraph& graph, const juce::var& workflow)
{
    if (const auto* elements = workflow[nodesKey].getArray())
        for (size_t i = 0; i < static_cast<size_t> (elements->size()); ++i)
            if (const auto& element = elements->getReference (static_cast<int> (i)); isObjectLike (element))
                graph.nodes.push_back (readEditorNode (element, i, graph.nextNodeId));

    if (const auto* elements = workflow[linksKey].getArray())
        for (const auto& element : *elements)
            if (const auto* fields = element.getArray(); fields != nullptr && fields->size() >= 5)
                graph.links.push_back (readEditorLink (*fields, graph));
}

//==============================================================================
// The API form: {"<id>": {"class_type": ..., "inputs": {name: value or [from id, from slot]}, "_meta": {"title": ...}}}
bool isLinkValue (const juce::var& value)
{
    const auto* array = value.getArray();
    return array != nullptr && array->size() == 2;
}

NativeNodeGraph::Node readApiNode (const juce::Identifier& key, const juce::var& entry, size_t index, NativeNodeGraph& graph)
{
    NativeNodeGraph::Node node;
    node.id = leadingIntSaturated (key.toString());
    if (node.id < 1)
    {
        node.id = graph.nextNodeId;
        graph.nextNodeId = incrementSaturated (graph.nextNodeId);
    }

    node.classType = entry[classTypeKey].toString();
    node.title = readText (entry[metaKey], titleKey, node.classType);
    node.x = gridX (index);
    node.y = gridY (index);
    node.outputPins.add ("OUT");

    if (auto* inputs = entry[inputsKey].getDynamicObject())
    {
        for (const auto& input : inputs->getProperties())
        {
            if (isLinkValue (input.value))
            {
                node.inputPins.add (input.name.toString());
                graph.links.push_back ({ leadingIntSaturated (input.value[0].toString()),
                                         toIntSaturated (input.value[1]),
                                         node.id,
                                         input.name.toString() });
            }
            else
            {
                node.widgets.set (input.name, input.value.clone());
            }
        }
    }

    graph.nextNodeId = std::max (graph.nextNodeId, incrementSaturated (node.id));
    return node;
}

// Every output slot a link names gets a pin: "OUT", then OUT_1, OUT_2 ... as far as needed.
void addOutputPinsForLinks (NativeNodeGraph& graph)
{
    for (const auto& link : graph.links)
    {
        auto* source = graph.findNode (link.fromNodeId);
        if (source == nullptr || link.fromOutputSlot > maxImportedOutputSlot)
            continue;

        while (link.fromOutputSlot >= source->outputPins.size())
            source->outputPins.add ("OUT_" + juce::String (source->outputPins.size()));
    }
}

void readApiForm (NativeNodeGraph& graph, const juce::var& workflow)
{
    for (const auto& property : workflow.getDynamicObject()->getProperties())
        if (property.value.getDynamicObject() != nullptr && property.value[classTypeKey].toString().isNotEmpty())
            graph.nodes.push_back (readApiNode (property.name, property.value, graph.nodes.size(), graph));

    addOutputPinsForLinks (graph);
}
} // namespace

//==============================================================================
namespace acestep::nodegraph
{
juce::var apiFormInputs (const NativeNodeGraph& graph, const NativeNodeGraph::Node& node, const WidgetValueWriter& writeWidget)
{
    auto* inputs = new juce::DynamicObject();

    for (const auto& widget : node.widgets)
        inputs->setProperty (widget.name, writeWidget (widget.value));

    for (const auto& link : graph.links)
    {
        // An input without a name cannot be a property; only a hand-edited file holds one.
        if (link.toNodeId != node.id || link.toInputName.isEmpty())
            continue;

        inputs->setProperty (link.toInputName, juce::Array<juce::var> { juce::String (link.fromNodeId), link.fromOutputSlot });
    }

    return juce::var (inputs);
}
} // namespace acestep::nodegraph

bool NativeNodeGraph::importWorkflowJson (const juce::var& workflow, juce::String* whyRejected)
{
    const auto reject = [whyRejected] (const juce::String& reason)
    {
        if (whyRejected != nullptr)
            *whyRejected = reason;
        return false;
    };

    // An array at the top has no form to read, although other readers take arrays for objects (to a var
    // an array is an object too, so the test is for a real object).
    if (workflow.getDynamicObject() == nullptr)
        return reject ("The file does not hold a JSON object.");

    // Read into a fresh document so that a file without any node leaves the current graph as it was.
    NativeNodeGraph imported;
    imported.activePreset = activePreset;

    const bool editorForm = workflow[nodesKey].isArray();
    if (editorForm)
        readEditorForm (imported, workflow);
    else
        readApiForm (imported, workflow);

    if (imported.nodes.empty())
        return reject (editorForm ? "The workflow's \"nodes\" list holds no node."
                                  : "The file holds no workflow node (no entry with a \"class_type\").");

    *this = std::move (imported);
    return true;
}

juce::var NativeNodeGraph::exportApiJson() const
{
    auto* workflow = new juce::DynamicObject();

    for (const auto& node : nodes)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty (classTypeKey, node.classType);
        entry->setProperty (inputsKey, apiFormInputs (*this, node, [] (const juce::var& value) { return value.clone(); }));
        workflow->setProperty (juce::String (node.id), juce::var (entry));
    }

    return juce::var (workflow);
}
