#pragma once

#include "launcher/HardwareProfile.h"
#include "launcher/InstallLayout.h"
#include "launcher/LauncherStatus.h"
#include "launcher/SidecarStart.h"
#include "platform/ChildProcess.h"
#include "platform/HiddenWinProcess.h"
#include "platform/ProcessSpawner.h"
#include "ui/AceStepLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

// The launcher's one window content: it finds the install, detects the hardware and chooses models, sets
// up the AI runtime, starts the sidecar servers and waits until they answer, starts the workstation and
// stops the servers when the workstation has exited. Everything but the workers runs on the message
// thread; workers get copies of what they need and report back through posted messages that check a
// shared liveness token first.
class LauncherComponent final : public juce::Component, private juce::Timer
{
public:
    // `launcherFolder` and `workingFolder` locate the install (the running program's folder and the
    // process's working folder by default).
    LauncherComponent();
    LauncherComponent (const juce::File& launcherFolder, const juce::File& workingFolder);
    ~LauncherComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void appendLog (const juce::String& text);
    void setButtonsEnabled (bool enabled);
    void refreshSetupButton();
    void resolveInstallPaths();
    void applyHardwareProfile (const tolvan::launcher::HardwareProbeResult& result);
    void launchDaw (bool withAi);
    void openLogsFolder();
    void drawStatusCard (juce::Graphics& g, int index, const juce::String& caption, const juce::String& value, juce::Colour colour);

    // Button actions.
    void handleLaunchWithAi();
    void startSidecarsAndLaunchDaw();
    void startAiSetup (bool launchAfter);
    void showHfTokenDialog();
    void showLicensesDialog();

    // Read by tests and by the application.
    const tolvan::launcher::InstallPaths& getInstallPaths() const { return paths; }
    const tolvan::launcher::ModelChoice& getModelChoice() const { return models; }
    tolvan::launcher::LauncherDisplayState getDisplayState() const;
    juce::String getLogText() const { return logView.getText(); }
    juce::TextButton& getButton (int index);
    bool isHardwareProbeFinished() const { return hardwareProfileApplied; }
    bool isWorkstationRunning() const { return dawRunning; }
    bool isSidecarOnline() const { return sidecarOnline; }
    bool isSetupRunning() const { return setupRunning; }

    // Called when the launcher should end (the workstation it started has exited). Quits the application
    // by default.
    std::function<void()> onQuitRequested;

    // Shared with workers and posted messages: set once by the destructor.
    struct Life
    {
        std::atomic<bool> shuttingDown { false };
    };

private:
    void timerCallback() override;
    void checkSetupFinished();
    void checkWorkstationsExited();
    void probeGpuAsync();
    void handleSidecarResult (bool online, const juce::String& failure);
    void handleSidecarStartFailure (const juce::String& detail);
    bool workstationAlreadyRunning();
    void refreshWorkstationElsewhere();
    void showLaunchChoice (const juce::String& title, const juce::String& message, juce::MessageBoxIconType icon,
                           const juce::String& setupChoice, const juce::String& otherChoice,
                           std::function<void (LauncherComponent&)> onOtherChoice);
    void stopSidecar();
    void joinWorkers();

    void sidecarStartupWorker (tolvan::launcher::SidecarLaunchPlan plan, std::vector<tolvan::launcher::RecordedServer> recorded);

    acestep_ui::AceStepLookAndFeel lookAndFeel;
    juce::Image iconImage;
    bool iconLoadAttempted = false;

    juce::File launcherFolder, workingFolder;
    tolvan::launcher::InstallPaths paths;
    juce::String gpuStatusText { "Detecting Hardware..." };
    bool gpuDetected = false;
    tolvan::launcher::ModelChoice models;
    bool hardwareMismatch = false;
    juce::String mismatchIssues;
    bool hardwareProfileApplied = false;

    bool runtimeInstalled = false;
    bool setupRunning = false;
    bool launchAfterSetup = false;
    bool sidecarStarting = false;
    bool sidecarOnline = false;
    bool dawRunning = false;
    bool dawRunningElsewhere = false;
    bool dawLaunchedWithAi = false;
    const tolvan::launcher::SidecarPorts ports = tolvan::launcher::sidecarPortsFromEnvironment();

    std::shared_ptr<Life> life = std::make_shared<Life>();
    std::unique_ptr<tolvan::platform::ProcessSpawner> spawner;
    // Every workstation this launcher started and that has not been reaped yet.
    std::vector<std::unique_ptr<tolvan::platform::ChildProcess>> workstations;
    std::vector<tolvan::launcher::RecordedServer> recordedServers;
    juce::File sidecarSecretFile; // of the sidecar this launcher started last
    tolvan::platform::HiddenWinProcess apiServerProcess, managerProcess, setupProcess;
    std::thread probeThread, sidecarThread;

    juce::TextEditor logView;
    juce::TextButton launchButton { "Launch Tolvan" }, dawOnlyButton { "DAW Only (No AI)" }, setupButton { "Setup AI Runtime" },
        hfTokenButton { "HF Token (SAM)" }, openLogsButton { "Open Logs" }, noticesButton { "Notices" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LauncherComponent)
};
