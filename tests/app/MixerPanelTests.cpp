// The main window's mixer panel after console commands: strips in order, group brackets, the aux
// area, the master strip, the background menu and dropping a strip on the empty main area.
#include "app/MainComponent.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// Initialising this constant sets the variable during static initialisation, ahead of the fixtures
// that build a window. The last argument, 1, replaces a value inherited from the shell.
const bool dummyAudio = [] { return ::setenv ("TOLVAN_AUDIO", "dummy", 1) == 0; }();

// Builds a real main window per test and reads its strip components directly, so the checks see
// what the window lays out.
class MixerPanelTest : public tolvan::test::IsolatedHomeTest
{
protected:
    MixerPanelTest()
    {
        // The log is a process-wide singleton. An entry left by an earlier test could satisfy the
        // search for the SAM-Audio warning further down.
        ActivityLog::getInstance().clear();
        main = std::make_unique<MainComponent> (StartupProjectConfig {});
        main->setBounds (0, 0, 1560, 960);
        // The window opens on the full-height arrangement; the Mixer tab brings the mixer up.
        main->showMixerTab();
    }

    ~MixerPanelTest() override
    {
        // The window goes first, then the message loop runs briefly so that callbacks it left
        // queued are delivered before the base fixture is torn down.
        main.reset();
        pump (10);
    }

    DawEngine& engine() { return main->getEngine(); }
    // A failed ASSERT returns from this helper alone: the test is marked failed, but its body
    // carries on with the next command.
    void run (const juce::String& line) { ASSERT_TRUE (main->getConsole().executeCommand (line)) << line; }

    juce::StringArray mainStripNames()
    {
        juce::StringArray names;
        for (auto* strip : main->getMainMixerContent().strips)
            names.add (strip->nameLabel.getText());
        return names;
    }

    static juce::StringArray namesOf (const juce::Array<audio_engine::Track*>& tracks)
    {
        juce::StringArray names;
        for (auto* t : tracks)
            names.add (t->getName());
        return names;
    }

    std::unique_ptr<MainComponent> main;
};

TEST_F (MixerPanelTest, StripsFollowTheProjectTheConsoleBuilds)
{
    // Clears out aux tracks the new project may hold, so that the later count of one strip stands
    // for Verb alone. The edit is changed directly here, hence the explicit rebuild; after the
    // console commands below the test calls none.
    for (auto* aux : engine().getAuxTracks())
        engine().edit->deleteTrack (aux);
    main->rebuildMixerStrips();
    EXPECT_FALSE (main->getAuxMixerViewport().isVisible()) << "no aux returns, no aux area";

    run ("track.add Bass");
    run ("track.add Keys");
    run ("group.add Drums");
    EXPECT_EQ (mainStripNames(), namesOf (engine().getMainMixerTracks()));
    EXPECT_EQ (main->getMainMixerContent().strips.size(), 3);

    run ("aux.add Verb");
    EXPECT_TRUE (main->getAuxMixerViewport().isVisible());
    ASSERT_EQ (main->getAuxMixerContent().strips.size(), 1);
    EXPECT_EQ (main->getAuxMixerContent().strips[0]->nameLabel.getText(), "Verb");

    auto* master = main->getMasterStrip();
    ASSERT_NE (master, nullptr);
    EXPECT_EQ (master->nameLabel.getText(), "MASTER BUS");
    const auto dock = main->getMixerDock().getLocalBounds();
    EXPECT_EQ (master->getRight(), dock.getRight()) << "the master strip sits at the right";
    EXPECT_EQ (master->getWidth(), 144);
    EXPECT_LT (main->getAuxMixerViewport().getRight(), master->getX());
    EXPECT_EQ (main->getMainMixerContent().strips[1]->getX(), 136) << "strips 132 wide on a 136 pitch";
    EXPECT_EQ (main->getMainMixerContent().strips[1]->getWidth(), 132);
    EXPECT_TRUE (main->getMixerDock().isVisible());
    // With whole pixels this means at or below the dock's bottom edge: for a bottom of 700, 700
    // passes and 699 fails.
    EXPECT_GT (main->getConsole().getY(), main->getMixerDock().getBottom() - 1) << "the console stays below the mixer";
}

TEST_F (MixerPanelTest, GroupTabsAndBracketsMarkTheGroupsStrips)
{
    auto& e = engine();
    auto* drums = e.addSubmixGroup ("Drums", nullptr);
    auto* kick = e.addTrack ("Kick", drums, DawEngine::audio);
    e.addTrack ("Snare", drums, DawEngine::audio);
    e.addSubmixGroup ("Empty", nullptr);
    main->rebuildMixerStrips();
    ASSERT_NE (kick, nullptr);

    auto& content = main->getMainMixerContent();
    // At scale 1 an image pixel has the same coordinates as a point in the content, so strip
    // bounds can be used directly to pick sample points.
    const auto image = content.createComponentSnapshot (content.getLocalBounds(), false, 1.0f);
    // Yields the first strip with that label and the engine's colour for its track, or a null
    // strip that the ASSERT below catches before it is dereferenced.
    const auto colourOf = [&] (const juce::String& name)
    {
        for (auto* strip : content.strips)
            if (strip->nameLabel.getText() == name)
                return std::make_pair (strip, e.getSubmixColour (strip->getTrack()));
        return std::make_pair<MixerStripComponent*, juce::Colour> (nullptr, {});
    };

    const auto [drumStrip, drumColour] = colourOf ("Drums");
    const auto [snareStrip, unused] = colourOf ("Snare");
    const auto [emptyStrip, emptyColour] = colourOf ("Empty");
    ASSERT_TRUE (drumStrip != nullptr && snareStrip != nullptr && emptyStrip != nullptr);
    juce::ignoreUnused (unused);

    EXPECT_EQ (image.getPixelAt (drumStrip->getBounds().getCentreX(), 6).getARGB(), drumColour.getARGB()) << "tab over the group";
    EXPECT_EQ (image.getPixelAt (emptyStrip->getBounds().getCentreX(), 6).getARGB(), emptyColour.getARGB());
    const auto bracket = image.getPixelAt (snareStrip->getBounds().getCentreX(), 4);
    // Anything but the background colour passes, which leaves the bracket's exact shade open.
    EXPECT_NE (bracket.getARGB(), juce::Colour (0xff0c0d10).getARGB()) << "the bracket reaches the group's last strip";
    const auto beyond = image.getPixelAt (emptyStrip->getRight() - 1, 4);
    EXPECT_EQ (beyond.getARGB(), juce::Colour (0xff0c0d10).getARGB()) << "a group without tracks has no bracket";

    juce::PNGImageFormat png;
    juce::MemoryOutputStream encoded;
    const auto whole = main->createComponentSnapshot (main->getLocalBounds(), true, 1.0f);
    png.writeImageToStream (whole, encoded);
    juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory().getChildFile ("mixer-panel.png")
        .replaceWithData (encoded.getData(), encoded.getDataSize());
}

TEST_F (MixerPanelTest, BackgroundMenuPastesAndCreatesGroups)
{
    auto menu = main->buildMixerBackgroundContextMenu();
    std::map<int, std::pair<juce::String, bool>> items;
    // The iterator starts before the first item, so next has to run before getItem. The items are
    // read as data and their ids passed to the handler, with no popup on screen.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator)
            items[it.getItem().itemID] = { it.getItem().text, it.getItem().isEnabled };
    EXPECT_EQ (items[10].first, "Generate Audio...");
    EXPECT_FALSE (items[12].second) << "no wave clip selected";
    EXPECT_TRUE (items[13].second);
    for (int id : { 20, 21, 22, 23 })
        EXPECT_FALSE (items[id].second) << id;

    const auto before = main->getMainMixerContent().strips.size();
    main->handleMixerBackgroundMenuResult (13);
    EXPECT_EQ (main->getMainMixerContent().strips.size(), before + 1);

    auto* track = engine().addTrack ("Copied", nullptr, DawEngine::audio);
    ASSERT_TRUE (engine().copyChannel (*track));
    // Enabled states are fixed when the menu is built, so it takes a new one to show that copying
    // a channel turned item 21 on.
    menu = main->buildMixerBackgroundContextMenu();
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().itemID == 21)
        {
            EXPECT_TRUE (it.getItem().isEnabled);
        }
    main->handleMixerBackgroundMenuResult (21);
    // One strip came from item 13, one from the track added directly to the engine and one from
    // the paste. The test calls no rebuild itself after adding the track.
    EXPECT_EQ (main->getMainMixerContent().strips.size(), before + 3) << "the added track and its pasted copy";
}

TEST_F (MixerPanelTest, DroppingATrackStripOnTheEmptyAreaMovesItToTheEnd)
{
    auto* drums = engine().addSubmixGroup ("Drums", nullptr);
    auto* kick = engine().addTrack ("Kick", drums, DawEngine::audio);
    engine().addTrack ("Bass", nullptr, DawEngine::audio);
    main->rebuildMixerStrips();

    auto& content = main->getMainMixerContent();
    juce::Component source;
    const auto details = [&] (const juce::String& text) { return juce::DragAndDropTarget::SourceDetails (text, &source, { 10, 10 }); };
    // Both texts carry the same track id, so the prefix alone decides whether the main area
    // accepts the drag.
    EXPECT_FALSE (content.isInterestedInDragSource (details ("MixerAux:" + kick->itemID.toString())));
    EXPECT_TRUE (content.isInterestedInDragSource (details ("MixerTrack:" + kick->itemID.toString())));

    content.itemDropped (details ("MixerTrack:" + kick->itemID.toString()));
    EXPECT_EQ (kick->getParentFolderTrack(), nullptr) << "out of its group";
    // The parent changes at once but the strips may follow later, hence the wait. An index outside
    // a StringArray gives an empty string, so a moment with no strips merely fails the comparison.
    ASSERT_TRUE (runUntil ([&] { return mainStripNames()[mainStripNames().size() - 1] == "Kick"; })) << mainStripNames().joinIntoString (",");
}

TEST_F (MixerPanelTest, StripStructureChangesRebuildLaterAndSamWarnsWithoutAClip)
{
    engine().addTrack ("One", nullptr, DawEngine::audio);
    main->rebuildMixerStrips();
    auto* strip = main->getMainMixerContent().strips.getLast();
    ASSERT_NE (strip, nullptr);

    strip->onSamAudio (dynamic_cast<audio_engine::AudioTrack*> (strip->getTrack()));
    bool warned = false;
    for (const auto& entry : ActivityLog::getInstance().getEntries())
        warned = warned || (entry.category == "SAM-Audio" && entry.message.startsWith ("Select an audio clip"));
    EXPECT_TRUE (warned);

    // The raw pointer dangles once the strip is deleted; the SafePointer turns null instead. It
    // must still be set straight after the handler returns, since deleting the strip inside its
    // own callback would destroy the object that is running.
    juce::Component::SafePointer<MixerStripComponent> safeStrip (strip);
    strip->stripContextMenuHandler() (22);   // Duplicate: the strip is replaced after its callback returned
    EXPECT_NE (safeStrip.getComponent(), nullptr);
    ASSERT_TRUE (runUntil ([&] { return safeStrip == nullptr; }));
    EXPECT_EQ (main->getMainMixerContent().strips.size(), engine().getMainMixerTracks().size());
}

TEST_F (MixerPanelTest, MetersTickFromTheWindowTimer)
{
    engine().addTrack ("One", nullptr, DawEngine::audio);
    main->rebuildMixerStrips();
    // The mode is shared state outside the strip. Starting from 0 fixes which mode the single
    // click below leads to.
    mixerMeterMode.store (0);
    auto* strip = main->getMainMixerContent().strips.getLast();
    strip->meter.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, juce::ModifierKeys::leftButtonModifier,
                                              1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &strip->meter, &strip->meter, juce::Time(), {}, juce::Time(), 1, false));
    ASSERT_TRUE (runUntil ([&] { return strip->modeLabel.getText() == "RMS*"; })) << "the readout refreshes from the 33 ms timer";
}
} // namespace
