/*
 * Wraps the start-up form in a natively framed window that takes its size from the form. Focus is
 * requested once after showing and again on activation, because a request made before the window
 * is on screen has no effect.
 */
#include "app/ProjectStartupWindow.h"

#include "app/ProjectStartupComponent.h"
#include "ui/DarkTitleBar.h"
#include "ui/Palette.h"

TolvanApplication::ProjectStartupWindow::ProjectStartupWindow (std::function<void (const StartupProjectConfig&)> onProjectChosen,
                                                              std::function<void()> close)
    : DocumentWindow ("Tolvan - Start Project", acestep_ui::palette::windowBackground, DocumentWindow::closeButton),
      onClose (std::move (close))
{
    setUsingNativeTitleBar (true);
    // The final true makes the window fit the content's own size. The lambda reads onClose when
    // called, so clearing that member later silences it.
    setContentOwned (new tolvan_project_ui::ProjectStartupComponent (std::move (onProjectChosen), [this]
    {
        if (onClose)
            onClose();
    }),
                     true);
    setResizable (false, false);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
    applyDarkTitleBar (this);
    toFront (true);

    // Only a component on screen can take the keyboard: the name field gets it now.
    if (auto* content = dynamic_cast<tolvan_project_ui::ProjectStartupComponent*> (getContentComponent()))
        content->focusFirstField();
}

TolvanApplication::ProjectStartupWindow::~ProjectStartupWindow()
{
    // Cleared before the content is deleted, so nothing calls out during teardown.
    onClose = nullptr;
    clearContentComponent();
}

void TolvanApplication::ProjectStartupWindow::activeWindowStatusChanged()
{
    DocumentWindow::activeWindowStatusChanged();
    auto* content = dynamic_cast<tolvan_project_ui::ProjectStartupComponent*> (getContentComponent());
    // The true counts child components, so a field already in use keeps its focus and selection.
    if (content != nullptr && isActiveWindow() && ! content->hasKeyboardFocus (true))
        content->focusFirstField();
}

void TolvanApplication::ProjectStartupWindow::closeButtonPressed()
{
    if (onClose)
        onClose();
}
