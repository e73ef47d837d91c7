#pragma once

#include "ai/JobRecords.h"
#include "ai/NativeNodeSchema.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

// The AI workflow graph of a project: nodes with pins and widget values, links from a node's output slot
// to a named input of another node, the id counter and the workflow preset the graph belongs to.
// A plain value, edited on the message thread only; it never reaches the bridge thread itself.
struct NativeNodeGraph
{
    enum Preset
    {
        aceStepAudio = 0,
        orvexGenerate = 1,
        samAudioSeparate = 2
    };

    struct Node
    {
        int id = 1;
        juce::String classType;
        juce::String title;
        float x = 40.0f;
        float y = 40.0f;
        juce::StringArray inputPins;
        juce::StringArray outputPins; // a link's fromOutputSlot indexes this list
        juce::NamedValueSet widgets;  // in insertion order; text values may hold placeholder tokens

        Node() = default;
        Node (Node&&) = default;
        Node& operator= (Node&&) = default;
        ~Node() = default;

        // Widget values may be JSON objects or arrays, which a var shares by reference: a copied node
        // clones them so that editing one copy never shows through in another.
        Node (const Node& other);
        Node& operator= (const Node& other);
    };

    struct Link
    {
        int fromNodeId = 0;
        int fromOutputSlot = 0;
        int toNodeId = 0;
        juce::String toInputName;
    };

    // The job's values that fill the placeholder tokens of widget values.
    struct PlaceholderValues
    {
        juce::String prompt;
        double bpm = 120.0;
        double duration = 30.0;
        int64_t seed = 42;
        juce::String srcAudio;
        juce::String refAudio;
        juce::String loraPath;
        double loraScale = 1.0;
        int bars = 4;
        juce::String rootKey { "C" };
        juce::String scaleDegrees { "1, 2, b3, 4, 5, b6, b7" };
        juce::String instrumentPreset { "auto" };
        double variationStrength = 0.0;
        juce::String srcMidi { "[]" };
        juce::String samPrompt;
        juce::String samOutputMode { "both" }; // no token reads it
    };

    std::vector<Node> nodes;
    std::vector<Link> links;
    int nextNodeId = 1;
    int activePreset = aceStepAudio;

    static juce::String presetKey (int preset);
    static Preset presetFromKey (const juce::String& key);

    // Editing.
    int addNode (const acestep::NativeNodeSchema& schema, float x, float y);
    void connect (int fromNodeId, int fromOutputSlot, int toNodeId, const juce::String& toInputName);
    void removeLinksInto (int toNodeId, const juce::String& toInputName);
    void removeNode (int nodeId);

    // Lookups; a pointer stays valid only until `nodes` next changes.
    Node* findNode (int nodeId);
    const Node* findNode (int nodeId) const;
    bool hasNodeOfClass (const juce::String& classType) const;
    bool hasLinkInto (int toNodeId, const juce::String& toInputName) const;

    // The project side-car's "nodeGraph" object.
    juce::var toVar() const;
    void loadFromVar (const juce::var& graph);

    // Workflow files of external node-graph tools: the editor form and the API form are read, the API form
    // is written. Import replaces nodes, links and the id counter and returns true when the workflow held at
    // least one node; a value it rejects leaves the document exactly as it was and, when asked for, says why.
    // activePreset is never changed.
    bool importWorkflowJson (const juce::var& workflow, juce::String* whyRejected = nullptr);
    juce::var exportApiJson() const;

    // Preset workflows.
    void buildAceStepAudioPreset();
    void buildOrvexGeneratePreset();
    void buildSamAudioPreset();
    bool ensurePresetGraph (int preset);

    static std::vector<acestep::NativeNodeSchema> builtinNodeSchemas();

    // Placeholders and what the graph sends to the sidecar.
    static juce::StringArray placeholderTokens();
    static juce::var substitutePlaceholders (const juce::var& value, const PlaceholderValues& values);
    juce::var toApiPrompt (const PlaceholderValues& values) const;
    acestep::GenerationRequest buildGenerationRequest (const acestep::GenerationRequest& base) const;
};
