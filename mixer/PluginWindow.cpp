/*
 * Shows a plug-in's editor or a slider panel in a desktop window and writes the window's position
 * into the plug-in's state. The constructor builds the content, sizes the window to it and places
 * it; from then on moved() records each position. The sliders write straight to the plug-in's
 * parameters.
 */
#include "mixer/PluginWindow.h"

#include "audio_engine/model/Edit.h"
#include "audio_engine/plugins/ExternalPlugin.h"

namespace
{
constexpr int rowHeight = 28;
const juce::Identifier windowXProperty ("windowX"), windowYProperty ("windowY");

std::unique_ptr<juce::Component> makeContent (audio_engine::Plugin& plugin)
{
    // Each step can fail: another plug-in class, no loaded instance, no editor, or an editor that
    // could not be created. All of these fall through to the slider panel.
    if (auto* external = dynamic_cast<audio_engine::ExternalPlugin*> (&plugin))
        if (auto* instance = external->getAudioPluginInstance(); instance != nullptr && instance->hasEditor())
            if (auto* editor = instance->createEditorIfNeeded())
                return std::unique_ptr<juce::Component> (editor);

    return std::make_unique<GenericPluginParameterPanel> (plugin);
}
} // namespace

PluginWindow::PluginWindow (audio_engine::Plugin& p, juce::Point<int> position)
    : juce::DocumentWindow (p.getName(), juce::Colour (0xff13151a), juce::DocumentWindow::closeButton, false),
      plugin (p)
{
    setUsingNativeTitleBar (true);
    setContentOwned (makeContent (p).release(), true);
    // This already calls moved(), which uses plugin and stores the opening position.
    setTopLeftPosition (position);
}

PluginWindow::~PluginWindow()
{
    // The editor is deleted here, while the plug-in it belongs to still exists.
    clearContentComponent();
}

void PluginWindow::closeButtonPressed()
{
    // The window may be gone before the posted call runs, hence the SafePointer.
    juce::MessageManager::callAsync ([window = juce::Component::SafePointer<PluginWindow> (this)]
    {
        if (window != nullptr && window->plugin.windowState != nullptr)
            window->plugin.windowState->closeWindowExplicitly();
    });
}

void PluginWindow::moved()
{
    // The null undo manager keeps window moves out of the undo history.
    plugin.state.setProperty (windowXProperty, getX(), nullptr);
    plugin.state.setProperty (windowYProperty, getY(), nullptr);
}

//==============================================================================
GenericPluginParameterPanel::GenericPluginParameterPanel (audio_engine::Plugin& plugin)
{
    for (auto* parameter : plugin.getAutomatableParameters())
    {
        Row row;
        row.label = std::make_unique<juce::Label> (juce::String(), parameter->getParameterName());
        row.slider = std::make_unique<juce::Slider> (juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight);
        const auto range = parameter->getValueRange();
        // The range must come before the value, because a slider clips to its current range. The
        // callback is set last, so filling in the start value does not write to the parameter.
        row.slider->setNormalisableRange ({ range.start, range.end, range.interval, range.skew });
        row.slider->setValue (parameter->getCurrentValue(), juce::dontSendNotification);
        row.slider->onValueChange = [p = audio_engine::AutomatableParameter::Ptr (parameter), s = row.slider.get()]
        { p->setParameter ((float) s->getValue(), juce::sendNotification); };
        addAndMakeVisible (*row.label);
        addAndMakeVisible (*row.slider);
        // Moving a row leaves the label and slider at their addresses, so the captured slider
        // pointer stays valid when the vector grows.
        rows.push_back (std::move (row));
    }

    emptyNote.setText ("This plug-in has no parameters.", juce::dontSendNotification);
    if (rows.empty())
        addAndMakeVisible (emptyNote);

    // Three parameters give 3 * 28 + 16 = 100 px, none gives 44. The 16 is the 8 px margin on both
    // sides. The call runs resized(), so the rows must exist by now.
    setSize (420, juce::jmax (rowHeight, (int) rows.size() * rowHeight) + 16);
}

void GenericPluginParameterPanel::resized()
{
    auto area = getLocalBounds().reduced (8);
    emptyNote.setBounds (area);
    for (auto& row : rows)
    {
        auto line = area.removeFromTop (rowHeight);
        row.label->setBounds (line.removeFromLeft (140));
        row.slider->setBounds (line);
    }
}
