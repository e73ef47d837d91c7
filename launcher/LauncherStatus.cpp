/*
 * Turns a LauncherDisplayState into what the launcher window draws and keeps no state between
 * calls. paintLauncher works from back to front: background, header with the GPU box, the status
 * cards that makeStatusCards derives from the state, the model banner and the log caption. Heights
 * and vertical positions are fixed pixels, while the cards, the banner and the GPU box follow the
 * window's width inside an 18 pixel side margin. The log helpers work on text alone and paint
 * nothing.
 */
#include "launcher/LauncherStatus.h"

#include "ui/Palette.h"
#include "ui/ProgramMark.h"

namespace tolvan::launcher
{
namespace
{
const juce::Colour background { 0xff0c0d10 };
const juce::Colour raised { 0xff1a1d24 };
const juce::Colour outline { 0xff262a35 };
const juce::Colour bannerFill { 0xff13151a };
const juce::Colour muted { 0xff8b93a7 };
const juce::Colour good { 0xff10b981 };
const juce::Colour attention { 0xfff59e0b };
const juce::Colour missing { 0xfff43f5e };
const juce::Colour busy { 0xff22d3ee };
const juce::Colour accent { 0xffff7a18 };
const juce::Colour bannerText { 0xe0f1f5f9 };
const juce::Colour white { 0xffffffff };

// The flags combine to an int, which converts to a juce::Justification at each call of text().
constexpr int leftAligned = juce::Justification::left | juce::Justification::top;

juce::Font uiFont (const char* style, float height)
{
    return juce::Font (acestep_ui::palette::uiTypefaceName, style, height);
}

juce::Font plainFont (float height)
{
    return juce::Font (acestep_ui::palette::uiTypefaceName, height, juce::Font::plain);
}

void text (juce::Graphics& g, const juce::String& s, juce::Rectangle<int> area, juce::Justification j)
{
    // The final true shortens text that is too wide with an ellipsis, so a long GPU description
    // stays inside its box.
    g.drawText (s, area, j, true);
}

} // namespace

std::array<StatusCard, 3> makeStatusCards (const LauncherDisplayState& s)
{
    StatusCard daw { "DAW ENGINE", {}, {} };
    // The tests run from strongest to weakest, because several flags may be set at once. A missing
    // workstation hides both running flags, and one started by this launcher wins over one started
    // elsewhere.
    if (! s.dawFound)
        daw = { daw.caption, "Not Found", missing };
    else if (s.dawRunning)
        daw = { daw.caption, "Running", good };
    else if (s.dawRunningElsewhere)
        daw = { daw.caption, "Already Running", attention };
    else
        daw = { daw.caption, "Ready", good };

    StatusCard runtime { "AI RUNTIME (.venv)", {}, {} };
    // A running setup hides the installed state. A hardware mismatch counts only once the runtime
    // is installed; without a runtime the card asks for setup whatever the mismatch flag says.
    if (s.setupRunning)
        runtime = { runtime.caption, "Installing...", busy };
    else if (s.runtimeInstalled && s.hardwareMismatch)
        runtime = { runtime.caption, "HW Package Update", attention };
    else if (s.runtimeInstalled)
        runtime = { runtime.caption, "Installed", good };
    else
        runtime = { runtime.caption, "Setup Required", attention };

    StatusCard sidecar { "AI SIDECAR (:" + juce::String (s.sidecarPort) + ")", {}, {} };
    // Online wins over starting, so a start flag that is still set cannot hide a server that
    // already answers.
    if (s.sidecarOnline)
        sidecar = { sidecar.caption, "Online", good };
    else if (s.sidecarStarting)
        sidecar = { sidecar.caption, "Starting...", busy };
    else
        sidecar = { sidecar.caption, "Idle", muted };

    // The array order is the order of the cards from left to right.
    return { daw, runtime, sidecar };
}

bool logTextNeedsTrimming (const juce::String& t)
{
    return t.length() > logViewMaxCharacters;
}

juce::String trimLogText (const juce::String& t)
{
    // Trimming well below the limit leaves room to grow: a text of 48001 characters drops to
    // 32000, so about 16000 more fit before the next cut. Text of exactly 48000 characters is
    // returned whole.
    return logTextNeedsTrimming (t) ? t.getLastCharacters (logViewKeptCharacters) : t;
}

int statusCardWidth (int width)
{
    // The 56 pixels are two side margins of 18 and two gaps of 10. A width of 620 gives cards of
    // 188; the division rounds down, so up to 2 pixels may stay unused at the right.
    return (width - 56) / 3;
}

int statusCardX (int index, int width)
{
    // For a width of 620 the cards start at 18, 216 and 414, and the last ends at 602, 18 pixels
    // short of the edge.
    return 18 + index * (statusCardWidth (width) + 10);
}

void paintStatusCard (juce::Graphics& g, int index, int c, const StatusCard& card)
{
    // The same formula as statusCardX, but starting from the card width c, so c has to come from
    // statusCardWidth for the cards to line up.
    const int x = 18 + index * (c + 10);
    const int y = 102;
    const juce::Rectangle<float> box ((float) x, (float) y, (float) c, 56.0f);

    g.setColour (raised);
    g.fillRoundedRectangle (box, 6.0f);
    g.setColour (outline);
    g.drawRoundedRectangle (box, 6.0f, 1.0f);

    g.setColour (card.colour);
    g.fillEllipse ((float) x + 12.0f, (float) y + 13.0f, 8.0f, 8.0f);

    g.setColour (muted);
    g.setFont (uiFont ("Bold", 10.5f));
    // The caption starts 6 pixels right of the status dot, which ends at x + 20, and stops 8
    // pixels before the card's right edge.
    text (g, card.caption, { x + 26, y + 8, c - 34, 16 }, leftAligned);

    g.setColour (white);
    g.setFont (uiFont ("Bold", 12.5f));
    text (g, card.value, { x + 12, y + 28, c - 24, 20 }, leftAligned);
}

void paintLauncher (juce::Graphics& g, int w, int h, const LauncherDisplayState& state, const juce::Image& icon)
{
    g.fillAll (background);

    const int header = juce::jmin (h, 88);
    // The gradient reaches the background colour at y = 88, so the header fades into the window.
    // It keeps that length even when a lower window cuts the filled area short.
    g.setGradientFill (juce::ColourGradient (raised, 0.0f, 0.0f, background, 0.0f, 88.0f, false));
    g.fillRect (0, 0, w, header);
    g.setColour (outline);
    g.drawHorizontalLine (header - 1, 0.0f, (float) w);

    if (icon.isValid())
        g.drawImageWithin (icon, 18, 16, 56, 56, juce::RectanglePlacement::centred, false);
    else
        acestep_ui::paintProgramMark (g, { 18.0f, 16.0f, 56.0f, 56.0f });

    g.setColour (white);
    g.setFont (uiFont ("Bold", 22.0f));
    text (g, "TOLVAN", { 88, 16, 110, 28 }, juce::Justification::centredLeft);

    g.setColour (muted);
    g.setFont (plainFont (12.0f));
    text (g, "v1.0 Hybrid AI Digital Audio Workstation", { 88, 46, 320, 20 }, juce::Justification::centredLeft);

    // The box ends at w - 18, in line with the right margin, and its texts start 10 pixels inside
    // it.
    const juce::Rectangle<float> gpuBox ((float) w - 280.0f, 22.0f, 262.0f, 42.0f);
    g.setColour (raised);
    g.fillRoundedRectangle (gpuBox, 6.0f);
    g.setColour (outline);
    g.drawRoundedRectangle (gpuBox, 6.0f, 1.0f);
    g.setColour (muted);
    g.setFont (uiFont ("Bold", 10.0f));
    text (g, "DETECTED GPU / VRAM", { w - 270, 26, 242, 14 }, leftAligned);
    // The attention colour also covers the time before detection has finished, since gpuDetected
    // starts out false.
    g.setColour (state.gpuDetected ? good : attention);
    g.setFont (uiFont ("Bold", 11.5f));
    text (g, state.gpuStatusText, { w - 270, 42, 242, 18 }, leftAligned);

    const auto cards = makeStatusCards (state);
    for (int i = 0; i < 3; ++i)
        paintStatusCard (g, i, statusCardWidth (w), cards[(size_t) i]);

    // The banner spans y 168 to 198, 10 pixels below the cards, which end at 158. Changing a
    // card's height means moving this and the log caption too.
    const juce::Rectangle<float> banner (18.0f, 168.0f, (float) w - 36.0f, 30.0f);
    g.setColour (bannerFill);
    g.fillRoundedRectangle (banner, 6.0f);
    g.setColour (outline);
    g.drawRoundedRectangle (banner, 6.0f, 1.0f);
    g.setColour (accent);
    g.fillRoundedRectangle (19.0f, 174.0f, 3.0f, 18.0f, 1.5f);
    g.setColour (bannerText);
    g.setFont (uiFont ("Regular", 11.0f));
    text (g, "On-Demand Models: ACE-Step Audio, Orvex (Hardware-Adaptive Qwen3), and SAM Audio download automatically on first use.",
          { 30, 170, juce::jmax (0, w - 60), 26 }, juce::Justification::centredLeft);

    g.setColour (muted);
    g.setFont (uiFont ("Bold", 10.5f));
    text (g, "ACTIVITY & SETUP LOG", { 20, 206, 220, 16 }, leftAligned);
}
} // namespace tolvan::launcher
