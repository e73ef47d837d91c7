/*
 * Tests reading workflows from two JSON forms, an editor form with a nodes array and an API form
 * keyed by node id, and writing the API form. Table rows go through expectImport, which imports
 * over an existing preset graph and compares nodes, links and counter as text. Input without a
 * usable node must leave the graph exactly as it was and give a reason. The round trip at the end
 * joins both directions and shows what the API form carries and what import has to make up.
 */
#include "ai/NativeNodeGraph.h"
#include "tests/ai/NodeGraphTestHelpers.h"

#include <gtest/gtest.h>

#include <limits>

using namespace nodegraphtest;

namespace
{
// The id counter stops here instead of wrapping to a negative number, so nodes added after it
// share this id.
constexpr int maxInt = std::numeric_limits<int>::max();

// One string per node in graph order, so a single vector comparison covers count, order and
// content.
std::vector<std::string> headersOf (const NativeNodeGraph& graph)
{
    std::vector<std::string> headers;
    for (const auto& node : graph.nodes)
        headers.push_back (headerOf (node));
    return headers;
}

std::vector<std::string> allWidgetsOf (const NativeNodeGraph& graph)
{
    std::vector<std::string> widgets;
    for (const auto& node : graph.nodes)
        widgets.push_back (widgetsOf (node));
    return widgets;
}

struct ImportCase
{
    const char* name;
    const char* json;
    // Also decides the expected return value: a row that lists nodes expects the import to
    // succeed.
    std::vector<std::string> headers;
    std::vector<std::string> widgets; // per node; empty vector: not checked
    // Compared even when empty, unlike widgets: an empty list means the import must leave no
    // links.
    std::vector<std::string> links;
    int nextNodeId;
};

void expectImport (const ImportCase& c)
{
    NativeNodeGraph graph;
    // Starting from four nodes, three links and a counter of 5 shows that an import replaces the
    // graph rather than adding to it.
    graph.buildSamAudioPreset();

    juce::String why;
    const bool imported = graph.importWorkflowJson (juce::JSON::parse (c.json), &why);

    EXPECT_EQ (imported, ! c.headers.empty()) << c.name;
    EXPECT_EQ (headersOf (graph), c.headers) << c.name;
    if (! c.widgets.empty())
    {
        EXPECT_EQ (allWidgetsOf (graph), c.widgets) << c.name;
    }
    EXPECT_EQ (linksOf (graph), c.links) << c.name;
    EXPECT_EQ (graph.nextNodeId, c.nextNodeId) << c.name;
    EXPECT_EQ (graph.activePreset, NativeNodeGraph::samAudioSeparate) << c.name; // never changed by an import
    // The reason text is for refusals; a successful import must not write to it.
    EXPECT_TRUE (why.isEmpty()) << c.name;
}

// Nodes without a usable pos go on a grid of four columns, 240 apart across and 160 down, starting
// at 40,40. The place follows the element's index in the array, so after the skipped 7 at index 1,
// C lands at index 2, x = 40 + 2 * 240 = 520, though its id is 2. Index 4 opens the second row at
// 40,200.
TEST (WorkflowImportEditorForm, Table)
{
    // Every accepted node uses up a counter value, even one with its own id: after 10, B takes 11,
    // C keeps 3 but consumes 12, and D gets 13. A link array holds link id, source id, source
    // slot, target id and target slot. Slot 0 of a target whose first pin is "model" gives
    // "2.model"; slot 5 has no pin and becomes "in_5". Shorter arrays are dropped, but links to
    // ids that no node has are kept.
    const ImportCase cases[] = {
        { "nodes without pos fill the grid by their index in the array, skipped elements included",
          R"({"nodes":[{"type":"A"}, 7, {"type":"C"}, {"type":"D"}, {"type":"E"}, {"type":"F","pos":[5.5,-6]}]})",
          { "1 A \"A\" @40,40 in[] out[]", "2 C \"C\" @520,40 in[] out[]", "3 D \"D\" @760,40 in[] out[]",
            "4 E \"E\" @40,200 in[] out[]", "5 F \"F\" @5.5,-6 in[] out[]" },
          {},
          {},
          6 },
        { "pos shorter than two elements or not an array is placed on the grid",
          R"({"nodes":[{"type":"A","pos":[3]}, {"type":"B","pos":"1,2"}, {"type":"C","pos":{"0":1,"1":2}}]})",
          { "1 A \"A\" @40,40 in[] out[]", "2 B \"B\" @280,40 in[] out[]", "3 C \"C\" @520,40 in[] out[]" },
          {},
          {},
          4 },
        { "defaults for type and title; an empty title stays empty; an array element is a node of defaults",
          R"({"nodes":[{}, {"type":"LoadAudio"}, {"type":"X","title":""}, []]})",
          { "1 Node \"Node\" @40,40 in[] out[]", "2 LoadAudio \"LoadAudio\" @280,40 in[] out[]",
            "3 X \"\" @520,40 in[] out[]", "4 Node \"Node\" @760,40 in[] out[]" },
          {},
          {},
          5 },
        { "pins by name, unnamed ones by index; widgets_values become param_i with their values unchanged",
          R"({"nodes":[{"id":4,"type":"Mix","title":"My mix","pos":[10,20],
                        "inputs":[{"name":"model","type":"MODEL"},{"type":"CLIP"},{"name":"vae"}],
                        "outputs":[{"type":"X"},{"name":"LATENT"}],
                        "widgets_values":["text",8,0.5,true,[1,2],{"k":"v"},null]}]})",
          { "4 Mix \"My mix\" @10,20 in[model,in_1,vae] out[out_0,LATENT]" },
          { "param_0=string:\"text\"; param_1=int:8; param_2=double:0.5; param_3=bool:true; param_4=array:[1, 2]; "
            "param_5=object:{\"k\": \"v\"}; param_6=void:null" },
          {},
          5 },
        { "ids: absent ones take the running counter, which follows the highest id read",
          R"({"nodes":[{"id":10,"type":"A"},{"type":"B"},{"id":3,"type":"C"},{"type":"D"}]})",
          { "10 A \"A\" @40,40 in[] out[]", "11 B \"B\" @280,40 in[] out[]", "3 C \"C\" @520,40 in[] out[]",
            "13 D \"D\" @760,40 in[] out[]" },
          {},
          {},
          14 },
        { "links: five elements or more, target slot named by the target's input pin when it has one",
          R"({"nodes":[{"id":1,"type":"Src","outputs":[{"name":"MODEL"},{"name":"CLIP"}]},
                       {"id":2,"type":"Lora","inputs":[{"name":"model"},{"name":"clip"}]}],
              "links":[[1,1,0,2,0,"MODEL"],[2,1,1,2,1],[3,1,0,2,5],[4,1,0,2],"x",[5,0,0,99,0],[6,1,7,2,-1]]})",
          { "1 Src \"Src\" @40,40 in[] out[MODEL,CLIP]", "2 Lora \"Lora\" @280,40 in[model,clip] out[]" },
          {},
          { "1:0->2.model", "1:1->2.clip", "1:0->2.in_5", "0:0->99.in_0", "1:7->2.in_-1" },
          3 },
        { "ids beyond int saturate and the counter stays at the largest int",
          R"({"nodes":[{"id":1e12,"type":"Huge"},{"type":"Next"},{"id":-99999999999,"type":"Low"}],
              "links":[[1,99999999999,99999999999,-99999999999,99999999999]]})",
          { "2147483647 Huge \"Huge\" @40,40 in[] out[]", "2147483647 Next \"Next\" @280,40 in[] out[]",
            "-2147483648 Low \"Low\" @520,40 in[] out[]" },
          {},
          { "2147483647:2147483647->-2147483648.in_2147483647" },
          maxInt },
    };

    for (const auto& c : cases)
        expectImport (c);
}

// This form has no positions, so every node goes on the grid, and here only accepted entries
// count: with keys 2 to 5 skipped, node 6 takes the second place at 280,40. In the editor form
// skipped elements leave a gap.
TEST (WorkflowImportApiForm, Table)
{
    // Output pins aren't in this form, so each node starts with OUT and grows to the highest slot
    // that a link reads: slot 2 of node 1 gives OUT, OUT_1 and OUT_2. A slot of 100000000 stays in
    // its link but adds no pins, which keeps a single number in a file from creating a huge pin
    // list. Any two-element array counts as a link: [0.5,"x"] becomes source 0, slot 0, whereas
    // [1,2,3] stays a widget.
    const ImportCase cases[] = {
        { "ids from the leading number of each key; keys without one, and 0, take the counter",
          R"({"3":{"class_type":"A"},"abc":{"class_type":"B"},"0":{"class_type":"C"},"12x":{"class_type":"D"}})",
          { "3 A \"A\" @40,40 in[] out[OUT]", "4 B \"B\" @280,40 in[] out[OUT]", "5 C \"C\" @520,40 in[] out[OUT]",
            "12 D \"D\" @760,40 in[] out[OUT]" },
          {},
          {},
          13 },
        { "entries without an object or a class_type are skipped and do not count for the grid",
          R"({"1":{"class_type":"A"},"2":5,"3":{"inputs":{}},"4":{"class_type":""},"5":["class_type","B"],
              "6":{"class_type":"F"},"7":{"class_type":"G"},"8":{"class_type":"H"},"9":{"class_type":"I"}})",
          { "1 A \"A\" @40,40 in[] out[OUT]", "6 F \"F\" @280,40 in[] out[OUT]", "7 G \"G\" @520,40 in[] out[OUT]",
            "8 H \"H\" @760,40 in[] out[OUT]", "9 I \"I\" @40,200 in[] out[OUT]" },
          {},
          {},
          10 },
        { "two-element arrays are links and pins, everything else widgets; titles from _meta",
          R"({"3":{"class_type":"Loader","_meta":{"title":"My loader"}},
              "7":{"class_type":"Sampler","_meta":{"other":1},
                   "inputs":{"seed":42,"model":["3",1],"cfg":1.5,"trio":[1,2,3],"pair":[0.5,"x"],"name":"n",
                             "flag":false,"none":null,"obj":{"a":1}}}})",
          { "3 Loader \"My loader\" @40,40 in[] out[OUT,OUT_1]",
            "7 Sampler \"Sampler\" @280,40 in[model,pair] out[OUT]" },
          { "", "seed=int:42; cfg=double:1.5; trio=array:[1, 2, 3]; name=string:\"n\"; flag=bool:false; "
                "none=void:null; obj=object:{\"a\": 1}" },
          { "3:1->7.model", "0:0->7.pair" },
          8 },
        { "source ids read as text with their leading number; output pins only as far as a bounded slot",
          R"({"1":{"class_type":"A"},
              "2":{"class_type":"B","inputs":{"a":[1,2],"b":[" 1x",0],"c":[1,-1],"d":[1,100000000],"e":[9,3],
                                                "f":[1.9,1]}}})",
          { "1 A \"A\" @40,40 in[] out[OUT,OUT_1,OUT_2]", "2 B \"B\" @280,40 in[a,b,c,d,e,f] out[OUT]" },
          {},
          { "1:2->2.a", "1:0->2.b", "1:-1->2.c", "1:100000000->2.d", "9:3->2.e", "1:1->2.f" },
          3 },
        { "a key beyond int saturates",
          R"({"99999999999999":{"class_type":"Huge"},"x":{"class_type":"Next"}})",
          { "2147483647 Huge \"Huge\" @40,40 in[] out[OUT]", "2147483647 Next \"Next\" @280,40 in[] out[OUT]" },
          {},
          {},
          maxInt },
    };

    for (const auto& c : cases)
        expectImport (c);
}

TEST (WorkflowImport, RejectedValuesLeaveTheGraphUntouchedAndSayWhy)
{
    // Covers valid JSON of another kind, both forms without a single usable node, roots that
    // aren't objects, and text that doesn't parse, which reaches the import as whatever
    // JSON::parse returns for it. A links array doesn't rescue a nodes array that has no objects
    // in it.
    const char* rejected[] = {
        R"({"customNodesDir":"/home/me/nodes","recentProjects":"a.tolvan","allowMultiplePluginWindows":true})",
        R"({"nodes":[]})",
        R"({"nodes":[1,"two",null,true],"links":[[1,1,0,2,0]]})",
        R"({"1":{"inputs":{"seed":1}},"2":{"class_type":""},"3":"KSampler"})",
        R"({})",
        R"([{"class_type":"A"}])",
        R"("text")",
        R"(42)",
        R"(not json at all)",
    };

    for (const auto* json : rejected)
    {
        NativeNodeGraph graph;
        graph.buildOrvexGeneratePreset();
        // The extra link and the counter of 40 make this graph differ from a fresh preset, so
        // clearing or rebuilding it during a refused import would show in the JSON.
        graph.connect (3, 0, 1, "prompt");
        graph.nextNodeId = 40;
        const auto before = jsonOf (graph);

        juce::String why;
        EXPECT_FALSE (graph.importWorkflowJson (juce::JSON::parse (json), &why)) << json;
        EXPECT_EQ (jsonOf (graph), before) << json;
        EXPECT_TRUE (why.isNotEmpty()) << json;
    }
}

TEST (WorkflowExport, WidgetsThenLinksUnderEachNodesId)
{
    // The name "positive" is a widget and also the target of two links. The link takes over the
    // widget's place between steps and cfg, and the later link wins, giving ["5", 2] although no
    // node 5 exists. "model" has no widget, so it goes to the end. The link into node 9 has no
    // entry to be written under and is left out.
    auto graph = loaded (R"({"nodes":[
        {"id":1,"classType":"Loader","title":"t","x":1,"y":2,"outputPins":["MODEL"]},
        {"id":2,"classType":"KSampler","title":"Sampler","inputPins":["model","positive"],
         "widgets":{"steps":8,"positive":"{{PROMPT}}","cfg":1.0}}],
      "links":[{"fromNodeId":1,"fromOutputSlot":0,"toNodeId":2,"toInputName":"model"},
               {"fromNodeId":1,"fromOutputSlot":3,"toNodeId":2,"toInputName":"positive"},
               {"fromNodeId":5,"fromOutputSlot":2,"toNodeId":2,"toInputName":"positive"},
               {"fromNodeId":2,"fromOutputSlot":0,"toNodeId":9,"toInputName":"lost"}]})");

    const auto exported = graph.exportApiJson();
    // The second argument asks for one line. Key order is part of the comparison, and so is cfg
    // staying 1.0 rather than 1.
    EXPECT_EQ (juce::JSON::toString (exported, true),
               R"({"1": {"class_type": "Loader", "inputs": {}}, )"
               R"("2": {"class_type": "KSampler", "inputs": {"steps": 8, "positive": ["5", 2], "cfg": 1.0, "model": ["1", 0]}}})");
    // A link is written as the source id in text and the slot as an int, the shape that the API
    // import tests above read back.
    EXPECT_TRUE (exported["2"]["inputs"]["model"][1].isInt());
    EXPECT_TRUE (exported["2"]["inputs"]["model"][0].isString());

    EXPECT_EQ (juce::JSON::toString (NativeNodeGraph().exportApiJson(), true), "{}");
}

TEST (WorkflowExport, SharedIdsLeaveTheLaterNodeAtTheFirstPosition)
{
    const auto graph = loaded (R"({"nodes":[{"id":2,"classType":"First"},{"id":3,"classType":"Mid"},
                                            {"id":2,"classType":"Second"}]})");
    // Ids are the keys of one object, so the second node 2 overwrites the value of the first while
    // the key keeps its place ahead of "3".
    EXPECT_EQ (juce::JSON::toString (graph.exportApiJson(), true),
               R"({"2": {"class_type": "Second", "inputs": {}}, "3": {"class_type": "Mid", "inputs": {}}})");
}

TEST (WorkflowExport, ExportedWidgetsShareNothingWithTheDocument)
{
    NativeNodeGraph graph;
    graph.addNode (acestep::makeNodeSchema ("A", "", "", {}, {}, { { "list", juce::Array<juce::var> { 1, 2 } } }), 0, 0);
    const auto exported = graph.exportApiJson();
    // Copying a juce::var that holds an array shares the array. With a plain copy in the export,
    // this add would turn the node's own list into [1, 2, 3].
    exported["1"]["inputs"]["list"].getArray()->add (3);
    EXPECT_EQ (widgetsOf (graph.nodes[0]), "list=array:[1, 2]");
}

// Links in the order import makes them: grouped by target node in node order.
std::vector<std::string> linksByTarget (const NativeNodeGraph& graph)
{
    // Looping over nodes first gives the grouping, while links into the same node keep their
    // order. In the round trip, the link into node 1 is connected last but comes out first.
    std::vector<std::string> result;
    for (const auto& node : graph.nodes)
        for (const auto& link : graph.links)
            if (link.toNodeId == node.id)
                result.push_back (linkOf (link));
    return result;
}

// The parameter is the number of the preset to start from.
class WorkflowRoundTrip : public ::testing::TestWithParam<int>
{
};

TEST_P (WorkflowRoundTrip, ExportThenImportKeepsWhatTheApiFormCarries)
{
    // The preset supplies realistic nodes, and the additions below cover what it lacks.
    auto original = presetGraph (GetParam());
    // An added node with an outgoing link from a higher slot, and widgets of every kind.
    const auto extra = original.addNode (acestep::makeNodeSchema ("Extra", "Extra node", "x", { "in" }, { "A", "B", "C" },
                                                                  { { "i", 3 }, { "r", 0.25 }, { "b", true }, { "t", "{{SEED}}" },
                                                                    { "obj", juce::JSON::parse (R"({"k":[1,"2"]})") } }),
                                         1, 2);
    // Runs from the last node back to the first, so the source stands after its target in the
    // exported text and its pins must still be worked out.
    original.connect (extra, 2, 1, "late_input");

    // The file is written and read as JSON text.
    NativeNodeGraph imported;
    imported.activePreset = NativeNodeGraph::orvexGenerate;
    // Passing through text puts the widget types to the test: 1.0 has to come back as a double and
    // 8 as an int, or the widgetsOf comparison below fails.
    ASSERT_TRUE (imported.importWorkflowJson (juce::JSON::parse (juce::JSON::toString (original.exportApiJson()))));

    ASSERT_EQ (imported.nodes.size(), original.nodes.size());
    for (size_t i = 0; i < original.nodes.size(); ++i)
    {
        const auto& before = original.nodes[i];
        const auto& after = imported.nodes[i];
        EXPECT_EQ (after.id, before.id);
        EXPECT_EQ (after.classType, before.classType);
        // The export carries no titles, so import falls back to the class type: "Extra node" comes
        // back as "Extra".
        EXPECT_EQ (after.title, before.classType);
        EXPECT_EQ (widgetsOf (after), widgetsOf (before)) << before.classType;
        // The same grid as in the import tables: i = 5 gives x = 40 + 240 * 1 = 280 and, with i /
        // 4 divided as integers, y = 200.
        EXPECT_EQ (after.x, 40.0f + 240.0f * static_cast<float> (i % 4));
        EXPECT_EQ (after.y, 40.0f + 160.0f * static_cast<float> (i / 4));
        // Original output names are lost too, so a first pin called MODEL returns as OUT.
        EXPECT_EQ (after.outputPins[0], "OUT");
    }
    EXPECT_EQ (linksOf (imported), linksByTarget (original));
    // Three pins because its one outgoing link reads slot 2.
    EXPECT_EQ (imported.findNode (extra)->outputPins, juce::StringArray ({ "OUT", "OUT_1", "OUT_2" }));
    // Node 1 has no inputs in any of the presets, so its single pin comes from the added link.
    EXPECT_EQ (imported.findNode (1)->inputPins, juce::StringArray ({ "late_input" }));
    // The added node has the highest id, and the counter must continue right after it.
    EXPECT_EQ (imported.nextNodeId, extra + 1);
    EXPECT_EQ (imported.activePreset, NativeNodeGraph::orvexGenerate);
}

// Runs the round trip once for each preset, so a new preset has to be listed here to be covered.
INSTANTIATE_TEST_SUITE_P (AllPresets,
                          WorkflowRoundTrip,
                          ::testing::Values (NativeNodeGraph::aceStepAudio,
                                             NativeNodeGraph::orvexGenerate,
                                             NativeNodeGraph::samAudioSeparate));
} // namespace
