#pragma once

#include "ai/NativeNodeGraph.h"

#include <string>

namespace nodegraphtest
{
// A var's JUCE type and JSON text, so tables can state both value and type, e.g. "double:1.0".
inline std::string typed (const juce::var& v)
{
    juce::String kind = v.isVoid()        ? "void"
                        : v.isBool()      ? "bool"
                        : v.isInt()       ? "int"
                        : v.isInt64()     ? "int64"
                        : v.isDouble()    ? "double"
                        : v.isString()    ? "string"
                        : v.isArray()     ? "array"
                        : v.isObject()    ? "object"
                                          : "other";
    return (kind + ":" + juce::JSON::toString (v, true)).toStdString();
}

// One line per widget, "name=type:json", in widget order.
inline std::string widgetsOf (const NativeNodeGraph::Node& node)
{
    juce::StringArray lines;
    for (const auto& widget : node.widgets)
        lines.add (widget.name.toString() + "=" + juce::String (typed (widget.value)));
    return lines.joinIntoString ("; ").toStdString();
}

// Everything of a node except its widgets, for table comparisons.
inline std::string headerOf (const NativeNodeGraph::Node& node)
{
    return (juce::String (node.id) + " " + node.classType + " \"" + node.title + "\" @" + juce::String (node.x) + ","
            + juce::String (node.y) + " in[" + node.inputPins.joinIntoString (",") + "] out["
            + node.outputPins.joinIntoString (",") + "]")
        .toStdString();
}

inline std::string linkOf (const NativeNodeGraph::Link& link)
{
    return (juce::String (link.fromNodeId) + ":" + juce::String (link.fromOutputSlot) + "->"
            + juce::String (link.toNodeId) + "." + link.toInputName)
        .toStdString();
}

inline std::vector<std::string> linksOf (const NativeNodeGraph& graph)
{
    std::vector<std::string> result;
    for (const auto& link : graph.links)
        result.push_back (linkOf (link));
    return result;
}

inline std::vector<int> idsOf (const NativeNodeGraph& graph)
{
    std::vector<int> ids;
    for (const auto& node : graph.nodes)
        ids.push_back (node.id);
    return ids;
}

inline std::string jsonOf (const NativeNodeGraph& graph)
{
    return juce::JSON::toString (graph.toVar(), true).toStdString();
}

inline NativeNodeGraph loaded (const juce::String& json)
{
    NativeNodeGraph graph;
    graph.loadFromVar (juce::JSON::parse (json));
    return graph;
}

inline NativeNodeGraph presetGraph (int preset)
{
    NativeNodeGraph graph;
    if (preset == NativeNodeGraph::orvexGenerate)
        graph.buildOrvexGeneratePreset();
    else if (preset == NativeNodeGraph::samAudioSeparate)
        graph.buildSamAudioPreset();
    else
        graph.buildAceStepAudioPreset();
    return graph;
}
} // namespace nodegraphtest
