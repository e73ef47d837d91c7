// The launcher's servers and workstation as real processes. The servers run on ports found free at test
// time and the workstation's one-instance lock lies in the test's own runtime folder, so the user's own
// Tolvan and sidecar may run meanwhile.
#include "launcher/LauncherComponent.h"
#include "launcher/SidecarStart.h"
#include "platform/HiddenWinProcess.h"
#include "platform/ProcessTable.h"
#include "platform/SingleInstanceLock.h"
#include "tests/launcher/LauncherTestTree.h"
#include "tests/support/FreePorts.h"
#include "tests/support/ProcessProbe.h"

#include <csignal>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace tolvan::launcher;
using tolvan::test::LauncherTestTree;

namespace
{
// Set during static initialisation, so before any test body runs. JUCE counts a process as a
// standalone application as soon as createInstance is not null; the function it points to may
// return nullptr, since here it is the pointer alone that counts.
const bool declaredStandalone = []
{
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    return true;
}();

// Polls the condition while the message loop runs, so callbacks due on this thread still arrive
// during the wait. The condition can be evaluated many times, and one lambda below uses that to
// store the pids it finds.
bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 10000)
{
    return tolvan::test::runMessageLoopUntil (condition, timeoutMs);
}

// Looks through the child processes of the test itself, where servers started by a launcher in
// this process appear. The arguments are joined with spaces, so part of a script's name is enough
// to match. Returns the first matching pid, or 0 when there is none, which lets callers use the
// result as a condition. A child whose details cannot be read is skipped.
int childRunning (const juce::String& argumentPart)
{
    for (const int pid : tolvan::platform::findChildProcesses (getpid()))
        if (const auto details = tolvan::platform::readProcessDetails (pid))
            if (details->arguments.joinIntoString (" ").contains (argumentPart))
                return pid;
    return 0;
}

// The launcher's servers go to two ports free at test time, through the launcher's test-only setting.
class LauncherProcesses : public tolvan::test::LauncherTest
{
protected:
    // Must run before a test makes its launcher or a launch plan, as the ports reach the launcher
    // through the environment. The value lists the manager's port first and the API server's
    // second, for example "41001,41002". With fewer than two free ports the assertion ends the
    // setup and the test body is not run.
    void SetUp() override
    {
        const auto free = tolvan::test::findFreeLoopbackPorts (2);
        ASSERT_EQ (free.size(), 2u);
        ports = { free[0], free[1] };
        environment.set (sidecarPortsVariable, juce::String (ports.manager) + "," + juce::String (ports.apiServer));
    }

    // A workstation stand-in that writes its pid and waits; ended by the test (the launcher leaves the
    // workstations it started running when it goes).
    void installWaitingWorkstation()
    {
        // The shell writes its own pid and then exec replaces it with sleep under the same pid.
        // The number in the file is therefore the process the launcher started, and a signal sent
        // to it ends the workstation itself, not a parent shell.
        tree.installWorkstation ("echo $$ > '" + workstationPidFile().getFullPathName() + "'; exec sleep 300");
    }

    juce::File workstationPidFile() const { return tree.root().getChildFile ("workstation.pid"); }

    // Waits for the pid file first because the workstation may have been started but not yet have
    // written it. An empty file would read as pid 0, and kill with 0 signals the whole process
    // group of the test.
    void endWorkstation()
    {
        ASSERT_TRUE (waitUntil ([&] { return workstationPidFile().loadFileAsString().trim().isNotEmpty(); }));
        ::kill (workstationPidFile().loadFileAsString().trim().getIntValue(), SIGTERM);
    }

    SidecarPorts ports;
};
} // namespace

// Puts an unrelated HTTP server on the manager's port and a server script of this tree on the API
// port, then frees both ports. Only the second may be ended; the first has to show up as a
// warning.
TEST_F (LauncherProcesses, FreeingEndsOnlyOurStaleServersAndReportsForeignOnes)
{
    const auto manager = juce::String (ports.manager), api = juce::String (ports.apiServer);
    tolvan::platform::HiddenWinProcess foreign, stale;
    tolvan::platform::HiddenWinProcess::StartOptions options;
    options.logFile = tree.root().getChildFile ("logs/foreign.log");
    ASSERT_TRUE (foreign.start ({ "python3", "-m", "http.server", manager, "--bind", "127.0.0.1" }, options));
    options.logFile = tree.root().getChildFile ("logs/stale.log");
    const auto staleScript = tree.root().getChildFile ("scripts/run_acestep_api_quiet.py").getFullPathName();
    ASSERT_TRUE (stale.start ({ "python3", staleScript, "--port", api, "--no-parent-watch" }, options));
    // Both must be listening before the ports are freed, otherwise there would be no owner to find
    // and the checks below would say nothing about the choice between them.
    ASSERT_TRUE (waitUntil ([&] { return tolvan::platform::portIsListening (ports.manager) && tolvan::platform::portIsListening (ports.apiServer); }));

    // The plan is made for the same tree the stale server was started from, so its script list can
    // match the path on that server's command line.
    const auto plan = makeSidecarLaunchPlan (resolveInstallPaths (tree.root(), tree.root()), {}, ports);
    const auto lines = freeSidecarPorts ({ ports.manager, ports.apiServer }, plan.serverScripts, {});

    EXPECT_TRUE (lines.contains ("[WARN] port " + manager + " is in use by pid " + juce::String (foreign.getProcessId()) + " (python3)")) << lines.joinIntoString ("\n");
    EXPECT_TRUE (foreign.isRunning()) << "a foreign listener survives";
    EXPECT_TRUE (tolvan::platform::portIsListening (ports.manager));
    // The process needs a moment to end after the signal, so its end is awaited before the port
    // and the exit code are read.
    EXPECT_TRUE (waitUntil ([&] { return ! stale.isRunning(); })) << "our stale server was ended";
    EXPECT_FALSE (tolvan::platform::portIsListening (ports.apiServer));
    EXPECT_EQ (stale.getExitCode(), 0) << "ended with SIGTERM, so it stopped cleanly";
}

// The whole start on the moved ports: both servers listen there, the health check finds the manager
// there, and the log and the sidecar card name the port.
TEST_F (LauncherProcesses, TheSidecarStartsOnThePortsOfTheTestSetting)
{
    tree.installRuntime();
    installWaitingWorkstation();

    auto launcher = makeLauncher();
    // Checked before the start: the card at index 2 names the moved port from the setting alone,
    // with no server running yet.
    EXPECT_EQ (tolvan::launcher::makeStatusCards (launcher->getDisplayState())[2].caption, "AI SIDECAR (:" + juce::String (ports.manager) + ")");
    launcher->startSidecarsAndLaunchDaw();
    // Allows 60 seconds instead of the 30 that logShows waits by default, since two Python servers
    // have to come up first.
    ASSERT_TRUE (logShows (*launcher, "AI Sidecar online at http://127.0.0.1:" + juce::String (ports.manager), 60000)) << launcher->getLogText();
    EXPECT_TRUE (launcher->getLogText().contains ("Starting AI sidecar silently (ACE-Step :" + juce::String (ports.apiServer)
                                                  + " + VRAM Coordinator :" + juce::String (ports.manager) + ")..."));
    EXPECT_TRUE (tolvan::platform::portIsListening (ports.manager));
    EXPECT_TRUE (tolvan::platform::portIsListening (ports.apiServer));
    EXPECT_TRUE (launcher->isSidecarOnline());
    EXPECT_TRUE (launcher->isWorkstationRunning());
    endWorkstation();
}

TEST_F (LauncherProcesses, ADeadManagerIsReportedAndTheOtherServerStopped)
{
    tree.installRuntime();
    // This workstation exits by itself at once, so the test has no process to end afterwards.
    tree.installWorkstation ("exit 0");
    tolvan::test::ScopedEnvironment env;
    // Both variables have to be set before the launcher starts the servers, which inherit them.
    // The exit code ends the manager during its start, while the 30 second delay keeps the API
    // server from being ready by then, so the launcher has to stop a server that is still
    // starting.
    env.set ("TOLVAN_STANDIN_EXIT_CODE", "7");
    env.set ("TOLVAN_STANDIN_API_START_DELAY_S", "30");

    auto launcher = makeLauncher();
    launcher->startSidecarsAndLaunchDaw();
    ASSERT_TRUE (logShows (*launcher, "[ERR] The AI sidecar manager (port " + juce::String (ports.manager) + ") exited with code 7 while starting; see the lines above and "
                                          + tree.root().getChildFile ("logs/acestep_backend.log").getFullPathName()))
        << launcher->getLogText();
    EXPECT_EQ (childRunning ("run_acestep_api_quiet.py"), 0) << "the API server was stopped with it";
    // A failed sidecar does not hold back the workstation: it is still launched, and the sidecar
    // stays marked as offline.
    EXPECT_TRUE (logShows (*launcher, "Launched Tolvan"));
    EXPECT_FALSE (launcher->isSidecarOnline());
}

TEST_F (LauncherProcesses, ClosingTheLauncherWhileTheSidecarStartsEndsTheServersAndLaunchesNothing)
{
    tree.installRuntime();
    // The workstation creates this file as its first action, so its absence at the end shows that
    // no workstation ran.
    const auto marker = tree.root().getChildFile ("workstation-started");
    tree.installWorkstation ("touch '" + marker.getFullPathName() + "'; exec sleep 300");
    tolvan::test::ScopedEnvironment env;
    // Keeps the servers in their starting phase for 30 seconds, so the launcher is closed in the
    // middle of the start and not after it.
    env.set ("TOLVAN_STANDIN_START_DELAY_S", "30");

    auto launcher = makeLauncher();
    launcher->startSidecarsAndLaunchDaw();
    int manager = 0, api = 0;
    // Succeeds once both servers are seen in the same poll. The pids are kept because they are
    // needed after the launcher is gone, to check that these very processes ended.
    ASSERT_TRUE (waitUntil ([&] { manager = childRunning ("acestep_ram_manager.py"); api = childRunning ("run_acestep_api_quiet.py"); return manager && api; }));

    const auto before = juce::Time::getMillisecondCounterHiRes();
    launcher.reset();
    // The limit of 8 seconds lies well below the 30 second start delay, so a destructor that
    // waited for the servers to become ready would fail here.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 8000.0);
    EXPECT_TRUE (tolvan::test::processBecomesGone (manager));
    EXPECT_TRUE (tolvan::test::processBecomesGone (api));
    // Runs the message loop a little longer so that a callback left over from the interrupted
    // start would get its chance to launch the workstation or ask to quit.
    pump (300);
    EXPECT_FALSE (marker.exists());
    EXPECT_EQ (quitRequests, 0);
}

TEST_F (LauncherProcesses, DawOnlyTwiceStartsOneWorkstationAndQuitsWhenItEnds)
{
    const auto pidFile = workstationPidFile();
    installWaitingWorkstation();

    auto launcher = makeLauncher();
    launcher->launchDaw (false);
    ASSERT_TRUE (launcher->isWorkstationRunning());
    ASSERT_TRUE (waitUntil ([&] { return pidFile.loadFileAsString().trim().isNotEmpty(); }));
    const int pid = pidFile.loadFileAsString().trim().getIntValue();

    launcher->launchDaw (false);
    EXPECT_TRUE (launcher->getLogText().contains ("[WARN] Tolvan is already running; close it before launching it again."));
    // With the workstation still alive, 600 ms of message loop must bring no quit request. This
    // also shows that the refused second launch did not count as an end.
    pump (600);
    EXPECT_EQ (quitRequests, 0);

    kill (pid, SIGTERM);
    ASSERT_TRUE (waitUntil ([&] { return quitRequests == 1; }));
    EXPECT_FALSE (launcher->isWorkstationRunning());
    EXPECT_FALSE (launcher->getLogText().contains ("stopping AI sidecar")) << "no sidecar was started for it";
    // A process that has ended but was not waited for by its parent keeps its /proc entry as a
    // zombie, so a missing entry means the launcher collected it.
    EXPECT_FALSE (juce::File ("/proc/" + juce::String (pid)).exists()) << "the workstation was reaped";
}

// The user's workstation started some other way holds its one-instance lock: the launcher does not
// start a second one, says so in its log and its status card, and offers the start again once it has
// ended.
TEST_F (LauncherProcesses, AWorkstationRunningElsewhereIsShownAndNotStartedAgain)
{
    installWaitingWorkstation();
    // Optional, so that the lock can be released in the middle of the test while the launcher
    // lives on. The test process itself plays the other workstation by holding the lock in the
    // fixture's runtime folder.
    std::optional<tolvan::platform::SingleInstanceLock> running;
    running.emplace (tolvan::platform::workstationInstanceName);
    ASSERT_EQ (running->acquire(), tolvan::platform::SingleInstanceLock::Outcome::acquired);

    auto launcher = makeLauncher();
    // The width of 760 must agree with the one given to statusCardX below, or the sampled pixel
    // would miss the card's dot.
    launcher->setSize (760, 520);
    ASSERT_TRUE (runUntil ([&] { return launcher->getDisplayState().dawRunningElsewhere; })) << "the card shows it before any click";

    launcher->getButton (1).triggerClick();
    // triggerClick posts a message instead of calling the handler directly, so the loop has to run
    // before the results can be checked.
    pump (100);
    EXPECT_FALSE (launcher->isWorkstationRunning());
    EXPECT_TRUE (launcher->getLogText().contains ("[WARN] Tolvan is already running"));
    EXPECT_TRUE (launcher->getButton (1).isEnabled());
    const auto card = tolvan::launcher::makeStatusCards (launcher->getDisplayState())[0];
    EXPECT_EQ (card.value, "Already Running");

    // Painted: the card's status dot in the needs-attention colour.
    const auto shot = launcher->createComponentSnapshot (launcher->getLocalBounds());
    // The sample point is 16 pixels right of the first card's left edge and at y = 102 + 17 = 119.
    // A change to the card layout has to be followed here.
    EXPECT_EQ (shot.getPixelAt (tolvan::launcher::statusCardX (0, 760) + 16, 102 + 17), juce::Colour (0xfff59e0b));

    running.reset();
    ASSERT_TRUE (runUntil ([&] { return ! launcher->getDisplayState().dawRunningElsewhere; })) << "the card follows the workstation's end";
    EXPECT_EQ (tolvan::launcher::makeStatusCards (launcher->getDisplayState())[0].value, "Ready");
    launcher->getButton (1).triggerClick();
    EXPECT_TRUE (runUntil ([&] { return launcher->isWorkstationRunning(); }));
    endWorkstation();
}

// Another user's workstation (its lock in that user's runtime folder) and the machine-wide lock file
// of earlier versions stop nothing.
TEST_F (LauncherProcesses, OnlyTheUsersOwnWorkstationCounts)
{
    installWaitingWorkstation();
    tolvan::test::TempFolder otherUsersRuntime;
    ::chmod (otherUsersRuntime.path().getFullPathName().toRawUTF8(), 0700);
    // Created outside the block so that the lock stays held after the environment is restored.
    // Only acquire() runs with the other user's runtime folder in place; the launcher made later
    // sees the fixture's folder again.
    tolvan::platform::SingleInstanceLock othersWorkstation (tolvan::platform::workstationInstanceName);
    {
        tolvan::test::ScopedEnvironment asTheOtherUser;
        asTheOtherUser.set ("XDG_RUNTIME_DIR", otherUsersRuntime.path().getFullPathName());
        ASSERT_EQ (othersWorkstation.acquire(), tolvan::platform::SingleInstanceLock::Outcome::acquired);
    }

    // The file lock needs a process of its own: POSIX record locks do not conflict within one
    // process, so one taken by the test could not get in the way of a launcher running in the same
    // process.
    tolvan::platform::HiddenWinProcess machineWideHolder;
    tolvan::platform::HiddenWinProcess::StartOptions options;
    juce::StringArray said;
    options.onLine = [&said] (const juce::String& line) { said.add (line); };
    // If someone else already has the file locked, the script carries on, since the file is then
    // locked all the same. The flush is needed because Python buffers output to a pipe, and the
    // line would otherwise not arrive during the sleep that keeps the lock held.
    ASSERT_TRUE (machineWideHolder.start ({ "python3", "-c",
                                            "import fcntl, time\n"
                                            "f = open('/var/tmp/juceAppLock_Tolvan', 'a')\n"
                                            "try:\n"
                                            "    fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB)\n"
                                            "except OSError:\n"
                                            "    pass\n"
                                            "print('held', flush=True)\n"
                                            "time.sleep(120)\n" },
                                          options));
    ASSERT_TRUE (runUntil ([&] { return said.contains ("held"); }));

    auto launcher = makeLauncher();
    launcher->launchDaw (false);
    EXPECT_TRUE (launcher->isWorkstationRunning()) << launcher->getLogText();
    EXPECT_FALSE (launcher->getLogText().contains ("already running"));
    EXPECT_FALSE (launcher->getDisplayState().dawRunningElsewhere);
    endWorkstation();
}
