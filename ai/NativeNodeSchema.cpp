/*
 * Builds a node type's description from plain lists, splitting the name and value pairs into an
 * ordered name list and a lookup of defaults.
 */
#include "ai/NativeNodeSchema.h"

namespace acestep
{
NativeNodeSchema makeNodeSchema (const juce::String& classType,
                                 const juce::String& displayName,
                                 const juce::String& category,
                                 const juce::StringArray& inputPinNames,
                                 const juce::StringArray& outputTypes,
                                 const NodeWidgetDefaults& widgets)
{
    NativeNodeSchema schema;
    schema.classType = classType;
    schema.displayName = displayName;
    schema.category = category;
    schema.inputPinNames = inputPinNames;
    schema.outputTypes = outputTypes;

    for (const auto& [name, value] : widgets)
    {
        // Names should be unique: a repeated one would appear twice here, while widgetDefaults
        // would hold only its last value.
        schema.widgetNames.add (name);
        schema.widgetDefaults.set (juce::Identifier (name), value);
    }

    return schema;
}
} // namespace acestep
