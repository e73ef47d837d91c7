/*
 * Opens the timeline's context menus and routes the chosen id to the handler for that kind of
 * menu. Each show method builds a MenuModel and passes it to showMenu, which hands it to
 * presentMenu if that is set and otherwise shows an asynchronous popup. The answer comes back
 * together with a copy of the same model, so handleMenuChoice works from what was offered.
 * openRequestedMenu starts from an id instead, looks the object up first and opens nothing when it
 * is not found.
 */
#include "editors/TimelineComponent.h"

// Opening the timeline's context menus and handing their answers to the menu's own handler.

void TimelineComponent::handleMenuChoice (const MenuModel& menu, int chosenId)
{
    // A juce popup answers 0 when it is dismissed without a choice, so an item with id 0 could not
    // be acted on.
    if (chosenId == 0)
        return;
    switch (menu.kind)
    {
        case MenuModel::Kind::clip:                handleClipChoice (menu, chosenId); break;
        case MenuModel::Kind::trackHeader:         handleTrackHeaderChoice (menu, chosenId); break;
        case MenuModel::Kind::lane:                handleLaneChoice (menu, chosenId); break;
        case MenuModel::Kind::groupHeader:         handleGroupHeaderChoice (menu, chosenId); break;
        case MenuModel::Kind::inputRouting:        handleInputChoice (menu, chosenId); break;
        case MenuModel::Kind::outputRouting:       handleOutputChoice (menu, chosenId); break;
        case MenuModel::Kind::automationParameter: handleAutoParamChoice (menu, chosenId); break;
    }
}

void TimelineComponent::showMenu (const MenuModel& menu, juce::Point<int> screen)
{
    // Stored before the empty check, so lastMenu can hold an empty menu that was not shown.
    lastMenu = menu;
    if (menu.isEmpty())
        return;
    // When presentMenu is set it replaces the popup, and nothing on this path calls
    // handleMenuChoice.
    if (presentMenu)
    {
        presentMenu (menu, screen);
        return;
    }

    auto popup = menu.toPopupMenu();
    popup.setLookAndFeel (&getLookAndFeel());
    // The callback runs after this method has returned, when the component may be gone; the
    // pointer is then null. The menu is captured by value because the reference would no longer be
    // valid.
    juce::Component::SafePointer<TimelineComponent> safeThis (this);
    popup.showMenuAsync (juce::PopupMenu::Options()
                             .withTargetComponent (this)
                             .withTargetScreenArea ({ screen.x, screen.y, 1, 1 }),
                         [safeThis, menu] (int chosen)
    {
        if (safeThis != nullptr)
            safeThis->handleMenuChoice (menu, chosen);
    });
}

void TimelineComponent::showClipContextMenu (Clip& clip, juce::Point<int> screenPosition, int warpMarkerIndex)
{
    showMenu (buildClipMenu (clip, warpMarkerIndex), screenPosition);
}

void TimelineComponent::showTrackHeaderContextMenu (AudioTrack& track, juce::Point<int> screenPosition)
{
    showMenu (buildTrackHeaderMenu (track), screenPosition);
}

void TimelineComponent::showLaneContextMenu (AudioTrack& track, double clickedSeconds, juce::Point<int> screenPosition)
{
    showMenu (buildLaneMenu (track, clickedSeconds), screenPosition);
}

void TimelineComponent::showGroupHeaderContextMenu (FolderTrack& group, juce::Point<int> screenPosition)
{
    showMenu (buildGroupHeaderMenu (group), screenPosition);
}

void TimelineComponent::showInputRoutingMenu (AudioTrack& track, juce::Point<int> screenPosition)
{
    showMenu (buildInputRoutingMenu (track), screenPosition);
}

void TimelineComponent::showOutputRoutingMenu (AudioTrack& track, juce::Point<int> screenPosition)
{
    showMenu (buildOutputRoutingMenu (track), screenPosition);
}

void TimelineComponent::showAutoParamMenu (Track* track, bool master, int laneIndex, juce::Point<int> screenPosition)
{
    showMenu (buildAutoParamMenu (track, master, laneIndex), screenPosition);
}

void TimelineComponent::openRequestedMenu (const MenuRequest& request)
{
    const auto& kind = request.menu;
    const auto at = request.screenPosition;
    if (kind == "clip")
    {
        if (auto* clip = engine.findClipById (request.id))
            showClipContextMenu (*clip, at, request.index);
    }
    else if (kind == "groupHeader")
    {
        if (auto* group = findSubmixGroup (request.id))
            showGroupHeaderContextMenu (*group, at);
    }
    else if (kind == "autoParam")
    {
        // An invalid id stands for the master here. A valid id without a track opens nothing, so a
        // null track reaches the menu only together with the master flag.
        const bool master = ! request.id.isValid();
        auto* track = master ? nullptr : findTrack (request.id);
        if (master || track != nullptr)
            showAutoParamMenu (track, master, request.index, at);
    }
    else if (auto* track = findAudioTrack (request.id))
    {
        if (kind == "trackHeader")
            showTrackHeaderContextMenu (*track, at);
        else if (kind == "lane")
            showLaneContextMenu (*track, request.time, at);
        else if (kind == "input")
            showInputRoutingMenu (*track, at);
        else if (kind == "output")
            showOutputRoutingMenu (*track, at);
    }
}
