// The transport bar's actions and the 33 ms tick that keeps the lamps, the shuttle, the AI badge and
// the meters current.
#include "app/MainComponent.h"

using namespace audio_engine;

namespace
{
const juce::Colour readyGreen (0xff10b981), loadingOrange (0xffff7a18);
}

// Sets up the buttons that act on the transport. Their lamps are not set here but follow the
// transport's real state in tickTransportLamps.
void MainComponent::wireTransport()
{
    rewindButton.onClick = [this] { jumpBy (-10.0); };
    reverseScrubButton.onClick = [this] { toggleReverseScrub(); };
    playButton.onClick = [this] { pressPlay(); };
    stopButton.onClick = [this] { pressStop(); };
    stopButton.setTooltip ("Stop (2x = Playhead to 0, 3x = Playhead to 0 & clear Selection Head)");
    fastForwardButton.onClick = [this] { toggleFastForward(); };
    forwardButton.onClick = [this] { jumpBy (10.0); };
    recordButton.onClick = [this] { toggleRecord(); };

    for (auto* button : { &rewindButton, &reverseScrubButton, &playButton, &stopButton, &fastForwardButton, &forwardButton, &recordButton })
    {
        // Without keyboard focus, a click on a transport button leaves the focus where it was.
        button->setWantsKeyboardFocus (false);
        addAndMakeVisible (*button);
    }

    loopButton.setClickingTogglesState (true);
    loopButton.setWantsKeyboardFocus (false);
    loopButton.setTooltip ("Enable Loop");
    // The button has already toggled itself when onClick runs, so getToggleState gives the new
    // state. The loop range is ensured first, so that one exists before looping is switched on.
    loopButton.onClick = [this]
    {
        ensureLoopRange();
        if (auto* t = transport())
            t->looping = loopButton.getToggleState();
        timeline.repaint();
    };
    addAndMakeVisible (loopButton);

    loopOptionsButton.setWantsKeyboardFocus (false);
    loopOptionsButton.setTooltip ("Looping Options (Selection, 1/2/4/8/16 Bars, Full Project)");
    loopOptionsButton.onClick = [this] { showLoopOptionsMenu(); };
    addAndMakeVisible (loopOptionsButton);
}

// Going back stops at zero: from 4 seconds, a jump of -10 lands on 0. The count of stop presses is
// reset, as in the other transport actions, so that only uninterrupted presses add up.
void MainComponent::jumpBy (double seconds)
{
    stopPressCount = 0;
    if (auto* t = transport())
        t->setPosition (juce::jmax (0.0, t->getPosition() + seconds));
}

// Switches between reverse and standstill; pressed during fast forward, it goes straight to
// reverse. Playback is stopped because tickShuttle moves the position itself.
void MainComponent::toggleReverseScrub()
{
    stopPressCount = 0;
    if (auto* t = transport())
        t->stop (false, false);
    shuttleSpeed = shuttleSpeed != -1 ? -1 : 0;
}

// The mirror of toggleReverseScrub, with 2 as the speed: a second press ends the shuttle, and a
// press during reverse changes to forward.
void MainComponent::toggleFastForward()
{
    stopPressCount = 0;
    if (auto* t = transport())
        t->stop (false, false);
    shuttleSpeed = shuttleSpeed == 2 ? 0 : 2;
}

void MainComponent::toggleRecord()
{
    shuttleSpeed = 0;
    stopPressCount = 0;
    dawEngine.toggleRecording();
}

// Playback starts from the selection head, or from 0 if none is set, and not from where the
// playhead stands. The shuttle is ended first, as it would keep moving the position.
void MainComponent::pressPlay()
{
    shuttleSpeed = 0;
    stopPressCount = 0;
    auto* t = transport();
    if (t == nullptr)
        return;
    t->setPosition (dawEngine.selectionHeadSet ? dawEngine.selectionHead : 0.0);
    t->play (false);
}

void MainComponent::pressStop()
{
    shuttleSpeed = 0;
    auto* t = transport();
    if (t == nullptr)
        return;

    if (t->isPlaying() || t->isRecording())
    {
        t->stop (false, false, true);
        // Stopping counts as the first press. After playback, the second press therefore goes to 0
        // and the third also clears the selection head; the step to the selection head happens
        // only when the count was 0 at a standstill.
        stopPressCount = 1;
    }
    else
    {
        // Stopped already: the first press returns to the selection head, the second to the start,
        // the third also clears the selection head and starts counting again.
        const int previous = stopPressCount;
        stopPressCount = previous + 1;
        if (previous == 0)
        {
            t->setPosition (dawEngine.selectionHeadSet ? dawEngine.selectionHead : 0.0);
        }
        else
        {
            t->setPosition (0.0);
            if (previous >= 2)
            {
                dawEngine.selectionHeadSet = false;
                dawEngine.selectionHead = 0.0;
                stopPressCount = 0;
            }
        }
    }

    timeline.repaint();
    getModuleComponent (Module::pianoRoll).repaint();
}

void MainComponent::togglePlayback()
{
    // Recording counts as running, so the toggle ends a recording too.
    auto* t = transport();
    if (t != nullptr && (t->isPlaying() || t->isRecording()))
        pressStop();
    else
        pressPlay();
}

//==============================================================================
void MainComponent::timerCallback()
{
    tickTransportLamps();
    tickShuttle();
    tickAiBusy();
    // The strips' meters are updated only while the mixer can be seen, which spares that work on
    // the other ticks.
    if (isMixerShowing())
        tickMixerMeters();
    tickResourceMeters();
    tickAiStatus();
}

// The state is read on each tick and not pushed by the buttons, so the lamps are also right after
// changes made elsewhere.
void MainComponent::tickTransportLamps()
{
    auto* t = transport();
    playButton.setLit (t != nullptr && t->isPlaying());
    recordButton.setLit (t != nullptr && t->isRecording());
    reverseScrubButton.setLit (shuttleSpeed < 0);
    fastForwardButton.setLit (shuttleSpeed > 0);

    // The button follows the transport without a notification, so its click action, which would
    // write the loop state back, does not run.
    if (t != nullptr && loopButton.getToggleState() != (bool) t->looping.get())
        loopButton.setToggleState (t->looping.get(), juce::dontSendNotification);
}

void MainComponent::tickShuttle()
{
    auto* t = transport();
    if (shuttleSpeed == 0 || t == nullptr)
        return;

    // A tick of 33 ms is about 1/30 second, so the speed is a multiple of real time: at 2, each
    // tick moves about 0.067 seconds, or two seconds in one.
    const auto position = juce::jmax (0.0, t->getPosition() + shuttleSpeed / 30.0);
    t->setPosition (position);
    // Reverse ends by itself at the start, and the lamp goes out on the next tick.
    if (position <= 0.0 && shuttleSpeed < 0)
        shuttleSpeed = 0;
}

void MainComponent::tickAiBusy()
{
    const bool busy = aiBusy();
    for (auto& slot : modules)
        if (slot.hooks.setAiBusy)
            slot.hooks.setAiBusy (busy);

    // The button's enabled flag serves as the memory of the last state, so colours and repaints
    // are touched only when the busy state changes.
    if (stopGenerationButton.isEnabled() != busy)
        setStopGenerationLook (busy);
}

void MainComponent::setStopGenerationLook (bool busy)
{
    stopGenerationButton.setEnabled (busy);
    stopGenerationButton.setColour (juce::TextButton::buttonColourId, juce::Colour (busy ? 0xfff43f5e : 0xff1a1d24));
    stopGenerationButton.setColour (juce::TextButton::textColourOffId, juce::Colour (busy ? 0xffffffff : 0xff8b93a7));
    stopGenerationButton.repaint();
    repaint (badgeArea());
}

void MainComponent::tickMixerMeters()
{
    // Captions are refreshed on every second tick, about 15 times a second. One flag serves all
    // strips, so their captions change together.
    const bool refreshCaptions = (++meterTick % 2) == 0;
    for (auto* contentStrips : { &mainMixerContent.strips, &auxMixerContent.strips })
        for (auto* strip : *contentStrips)
            strip->updateMeter (refreshCaptions);
    if (masterStrip != nullptr)
        masterStrip->updateMeter (refreshCaptions);
}

// Acts on every 30th tick, which at 33 ms is about once a second.
void MainComponent::tickResourceMeters()
{
    if (++resourceTick < 30)
        return;
    resourceTick = 0;

    resourceMeters.refresh();
    // One copy is used for both calls, so the video memory and RAM figures belong to the same
    // reading.
    const auto telemetry = copyLatestTelemetry();
    resourceMeters.setVram (telemetry.valid, telemetry.vramUsedGb, telemetry.vramTotalGb);
    resourceMeters.setRamFallback (telemetry.valid, telemetry.ramUsedGb, telemetry.ramTotalGb);
    resourceMeters.repaint();
}

// Acts on every 12th tick, about every 0.4 seconds, which is also the pace of the loading dots.
void MainComponent::tickAiStatus()
{
    if (++statusTick < 12)
        return;
    statusTick = 0;

    const auto colour = aiStatusLabel.findColour (juce::Label::textColourId);
    if (aiEngineReady.load())
    {
        // Colour and text are compared before they are set, so nothing is redrawn while the status
        // stays the same.
        if (colour != readyGreen)
            aiStatusLabel.setColour (juce::Label::textColourId, readyGreen);
        if (aiStatusLabel.getText() != "AI Ready")
        {
            aiStatusLabel.setText ("AI Ready", juce::dontSendNotification);
            repaint (badgeArea());
        }
        return;
    }

    // The phase runs through 0, 1 and 2, and the text has one dot more than the phase: from phase
    // 0, the next texts have two, three and then one dot.
    statusDotPhase = (statusDotPhase + 1) % 3;
    const juce::String text = juce::String ("AI Loading") + juce::String::repeatedString (".", statusDotPhase + 1);
    if (colour != loadingOrange)
    {
        aiStatusLabel.setColour (juce::Label::textColourId, loadingOrange);
        repaint (badgeArea());
    }
    if (aiStatusLabel.getText() != text)
        aiStatusLabel.setText (text, juce::dontSendNotification);
}
