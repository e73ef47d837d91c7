/*
 * Drives a launch as a chain of steps on the message thread, with worker threads for the slow
 * parts. The AI button checks the install, the runtime and the hardware, may detour through the
 * setup script, and reaches startSidecarsAndLaunchDaw; its worker starts both servers, polls them
 * and posts a result that leads to launchDaw. A timer notices when setup or the workstations end,
 * then stops the servers and requests a quit. Flags such as setupRunning, sidecarStarting and
 * dawRunning hold the current step and block a second start. The destructor has to join the
 * workers before it stops processes.
 */
#include "launcher/LauncherComponent.h"

#include "platform/Platform.h"
#include "platform/ProgramFile.h"
#include "platform/ProcessTable.h"
#include "platform/SingleInstanceLock.h"
#include "platform/SidecarSecret.h"

#include <iostream>

using namespace tolvan::launcher;
using tolvan::platform::HiddenWinProcess;

namespace
{
const juce::Colour logBackground { 0xff13151a };
const juce::Colour logText { 0xffcbd5e1 };
const juce::Colour logOutline { 0xff262a35 };

juce::File runningLauncherFolder()
{
    return tolvan::platform::getProgramFile().getParentDirectory();
}

// Posts `work` to the message thread; it runs only while the launcher still exists.
void postToLauncher (const std::shared_ptr<LauncherComponent::Life>& life, juce::Component::SafePointer<LauncherComponent> target,
                     std::function<void (LauncherComponent&)> work)
{
    juce::MessageManager::callAsync ([life, target, work = std::move (work)]
    {
        // Checked when the message runs, not when it is posted, so work queued before the launcher
        // was deleted is dropped. The shared pointer keeps the flag readable even after the
        // launcher itself is gone.
        if (! life->shuttingDown.load() && target != nullptr)
            work (*target);
    });
}
} // namespace

LauncherComponent::LauncherComponent() : LauncherComponent (runningLauncherFolder(), juce::File::getCurrentWorkingDirectory())
{
}

LauncherComponent::LauncherComponent (const juce::File& exeFolder, const juce::File& cwd)
    : launcherFolder (exeFolder), workingFolder (cwd)
{
    setLookAndFeel (&lookAndFeel);
    setSize (760, 520);

    // Children that must end with the launcher are started on this thread (parent-death signal).
    spawner = std::make_unique<tolvan::platform::ProcessSpawner>();

    // Comes before the log lines, button states and hardware probe below, which all read `paths`.
    resolveInstallPaths();

    logView.setMultiLine (true, true);
    logView.setReadOnly (true);
    logView.setScrollbarsShown (true);
    logView.setCaretVisible (false);
    logView.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 11.5f, juce::Font::plain));
    logView.setColour (juce::TextEditor::backgroundColourId, logBackground);
    logView.setColour (juce::TextEditor::textColourId, logText);
    logView.setColour (juce::TextEditor::outlineColourId, logOutline);
    addAndMakeVisible (logView);

    launchButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0e7490));
    launchButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffffffff));
    launchButton.onClick = [this] { handleLaunchWithAi(); };
    dawOnlyButton.onClick = [this] { launchDaw (false); };
    setupButton.onClick = [this] { startAiSetup (false); };
    hfTokenButton.onClick = [this] { showHfTokenDialog(); };
    openLogsButton.onClick = [this] { openLogsFolder(); };
    noticesButton.onClick = [this] { showLicensesDialog(); };
    for (auto* button : { &launchButton, &dawOnlyButton, &setupButton, &hfTokenButton, &openLogsButton, &noticesButton })
        addAndMakeVisible (button);

    appendLog ("Tolvan v1.0 Launcher ready.");
    appendLog ("Install root: " + paths.installRoot.getFullPathName());
    if (! existsAsFile (paths.dawExe))
        appendLog ("[WARN] Tolvan not found yet!");
    else
        appendLog ("DAW binary:   " + paths.dawExe.getFullPathName());

    // Done without waiting for the hardware probe: its result arrives later through
    // applyHardwareProfile, and until then hardwareMismatch is false, so a launch in that time
    // gets no package warning.
    setButtonsEnabled (true);
    refreshSetupButton();
    probeGpuAsync();
    startTimer (250);
}

LauncherComponent::~LauncherComponent()
{
    stopTimer();
    life->shuttingDown.exchange (true);

    // Tool runs and the health loop watch the flag, so the workers end within about a second.
    joinWorkers();

    // Has to follow the join: the start-up worker uses the same two process objects, and while it
    // still ran it could start a server after this stop.
    stopSidecar();
    setupProcess.stop();

    // Workstations we started keep running: they are forgotten, not stopped.
    for (auto& workstation : workstations)
        workstation->release();
    workstations.clear();

    // The start options carry a plain pointer to the spawner, so it is released after the workers
    // have ended and the processes have been stopped.
    spawner.reset();
    // JUCE components keep a plain pointer to their look-and-feel. This one is a member and dies
    // before the Component base does, so the link is cut first.
    setLookAndFeel (nullptr);
}

// A std::thread that was never started is not joinable, and joining it would throw. That is the
// normal state of sidecarThread when no AI launch was made.
void LauncherComponent::joinWorkers()
{
    for (auto* worker : { &probeThread, &sidecarThread })
        if (worker->joinable())
            worker->join();
}

//==============================================================================
void LauncherComponent::resolveInstallPaths()
{
    const auto found = tolvan::launcher::resolveInstallPaths (launcherFolder, workingFolder);
    const auto previousDaw = paths.dawExe;
    paths = found;
    // A lookup that finds no workstation keeps the path found earlier, while the other paths are
    // replaced by the new result.
    if (paths.dawExe == juce::File())
        paths.dawExe = previousDaw;
}

void LauncherComponent::appendLog (const juce::String& text)
{
    const auto line = "[" + juce::Time::getCurrentTime().formatted ("%H:%M:%S") + "] " + text;
    std::cout << line << std::endl;

    // Text goes in at the caret, and a click in the log can move the caret, so it is put back at
    // the end before each insertion.
    logView.moveCaretToEnd();
    logView.insertTextAtCaret (line + "\n");

    if (logTextNeedsTrimming (logView.getText()))
    {
        // Replacing the whole text loses the caret position, hence the second move to the end. The
        // `false` keeps the editor from sending a change notification.
        logView.setText (trimLogText (logView.getText()), false);
        logView.moveCaretToEnd();
    }
}

void LauncherComponent::setButtonsEnabled (bool enabled)
{
    // The two launch buttons also need a workstation binary on disk, so enabling everything
    // without one leaves them grey. The log and notices buttons are not touched here and stay
    // usable during setup and start-up.
    const bool canLaunch = enabled && existsAsFile (paths.dawExe);
    launchButton.setEnabled (canLaunch);
    dawOnlyButton.setEnabled (canLaunch);
    setupButton.setEnabled (enabled);
    hfTokenButton.setEnabled (enabled);
}

juce::TextButton& LauncherComponent::getButton (int index)
{
    juce::TextButton* buttons[] { &launchButton, &dawOnlyButton, &setupButton, &hfTokenButton, &openLogsButton, &noticesButton };
    // Out-of-range indexes are clamped, not rejected: -1 gives the launch button and 9 gives the
    // notices button. The order of the array is what callers' indexes refer to.
    return *buttons[juce::jlimit (0, 5, index)];
}

// Collects a copy of the state for painting, so paintLauncher needs no access to the component.
// The binary is looked up on disk at each call, so one that appears or vanishes shows at the next
// repaint.
LauncherDisplayState LauncherComponent::getDisplayState() const
{
    LauncherDisplayState state;
    state.dawFound = existsAsFile (paths.dawExe);
    state.dawRunning = dawRunning;
    state.dawRunningElsewhere = dawRunningElsewhere;
    state.sidecarPort = ports.manager;
    state.setupRunning = setupRunning;
    state.runtimeInstalled = runtimeInstalled;
    state.hardwareMismatch = hardwareMismatch;
    state.sidecarOnline = sidecarOnline;
    state.sidecarStarting = sidecarStarting;
    state.gpuDetected = gpuDetected;
    state.gpuStatusText = gpuStatusText;
    return state;
}

//==============================================================================
void LauncherComponent::paint (juce::Graphics& g)
{
    if (! iconLoadAttempted)
    {
        // Set before the attempt, so a missing or unreadable icon costs one try and is not looked
        // for again at each repaint.
        iconLoadAttempted = true;
        if (const auto icon = layout::iconFile (paths.installRoot); existsAsFile (icon))
            iconImage = juce::ImageFileFormat::loadFrom (icon);
    }

    paintLauncher (g, getWidth(), getHeight(), getDisplayState(), iconImage);
}

void LauncherComponent::drawStatusCard (juce::Graphics& g, int index, const juce::String& caption, const juce::String& value, juce::Colour colour)
{
    paintStatusCard (g, index, statusCardWidth (getWidth()), { caption, value, colour });
}

void LauncherComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    // At the initial 760 x 520 the log is 724 wide and 234 high and ends at y = 458, which leaves
    // 14 pixels above the button row at y = 472.
    logView.setBounds (18, 224, w - 36, h - 286);

    juce::Rectangle<int> row (18, h - 48, w - 36, 34);
    const std::pair<juce::TextButton*, int> cuts[] { { &launchButton, 136 }, { &dawOnlyButton, 116 }, { &setupButton, 116 },
                                                     { &hfTokenButton, 100 }, { &openLogsButton, 74 } };
    for (const auto& [button, width] : cuts)
    {
        // Each cut shortens the row from the left. At a width of 760 the five buttons and their
        // gaps take 542 + 25 = 567 of 724 pixels, and the notices button gets the remaining 157.
        button->setBounds (row.removeFromLeft (width));
        row.removeFromLeft (5);
    }
    noticesButton.setBounds (row);
}

void LauncherComponent::timerCallback()
{
    // Setup and workstation are polled separately because both can be active at once. The lock
    // held by a workstation from elsewhere is looked at just while none of our own runs, since our
    // own would hold it too.
    if (setupRunning)
        checkSetupFinished();
    if (dawRunning)
        checkWorkstationsExited();
    else
        refreshWorkstationElsewhere();
}

//==============================================================================
void LauncherComponent::probeGpuAsync()
{
    // The paths are captured by value, so the thread reads no member that resolveInstallPaths
    // could be changing. The probe is handed a stop check, which is what lets the destructor's
    // join end early.
    probeThread = std::thread ([life = life, target = SafePointer<LauncherComponent> (this), root = paths.installRoot, python = paths.pythonExe]
    {
        const auto result = probeHardware (root, python, [life] { return life->shuttingDown.load(); });
        postToLauncher (life, target, [result] (LauncherComponent& launcher) { launcher.applyHardwareProfile (result); });
    });
}

void LauncherComponent::applyHardwareProfile (const HardwareProbeResult& result)
{
    if (life->shuttingDown.load())
        return;

    const auto verdict = evaluateHardware (result, models);
    gpuDetected = verdict.gpuDetected;
    gpuStatusText = verdict.gpuStatusText;
    hardwareMismatch = verdict.hardwareMismatch;
    mismatchIssues = verdict.mismatchIssues;
    // Logged here and not in the worker because appendLog edits a text editor, which belongs to
    // the message thread.
    for (const auto& line : verdict.logLines)
        appendLog (line);

    hardwareProfileApplied = true;
    repaint();
}

//==============================================================================
void LauncherComponent::refreshSetupButton()
{
    // The presence of the Python interpreter is the whole test for an installed runtime. The flag
    // is a snapshot, so code that depends on it calls this method first.
    runtimeInstalled = existsAsFile (paths.pythonExe);
    setupButton.setButtonText (runtimeInstalled ? "Repair AI Runtime" : "Setup AI Runtime");
    repaint();
}

// Starts the setup script and returns at once; timerCallback notices its end and
// checkSetupFinished handles the outcome. With `launchAfter` set, a successful setup goes straight
// on to the AI launch.
void LauncherComponent::startAiSetup (bool launchAfter)
{
    if (setupRunning)
        return;

    const auto script = layout::setupScript (paths.installRoot);
    if (! existsAsFile (script))
    {
        appendLog ("[ERR] Missing setup script: " + script.getFullPathName());
        return;
    }

    launchAfterSetup = launchAfter;
    // Set before the process starts, so a second request is turned away by the check at the top. A
    // failed start has to take it back, or the timer would go on to treat a script that never ran
    // as finished.
    setupRunning = true;
    for (auto* button : { &launchButton, &dawOnlyButton, &setupButton, &hfTokenButton })
        button->setEnabled (false);
    appendLog ("Starting First-Time AI Runtime Setup (this runs silently in background)...");
    repaint();

    HiddenWinProcess::StartOptions options;
    options.workingFolder = paths.installRoot;
    options.spawner = spawner.get();
    options.onLine = [life = life, target = SafePointer<LauncherComponent> (this)] (const juce::String& line)
    {
        if (! life->shuttingDown.load() && target != nullptr)
            target->appendLog (line);
    };

    if (! setupProcess.start ({ "/bin/sh", script.getFullPathName() }, options))
    {
        setupRunning = false;
        setButtonsEnabled (true);
        appendLog ("[ERR] Failed to start the AI runtime setup script: " + setupProcess.getStartError());
        repaint();
    }
}

// Called from the timer while setupRunning is set. It does nothing until the script has ended, and
// then handles success, failure and the optional launch in one posted message.
void LauncherComponent::checkSetupFinished()
{
    if (setupProcess.isRunning())
        return;

    // Read before stop(), while the process object still describes the finished run.
    const int code = setupProcess.getExitCode();
    setupProcess.stop();

    // The script's last lines are still queued on the message thread; the verdict follows them.
    postToLauncher (life, this, [code] (LauncherComponent& launcher)
    {
        launcher.setupRunning = false;
        // Looks for the interpreter again, because the success test below reads runtimeInstalled
        // and the value from before the script ran would be out of date.
        launcher.refreshSetupButton();
        launcher.setButtonsEnabled (true);

        // Exit code 0 alone is not enough: a script that returns 0 without leaving an interpreter
        // takes the error branch and is logged as having exited with code 0.
        if (code == 0 && launcher.runtimeInstalled)
        {
            // A successful setup is taken to have cured the mismatch; the hardware is not probed
            // again. Without this, the next AI launch would show the same warning.
            launcher.hardwareMismatch = false;
            launcher.mismatchIssues.clear();
            launcher.appendLog ("AI Runtime setup finished successfully!");
            if (launcher.launchAfterSetup)
            {
                // Cleared before the launch so that the request is used once. The launch disables
                // the buttons again, which is why they are enabled before this point.
                launcher.launchAfterSetup = false;
                launcher.startSidecarsAndLaunchDaw();
            }
        }
        else
        {
            launcher.appendLog ("[ERR] AI Runtime setup exited with code " + juce::String (code) + ".");
            launcher.launchAfterSetup = false;
        }
        launcher.repaint();
    });
}

//==============================================================================
void LauncherComponent::handleLaunchWithAi()
{
    // The runtime may have been installed or removed since the last look, and the choice below
    // depends on it.
    refreshSetupButton();

    if (! existsAsFile (paths.dawExe))
    {
        appendLog ("[ERR] Cannot find Tolvan.");
        return;
    }

    if (! runtimeInstalled)
    {
        showLaunchChoice ("First-Time AI Runtime Setup",
                          "The local Python AI runtime is not installed yet.\n\n"
                          "- Click 'Setup AI Runtime' to install Python 3.12 + PyTorch CUDA + AI sidecar dependencies "
                          "(~5-10 min one-time; AI models themselves still download on-demand when you first use each feature).\n"
                          "- Or click 'Launch DAW Only' to open Tolvan immediately without AI.",
                          juce::MessageBoxIconType::NoIcon, "Setup AI Runtime", "Launch DAW Only",
                          [] (LauncherComponent& launcher) { launcher.launchDaw (false); });
        return;
    }

    // Tested after the missing runtime, since with no runtime the setup dialog already covers the
    // packages. Here the second choice still launches with AI, whereas in the dialog above it
    // launches without.
    if (hardwareMismatch)
    {
        showLaunchChoice ("Hardware-Specific AI Package Update Recommended",
                          "Tolvan detected installed AI packages that do not match this computer's hardware:\n\n" + mismatchIssues
                              + "\n\nAuto-install hardware-matched packages now before launching?",
                          juce::MessageBoxIconType::WarningIcon, "Auto-Fix & Launch", "Launch Anyway",
                          [] (LauncherComponent& launcher) { launcher.startSidecarsAndLaunchDaw(); });
        return;
    }

    startSidecarsAndLaunchDaw();
}

void LauncherComponent::showLaunchChoice (const juce::String& title, const juce::String& message, juce::MessageBoxIconType icon,
                                          const juce::String& setupChoice, const juce::String& otherChoice,
                                          std::function<void (LauncherComponent&)> onOtherChoice)
{
    // Result 1 sets up the runtime and then launches; 2 is the other way; 0 (Cancel, Escape) does nothing.
    auto* dialog = new juce::AlertWindow (title, message, icon);
    dialog->addButton (setupChoice, 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton (otherChoice, 2);
    dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    // The final `true` makes JUCE delete the dialog once it is dismissed, so nothing here owns it.
    // The callback can run after the launcher has gone, which is why it holds a SafePointer and
    // not `this`.
    dialog->enterModalState (true, juce::ModalCallbackFunction::create ([target = SafePointer<LauncherComponent> (this), onOtherChoice] (int result)
    {
        if (target == nullptr)
            return;
        if (result == 1)
            target->startAiSetup (true);
        else if (result == 2)
            onOtherChoice (*target);
    }), true);
}

bool LauncherComponent::workstationAlreadyRunning()
{
    // Our own workstations are asked first, and one that runs settles the question. In that case
    // dawRunningElsewhere keeps its earlier value.
    for (auto& workstation : workstations)
        if (workstation->isRunning())
            return true;

    refreshWorkstationElsewhere();
    return dawRunningElsewhere;
}

void LauncherComponent::refreshWorkstationElsewhere()
{
    // The workstation's own one-instance lock, looked at without taking it.
    const bool elsewhere = tolvan::platform::SingleInstanceLock::isHeldElsewhere (tolvan::platform::workstationInstanceName);
    // The timer comes here about four times a second, so a repaint is asked for just when the
    // answer has changed.
    if (elsewhere != dawRunningElsewhere)
    {
        dawRunningElsewhere = elsewhere;
        repaint();
    }
}

// Checks that a launch is possible, locks the buttons and hands the slow part to a worker. The
// buttons stay locked until a failure unlocks them or launchDaw takes over, so the process objects
// are not started twice at once.
void LauncherComponent::startSidecarsAndLaunchDaw()
{
    if (sidecarStarting || dawRunning)
        return;

    if (workstationAlreadyRunning())
    {
        appendLog ("[WARN] Tolvan is already running; close it before launching it again.");
        return;
    }

    sidecarStarting = true;
    sidecarOnline = false;
    for (auto* button : { &launchButton, &dawOnlyButton, &setupButton, &hfTokenButton })
        button->setEnabled (false);
    appendLog ("Starting AI sidecar silently (ACE-Step :" + juce::String (ports.apiServer) + " + VRAM Coordinator :"
               + juce::String (ports.manager) + ")...");
    repaint();

    // Assigning to a std::thread that is still joinable ends the program, so the finished thread
    // of an earlier attempt has to be joined before the assignment below.
    if (sidecarThread.joinable())
        sidecarThread.join(); // the previous start has posted its result and is ending

    // The worker gets copies made here, so detection finishing meanwhile cannot race with it.
    auto plan = makeSidecarLaunchPlan (paths, models, ports);
    // Remembered on the message thread because the plan itself moves into the worker, and
    // stopSidecar later needs the path to delete the file.
    sidecarSecretFile = plan.secretFile;
    sidecarThread = std::thread (&LauncherComponent::sidecarStartupWorker, this, std::move (plan), recordedServers);
}

// Runs on its own thread: frees the ports, writes the secret, starts both servers and polls them
// until one of four things happens: they answer, one exits, the tries run out or the launcher
// closes. Except on closing, it ends by posting either handleSidecarStartFailure or
// handleSidecarResult.
void LauncherComponent::sidecarStartupWorker (SidecarLaunchPlan plan, std::vector<RecordedServer> recorded)
{
    const auto lifeToken = life;
    const SafePointer<LauncherComponent> target (this);
    const auto stopping = [lifeToken] { return lifeToken->shuttingDown.load(); };
    const auto post = [lifeToken, target] (std::function<void (LauncherComponent&)> work) { postToLauncher (lifeToken, target, std::move (work)); };

    // Done before the new servers start, as a leftover from an earlier run could still hold the
    // ports they are to listen on.
    for (const auto& line : freeSidecarPorts ({ plan.ports.manager, plan.ports.apiServer }, plan.serverScripts, recorded))
        post ([line] (LauncherComponent& launcher) { launcher.appendLog (line); });

    plan.logsFolder.createDirectory();

    // Only a client that can read this file (the user's own programs) can use the sidecar.
    const auto secret = tolvan::platform::createSidecarSecret (plan.secretFile);
    // Nothing has been started yet at this point, so reporting the failure is enough and there is
    // no process to stop.
    if (secret.isEmpty())
    {
        const auto detail = "the AI sidecar's secret could not be written to the user's private folder ("
                            + plan.secretFile.getFullPathName() + ")";
        post ([detail] (LauncherComponent& launcher) { launcher.handleSidecarStartFailure (detail); });
        return;
    }

    HiddenWinProcess::StartOptions apiOptions;
    apiOptions.workingFolder = plan.workingFolder;
    apiOptions.spawner = spawner.get();
    apiOptions.logFile = plan.backendLog;
    apiOptions.environment = plan.environment;

    // The manager shares folder, spawner and environment with the API server, but its output goes
    // line by line to the launcher's log and not into the backend log file.
    auto managerOptions = apiOptions;
    managerOptions.logFile = juce::File();
    managerOptions.onLine = [lifeToken, target] (const juce::String& line)
    {
        if (! lifeToken->shuttingDown.load() && target != nullptr)
            target->appendLog (line);
    };

    // The stop check comes first in each condition, so closing the launcher between the two starts
    // leaves the second server unstarted. The branch below then cleans up, and its posted message
    // is dropped.
    const bool apiStarted = ! stopping() && apiServerProcess.start (plan.apiServerCommand, apiOptions);
    const bool managerStarted = ! stopping() && managerProcess.start (plan.managerCommand, managerOptions);

    if (! apiStarted || ! managerStarted)
    {
        // One server without the other is of no use: the one that did start is stopped again.
        const auto detail = ! apiStarted ? "ACE-Step API server: " + apiServerProcess.getStartError()
                                         : "manager: " + managerProcess.getStartError();
        apiServerProcess.stop();
        managerProcess.stop();
        plan.secretFile.deleteFile();
        post ([detail] (LauncherComponent& launcher) { launcher.handleSidecarStartFailure (detail); });
        return;
    }

    const int managerPid = managerProcess.getProcessId();
    std::vector<RecordedServer> started;
    // The start time is kept beside the pid because the system can give a pid to a new process
    // later. A server that has already gone yields no details and is left out.
    for (const int pid : { apiServerProcess.getProcessId(), managerPid })
        if (const auto details = tolvan::platform::readProcessDetails (pid))
            started.push_back ({ pid, details->startTime });
    post ([started] (LauncherComponent& launcher)
    {
        // Added to the list, not put in its place, so servers of earlier attempts stay known. The
        // next start passes a copy of the whole list to freeSidecarPorts.
        launcher.recordedServers.insert (launcher.recordedServers.end(), started.begin(), started.end());
    });

    const auto backendLog = plan.backendLog.getFullPathName();
    bool online = false;
    juce::String failure;

    // Up to 60 rounds with 500 ms of waiting each give the servers about 30 seconds, plus the time
    // the health checks take.
    for (int tries = 0; tries < 60; ++tries)
    {
        // The half second is slept in ten slices of 50 ms so that a closing launcher, which is
        // waiting in join, is not held up for the full pause.
        for (int slept = 0; slept < 500 && ! stopping(); slept += 50)
            juce::Thread::sleep (50);
        // The servers are left running here; the destructor stops them right after joining this
        // thread.
        if (stopping())
            return;

        // Exits are looked for before health, so a crashed server is reported at once with its
        // exit code and does not use up the remaining tries. The surviving server is stopped, and
        // if both have gone the manager is the one named.
        if (! managerProcess.isRunning())
        {
            failure = "[ERR] The AI sidecar manager (port " + juce::String (plan.ports.manager) + ") exited with code " + juce::String (managerProcess.getExitCode())
                      + " while starting; see the lines above and " + backendLog;
            apiServerProcess.stop();
            break;
        }
        if (! apiServerProcess.isRunning())
        {
            failure = "[ERR] The ACE-Step API server (port " + juce::String (plan.ports.apiServer) + ") exited with code " + juce::String (apiServerProcess.getExitCode())
                      + " while starting; see " + backendLog;
            managerProcess.stop();
            break;
        }
        if (sidecarIsHealthy (plan.ports.manager, managerPid, secret))
        {
            online = true;
            break;
        }
    }

    // Three outcomes share this call: online with no failure, offline with a failure text, and
    // offline with an empty text when the tries ran out while both servers were still running.
    post ([online, failure] (LauncherComponent& launcher) { launcher.handleSidecarResult (online, failure); });
}

// The workstation is launched in all three outcomes, because it can be used without the AI
// servers. After a timeout they are left running and may still come up, but sidecarOnline stays
// false.
void LauncherComponent::handleSidecarResult (bool online, const juce::String& failure)
{
    if (life->shuttingDown.load())
        return;

    sidecarStarting = false;
    sidecarOnline = online;

    if (failure.isNotEmpty())
    {
        appendLog (failure);
        appendLog ("Launching Tolvan without the AI sidecar...");
    }
    else
    {
        appendLog (online ? "AI Sidecar online at http://127.0.0.1:" + juce::String (ports.manager)
                          : juce::String ("AI Sidecar still initializing; launching Tolvan..."));
    }

    launchDaw (true);
}

// Used when the servers could not be started at all. Unlike handleSidecarResult it does not launch
// the workstation, but returns the buttons so the user can try again or choose the launch without
// AI.
void LauncherComponent::handleSidecarStartFailure (const juce::String& detail)
{
    sidecarStarting = false;
    setButtonsEnabled (true);
    appendLog ("[ERR] Failed to start Python AI sidecar processes.");
    appendLog ("[ERR] " + detail);
    repaint();
}

// Reached from the destructor, from a launch that is called off and from the last workstation's
// exit, so it has to work when no sidecar was ever started; the empty secret path marks that case.
void LauncherComponent::stopSidecar()
{
    managerProcess.stop();
    apiServerProcess.stop();
    // The secret of a run that has ended opens nothing; it goes with the run.
    if (sidecarSecretFile != juce::File())
        sidecarSecretFile.deleteFile();
    sidecarStarting = false;
    sidecarOnline = false;
}

//==============================================================================
void LauncherComponent::launchDaw (bool withAi)
{
    // Shared by the early exits below. The servers are spared while a workstation started here is
    // still listed, since that one may be using them.
    const auto stopUnusedSidecar = [this, withAi]
    {
        // A sidecar started for a workstation that does not come would run on unwatched.
        if (withAi && workstations.empty())
            stopSidecar();
        setButtonsEnabled (true);
        repaint();
    };

    if (! existsAsFile (paths.dawExe))
    {
        appendLog ("[ERR] Tolvan not found.");
        stopUnusedSidecar();
        return;
    }

    // Asked again although startSidecarsAndLaunchDaw already did: the servers can take half a
    // minute to start, and a workstation may have been opened by hand meanwhile.
    if (workstationAlreadyRunning())
    {
        appendLog ("[WARN] Tolvan is already running; close it before launching it again.");
        stopUnusedSidecar();
        return;
    }

    tolvan::platform::ChildProcess::Options options;
    options.workingDirectory = paths.installRoot;
    options.newSession = true; // outlives the launcher, and no parent-death signal
    const auto logs = layout::logsFolder (paths.installRoot);
    // Without a logs folder the workstation still starts, just without an output file; a log that
    // cannot be written should not block the launch.
    if (logs.createDirectory().wasOk())
        options.outputFile = layout::workstationLogFile (paths.installRoot);

    auto workstation = std::make_unique<tolvan::platform::ChildProcess>();
    if (! workstation->start ({ paths.dawExe.getFullPathName() }, options))
    {
        appendLog ("[ERR] Failed to launch Tolvan: " + workstation->getStartError());
        setButtonsEnabled (true);
        repaint();
        return;
    }

    workstations.push_back (std::move (workstation));
    dawRunning = true;
    // Once true it stays true, so a later launch without AI does not hide that there are servers
    // to stop at the end.
    dawLaunchedWithAi = dawLaunchedWithAi || withAi;
    appendLog ("Launched Tolvan - minimizing launcher while DAW runs.");
    repaint();

    // The component may sit in another kind of window or in none, in which case the cast gives
    // null and nothing is minimised.
    if (auto* window = dynamic_cast<juce::DocumentWindow*> (getTopLevelComponent()))
        window->setMinimised (true);
}

void LauncherComponent::checkWorkstationsExited()
{
    // erase returns the next element, so the iterator is advanced by hand just for workstations
    // that still run; advancing after an erase as well would skip one.
    for (auto it = workstations.begin(); it != workstations.end();)
    {
        if ((*it)->isRunning())
        {
            ++it;
            continue;
        }
        (*it)->killGroup(); // reaps it, with anything it left in its group
        it = workstations.erase (it);
    }

    // With two workstations open, closing the first ends here: the servers keep running and the
    // launcher stays until the second has closed too.
    if (! workstations.empty())
        return;

    dawRunning = false;
    if (dawLaunchedWithAi)
    {
        appendLog ("Tolvan closed; stopping AI sidecar...");
        stopSidecar();
    }

    // A handler set by the owner replaces the default quit, which lets the component be used where
    // ending the application is not wanted. With neither a handler nor an application object,
    // nothing happens.
    if (onQuitRequested)
        onQuitRequested();
    else if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}
