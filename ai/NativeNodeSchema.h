#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace acestep
{
// One node type that can be placed in the AI workflow graph: what a new node of this type starts with.
struct NativeNodeSchema
{
    juce::String classType;   // the name the sidecar knows the type by
    juce::String displayName; // caption and new node's title; the class type stands in when empty
    juce::String category;    // "/"-separated grouping path, e.g. "audio/acestep"
    juce::StringArray inputPinNames;
    juce::StringArray widgetNames;
    juce::NamedValueSet widgetDefaults;
    juce::StringArray outputTypes;
    bool isCustom = false; // found by the custom-node loader rather than built in
};

using NodeWidgetDefaults = std::vector<std::pair<juce::String, juce::var>>;

// widgetNames and widgetDefaults receive the widgets' names in the given order; isCustom stays false.
NativeNodeSchema makeNodeSchema (const juce::String& classType,
                                 const juce::String& displayName,
                                 const juce::String& category,
                                 const juce::StringArray& inputPinNames,
                                 const juce::StringArray& outputTypes,
                                 const NodeWidgetDefaults& widgets);
} // namespace acestep
