/*
 * Provides the fixture that runs a real node editor on a real engine without showing a menu. The
 * constructor builds the engine, the loader and then the editor, which refers to both, and the
 * destructor takes them down in reverse. Mouse helpers compute pixel points from the node
 * positions and the view offset, wrap them in JUCE events and call the editor's handlers directly.
 * A menu opened on the way is stored with its callback until the test answers it.
 */
#pragma once

#include "ai/NativeNodeGraphComponent.h"
#include "ai/NodeGraphCanvasGeometry.h"
#include "base/ActivityLog.h"
#include "tests/support/TestSupport.h"
#include "ui/AceStepLookAndFeel.h"

#include <cstdlib>
#include <memory>

namespace tolvan::test
{
namespace canvasGeometry = acestep::nodegraph::canvas;

// JUCE installs its tolerant X error handlers only in a standalone app.
inline const bool nodeGraphTestsDeclaredStandalone = []
{
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    return true;
}();

// A node-graph editor, 1140 x 620 px, on a real facade whose graph starts as the ACE-Step audio preset,
// driven by synthetic mouse and key events. Menus are captured instead of shown: the last one and its
// answer are kept for the test to read and to answer by item id.
class NodeGraphEditorTest : public IsolatedHomeTest
{
protected:
    using Node = NativeNodeGraph::Node;
    using Link = NativeNodeGraph::Link;

    NodeGraphEditorTest()
    {
        ::setenv ("TOLVAN_AUDIO", "dummy", 1);
        // The log is a process-wide singleton. Clearing it keeps entries of earlier tests from
        // satisfying logged().
        ActivityLog::getInstance().clear();
        daw = std::make_unique<DawEngine>();
        daw->nodeGraph.buildAceStepAudioPreset();
        acestep::CustomNodeLoader::Settings settings;
        settings.installRoots = {};
        loader = std::make_unique<acestep::CustomNodeLoader> (settings);
        editor = std::make_unique<NativeNodeGraphComponent> (*daw, *loader);
        editor->setLookAndFeel (&lookAndFeel);
        editor->setBounds (0, 0, 1140, 620);
        editor->showMenu = [this] (juce::PopupMenu menu, juce::Point<int> at, std::function<void (int)> answer)
        {
            lastMenu = std::move (menu);
            lastMenuPosition = at;
            menuAnswer = std::move (answer);
            ++menusShown;
        };
    }

    ~NodeGraphEditorTest() override
    {
        // The editor must let go of the look-and-feel before that object is destroyed.
        if (editor != nullptr)
            editor->setLookAndFeel (nullptr);
        editor.reset();
        loader.reset();
        daw.reset();
        pump (10);
    }

    NativeNodeGraph& graph() { return daw->nodeGraph; }
    Node& node (int id)
    {
        auto* found = graph().findNode (id);
        if (found == nullptr)
        {
            ADD_FAILURE() << "no node " << id;
            static Node none;
            return none;
        }
        return *found;
    }

    // Screen points of a node, in component pixels.
    juce::Point<int> bodyOf (int id) { return (canvasGeometry::nodeOrigin (node (id), editor->viewOffset) + juce::Point<float> (98.0f, 12.0f)).roundToInt(); }
    juce::Point<int> outputOf (int id, int pin) { return canvasGeometry::outputPinPosition (node (id), pin, editor->viewOffset).roundToInt(); }
    juce::Point<int> inputOf (int id, int pin) { return canvasGeometry::inputPinPosition (node (id), pin, editor->viewOffset).roundToInt(); }

    //==============================================================================
    juce::MouseEvent event (juce::Point<int> at, juce::ModifierKeys mods, bool dragged = false)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, editor.get(), editor.get(),
                                 now, pressPoint.toFloat(), now, 1, dragged);
    }

    static juce::ModifierKeys left (int extra = 0) { return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | extra); }
    static juce::ModifierKeys right (int extra = 0) { return juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier | extra); }
    static constexpr int ctrl = juce::ModifierKeys::ctrlModifier;

    void press (juce::Point<int> at, juce::ModifierKeys mods = left())
    {
        // Stored before the event is built, because the event reads it, and kept for the drags and
        // the release that follow.
        pressPoint = at;
        editor->mouseDown (event (at, mods));
    }
    void drag (juce::Point<int> at, juce::ModifierKeys mods = left()) { editor->mouseDrag (event (at, mods, true)); }
    void release (juce::Point<int> at, juce::ModifierKeys mods = left()) { editor->mouseUp (event (at, mods)); }
    void click (juce::Point<int> at, juce::ModifierKeys mods = left())
    {
        press (at, mods);
        // The release carries no button flags but keeps keys such as Ctrl.
        release (at, juce::ModifierKeys (mods.getRawFlags() & ~juce::ModifierKeys::allMouseButtonModifiers));
    }
    void dragFromTo (juce::Point<int> from, juce::Point<int> to, juce::ModifierKeys mods = left())
    {
        press (from, mods);
        drag ((from + to) / 2, mods);
        drag (to, mods);
        release (to, mods);
    }

    bool key (int code, int mods = 0) { return editor->keyPressed (juce::KeyPress (code, juce::ModifierKeys (mods), 0)); }

    void answerMenu (int itemId)
    {
        ASSERT_TRUE (menuAnswer != nullptr) << "no menu is open";
        // The callback is moved out and the member cleared before the call. A menu opened by the
        // callback can then store its own answer, and answering the same menu twice fails the
        // assertion above.
        auto answer = std::move (menuAnswer);
        menuAnswer = nullptr;
        answer (itemId);
    }

    // The texts of a menu's items in order (sub-menus as "name: item, item").
    static juce::StringArray itemTexts (const juce::PopupMenu& menu)
    {
        juce::StringArray texts;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            if (item.isSeparator)
                texts.add ("---");
            else
                texts.add (item.text);
        }
        return texts;
    }

    // Level, category and message must all match exactly; part of a message is not enough.
    static bool logged (int level, const juce::String& category, const juce::String& message)
    {
        for (const auto& e : ActivityLog::getInstance().getEntries())
            if (e.level == level && e.category == category && e.message == message)
                return true;
        return false;
    }

    // One line of JSON for the whole graph, so a test can compare the text before and after a
    // gesture to show that nothing changed.
    juce::String graphJson() { return juce::JSON::toString (graph().toVar(), true); }
    juce::StringArray rowNames()
    {
        juce::StringArray names;
        for (const auto& row : editor->inspectorRows)
            names.add (row.widgetName);
        return names;
    }

    // Declared before the editor, so it is destroyed after it.
    acestep_ui::AceStepLookAndFeel lookAndFeel;
    std::unique_ptr<DawEngine> daw;
    std::unique_ptr<acestep::CustomNodeLoader> loader;
    std::unique_ptr<NativeNodeGraphComponent> editor;
    juce::Point<int> pressPoint;

    juce::PopupMenu lastMenu;
    juce::Point<int> lastMenuPosition;
    std::function<void (int)> menuAnswer;
    int menusShown = 0;

};
} // namespace tolvan::test
