#pragma once

#include "ai/NativeNodeGraph.h"

#include <functional>

// The API form shared by the exported workflow and the prompt posted to the sidecar: one object per node
// whose "inputs" hold the widgets and then the links into the node.
namespace acestep::nodegraph
{
using WidgetValueWriter = std::function<juce::var (const juce::var& storedValue)>;

// The node's "inputs": every widget in widget order (value as `writeWidget` gives it), then every link into
// the node in link order as [source id as text, source slot]. A link into an input that a widget or an
// earlier link already filled replaces that value in place.
juce::var apiFormInputs (const NativeNodeGraph& graph, const NativeNodeGraph::Node& node, const WidgetValueWriter& writeWidget);
} // namespace acestep::nodegraph
