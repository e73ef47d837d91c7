/*
 * Checks the launcher window at three levels: the pure functions that turn a display state into
 * cards and a log text into its trimmed form, the painting of that state into an image, and the
 * complete component with its buttons, setup run and dialogs. The component tests prepare the
 * folder tree and the environment first and then call makeLauncher, because the launcher looks at
 * both from then on. Background work and dialog results arrive through the message loop, so those
 * tests wait with runUntil, logShows or pump before they check. Most results are read from the
 * launcher's log text, its display state and its buttons.
 */
#include "launcher/LauncherComponent.h"
#include "launcher/LauncherStatus.h"
#include "launcher/TokenStore.h"
#include "tests/launcher/LauncherTestTree.h"
#include "tests/support/PixelChecks.h"

using namespace tolvan::launcher;
using tolvan::test::LauncherTestTree;

namespace
{
// JUCE installs its tolerant X error handlers only in a standalone app; the dialogs' native title bars
// on a display without a window manager need them, so the binary declares itself one.
const bool declaredStandalone = []
{
    // JUCE takes a program for a standalone app as soon as this pointer is set. The function
    // returns null, so no application object would come from it. The assignment runs while statics
    // are initialised, before the first test opens a window.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    return true;
}();

// The expected colours are written out as ARGB values, so a change to the palette in the launcher
// shows up here.
const juce::Colour good { 0xff10b981 }, attention { 0xfff59e0b }, missing { 0xfff43f5e }, busy { 0xff22d3ee }, idle { 0xff8b93a7 };
} // namespace

// Each card picks the first state that applies. The workstation card puts "Not Found" before
// "Running", the runtime card puts a running setup before a missing runtime and that before a
// mismatch, and the sidecar card puts online before starting. The rows set several flags at once
// to make those orders visible: "fresh machine" has both a mismatch and no runtime, and shows
// "Setup Required".
TEST (LauncherStatus, CardsFollowTheStateInPriorityOrder)
{
    struct Case
    {
        const char* name;
        LauncherDisplayState state;
        const char* daw;
        const char* runtime;
        const char* sidecar;
    };
    // The seven flags are positional, in the order of the assignments below. The port and the
    // "running elsewhere" flag keep their defaults and are set by hand further down.
    const auto make = [] (bool dawFound, bool dawRunning, bool setup, bool installed, bool mismatch, bool online, bool starting)
    {
        LauncherDisplayState s;
        s.dawFound = dawFound;
        s.dawRunning = dawRunning;
        s.setupRunning = setup;
        s.runtimeInstalled = installed;
        s.hardwareMismatch = mismatch;
        s.sidecarOnline = online;
        s.sidecarStarting = starting;
        return s;
    };
    const Case cases[] {
        { "fresh machine", make (false, true, false, false, true, false, false), "Not Found", "Setup Required", "Idle" },
        { "ready", make (true, false, false, true, false, false, false), "Ready", "Installed", "Idle" },
        { "setup running wins", make (true, false, true, true, true, false, true), "Ready", "Installing...", "Starting..." },
        { "mismatch", make (true, true, false, true, true, true, true), "Running", "HW Package Update", "Online" },
        { "mismatch without runtime", make (true, false, false, false, true, false, false), "Ready", "Setup Required", "Idle" },
    };
    for (const auto& c : cases)
    {
        const auto cards = makeStatusCards (c.state);
        EXPECT_EQ (cards[0].value, c.daw) << c.name;
        EXPECT_EQ (cards[1].value, c.runtime) << c.name;
        EXPECT_EQ (cards[2].value, c.sidecar) << c.name;
    }

    // No workstation, a running setup and no sidecar give three different colours in one state.
    const auto colours = makeStatusCards (make (false, false, true, false, false, false, false));
    EXPECT_EQ (colours[0].colour, missing);
    EXPECT_EQ (colours[1].colour, busy);
    EXPECT_EQ (colours[2].colour, idle);
    EXPECT_EQ (makeStatusCards (make (true, false, false, true, true, false, false))[1].colour, attention);

    // The user's workstation started some other way: shown as such; one this launcher started comes first.
    auto elsewhere = make (true, false, false, true, false, false, false);
    elsewhere.dawRunningElsewhere = true;
    EXPECT_EQ (makeStatusCards (elsewhere)[0].value, "Already Running");
    EXPECT_EQ (makeStatusCards (elsewhere)[0].colour, attention);
    // Both flags are set now, so the text shows which of them wins.
    elsewhere.dawRunning = true;
    EXPECT_EQ (makeStatusCards (elsewhere)[0].value, "Running");

    // The sidecar card names the manager's port.
    EXPECT_EQ (makeStatusCards (elsewhere)[2].caption, "AI SIDECAR (:8001)");
    elsewhere.sidecarPort = 41234;
    EXPECT_EQ (makeStatusCards (elsewhere)[2].caption, "AI SIDECAR (:41234)");
}

// At a width of 760 the cards start at 18, then 18 + 234 + 10 = 262, then 262 + 234 + 10 = 506.
// The last one ends at 740. The painted dots are looked up through the same functions, so these
// fixed numbers are what pins the layout down.
TEST (LauncherStatus, PaintedCardsShowTheirStatusColour)
{
    EXPECT_EQ (statusCardWidth (760), 234);
    EXPECT_EQ (statusCardX (0, 760), 18);
    EXPECT_EQ (statusCardX (1, 760), 262);
    EXPECT_EQ (statusCardX (2, 760), 506);

    // The runtime is not marked as installed, yet its dot must be in the busy colour because the
    // setup is running.
    LauncherDisplayState state;
    state.dawFound = true;
    state.setupRunning = true;
    state.sidecarOnline = true;
    state.gpuDetected = false;

    juce::Image image (juce::Image::RGB, 760, 520, true);
    {
        juce::Graphics g (image);
        paintLauncher (g, 760, 520, state, {});
    }
    // The status dot is sampled 16 pixels from the card's left edge, at height 102 + 17 = 119. The
    // screenshot test reads the same spot.
    const auto dot = [&] (int card) { return image.getPixelAt (statusCardX (card, 760) + 16, 102 + 17); };
    EXPECT_EQ (dot (0), good);
    EXPECT_EQ (dot (1), busy);
    EXPECT_EQ (dot (2), good);
    EXPECT_EQ (image.getPixelAt (5, 300), juce::Colour (0xff0c0d10)) << "window background";
    EXPECT_EQ (image.getPixelAt (27, 37), busy) << "a dot of the built-in mark";
    EXPECT_EQ (image.getPixelAt (20, 183), juce::Colour (0xffff7a18)) << "the banner's accent bar";

    // A short window shortens the header band.
    juce::Image shortImage (juce::Image::RGB, 760, 60, true);
    juce::Graphics g (shortImage);
    paintLauncher (g, 760, 60, state, {});
    EXPECT_EQ (shortImage.getPixelAt (300, 59), juce::Colour (0xff262a35)) << "the header rule sits on the last row";
}

// A text of exactly the limit stays whole. Three characters more cut it down to
// logViewKeptCharacters, counted from the end, so the newest output stays: the result ends in
// "xEND".
TEST (LauncherStatus, LogViewKeepsTheLastCharactersPastTheLimit)
{
    const auto exactly = juce::String::repeatedString ("x", logViewMaxCharacters);
    EXPECT_EQ (trimLogText (exactly), exactly);

    const auto over = exactly + "END";
    const auto trimmed = trimLogText (over);
    EXPECT_EQ (trimmed.length(), logViewKeptCharacters);
    EXPECT_TRUE (trimmed.endsWith ("xEND"));
}

// Adds nothing to its base; it gives the window tests a suite name of their own. The tree,
// makeLauncher and the waiting helpers come from LauncherTest.
class LauncherWindow : public tolvan::test::LauncherTest
{
};

// The buttons are addressed by index: 0 and 1 launch the workstation, 2 sets up the runtime, 4
// opens the logs and 5 shows the notices.
TEST_F (LauncherWindow, WithoutAWorkstationTheLaunchButtonsStayDisabled)
{
    auto launcher = makeLauncher();
    EXPECT_TRUE (launcher->getLogText().contains ("Tolvan v1.0 Launcher ready."));
    EXPECT_TRUE (launcher->getLogText().contains ("Install root: " + tree.root().getFullPathName()));
    EXPECT_TRUE (launcher->getLogText().contains ("[WARN] Tolvan not found yet!"));

    // Enabling the buttons does not override the missing program: the two launch buttons stay off
    // while the setup button comes on.
    launcher->setButtonsEnabled (true);
    EXPECT_FALSE (launcher->getButton (0).isEnabled());
    EXPECT_FALSE (launcher->getButton (1).isEnabled());
    EXPECT_TRUE (launcher->getButton (2).isEnabled());
    EXPECT_EQ (launcher->getButton (2).getButtonText(), "Setup AI Runtime");

    launcher->setButtonsEnabled (false);
    EXPECT_TRUE (launcher->getButton (4).isEnabled()) << "Open Logs is never disabled";
    EXPECT_TRUE (launcher->getButton (5).isEnabled()) << "Notices is never disabled";

    EXPECT_EQ (launcher->getButton (5).getWidth(), 157);
    EXPECT_EQ (launcher->getButton (0).getBounds(), juce::Rectangle<int> (18, 472, 136, 34));

    // Calling the handler directly goes past the disabled button, so the handler must notice the
    // missing program by itself and log it.
    launcher->handleLaunchWithAi();
    EXPECT_TRUE (launcher->getLogText().contains ("[ERR] Cannot find Tolvan."));
}

TEST_F (LauncherWindow, DetectionLogsTheMachineWithoutAGpu)
{
    tolvan::test::ScopedEnvironment env;
    // Set before the launcher is made, because making it is what starts the probe.
    env.set ("PATH", "/usr/bin:/bin"); // no nvidia-smi here
    auto launcher = makeLauncher();
    // The probe finishes in the background, so its log lines and model choice are read only after
    // this wait of up to 30 seconds.
    ASSERT_TRUE (runUntil ([&] { return launcher->isHardwareProbeFinished(); }, 30000));
    EXPECT_TRUE (launcher->getLogText().contains ("No NVIDIA GPU detected via nvidia-smi. DAW works normally; AI will run in CPU mode (Qwen3-4B)."));
    EXPECT_TRUE (launcher->getLogText().contains ("CPU detected: "));
    EXPECT_EQ (launcher->getDisplayState().gpuStatusText, "No NVIDIA GPU (CPU / DAW Mode)");
    EXPECT_EQ (launcher->getModelChoice().vramBudgetGb, 6.0);
}

// A setup counts as successful only if the script exits with 0 and leaves a Python behind. The
// third row exits with 0 but creates none, so it is reported as an error with code 0.
TEST_F (LauncherWindow, SetupWithTheStandInScript)
{
    struct Case
    {
        const char* name;
        // A null variable leaves the environment as it is, so the script takes its normal path.
        const char* variable;
        const char* value;
        const char* expected;
        bool installed;
    };
    const Case cases[] {
        { "exit 0 with a runtime", nullptr, nullptr, "AI Runtime setup finished successfully!", true },
        { "non-zero exit", "TOLVAN_STANDIN_SETUP_EXIT", "5", "[ERR] AI Runtime setup exited with code 5.", false },
        { "exit 0 without a Python", "TOLVAN_STANDIN_SETUP_NO_PYTHON", "1", "[ERR] AI Runtime setup exited with code 0.", false },
    };

    for (const auto& c : cases)
    {
        // Removes the folder two levels above the Python program, so every row starts without a
        // runtime. Otherwise the one installed by the first row would still be found in the rows
        // that expect none.
        tree.python().getParentDirectory().getParentDirectory().deleteRecursively();
        // Lives inside the loop because the third row expects exit code 0, which the 5 set for the
        // second row would spoil.
        tolvan::test::ScopedEnvironment env;
        if (c.variable != nullptr)
            env.set (c.variable, c.value);

        auto launcher = makeLauncher();
        launcher->startAiSetup (false);
        // The running state and the disabled button must be visible as soon as startAiSetup
        // returns, before any message is handled. The second call below relies on that state to be
        // turned away.
        EXPECT_TRUE (launcher->isSetupRunning()) << c.name;
        EXPECT_EQ (launcher->getDisplayState().setupRunning, true);
        EXPECT_FALSE (launcher->getButton (2).isEnabled()) << c.name;
        launcher->startAiSetup (false); // a second click while it runs does nothing

        ASSERT_TRUE (logShows (*launcher, c.expected, 60000)) << c.name << "\n" << launcher->getLogText();
        EXPECT_TRUE (launcher->getLogText().contains ("[setup] Tolvan AI runtime setup (stand-in, offline)")) << c.name;
        // The check above proves the line is there, so equal first and last positions mean it
        // appears exactly once. Without it two missing results would also be equal.
        EXPECT_EQ (launcher->getLogText().indexOf ("[setup] Tolvan AI runtime setup"), launcher->getLogText().lastIndexOf ("[setup] Tolvan AI runtime setup"))
            << "the script ran once";
        // The script's last line must come before the verdict, so its output has to be logged
        // completely before the exit is reported.
        EXPECT_LT (launcher->getLogText().lastIndexOf ("[setup]"), launcher->getLogText().indexOf (c.expected)) << "the verdict follows the script's lines";
        EXPECT_FALSE (launcher->isSetupRunning());
        EXPECT_EQ (launcher->getDisplayState().runtimeInstalled, c.installed) << c.name;
        EXPECT_EQ (launcher->getButton (2).getButtonText(), c.installed ? "Repair AI Runtime" : "Setup AI Runtime") << c.name;
        EXPECT_TRUE (launcher->getButton (2).isEnabled()) << c.name;
    }
}

// The missing file is noticed within the call itself: the error is already in the log without a
// wait, and the setup never counts as running.
TEST_F (LauncherWindow, AMissingSetupScriptIsReported)
{
    tree.root().getChildFile ("scripts/setup_ai_env.sh").deleteFile();
    auto launcher = makeLauncher();
    launcher->startAiSetup (false);
    EXPECT_FALSE (launcher->isSetupRunning());
    EXPECT_TRUE (launcher->getLogText().contains ("[ERR] Missing setup script: " + tree.root().getChildFile ("scripts/setup_ai_env.sh").getFullPathName()));
}

TEST_F (LauncherWindow, TheTokenDialogStoresThePrivateFileAndLogsOnlyItsPath)
{
    tolvan::test::TempFolder home;
    tolvan::test::ScopedEnvironment env;
    // The token is stored below HOME, so pointing it at a temporary folder keeps the test away
    // from the user's own token file.
    env.set ("HOME", home.path().getFullPathName());

    auto launcher = makeLauncher();

    // The second round saves over the first, so the file must end up holding hf_secret1 alone,
    // without the spaces typed around it and without any rest of hf_secret0.
    for (int round = 0; round < 2; ++round)
    {
        launcher->showHfTokenDialog();
        // showHfTokenDialog returns while the dialog is still open, which lets the test find it as
        // the current modal component and fill it in.
        auto* dialog = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        ASSERT_NE (dialog, nullptr);
        EXPECT_EQ (dialog->getName(), "Hugging Face Token (for SAM Audio)");
        dialog->getTextEditor ("token")->setText ("  hf_secret" + juce::String (round) + "  ");
        // A result of 1 stands for saving. JUCE delivers it later through the message loop, so the
        // file is checked only after pump.
        dialog->exitModalState (1);
        pump (100);
    }

    const auto file = tokenFileFor (home.path());
    EXPECT_EQ (file.loadFileAsString(), "hf_secret1");
    EXPECT_EQ (launcher->getLogText().indexOf ("Saved Hugging Face token to " + file.getFullPathName()) >= 0, true);
    // Searching for the shared beginning covers the tokens of both rounds.
    EXPECT_FALSE (launcher->getLogText().contains ("hf_secret"));

    launcher->showHfTokenDialog();
    auto* dialog = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (dialog, nullptr);
    dialog->getTextEditor ("token")->setText ("hf_cancelled");
    // Closing with 0 cancels, so the text typed here must not reach the file.
    dialog->exitModalState (0);
    pump (100);
    EXPECT_EQ (file.loadFileAsString(), "hf_secret1");
}

// An existing but empty notices file is a case between two others: its text is replaced by the
// built-in one, while the button that reveals the file only needs it to exist.
TEST_F (LauncherWindow, NoticesDialogShowsTheBuiltInTextForAnEmptyFileAndClosesOnEscape)
{
    tree.root().getChildFile ("THIRD_PARTY_LICENSES.txt").create();
    auto launcher = makeLauncher();

    launcher->showLicensesDialog();
    auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Tolvan - Licensing & Third-Party Notices");

    juce::TextEditor* notices = nullptr;
    juce::Button* reveal = nullptr;
    // The search calls itself for every child component, which needs a named std::function
    // captured by reference. The editor and the button lie somewhere below the dialog and are
    // recognised by type, the button also by its text.
    std::function<void (juce::Component&)> find = [&] (juce::Component& c)
    {
        if (auto* editor = dynamic_cast<juce::TextEditor*> (&c))
            notices = editor;
        if (auto* button = dynamic_cast<juce::Button*> (&c); button != nullptr && button->getButtonText() == "Reveal License File")
            reveal = button;
        for (auto* child : c.getChildren())
            find (*child);
    };
    find (*dialog);
    ASSERT_NE (notices, nullptr);
    ASSERT_NE (reveal, nullptr);
    EXPECT_TRUE (notices->getText().startsWith ("TOLVAN v1.0.0 - THIRD-PARTY LICENSES & TRADEMARK NOTICES"));
    EXPECT_TRUE (reveal->isEnabled()) << "the file exists, even empty";

    // Called through the Component base, where keyPressed is public; the call is virtual and still
    // reaches the dialog's own handling. The closing is checked after pump.
    static_cast<juce::Component*> (dialog)->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    pump (100);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
}

// Workstation and runtime are put into the tree before the launcher is made, so the first two
// cards show the good colour while the sidecar stays idle.
TEST_F (LauncherWindow, ScreenshotOfTheWindow)
{
    tree.installWorkstation();
    tree.installRuntime();
    tolvan::test::ScopedEnvironment env;
    env.set ("PATH", "/usr/bin:/bin");
    auto launcher = makeLauncher();
    ASSERT_TRUE (runUntil ([&] { return launcher->isHardwareProbeFinished(); }, 30000));

    const auto snapshot = launcher->createComponentSnapshot (launcher->getLocalBounds());
    // A path given from outside is kept; only without one is the default from the build used.
    // Either way keepSnapshot finds the variable set.
    if (juce::SystemStats::getEnvironmentVariable ("TOLVAN_LAUNCHER_SNAPSHOT", {}).isEmpty())
        env.set ("TOLVAN_LAUNCHER_SNAPSHOT", TOLVAN_LAUNCHER_ARTEFACT); // kept in the build folder by default
    tolvan::test::keepSnapshot (snapshot, "TOLVAN_LAUNCHER_SNAPSHOT");

    EXPECT_EQ (snapshot.getPixelAt (statusCardX (0, 760) + 16, 119), good) << "workstation found";
    EXPECT_EQ (snapshot.getPixelAt (statusCardX (1, 760) + 16, 119), good) << "runtime installed";
    EXPECT_EQ (snapshot.getPixelAt (statusCardX (2, 760) + 16, 119), idle) << "sidecar idle";
}
