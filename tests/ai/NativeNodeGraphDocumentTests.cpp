/*
 * Puts node graphs built from presets and JSON through loading, saving and editing, and compares
 * compact text forms of their nodes, widgets and links with what is expected. Loading is lenient:
 * a value that is not an object changes nothing, a missing member gets a default, and a document
 * without a readable node becomes the ACE-Step preset. The id counter ties the parts together,
 * since loading and adding nodes advance it and removing one does not turn it back.
 */
#include "ai/NativeNodeGraph.h"
#include "tests/ai/NodeGraphTestHelpers.h"

#include <gtest/gtest.h>

#include <limits>

using namespace nodegraphtest;

namespace
{
juce::StringArray keysOf (const juce::var& object)
{
    // Keys come out in stored order, so comparing the list also checks the order of writing. The
    // argument must hold a dynamic object, as its pointer is dereferenced directly.
    juce::StringArray keys;
    for (const auto& property : object.getDynamicObject()->getProperties())
        keys.add (property.name.toString());
    return keys;
}

void expectSameDocument (const NativeNodeGraph& expected, const NativeNodeGraph& actual)
{
    // nextNodeId is not compared, because loading moves it on: seven nodes saved with counter 8
    // come back with 15. A failed size check returns from this helper alone, before the loop could
    // index past the shorter list; the calling test goes on.
    ASSERT_EQ (expected.nodes.size(), actual.nodes.size());
    for (size_t i = 0; i < expected.nodes.size(); ++i)
    {
        EXPECT_EQ (headerOf (expected.nodes[i]), headerOf (actual.nodes[i]));
        EXPECT_EQ (expected.nodes[i].x, actual.nodes[i].x);
        EXPECT_EQ (expected.nodes[i].y, actual.nodes[i].y);
        EXPECT_EQ (widgetsOf (expected.nodes[i]), widgetsOf (actual.nodes[i]));
    }
    EXPECT_EQ (linksOf (expected), linksOf (actual));
    EXPECT_EQ (expected.activePreset, actual.activePreset);
}

TEST (NativeNodeGraph, NewDocumentIsEmptyWithCounterOneAndTheAceStepPreset)
{
    const NativeNodeGraph graph;
    EXPECT_TRUE (graph.nodes.empty());
    EXPECT_TRUE (graph.links.empty());
    EXPECT_EQ (graph.nextNodeId, 1);
    EXPECT_EQ (graph.activePreset, NativeNodeGraph::aceStepAudio);
}

TEST (NativeNodeGraph, PresetKeysAndTheirExactCaseSensitiveReading)
{
    // Numbers that name no preset, here 7 and -1, give the ACE-Step key, just as unknown text
    // below reads as the ACE-Step preset. Text is neither trimmed nor case-folded: the trailing
    // space in "orvex_generate " is enough to lose the match.
    const std::pair<int, const char*> keys[] = {
        { 0, "acestep_audio" }, { 1, "orvex_generate" }, { 2, "sam_audio_separate" }, { 7, "acestep_audio" },
        { -1, "acestep_audio" },
    };
    for (const auto& [preset, key] : keys)
        EXPECT_EQ (NativeNodeGraph::presetKey (preset), key) << preset;

    const std::pair<const char*, NativeNodeGraph::Preset> readings[] = {
        { "orvex_generate", NativeNodeGraph::orvexGenerate },
        { "sam_audio_separate", NativeNodeGraph::samAudioSeparate },
        { "acestep_audio", NativeNodeGraph::aceStepAudio },
        { "", NativeNodeGraph::aceStepAudio },
        { "SAM_AUDIO_SEPARATE", NativeNodeGraph::aceStepAudio },
        { "sam_audio", NativeNodeGraph::aceStepAudio },
        { "orvex_generate ", NativeNodeGraph::aceStepAudio },
    };
    for (const auto& [key, preset] : readings)
        EXPECT_EQ (NativeNodeGraph::presetFromKey (key), preset) << key;
}

class PresetRoundTrip : public ::testing::TestWithParam<int>
{
};

TEST_P (PresetRoundTrip, ToVarAndBackKeepsNodesLinksValuesTypesAndPreset)
{
    const auto original = presetGraph (GetParam());

    NativeNodeGraph direct;
    direct.loadFromVar (original.toVar());
    expectSameDocument (original, direct);

    // The side-car stores the object as JSON text.
    NativeNodeGraph throughText;
    throughText.loadFromVar (juce::JSON::parse (juce::JSON::toString (original.toVar())));
    expectSameDocument (original, throughText);
}

TEST_P (PresetRoundTrip, WritesMembersInTheSideCarOrder)
{
    const auto object = presetGraph (GetParam()).toVar();
    EXPECT_EQ (keysOf (object), juce::StringArray ({ "nextNodeId", "activePreset", "nodes", "links" }));
    EXPECT_EQ (object["activePreset"].toString(), NativeNodeGraph::presetKey (GetParam()));
    EXPECT_TRUE (object["nextNodeId"].isInt());

    for (const auto& node : *object["nodes"].getArray())
    {
        EXPECT_EQ (keysOf (node),
                   juce::StringArray ({ "id", "classType", "title", "x", "y", "inputPins", "outputPins", "widgets" }));
        EXPECT_TRUE (node["id"].isInt());
        EXPECT_TRUE (node["x"].isDouble());
        EXPECT_TRUE (node["inputPins"].isArray()); // also when empty
        EXPECT_TRUE (node["outputPins"].isArray());
        EXPECT_TRUE (node["widgets"].isObject());
    }
    for (const auto& link : *object["links"].getArray())
        EXPECT_EQ (keysOf (link), juce::StringArray ({ "fromNodeId", "fromOutputSlot", "toNodeId", "toInputName" }));
}

INSTANTIATE_TEST_SUITE_P (AllPresets,
                          PresetRoundTrip,
                          ::testing::Values (NativeNodeGraph::aceStepAudio,
                                             NativeNodeGraph::orvexGenerate,
                                             NativeNodeGraph::samAudioSeparate));

TEST (NativeNodeGraphLoad, PositionsComeBackAsTheSameFloats)
{
    NativeNodeGraph graph;
    graph.addNode (acestep::makeNodeSchema ("A", "", "", {}, {}, {}), 0.1f, -123.456f);
    NativeNodeGraph copy;
    copy.loadFromVar (juce::JSON::parse (juce::JSON::toString (graph.toVar())));
    ASSERT_EQ (copy.nodes.size(), 1u);
    // The comparison is exact, without a tolerance. 0.1f widens to about 0.10000000149, and the
    // text must keep enough digits for it to narrow back to the same float.
    EXPECT_EQ (copy.nodes[0].x, 0.1f);
    EXPECT_EQ (copy.nodes[0].y, -123.456f);
}

TEST (NativeNodeGraphLoad, WidgetValuesKeepTheirTypes)
{
    const auto graph = loaded (R"({"nodes":[{"id":1,"widgets":{
        "int":8, "text":"8", "flag":true, "real":0.25, "nested":{"a":[1,"b"]}, "list":[1,2], "none":null}}]})");
    ASSERT_EQ (graph.nodes.size(), 1u);
    EXPECT_EQ (widgetsOf (graph.nodes[0]),
               "int=int:8; text=string:\"8\"; flag=bool:true; real=double:0.25; nested=object:{\"a\": [1, \"b\"]}; "
               "list=array:[1, 2]; none=void:null");

    NativeNodeGraph copy;
    copy.loadFromVar (graph.toVar());
    EXPECT_EQ (widgetsOf (copy.nodes[0]), widgetsOf (graph.nodes[0]));
}

// Copies of a juce::var share the DynamicObject they point to, so a plain copy of a widget value
// would let outside edits reach the graph. The object is edited from outside once after loading
// and once after saving, and the graph must show 1 both times.
TEST (NativeNodeGraphLoad, DocumentSharesNoNestedObjectWithTheVarItWasReadFrom)
{
    const auto source = juce::JSON::parse (R"({"nodes":[{"id":1,"widgets":{"nested":{"a":1}}}]})");
    NativeNodeGraph graph;
    graph.loadFromVar (source);
    source["nodes"][0]["widgets"]["nested"].getDynamicObject()->setProperty ("a", 2);
    EXPECT_EQ (widgetsOf (graph.nodes[0]), "nested=object:{\"a\": 1}");

    const auto written = graph.toVar();
    written["nodes"][0]["widgets"]["nested"].getDynamicObject()->setProperty ("a", 3);
    EXPECT_EQ (widgetsOf (graph.nodes[0]), "nested=object:{\"a\": 1}");
}

TEST (NativeNodeGraphLoad, ValuesThatAreNotObjectsLeaveTheGraphExactlyAsItWas)
{
    const juce::var values[] = { juce::var(), juce::var ("text"), juce::var (5), juce::var (2.5), juce::var (true) };
    for (const auto& value : values)
    {
        auto graph = presetGraph (NativeNodeGraph::orvexGenerate);
        graph.nextNodeId = 42;
        const auto before = jsonOf (graph);
        graph.loadFromVar (value);
        EXPECT_EQ (jsonOf (graph), before) << typed (value);
    }
}

TEST (NativeNodeGraphLoad, WithoutAnyNodeReadTheGraphBecomesTheAceStepPreset)
{
    const char* cases[] = {
        R"({})",
        R"([])", // an array counts as an object without keys
        R"({"activePreset":"sam_audio_separate","nodes":[]})",
        R"({"activePreset":"sam_audio_separate","nodes":{"id":1}})",
        R"({"activePreset":"orvex_generate","nodes":[1,"x",null],"links":[{"fromNodeId":1,"toNodeId":2}]})",
    };
    const auto aceStep = jsonOf (presetGraph (NativeNodeGraph::aceStepAudio));
    for (const auto* json : cases)
    {
        // Starting from another preset shows that the old nodes are really replaced. In the last
        // case nodes has entries, but none is an object, so the named preset and the link are
        // dropped with them.
        auto graph = presetGraph (NativeNodeGraph::samAudioSeparate);
        graph.loadFromVar (juce::JSON::parse (json));
        EXPECT_EQ (jsonOf (graph), aceStep) << json;
    }
}

// Each node object takes the counter's value as its default id and moves the counter on by one; an
// id read from the document then raises the counter to id + 1 if it is lower. Without a stored
// value the counter starts at 1, so {"id":10} lifts it to 11, the next node without an id becomes
// 11, and 12 is left.
TEST (NativeNodeGraphLoad, IdsAndCounter)
{
    struct Case
    {
        const char* json;
        std::vector<int> ids;
        int nextNodeId;
    };
    // A stored counter below 1 starts at 1. A null id counts as present and reads as 0, unlike a
    // missing one, and duplicate ids are kept. Numbers beyond int are clamped to its limits, and
    // at 2147483647 the counter stays put instead of wrapping.
    const Case cases[] = {
        // The counter advances for every node object read, so a stored 8 comes back as 15.
        { R"({"nextNodeId":8,"nodes":[{"id":1},{"id":2},{"id":3},{"id":4},{"id":5},{"id":6},{"id":7}]})",
          { 1, 2, 3, 4, 5, 6, 7 }, 15 },
        { R"({"nextNodeId":0,"nodes":[{},{}]})", { 1, 2 }, 3 },
        { R"({"nextNodeId":-5,"nodes":[{},{}]})", { 1, 2 }, 3 },
        { R"({"nextNodeId":5,"nodes":[{},{},{}]})", { 5, 6, 7 }, 8 },
        { R"({"nodes":[{"id":10},{}]})", { 10, 11 }, 12 },
        { R"({"nextNodeId":"7","nodes":[{}]})", { 7 }, 8 },
        { R"({"nextNodeId":3,"nodes":[{"id":"4"},{"id":null}]})", { 4, 0 }, 6 },
        { R"({"nextNodeId":1,"nodes":[{"id":-3},{}]})", { -3, 2 }, 3 },
        { R"({"nextNodeId":1,"nodes":[{"id":2},{"id":2}]})", { 2, 2 }, 4 },
        { R"({"nodes":[7,{"id":4},[]]})", { 4, 5 }, 6 }, // a number is skipped, an array is a node of defaults
        { R"({"nextNodeId":2147483647,"nodes":[{},{"id":2147483647}]})", { 2147483647, 2147483647 }, 2147483647 },
        { R"({"nextNodeId":1e12,"nodes":[{"id":-1e12}]})", { std::numeric_limits<int>::min() }, 2147483647 },
    };
    for (const auto& c : cases)
    {
        const auto graph = loaded (c.json);
        EXPECT_EQ (idsOf (graph), c.ids) << c.json;
        EXPECT_EQ (graph.nextNodeId, c.nextNodeId) << c.json;
    }
}

TEST (NativeNodeGraphLoad, NodeMemberDefaults)
{
    struct Case
    {
        const char* node;
        const char* header;
    };
    // Missing and null differ: without x the node sits at 40, while a null x converts to 0. The
    // title falls back to the class name when absent, but an empty title stays empty. Pin entries
    // are turned into text, true becoming 1, and pins that are not an array give an empty list.
    const Case cases[] = {
        { R"({"id":1})", "1 Node \"Node\" @40,40 in[] out[]" },
        { R"({"id":1,"classType":"LoadAudio"})", "1 LoadAudio \"LoadAudio\" @40,40 in[] out[]" },
        { R"({"id":1,"classType":"LoadAudio","title":""})", "1 LoadAudio \"\" @40,40 in[] out[]" },
        { R"({"id":1,"title":"T","x":"12.5","y":-3})", "1 Node \"T\" @12.5,-3 in[] out[]" },
        { R"({"id":1,"x":null})", "1 Node \"Node\" @0,40 in[] out[]" },
        { R"({"id":1,"inputPins":["a",2,true],"outputPins":"MODEL"})", "1 Node \"Node\" @40,40 in[a,2,1] out[]" },
        { R"({"id":1,"inputPins":{"a":1},"outputPins":["AUDIO"]})", "1 Node \"Node\" @40,40 in[] out[AUDIO]" },
    };
    for (const auto& c : cases)
    {
        const auto graph = loaded (juce::String (R"({"nodes":[)") + c.node + "]}");
        ASSERT_EQ (graph.nodes.size(), 1u) << c.node;
        EXPECT_EQ (headerOf (graph.nodes[0]), c.header) << c.node;
    }

    EXPECT_EQ (loaded (R"({"nodes":[{"widgets":[1,2]}]})").nodes[0].widgets.size(), 0);
    EXPECT_EQ (loaded (R"({"nodes":[{"widgets":"w"}]})").nodes[0].widgets.size(), 0);
}

TEST (NativeNodeGraphLoad, ActivePresetIsReadExactly)
{
    // Each fragment carries its own trailing comma so that it can be spliced in before nodes, and
    // the empty one leaves the member out. The number 1 is what presetKey turns into
    // orvex_generate, yet as a stored value it is not accepted.
    const std::pair<const char*, int> cases[] = {
        { R"("activePreset":"orvex_generate",)", NativeNodeGraph::orvexGenerate },
        { R"("activePreset":"sam_audio_separate",)", NativeNodeGraph::samAudioSeparate },
        { R"("activePreset":"SAM_AUDIO_SEPARATE",)", NativeNodeGraph::aceStepAudio },
        { R"("activePreset":"orvex",)", NativeNodeGraph::aceStepAudio },
        { R"("activePreset":1,)", NativeNodeGraph::aceStepAudio },
        { "", NativeNodeGraph::aceStepAudio },
    };
    for (const auto& [member, preset] : cases)
    {
        auto graph = presetGraph (NativeNodeGraph::samAudioSeparate);
        graph.loadFromVar (juce::JSON::parse (juce::String ("{") + member + R"("nodes":[{"id":1}]})"));
        EXPECT_EQ (graph.activePreset, preset) << member;
    }
}

TEST (NativeNodeGraphLoad, LinksNeedBothIdsAboveZeroAndAreOtherwiseKeptAsRead)
{
    // Link b lacks a target id, which reads as 0, so it is dropped like a and c. Link d stays
    // although there is no node 99, and both links into input e of node 4 stay too: loading does
    // not apply the one-link-per-input rule that connect keeps. The entry with "3" and 4.0 shows
    // ids being converted, a missing slot reading as 0 and a missing name as empty text.
    const auto graph = loaded (R"({"nodes":[{"id":3},{"id":4}],"links":[
        {"fromNodeId":0,"fromOutputSlot":0,"toNodeId":4,"toInputName":"a"},
        {"fromNodeId":3,"fromOutputSlot":0,"toInputName":"b"},
        {"fromNodeId":-1,"toNodeId":4,"toInputName":"c"},
        {"fromNodeId":3,"fromOutputSlot":9,"toNodeId":99,"toInputName":"d"},
        {"fromNodeId":3,"toNodeId":4,"toInputName":"e"},
        {"fromNodeId":4,"fromOutputSlot":1,"toNodeId":4,"toInputName":"e"},
        {"fromNodeId":"3","toNodeId":4.0},
        17,
        [1,2]
    ]})");
    EXPECT_EQ (linksOf (graph), (std::vector<std::string> { "3:9->99.d", "3:0->4.e", "4:1->4.e", "3:0->4." }));

    EXPECT_TRUE (loaded (R"({"nodes":[{"id":1}],"links":{"fromNodeId":1,"toNodeId":2}})").links.empty());
}

TEST (NativeNodeGraphEdit, AddNodeTakesTheSchemaAndTheNextId)
{
    NativeNodeGraph graph;
    graph.nextNodeId = 5;
    // With the second argument empty, the title comes out as the class name. Widgets keep the
    // order given here, b before a.
    const auto schema = acestep::makeNodeSchema ("Custom", "", "x/y", { "in" }, { "OUT" }, { { "b", 2 }, { "a", "t" } });

    EXPECT_EQ (graph.addNode (schema, 10.0f, 20.0f), 5);
    EXPECT_EQ (graph.nextNodeId, 6);
    ASSERT_EQ (graph.nodes.size(), 1u);
    EXPECT_EQ (headerOf (graph.nodes[0]), "5 Custom \"Custom\" @10,20 in[in] out[OUT]");
    EXPECT_EQ (widgetsOf (graph.nodes[0]), "b=int:2; a=string:\"t\"");
}

TEST (NativeNodeGraphEdit, ConnectKeepsOneLinkPerInputAndNeverASelfLink)
{
    auto graph = presetGraph (NativeNodeGraph::orvexGenerate);
    const auto before = linksOf (graph);

    graph.connect (2, 0, 2, "midi_spec");
    EXPECT_EQ (linksOf (graph), before);

    // Input midi_spec of node 2 was fed by node 1. The new link replaces that one but is added at
    // the end of the list, which is why 2:0->3 now comes first.
    graph.connect (3, 0, 2, "midi_spec");
    EXPECT_EQ (linksOf (graph), (std::vector<std::string> { "2:0->3.midi_json", "3:0->2.midi_spec" }));

    graph.connect (1, 0, 2, "MIDI_SPEC"); // another input: names are exact
    EXPECT_EQ (graph.links.size(), 3u);
    EXPECT_TRUE (graph.hasLinkInto (2, "MIDI_SPEC"));
    EXPECT_FALSE (graph.hasLinkInto (1, "midi_spec"));

    graph.removeLinksInto (2, "midi_spec");
    EXPECT_EQ (linksOf (graph), (std::vector<std::string> { "2:0->3.midi_json", "1:0->2.MIDI_SPEC" }));
}

TEST (NativeNodeGraphEdit, RemoveNodeTakesItsLinksAndNeverReusesItsId)
{
    auto graph = presetGraph (NativeNodeGraph::aceStepAudio);
    // Links on both sides go: 1->3 and 2->3 bring model and clip in, 3->6 and 3->4 carry them on.
    // Nothing is rerouted, so nodes 4 and 6 lose those inputs until they are connected again.
    graph.removeNode (3); // the LoRA node has three links
    EXPECT_EQ (idsOf (graph), (std::vector<int> { 1, 2, 4, 5, 6, 7 }));
    EXPECT_EQ (linksOf (graph),
               (std::vector<std::string> { "4:0->6.positive", "5:0->6.latent_audio", "6:0->7.audio", "1:1->7.vae" }));
    EXPECT_EQ (graph.nextNodeId, 8);
    EXPECT_EQ (graph.addNode (acestep::makeNodeSchema ("X", "", "", {}, {}, {}), 0, 0), 8);

    const auto before = jsonOf (graph);
    graph.removeNode (42);
    EXPECT_EQ (jsonOf (graph), before);
}

TEST (NativeNodeGraphEdit, DuplicateIdsFindTheFirstAndRemoveAll)
{
    auto graph = loaded (R"({"nodes":[{"id":2,"title":"first"},{"id":3},{"id":2,"title":"second"}]})");
    ASSERT_NE (graph.findNode (2), nullptr);
    EXPECT_EQ (graph.findNode (2)->title, "first");
    // Comparing addresses shows that the result points into nodes itself, so it must not be kept
    // across adding or removing a node.
    EXPECT_EQ (std::as_const (graph).findNode (2), &graph.nodes[0]);
    EXPECT_EQ (graph.findNode (9), nullptr);

    graph.removeNode (2);
    EXPECT_EQ (idsOf (graph), (std::vector<int> { 3 }));
}

TEST (NativeNodeGraphEdit, HasNodeOfClassMatchesTheWholeNameExactly)
{
    const auto graph = presetGraph (NativeNodeGraph::samAudioSeparate);
    EXPECT_TRUE (graph.hasNodeOfClass ("DawSamAudioNode"));
    EXPECT_FALSE (graph.hasNodeOfClass ("dawsamaudionode"));
    EXPECT_FALSE (graph.hasNodeOfClass ("DawSamAudio"));
    EXPECT_FALSE (graph.hasNodeOfClass ("DawSamAudioNodeX"));
}
} // namespace

namespace
{
// Copy construction and assignment are separate operations, so each is tried. The copy replaces
// the value of a, while the assigned graph grows the array inside it; cloning the outer object
// alone would withstand the first edit but let the second reach the original.
TEST (NativeNodeGraphEdit, CopiesShareNoNestedWidgetValue)
{
    const auto original = loaded (R"({"nodes":[{"id":1,"widgets":{"nested":{"a":[1]}}}]})");

    auto copy = original;
    copy.nodes[0].widgets["nested"].getDynamicObject()->setProperty ("a", 2);
    NativeNodeGraph assigned;
    assigned = original;
    assigned.nodes[0].widgets["nested"]["a"].getArray()->add (5);

    EXPECT_EQ (widgetsOf (original.nodes[0]), "nested=object:{\"a\": [1]}");
    EXPECT_EQ (widgetsOf (copy.nodes[0]), "nested=object:{\"a\": 2}");
    EXPECT_EQ (widgetsOf (assigned.nodes[0]), "nested=object:{\"a\": [1, 5]}");
}
} // namespace

// Checked before the conversion to float, which is undefined for a double beyond float's range.
TEST (NativeNodeGraph, PositionsOutOfRangeReadAsTheDefault)
{
    // 1.0e8 would fit in a float and still reads as 40, so the accepted range is narrower than the
    // type's. Text is converted before the check: "1e999" falls back to the default and "12" gives
    // 12.
    const auto graph = juce::JSON::parse (R"({"nodes":[{"id":1,"x":1e300,"y":-1e300},{"id":2,"x":"1e999","y":1.0e8},{"id":3,"x":-250.5,"y":"12"}]})");
    NativeNodeGraph loaded;
    loaded.loadFromVar (graph);
    ASSERT_EQ (loaded.nodes.size(), 3u);
    EXPECT_EQ (loaded.nodes[0].x, 40.0f);
    EXPECT_EQ (loaded.nodes[0].y, 40.0f);
    EXPECT_EQ (loaded.nodes[1].x, 40.0f);
    EXPECT_EQ (loaded.nodes[1].y, 40.0f);
    EXPECT_EQ (loaded.nodes[2].x, -250.5f);
    EXPECT_EQ (loaded.nodes[2].y, 12.0f);
}
