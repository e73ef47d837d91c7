/*
 * Runs CustomNodeLoader against temporary folders and small Python scripts, then compares the
 * schemas, errors and log lines it yields with exact text. A fixture test writes node packages,
 * builds a loader on an install root holding a scanning script, requests a scan and waits for its
 * callback. The script's JSON answer is expected to win when it carries nodes or errors; otherwise
 * a plain text scan of the Python sources supplies the list. Three further tests call the static
 * steps directly, with no loader object or script. The activity log is shared by the whole
 * process, so the fixture clears it before each test and some tests clear it again midway.
 */
#include "ai/CustomNodeLoader.h"
#include "base/ActivityLog.h"
#include "tests/support/ProcessProbe.h"
#include "tests/support/TestSupport.h"

#include <optional>

using acestep::CustomNodeLoader;
using acestep::NativeNodeSchema;

namespace
{
// Holds the two callback arguments together, so that a scan which delivered empty lists can be
// told from one that delivered nothing.
struct ScanResult
{
    std::vector<NativeNodeSchema> schemas;
    juce::StringArray errors;
};

// Flattens a schema into one line, so a mismatch prints readable text and one comparison covers
// the fields. A float widget shows up as "w:gain|d:gain=1.0".
std::string describe (const NativeNodeSchema& s)
{
    juce::StringArray defaults;
    // The true flag keeps each JSON value on one line. String values keep their quotes, as in
    // mode="equal", which sets them apart from numbers.
    for (const auto& d : s.widgetDefaults)
        defaults.add (d.name.toString() + "=" + juce::JSON::toString (d.value, true));

    return (s.classType + "|" + s.displayName + "|" + s.category + "|in:" + s.inputPinNames.joinIntoString (",")
            + "|w:" + s.widgetNames.joinIntoString (",") + "|d:" + defaults.joinIntoString (",")
            + "|out:" + s.outputTypes.joinIntoString (",") + (s.isCustom ? "|custom" : "|builtin"))
        .toStdString();
}

// Keeps the order of the input, so comparing the result also checks how the schemas were sorted.
std::vector<std::string> describe (const std::vector<NativeNodeSchema>& schemas)
{
    std::vector<std::string> lines;
    for (const auto& s : schemas)
        lines.push_back (describe (s));
    return lines;
}

// Returns the loader's entries as "level message", filtered by category so that other code writing
// to the shared log can't disturb the comparison. Errors are expected at level 1 and the summary
// at level 0.
juce::StringArray loaderLog()
{
    juce::StringArray lines;
    for (const auto& entry : ActivityLog::getInstance().getEntries())
        if (entry.category == "CustomNodes")
            lines.add (juce::String (entry.level) + " " + entry.message);
    return lines;
}

juce::StringArray texts (std::initializer_list<juce::String> items)
{
    juce::StringArray array;
    for (const auto& item : items)
        array.add (item);
    return array;
}

// Creates missing parent folders first, so callers can pass nested paths. ASSERT_TRUE needs a void
// function and leaves just this helper: after a failed write the calling test is marked failed but
// carries on.
void write (const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithText (text));
}

// Gain declares a category and a display name while Pan has neither, so one package exercises both
// the declared values and the fallbacks. The inputs cover a plain pin, a number with a default and
// a list of choices.
const char* gainPackage = R"(
class Gain:
    CATEGORY = "audio/effects"
    RETURN_TYPES = ("AUDIO",)

    @classmethod
    def INPUT_TYPES(cls):
        return {"required": {"audio": ("AUDIO",), "gain": ("FLOAT", {"default": 1.0})}}


class Pan:
    RETURN_TYPES = ("AUDIO", "AUDIO")

    @classmethod
    def INPUT_TYPES(cls):
        return {"required": {"audio": ("AUDIO",), "mode": (["equal", "linear"],)}}


NODE_CLASS_MAPPINGS = {
    "GainNode": Gain,
    "PanNode": Pan,
}
NODE_DISPLAY_NAME_MAPPINGS = {"GainNode": "Gain"}
)";

class CustomNodeLoaderTest : public tolvan::test::TempFolderTest
{
protected:
    // The log outlives single tests, and several of them compare its full list of loader lines, so
    // leftovers from an earlier test would break them.
    CustomNodeLoaderTest() { ActivityLog::getInstance().clear(); }

    juce::File nodesFolder() const { return temp.file ("custom_nodes"); }

    // An install root whose scanning script is the given Python text.
    juce::File rootWithScript (const juce::String& name, const juce::String& script) const
    {
        const auto root = temp.file (name);
        write (root.getChildFile ("scripts/scan_custom_nodes.py"), script);
        return root;
    }

    // An install root holding a copy of the sidecar's own scripts.
    juce::File rootWithStandInScanner() const
    {
        const auto root = temp.file ("install");
        EXPECT_TRUE (juce::File (TOLVAN_SIDECAR_SCRIPTS).copyDirectoryTo (root.getChildFile ("scripts")));
        return root;
    }

    // Sets a single root, so the script that runs is the one the test put there.
    static CustomNodeLoader::Settings settingsWithRoot (const juce::File& root)
    {
        CustomNodeLoader::Settings settings;
        settings.installRoots = { root };
        return settings;
    }

    // Turns the callback into a return value by waiting until it has run or the timeout passes. An
    // empty optional means no callback arrived in time, so callers check has_value() before
    // reading the lists.
    std::optional<ScanResult> scanWith (CustomNodeLoader& loader, const juce::String& folder, int timeoutMs = 60000)
    {
        std::optional<ScanResult> result;
        loader.requestScan (folder, [&result] (std::vector<NativeNodeSchema> schemas, juce::StringArray errors)
                            { result = ScanResult { std::move (schemas), std::move (errors) }; });
        runUntil ([&] { return result.has_value(); }, timeoutMs);
        return result;
    }

    // The alpha file puts "Alpha" and "Second" on the same line to pin down that the source scan
    // takes one name per line.
    void writeSourcePackages() const
    {
        write (nodesFolder().getChildFile ("alpha/nodes.py"),
               "NODE_CLASS_MAPPINGS = {\n    \"Zeta\": Z,\n    \"Alpha\": A, \"Second\": S\n}\n");
        write (nodesFolder().getChildFile ("Beta/__init__.py"), "NODE_CLASS_MAPPINGS = {\"Solo\": Solo}\n");
    }

    // What the source scan yields for writeSourcePackages(). "Second" is absent because it is not
    // first on its line, and Beta precedes alpha because uppercase bytes sort before lowercase
    // ones. The pins "input" and "OUTPUT" are fixed placeholders, which also reveal that a schema
    // came from the source scan and not from a script.
    const std::vector<std::string> sourceScanOfPackages {
        "Solo|Solo|custom_nodes/Beta|in:input|w:|d:|out:OUTPUT|custom",
        "Alpha|Alpha|custom_nodes/alpha|in:input|w:|d:|out:OUTPUT|custom",
        "Zeta|Zeta|custom_nodes/alpha|in:input|w:|d:|out:OUTPUT|custom",
    };
};

TEST_F (CustomNodeLoaderTest, FixturePackagesThroughTheSidecarsScanningScript)
{
    write (nodesFolder().getChildFile ("gainpack/__init__.py"), gainPackage);
    // The brace is left open, so Python fails with a SyntaxError. The broken package must cost one
    // error and leave the nodes of its neighbours intact.
    write (nodesFolder().getChildFile ("badpack/__init__.py"), "NODE_CLASS_MAPPINGS = {\n    \"Broken\": Foo,\n\n");
    write (nodesFolder().getChildFile ("emptypack/__init__.py"), "");

    CustomNodeLoader loader (settingsWithRoot (rootWithStandInScanner()));
    const auto result = scanWith (loader, nodesFolder().getFullPathName());
    ASSERT_TRUE (result.has_value());

    // PanNode has no display name or category, so it gets its mapping key and
    // "custom_nodes/gainpack". Its choice list becomes a widget whose default is the first choice,
    // "equal".
    const std::vector<std::string> expected {
        "GainNode|Gain|audio/effects|in:audio|w:gain|d:gain=1.0|out:AUDIO|custom",
        "PanNode|PanNode|custom_nodes/gainpack|in:audio|w:mode|d:mode=\"equal\"|out:AUDIO,AUDIO|custom",
    };
    EXPECT_EQ (describe (result->schemas), expected);
    ASSERT_EQ (result->errors.size(), 1) << result->errors.joinIntoString ("\n");
    EXPECT_TRUE (result->errors[0].startsWith ("badpack/__init__.py: SyntaxError")) << result->errors[0];
    EXPECT_EQ (describe (loader.getSchemas()), expected);

    // Errors are logged before the summary, and the summary counts loaded nodes, not packages.
    EXPECT_EQ (loaderLog(), texts ({ "1 Skipped/error: " + result->errors[0],
                                                 "0 Loaded 2 custom node(s) from " + nodesFolder().getFullPathName() }));
}

TEST_F (CustomNodeLoaderTest, ScriptOutputThatIsNotOneObjectFallsBackToTheSourceScan)
{
    writeSourcePackages();
    // In order: text before the object, text after it, an array, no JSON, an object with two empty
    // lists, an object with no usable node or error list, and a failing exit without output. The
    // first two hold a valid node "X" that must still be ignored, since the output as a whole is
    // not one object.
    const char* outputs[] = {
        "print('warning: something'); print('{\"errors\": [], \"nodes\": [{\"classType\": \"X\"}]}')",
        "print('{\"errors\": [], \"nodes\": [{\"classType\": \"X\"}]}'); print('trailing')",
        "print('[1, 2]')",
        "print('not json')",
        "print('{\"errors\": [], \"nodes\": []}')",
        "print('{\"nodes\": [1, {\"displayName\": \"no class\"}], \"errors\": \"not an array\"}')",
        "import sys; sys.exit(3)",
    };

    int index = 0;
    for (const auto* output : outputs)
    {
        ActivityLog::getInstance().clear();
        // The running index gives each script its own root folder, root0 to root6.
        CustomNodeLoader loader (settingsWithRoot (rootWithScript ("root" + juce::String (index++), output)));
        const auto result = scanWith (loader, nodesFolder().getFullPathName());
        ASSERT_TRUE (result.has_value()) << output;
        EXPECT_EQ (describe (result->schemas), sourceScanOfPackages) << output;
        // The fallback is silent here: an unusable answer leaves no error in the result and no
        // level 1 line in the log.
        EXPECT_TRUE (result->errors.isEmpty()) << output;
        EXPECT_EQ (loaderLog(), texts ({ "0 Loaded 3 custom node(s) from " + nodesFolder().getFullPathName() }));
    }
}

// An error list with entries counts as an answer even without nodes. The packages on disk would
// give three schemas, so the empty result shows that the source scan did not run. The number 7 is
// kept as the text "7".
TEST_F (CustomNodeLoaderTest, ScriptErrorsWithoutNodesSkipTheSourceScan)
{
    writeSourcePackages();
    CustomNodeLoader loader (settingsWithRoot (rootWithScript ("root", "print('{\"errors\": [\"boom\", 7], \"nodes\": []}')")));
    const auto result = scanWith (loader, nodesFolder().getFullPathName());
    ASSERT_TRUE (result.has_value());
    EXPECT_TRUE (result->schemas.empty());
    EXPECT_EQ (result->errors, texts ({ "boom", "7" }));
    EXPECT_EQ (loaderLog(), texts ({ "1 Skipped/error: boom", "1 Skipped/error: 7",
                                                 "0 Loaded 0 custom node(s) from " + nodesFolder().getFullPathName() }));
}

TEST_F (CustomNodeLoaderTest, AScriptThatHangsIsStoppedWithItsChildrenAndTheSourceScanRuns)
{
    writeSourcePackages();
    const auto pids = temp.file ("pids.txt");
    // The script records its own process id and its child's, then prints the start of a JSON
    // object and hangs. The flush makes that fragment reach the loader, so the test also covers
    // partial output that must not pass for an answer.
    const auto script = "import os, subprocess, time\n"
                        "child = subprocess.Popen(['sleep', '600'])\n"
                        "open(" + pids.getFullPathName().quoted ('\'') + ", 'w').write('%d %d' % (os.getpid(), child.pid))\n"
                        "print('{\"errors\": [], ', flush=True)\n"
                        "time.sleep(600)\n";

    auto settings = settingsWithRoot (rootWithScript ("root", script));
    // The short deadline keeps the test quick; 1500 ms appears as "1.5 s" in the expected error.
    settings.scriptOutputDeadlineMs = 1500;
    CustomNodeLoader loader (settings);

    const auto before = juce::Time::getMillisecondCounter();
    const auto result = scanWith (loader, nodesFolder().getFullPathName());
    ASSERT_TRUE (result.has_value());
    EXPECT_LT (juce::Time::getMillisecondCounter() - before, 30000u); // the deadline, not the script's 600 s

    EXPECT_EQ (describe (result->schemas), sourceScanOfPackages);
    // Unlike an unusable answer, a timeout is reported as an error even though the source scan
    // still supplies the nodes.
    ASSERT_EQ (result->errors.size(), 1);
    EXPECT_TRUE (result->errors[0].contains ("no complete answer within 1.5 s and was stopped")) << result->errors[0];
    EXPECT_TRUE (loaderLog().contains ("1 Skipped/error: " + result->errors[0]));

    const auto ids = juce::StringArray::fromTokens (pids.loadFileAsString(), " ", {});
    // Both ids are checked because ending the Python process alone would leave its sleep child
    // running.
    ASSERT_EQ (ids.size(), 2);
    EXPECT_TRUE (tolvan::test::processBecomesGone (ids[0].getIntValue()));
    EXPECT_TRUE (tolvan::test::processBecomesGone (ids[1].getIntValue()));
}

TEST_F (CustomNodeLoaderTest, DestroyingTheLoaderDuringAHangingScanStopsTheScriptAtOnce)
{
    const auto pids = temp.file ("pids.txt");
    write (nodesFolder().getChildFile ("x.py"), "");
    const auto script = "import os, time\n"
                        "open(" + pids.getFullPathName().quoted ('\'') + ", 'w').write('%d' % os.getpid())\n"
                        "time.sleep(600)\n";

    auto loader = std::make_unique<CustomNodeLoader> (settingsWithRoot (rootWithScript ("root", script)));
    bool called = false;
    loader->requestScan (nodesFolder().getFullPathName(), [&called] (auto, auto) { called = true; });
    // The id file proves that the script is running. Without this wait the loader might be
    // destroyed before the script had started, and the test would show nothing about stopping it.
    ASSERT_TRUE (runUntil ([&] { return pids.loadFileAsString().isNotEmpty(); }, 60000));

    loader.reset();
    EXPECT_TRUE (tolvan::test::processBecomesGone (pids.loadFileAsString().getIntValue()));
    // Gives a callback that was already queued the chance to arrive, so the check below means more
    // than that no time has passed.
    pump (100);
    EXPECT_FALSE (called); // an abandoned scan delivers nothing
}

// The trap script prints two empty lists, which would lead to the source scan and the same schemas
// anyway. The marker file is therefore what shows whether it ran.
TEST_F (CustomNodeLoaderTest, AScriptInTheWorkingFolderIsNeverRun)
{
    const auto marker = temp.file ("marker.txt");
    const auto trapFolder = temp.file ("trap");
    write (trapFolder.getChildFile ("scripts/scan_custom_nodes.py"),
           "open(" + marker.getFullPathName().quoted ('\'') + ", 'w').write('ran')\nprint('{\"errors\": [], \"nodes\": []}')\n");
    writeSourcePackages();

    const auto previous = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE (trapFolder.setAsCurrentWorkingDirectory());
    // Declared outside the inner block so that the result outlives the loader, which is destroyed
    // while the trap folder is still current.
    std::optional<ScanResult> result;
    {
        CustomNodeLoader loader; // the roots derived from this test program's own location
        result = scanWith (loader, nodesFolder().getFullPathName());
    }
    // Restored before the assertions, because a failing ASSERT_TRUE returns from the test and
    // would leave later tests in the trap folder.
    previous.setAsCurrentWorkingDirectory();

    ASSERT_TRUE (result.has_value());
    EXPECT_FALSE (marker.exists());
    EXPECT_EQ (describe (result->schemas), sourceScanOfPackages);

    for (const auto& root : CustomNodeLoader::defaultInstallRoots())
        EXPECT_NE (root, trapFolder);
}

TEST_F (CustomNodeLoaderTest, EmptyAndMissingFolders)
{
    CustomNodeLoader loader (settingsWithRoot (rootWithScript ("root", "print('{\"errors\": [], \"nodes\": [{\"classType\": \"A\"}]}')")));
    write (nodesFolder().getChildFile ("p.py"), "");
    // Fills the loader's list with one schema first; otherwise the final check for an empty list
    // would pass without proving anything.
    ASSERT_EQ (scanWith (loader, nodesFolder().getFullPathName())->schemas.size(), 1u);
    ActivityLog::getInstance().clear();

    // An empty path means no folder is set: the callback still comes, with no error and no log
    // line. A path that doesn't exist is an error, logged without a "Loaded" summary.
    const auto empty = scanWith (loader, {});
    ASSERT_TRUE (empty.has_value());
    EXPECT_TRUE (empty->schemas.empty());
    EXPECT_TRUE (empty->errors.isEmpty());
    EXPECT_TRUE (loaderLog().isEmpty());

    const auto missingPath = temp.file ("no such folder").getFullPathName();
    const auto missing = scanWith (loader, missingPath);
    ASSERT_TRUE (missing.has_value());
    EXPECT_TRUE (missing->schemas.empty());
    EXPECT_EQ (missing->errors, texts ({ "Custom nodes folder not found: " + missingPath }));
    EXPECT_EQ (loaderLog(), texts ({ "1 Skipped/error: Custom nodes folder not found: " + missingPath }));
    EXPECT_TRUE (loader.getSchemas().empty()); // the earlier list is replaced
}

TEST_F (CustomNodeLoaderTest, OnlyTheLatestUntakenRequestIsScanned)
{
    // The first scan keeps the thread busy while the next two requests arrive.
    CustomNodeLoader loader (settingsWithRoot (rootWithScript ("root", "import time; time.sleep(0.5); print('{\"errors\": [\"slow\"], \"nodes\": []}')")));
    write (nodesFolder().getChildFile ("p.py"), "");

    int first = 0, second = 0, third = 0;
    loader.requestScan (nodesFolder().getFullPathName(), [&] (auto, auto) { ++first; });
    loader.requestScan (nodesFolder().getFullPathName(), [&] (auto, auto) { ++second; });
    loader.requestScan (nodesFolder().getFullPathName(), [&] (auto, auto) { ++third; });

    ASSERT_TRUE (runUntil ([&] { return third > 0; }, 60000));
    // Waits longer than the script's 0.5 s sleep, so a late or repeated callback would still be
    // counted.
    pump (700);
    // The first request may be replaced before the thread takes it, so 0 and 1 are both valid. The
    // second must not run, since the third follows it at once.
    EXPECT_LE (first, 1);
    EXPECT_EQ (second, 0);
    EXPECT_EQ (third, 1);
}

// Covers elements that are dropped (no class type, an empty one, or not an object) and fields of
// the wrong type, which are treated as absent while the node itself is kept.
TEST (CustomNodeLoaderScriptOutput, EachNodeElementBecomesASchema)
{
    const auto output = juce::JSON::parse (R"({"errors": ["e1", 2, null],
        "nodes": [
            {"classType": "Full", "displayName": "Full node", "category": "audio/fx", "inputPinNames": ["a", 1],
             "widgetNames": ["w"], "widgetDefaults": {"w": 0.5, "z": [1]}, "outputTypes": ["AUDIO"]},
            {"classType": "Bare"},
            {"displayName": "no class"},
            {"classType": ""},
            "text", 5, ["classType", "Array"],
            {"classType": "Wrong", "inputPinNames": "a", "widgetNames": {"w": 1}, "widgetDefaults": ["w"], "outputTypes": 3},
            {"classType": "EmptyName", "displayName": ""}]})");

    std::vector<NativeNodeSchema> schemas;
    juce::StringArray errors { "earlier" };
    CustomNodeLoader::readScriptOutput (output, schemas, errors);

    // New errors are appended to what the list already holds. Elements that are not text are
    // converted, so 2 gives "2" and null gives an empty string.
    EXPECT_EQ (errors, texts ({ "earlier", "e1", "2", "" }));
    // "Bare" has no display name and takes its class type, while "EmptyName" keeps the empty one
    // it was given. The default z is kept although widgetNames doesn't list it.
    EXPECT_EQ (describe (schemas), (std::vector<std::string> {
                                       "Full|Full node|audio/fx|in:a,1|w:w|d:w=0.5,z=[1]|out:AUDIO|custom",
                                       "Bare|Bare|custom_nodes|in:|w:|d:|out:|custom",
                                       "Wrong|Wrong|custom_nodes|in:|w:|d:|out:|custom",
                                       "EmptyName||custom_nodes|in:|w:|d:|out:|custom",
                                   }));
}

TEST (CustomNodeLoaderSourceScan, MappingsAreReadBetweenTheFirstBraces)
{
    tolvan::test::TempFolder temp;
    const auto folder = temp.file ("nodes");
    // The lone \r after "First" must count as a line break, or the empty name behind it would be
    // missed. The single-quoted key is skipped, and "After" lies beyond the closing brace.
    write (folder.getChildFile ("one/a.py"), "# header\nNODE_CLASS_MAPPINGS = {\r\n  \"First\": F,\r  \"\": Empty,\n  'Single': S,\n  \"Again\": A\n}\n\"After\"\n");
    // The first closing brace ends the mapping, here the one after "inner", so "Missed" is not
    // found. "inner" is not first on its line and is skipped too.
    write (folder.getChildFile ("one/b.py"), "NODE_CLASS_MAPPINGS = {\n  \"Nested\": {\"inner\": 1},\n  \"Missed\": M\n}\n");
    write (folder.getChildFile ("two/deep/c.py"), "NODE_CLASS_MAPPINGS = {\"Again\": A}");
    write (folder.getChildFile ("two/no_mapping.py"), "X = {\"NotANode\": 1}\n");
    write (folder.getChildFile ("two/unclosed.py"), "NODE_CLASS_MAPPINGS = {\"Lost\": L\n");
    write (folder.getChildFile ("two/readme.txt"), "NODE_CLASS_MAPPINGS = {\"Text\": T}");
    // The scan has to finish despite the loop and must not list files a second time through the
    // link.
    ASSERT_TRUE (folder.createSymbolicLink (folder.getChildFile ("two/loop"), true)); // a link loop

    std::vector<NativeNodeSchema> schemas;
    CustomNodeLoader::scanSourcesQuick (folder, schemas);

    // The category uses the folder directly holding the file, so two/deep/c.py gives
    // custom_nodes/deep. Duplicates such as "Again" are kept, and names stay in file order because
    // this step doesn't sort. The unclosed mapping and the .txt file add nothing.
    EXPECT_EQ (describe (schemas), (std::vector<std::string> {
                                       "First|First|custom_nodes/one|in:input|w:|d:|out:OUTPUT|custom",
                                       "||custom_nodes/one|in:input|w:|d:|out:OUTPUT|custom",
                                       "Again|Again|custom_nodes/one|in:input|w:|d:|out:OUTPUT|custom",
                                       "Nested|Nested|custom_nodes/one|in:input|w:|d:|out:OUTPUT|custom",
                                       "Again|Again|custom_nodes/deep|in:input|w:|d:|out:OUTPUT|custom",
                                   }));
}

TEST (CustomNodeLoaderSorting, ByCategoryThenClassTypeByteForByte)
{
    std::vector<NativeNodeSchema> schemas;
    for (const auto& [category, classType] : std::vector<std::pair<const char*, const char*>> {
             { "audio", "b" }, { "audio", "B" }, { "a", "z" }, { "B", "y" }, { "audio", "a" }, { "Ärger", "x" } })
    {
        NativeNodeSchema s;
        // fromUTF8 is needed because juce::String's plain char constructor expects ASCII, and one
        // category contains "Ä".
        s.category = juce::String::fromUTF8 (category);
        s.classType = classType;
        schemas.push_back (s);
    }

    CustomNodeLoader::sortSchemas (schemas);
    juce::StringArray order;
    for (const auto& s : schemas)
        order.add (s.category + "/" + s.classType);
    // Byte order puts "B" (0x42) before "a" (0x61), and "Ä", whose UTF-8 form starts with 0xC3,
    // after the ASCII letters. Ignoring case or using language rules would give another order.
    EXPECT_EQ (order, texts ({ "B/y", "a/z", "audio/B", "audio/a", "audio/b", juce::String::fromUTF8 ("Ärger/x") }));
}
} // namespace
