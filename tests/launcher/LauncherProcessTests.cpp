// Tests that use the sidecar's real ports 8001/8002 or the workstation's one-instance lock: they run one
// at a time (ctest resource locks).
#include "launcher/LauncherComponent.h"
#include "launcher/SidecarStart.h"
#include "platform/HiddenWinProcess.h"
#include "platform/ProcessTable.h"
#include "tests/launcher/LauncherTestTree.h"
#include "tests/support/ProcessProbe.h"

#include <unistd.h>

using namespace tolvan::launcher;
using tolvan::test::LauncherTestTree;

namespace
{
const bool declaredStandalone = []
{
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    return true;
}();

bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 10000)
{
    return tolvan::test::runMessageLoopUntil (condition, timeoutMs);
}

int childRunning (const juce::String& argumentPart)
{
    for (const int pid : tolvan::platform::findChildProcesses (getpid()))
        if (const auto details = tolvan::platform::readProcessDetails (pid))
            if (details->arguments.joinIntoString (" ").contains (argumentPart))
                return pid;
    return 0;
}

class SidecarPorts : public tolvan::test::LauncherTest
{
protected:
    void SetUp() override
    {
        for (const int port : { managerPort, apiServerPort })
            ASSERT_FALSE (tolvan::platform::portIsListening (port)) << "port " << port << " is taken; these tests need it free";
    }
};
} // namespace

TEST_F (SidecarPorts, FreeingEndsOnlyOurStaleServersAndReportsForeignOnes)
{
    tolvan::platform::HiddenWinProcess foreign, stale;
    tolvan::platform::HiddenWinProcess::StartOptions options;
    options.logFile = tree.root().getChildFile ("logs/foreign.log");
    ASSERT_TRUE (foreign.start ({ "python3", "-m", "http.server", "8001", "--bind", "127.0.0.1" }, options));
    options.logFile = tree.root().getChildFile ("logs/stale.log");
    const auto staleScript = tree.root().getChildFile ("scripts/run_acestep_api_quiet.py").getFullPathName();
    ASSERT_TRUE (stale.start ({ "python3", staleScript, "--port", "8002", "--no-parent-watch" }, options));
    ASSERT_TRUE (waitUntil ([] { return tolvan::platform::portIsListening (8001) && tolvan::platform::portIsListening (8002); }));

    const auto plan = makeSidecarLaunchPlan (resolveInstallPaths (tree.root(), tree.root()), {});
    const auto lines = freeSidecarPorts ({ managerPort, apiServerPort }, plan.serverScripts, {});

    EXPECT_TRUE (lines.contains ("[WARN] port 8001 is in use by pid " + juce::String (foreign.getProcessId()) + " (python3)")) << lines.joinIntoString ("\n");
    EXPECT_TRUE (foreign.isRunning()) << "a foreign listener survives";
    EXPECT_TRUE (tolvan::platform::portIsListening (8001));
    EXPECT_TRUE (waitUntil ([&] { return ! stale.isRunning(); })) << "our stale server was ended";
    EXPECT_FALSE (tolvan::platform::portIsListening (8002));
    EXPECT_EQ (stale.getExitCode(), 0) << "ended with SIGTERM, so it stopped cleanly";
}

TEST_F (SidecarPorts, ADeadManagerIsReportedAndTheOtherServerStopped)
{
    tree.installRuntime();
    tree.installWorkstation ("exit 0");
    tolvan::test::ScopedEnvironment env;
    env.set ("TOLVAN_STANDIN_EXIT_CODE", "7");
    env.set ("TOLVAN_STANDIN_API_START_DELAY_S", "30");

    auto launcher = makeLauncher();
    launcher->startSidecarsAndLaunchDaw();
    ASSERT_TRUE (logShows (*launcher, "[ERR] The AI sidecar manager (port 8001) exited with code 7 while starting; see the lines above and "
                                          + tree.root().getChildFile ("logs/acestep_backend.log").getFullPathName()))
        << launcher->getLogText();
    EXPECT_EQ (childRunning ("run_acestep_api_quiet.py"), 0) << "the API server was stopped with it";
    EXPECT_TRUE (logShows (*launcher, "Launched Tolvan"));
    EXPECT_FALSE (launcher->isSidecarOnline());
}

TEST_F (SidecarPorts, ClosingTheLauncherWhileTheSidecarStartsEndsTheServersAndLaunchesNothing)
{
    tree.installRuntime();
    const auto marker = tree.root().getChildFile ("workstation-started");
    tree.installWorkstation ("touch '" + marker.getFullPathName() + "'; exec sleep 300");
    tolvan::test::ScopedEnvironment env;
    env.set ("TOLVAN_STANDIN_START_DELAY_S", "30");

    auto launcher = makeLauncher();
    launcher->startSidecarsAndLaunchDaw();
    int manager = 0, api = 0;
    ASSERT_TRUE (waitUntil ([&] { manager = childRunning ("acestep_ram_manager.py"); api = childRunning ("run_acestep_api_quiet.py"); return manager && api; }));

    const auto before = juce::Time::getMillisecondCounterHiRes();
    launcher.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 8000.0);
    EXPECT_TRUE (tolvan::test::processBecomesGone (manager));
    EXPECT_TRUE (tolvan::test::processBecomesGone (api));
    pump (300);
    EXPECT_FALSE (marker.exists());
    EXPECT_EQ (quitRequests, 0);
}

TEST_F (SidecarPorts, DawOnlyTwiceStartsOneWorkstationAndQuitsWhenItEnds)
{
    const auto pidFile = tree.root().getChildFile ("workstation.pid");
    tree.installWorkstation ("echo $$ > '" + pidFile.getFullPathName() + "'; exec sleep 300");

    auto launcher = makeLauncher();
    launcher->launchDaw (false);
    ASSERT_TRUE (launcher->isWorkstationRunning());
    ASSERT_TRUE (waitUntil ([&] { return pidFile.loadFileAsString().trim().isNotEmpty(); }));
    const int pid = pidFile.loadFileAsString().trim().getIntValue();

    launcher->launchDaw (false);
    EXPECT_TRUE (launcher->getLogText().contains ("[WARN] Tolvan is already running; close it before launching it again."));
    pump (600);
    EXPECT_EQ (quitRequests, 0);

    kill (pid, SIGTERM);
    ASSERT_TRUE (waitUntil ([&] { return quitRequests == 1; }));
    EXPECT_FALSE (launcher->isWorkstationRunning());
    EXPECT_FALSE (launcher->getLogText().contains ("stopping AI sidecar")) << "no sidecar was started for it";
    EXPECT_FALSE (juce::File ("/proc/" + juce::String (pid)).exists()) << "the workstation was reaped";
}

TEST_F (SidecarPorts, AWorkstationRunningElsewhereIsNotStartedAgain)
{
    tree.installWorkstation();
    // The workstation's one-instance lock (a record lock, so it must be held by another process).
    tolvan::platform::HiddenWinProcess holder;
    tolvan::platform::HiddenWinProcess::StartOptions options;
    juce::StringArray said;
    options.onLine = [&said] (const juce::String& line) { said.add (line); };
    ASSERT_TRUE (holder.start ({ "python3", "-c",
                                 "import fcntl, time\n"
                                 "f = open('/var/tmp/juceAppLock_Tolvan', 'a')\n"
                                 "fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB)\n"
                                 "print('held', flush=True)\n"
                                 "time.sleep(120)\n" },
                               options));
    ASSERT_TRUE (runUntil ([&] { return said.contains ("held"); })) << "another workstation holds the lock";

    auto launcher = makeLauncher();
    launcher->launchDaw (false);
    EXPECT_FALSE (launcher->isWorkstationRunning());
    EXPECT_TRUE (launcher->getLogText().contains ("[WARN] Tolvan is already running"));
    EXPECT_TRUE (launcher->getButton (1).isEnabled());
    pump (600);
    EXPECT_EQ (quitRequests, 0);
}
