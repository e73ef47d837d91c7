#pragma once

#include "engine/DawEngine.h"
#include "mixer/ScrubbyValueBoxes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <utility>
#include <vector>

// One send box per aux bus of the edit for one track. Showing the panel never changes the project:
// the boxes show the sends that exist, and a track's send to a bus is created on the first level
// change that is not -inf.
class DynamicSendsPanel final : public juce::Component
{
public:
    DynamicSendsPanel (DawEngine*, audio_engine::Track*);
    ~DynamicSendsPanel() override;

    void rebuildSends();
    const std::vector<std::pair<int, std::unique_ptr<ScrubbySendBox>>>& getSendBoxes() const noexcept { return sendBoxes; }

    // What a send box's change does to the track's send for the bus.
    static void applySendLevel (DawEngine&, audio_engine::EditItemID track, int busNumber, float dB, bool minusInfinity);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    DawEngine* engine;
    audio_engine::Track* track;
    std::vector<std::pair<int, std::unique_ptr<ScrubbySendBox>>> sendBoxes;
};
