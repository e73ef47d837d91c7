#pragma once

#include "base/ActivityLog.h"
#include "editors/TimelineComponent.h"
#include "tests/editors/EditorTestEngine.h"
#include "tests/support/SyntheticPointer.h"
#include "tests/support/TestSupport.h"
#include "ui/AceStepLookAndFeel.h"

#include <cmath>
#include <cstdlib>

namespace tolvan::test
{
// JUCE installs its tolerant X error handlers only in a standalone app; the dialogs these tests open
// would otherwise die on an X error on a display without a window manager.
inline const bool timelineTestsDeclaredStandalone = []
{
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    return true;
}();

// A timeline over a real edit made through the facade (no tracks, 120 bpm), 1200 x 700 px, driven by
// synthetic mouse and key events. Rows start at y 44; a default track row is 56 px high.
class TimelineTest : public IsolatedHomeTest, protected SyntheticPointer
{
protected:
    using Track = audio_engine::Track;
    using AudioTrack = audio_engine::AudioTrack;
    using Clip = audio_engine::Clip;
    using WaveAudioClip = audio_engine::WaveAudioClip;
    using MidiClip = audio_engine::MidiClip;
    using DragMode = TimelineComponent::DragMode;

    TimelineTest()
    {
        daw = makeEditorTestEngine();
        timeline = std::make_unique<TimelineComponent> (*daw);
        timeline->setLookAndFeel (&lookAndFeel);
        timeline->setBounds (0, 0, 1200, 700);
        // Right-clicks hand their menus here instead of opening popups; tests answer them by id.
        timeline->presentMenu = [this] (const TimelineComponent::MenuModel& menu, juce::Point<int>)
        {
            shownMenus.push_back (menu);
        };
    }

    ~TimelineTest() override
    {
        if (daw->edit != nullptr)
            daw->edit->getTransport().stop (false, false);
        timeline->setLookAndFeel (nullptr);
        timeline.reset();
        daw.reset();
        pump (10);
    }

    //==============================================================================
    AudioTrack* audioTrack (const juce::String& name = "Audio") { return daw->addTrack (name, nullptr, DawEngine::audio); }
    AudioTrack* midiTrack (const juce::String& name = "MIDI") { return daw->addTrack (name, nullptr, DawEngine::midi); }

    // A 220 Hz sine at half scale; `silentUntil` seconds of silence first.
    juce::File writeSine (const juce::String& name, double seconds, double rate = 48000.0, double silentUntil = 0.0)
    {
        const auto file = temp.file ("media/" + name);
        file.getParentDirectory().createDirectory();
        const auto frames = (int) std::llround (seconds * rate);
        juce::AudioBuffer<float> buffer (2, frames);
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, i < silentUntil * rate ? 0.0f
                                                               : 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * i / rate));
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 24, {}, 0));
        writer->writeFromAudioSampleBuffer (buffer, 0, frames);
        return file;
    }

    WaveAudioClip* waveClip (AudioTrack& track, double start, double length, double offset = 0.0,
                             const juce::String& name = "Clip", double sourceSeconds = 20.0)
    {
        const auto file = writeSine (name + ".wav", sourceSeconds);
        return audio_engine::insertWaveClip (track, name, file, { { start, start + length }, offset }).get();
    }

    MidiClip* midiClip (AudioTrack& track, double start, double length, double offset = 0.0)
    {
        auto* clip = daw->createMidiClip (track, { start, start + length }, "Notes");
        clip->setPosition ({ { start, start + length }, offset });
        clip->getSequence().addNote (60, 0.0, 1.0, 100, 0, nullptr);
        clip->getSequence().addNote (64, 2.0, 1.0, 100, 0, nullptr);
        return clip;
    }

    //==============================================================================
    // Synthetic pointer events on the timeline (SyntheticPointer).
    juce::MouseEvent event (int x, int y, juce::ModifierKeys mods, int clicks = 1, bool dragged = false)
    {
        return SyntheticPointer::event (*timeline, x, y, mods, clicks, dragged);
    }
    void press (int x, int y, juce::ModifierKeys mods = left()) { SyntheticPointer::press (*timeline, x, y, mods); }
    void drag (int x, int y, juce::ModifierKeys mods = left()) { SyntheticPointer::drag (*timeline, x, y, mods); }
    void release (int x, int y, juce::ModifierKeys mods = left()) { timeline->mouseUp (event (x, y, mods)); }
    void click (int x, int y, juce::ModifierKeys mods = left())
    {
        press (x, y, mods);
        release (x, y, released (mods));
    }
    void dragFromTo (int x0, int y0, int x1, int y1, juce::ModifierKeys mods = left())
    {
        press (x0, y0, mods);
        drag ((x0 + x1) / 2, (y0 + y1) / 2, mods);
        drag (x1, y1, mods);
        release (x1, y1, mods);
    }
    void doubleClick (int x, int y) { SyntheticPointer::doubleClick (*timeline, x, y); }

    // x of a time at the default zoom (52 px per second, no scroll).
    static int xAt (double seconds) { return 258 + juce::roundToInt (52.0 * seconds); }

    bool key (int code, int mods = 0) { return timeline->keyPressed (juce::KeyPress (code, juce::ModifierKeys (mods), 0)); }
    static constexpr int ctrl = juce::ModifierKeys::commandModifier;

    // The y in the middle of the n-th main row (0-based) and the row's top.
    const TimelineRow& row (int index)
    {
        int found = 0;
        for (const auto& r : timeline->getRows())
            if (! r.isAux && ! r.isMaster && found++ == index)
                return r;
        static TimelineRow none;
        ADD_FAILURE() << "no row " << index;
        return none;
    }
    int rowMiddle (int index) { return row (index).y + row (index).height / 2; }

    // A track's own row (lane -1) or one of its automation lanes. New tracks go first in the edit.
    const TimelineRow& rowFor (const Track* track, int lane = -1)
    {
        for (const auto& r : timeline->getRows())
            if (r.track == track && r.laneIndex == lane)
                return r;
        static TimelineRow none;
        ADD_FAILURE() << "no row for the track";
        return none;
    }
    int middleOf (const Track* track, int lane = -1) { return rowFor (track, lane).y + rowFor (track, lane).height / 2; }

    juce::AlertWindow* waitForAlert()
    {
        runUntil ([] { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; });
        return dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
    }

    static bool logged (int level, const juce::String& category, const juce::String& message)
    {
        for (const auto& e : ActivityLog::getInstance().getEntries())
            if (e.level == level && e.category == category && e.message == message)
                return true;
        return false;
    }

    // A menu as lines: "id text", with " (disabled)" and " [ticked]" after it; "--" for a separator;
    // "> text" for a sub-menu, its items indented by two blanks.
    static juce::StringArray menuLines (const std::vector<timeline::MenuItem>& items, const juce::String& indent = {})
    {
        juce::StringArray lines;
        for (const auto& item : items)
        {
            if (item.kind == timeline::MenuItem::Kind::separator)
                lines.add (indent + "--");
            else if (item.kind == timeline::MenuItem::Kind::subMenu)
            {
                lines.add (indent + "> " + item.text);
                lines.addArray (menuLines (item.subItems, indent + "  "));
            }
            else
                lines.add (indent + juce::String (item.id) + " " + item.text + (item.enabled ? "" : " (disabled)")
                           + (item.ticked ? " [ticked]" : ""));
        }
        return lines;
    }
    static juce::StringArray menuLines (const TimelineComponent::MenuModel& menu) { return menuLines (menu.items); }

    static const timeline::MenuItem* itemWithText (const TimelineComponent::MenuModel& menu, const juce::String& text)
    {
        for (const auto* item : menu.allItems())
            if (item->text == text)
                return item;
        return nullptr;
    }

    static juce::String join (const juce::StringArray& lines) { return lines.joinIntoString ("\n"); }

    acestep_ui::AceStepLookAndFeel lookAndFeel;
    std::vector<TimelineComponent::MenuModel> shownMenus;
    std::unique_ptr<DawEngine> daw;
    std::unique_ptr<TimelineComponent> timeline;
};
} // namespace tolvan::test
