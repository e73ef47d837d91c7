#include "launcher/SidecarStart.h"
#include "platform/ProcessTable.h"
#include "tests/support/StandinSidecar.h"
#include "tests/support/TestSupport.h"

#include <unistd.h>

using namespace tolvan::launcher;

namespace
{
// The secret goes to the private folder of an isolated home, never the user's own.
using SidecarLaunch = tolvan::test::IsolatedHomeTest;

// Starts from a default ModelChoice and lets applyTier fill it in for the given GPU memory and
// RAM, both in GB.
ModelChoice tierFor (double gpuGb, double ramGb)
{
    ModelChoice models;
    applyTier (gpuGb, ramGb, models);
    return models;
}
} // namespace

TEST (SidecarEnvironment, FollowsTheModelChoiceAndLeavesUnsetWhatIsEmpty)
{
    auto models = tierFor (24.0, 64.0); // no quantization, no memory saving
    auto env = makeSidecarEnvironment (models);

    // The exact list and order of keys is compared, so ACESTEP_QUANTIZATION and
    // ACESTEP_SAVE_MEMORY are shown to be absent and not merely empty. A variable added to the
    // environment has to be added here as well.
    EXPECT_EQ (env.getAllKeys().joinIntoString (","),
               "ACESTEP_CONFIG_PATH,ACESTEP_TEXT_ENCODER_PATH,ACESTEP_LM_MODEL_PATH,ACESTEP_VAE_CHECKPOINT,ACESTEP_ON_DEMAND_MODEL_LOAD,"
               "ACESTEP_OFFLOAD_TO_CPU,ACESTEP_OFFLOAD_DIT_TO_CPU,ORVEX_HF_REPO,ORVEX_HF_FILE,ORVEX_N_CTX,ORVEX_KV_CACHE_TYPE,"
               "ORVEX_TARGET_VRAM_GB,PYTHONUNBUFFERED");
    EXPECT_EQ (env["ACESTEP_OFFLOAD_TO_CPU"], "false");
    EXPECT_EQ (env["ACESTEP_OFFLOAD_DIT_TO_CPU"], "false");
    EXPECT_EQ (env["ORVEX_TARGET_VRAM_GB"], "18.0");

    // The opposite end: no GPU memory and 8 GB of RAM. The two variables missing above now appear
    // with values.
    models = tierFor (0.0, 8.0);
    env = makeSidecarEnvironment (models);
    EXPECT_EQ (env["ACESTEP_QUANTIZATION"], "int8_weight_only");
    EXPECT_EQ (env["ACESTEP_SAVE_MEMORY"], "1");
    // Compares the two offload settings with each other, so the rule tested is that they agree on
    // this tier, whatever their value.
    EXPECT_EQ (env["ACESTEP_OFFLOAD_DIT_TO_CPU"], env["ACESTEP_OFFLOAD_TO_CPU"]);
    EXPECT_EQ (env["ORVEX_N_CTX"], "4096");
}

TEST_F (SidecarLaunch, CommandLinesAreArgumentListsWithTheBudgetAndTheSecretFile)
{
    InstallPaths paths;
    // The space in the folder name shows that each path stays one element of the argument list,
    // with no quoting or splitting.
    paths.installRoot = juce::File ("/opt/my tolvan");
    paths.aceStepDir = paths.installRoot.getChildFile ("third_party/ACE-Step-1.5");
    paths.pythonExe = paths.aceStepDir.getChildFile (".venv/bin/python");
    ModelChoice models;
    models.vramBudgetGb = 13.5;

    // No ports are given, so the defaults apply: the manager listens on 8001 and reaches the API
    // server on 8002 through --backend. The budget of 13.5 appears with one decimal, and the
    // secret file is named after the manager's port.
    const auto plan = makeSidecarLaunchPlan (paths, models);
    EXPECT_EQ (plan.managerCommand,
               juce::StringArray ({ "/opt/my tolvan/third_party/ACE-Step-1.5/.venv/bin/python", "/opt/my tolvan/scripts/acestep_ram_manager.py",
                                    "--backend", "http://127.0.0.1:8002", "--port", "8001", "--vram-budget-gb", "13.5",
                                    "--acestep-dir", "/opt/my tolvan/third_party/ACE-Step-1.5",
                                    "--secret-file", runtimeHome().getChildFile ("tolvan/sidecar-8001.secret").getFullPathName().toRawUTF8() }));
    EXPECT_EQ (plan.apiServerCommand,
               juce::StringArray ({ "/opt/my tolvan/third_party/ACE-Step-1.5/.venv/bin/python", "/opt/my tolvan/scripts/run_acestep_api_quiet.py",
                                    "--host", "127.0.0.1", "--port", "8002" }));
    EXPECT_EQ (plan.backendLog.getFullPathName(), "/opt/my tolvan/logs/acestep_backend.log");
    EXPECT_EQ (plan.workingFolder, paths.aceStepDir);
}

// The test-only setting moves both servers; anything but two different unprivileged ports is ignored.
TEST_F (SidecarLaunch, PortsSettingTakesTwoDifferentPortsOrTheDefaults)
{
    const SidecarPorts defaults { 8001, 8002 };
    // A rejected value gives both defaults, not a mixture: "80,41002" yields 8001 and 8002,
    // although its second port would be acceptable. Spaces around a number are allowed, while
    // "4100x" is refused as a whole instead of being read as 4100. 65536 is one above the highest
    // port number.
    const struct
    {
        const char* value;
        SidecarPorts expected;
    } table[] = {
        { "", defaults },
        { "41001,41002", { 41001, 41002 } },
        { " 41001 , 41002 ", { 41001, 41002 } },
        { "41001", defaults },
        { "41001,41001", defaults },
        { "41001,41002,41003", defaults },
        { "80,41002", defaults },
        { "41001,65536", defaults },
        { "41001,-2", defaults },
        { "4100x,41002", defaults },
    };
    for (const auto& row : table)
        EXPECT_TRUE (parseSidecarPorts (row.value) == row.expected) << row.value;

    // Ports passed in directly reach both commands: 41002 is the API server's own port and also
    // the manager's backend address. The value of an option is read as the element after its name.
    const auto plan = makeSidecarLaunchPlan ({}, {}, { 41001, 41002 });
    EXPECT_TRUE (plan.managerCommand.contains ("http://127.0.0.1:41002"));
    EXPECT_EQ (plan.managerCommand[plan.managerCommand.indexOf ("--port") + 1], "41001");
    EXPECT_EQ (plan.apiServerCommand[plan.apiServerCommand.indexOf ("--port") + 1], "41002");
    EXPECT_EQ (plan.managerCommand[plan.managerCommand.indexOf ("--secret-file") + 1],
               runtimeHome().getChildFile ("tolvan/sidecar-41001.secret").getFullPathName());
}

TEST (StaleServers, OnlyOurUsersServersOfThisInstallOrRecordedOnesCount)
{
    const juce::StringArray scripts { "/i/scripts/run_acestep_api_quiet.py", "/i/scripts/acestep_ram_manager.py" };
    // A recorded server is a pid together with its start time. The pid alone would not do, since
    // the system gives it to another process later: 4242 with start 777 matches, 4242 with start
    // 778 does not.
    const std::vector<RecordedServer> recorded { { 4242, 777 } };
    const juce::StringArray ourManager { "/i/third_party/ACE-Step-1.5/.venv/bin/python", "/i/scripts/acestep_ram_manager.py", "--port", "8001" };
    const juce::StringArray otherInstall { "python3", "/elsewhere/scripts/acestep_ram_manager.py" };
    const juce::StringArray httpServer { "python3", "-m", "http.server", "8001" };

    struct Case
    {
        int uid;
        uint64_t start;
        int pid;
        juce::StringArray args;
        bool ours;
    };
    const Case cases[] {
        { 1000, 5, 10, ourManager, true },        // this install's server of ours
        { 0, 5, 10, ourManager, false },          // same script, another user
        { 1000, 5, 10, otherInstall, false },     // another install's server
        { 1000, 5, 10, httpServer, false },       // anything else
        { 1000, 777, 4242, httpServer, true },    // recorded pid and start time
        { 1000, 778, 4242, httpServer, false },   // the pid reused by another process
    };
    // Each row is judged as seen by user 1000, so the row with uid 0 is refused although its
    // command line is that of our own manager.
    for (const auto& c : cases)
        EXPECT_EQ (isOwnStaleServer (c.uid, c.start, c.pid, c.args, 1000, scripts, recorded), c.ours) << c.args.joinIntoString (" ");
}

TEST_F (SidecarLaunch, HealthNeedsOkFromTheExpectedProcessAnsweringTheSecret)
{
    tolvan::test::StandinSidecar sidecar;
    ASSERT_TRUE (sidecar.isRunning());
    const auto& secret = sidecar.getSecret();
    ASSERT_TRUE (secret.isNotEmpty());

    const auto owners = tolvan::platform::findListeningProcesses (sidecar.getPort());
    ASSERT_EQ (owners.size(), 1u);
    EXPECT_TRUE (sidecarIsHealthy (sidecar.getPort(), owners[0], secret));
    // Port and secret are right here and only the pid differs, so a good answer from the wrong
    // process must still be refused.
    EXPECT_FALSE (sidecarIsHealthy (sidecar.getPort(), owners[0] + 100000, secret)) << "another process answering is no sidecar of ours";
    EXPECT_FALSE (sidecarIsHealthy (sidecar.getPort(), owners[0], "0" + secret.substring (1))) << "a wrong secret is refused";
    EXPECT_FALSE (sidecarIsHealthy (sidecar.getPort(), owners[0], {})) << "no secret is refused";

    // Each fault is added just before the check it is meant for, which uses the right pid and
    // secret. The first reply has status 200 but no ok in its body, the second has the ok but
    // status 503.
    sidecar.addFault (tolvan::test::jsonObject ({ { "on", "/health" }, { "do", "reply" }, { "status", 200 }, { "raw", "{\"status\": \"starting\"}" } }));
    EXPECT_FALSE (sidecarIsHealthy (sidecar.getPort(), owners[0], secret)) << "no ok in the body";
    sidecar.addFault (tolvan::test::jsonObject ({ { "on", "/health" }, { "do", "reply" }, { "status", 503 }, { "raw", "ok" } }));
    EXPECT_FALSE (sidecarIsHealthy (sidecar.getPort(), owners[0], secret)) << "ok with a status other than 200";
}
