/*
 * Shows a track's send levels as a column of value boxes and writes edits back to the engine.
 * rebuildSends reads the existing sends into fresh boxes; a change in a box goes through
 * applySendLevel, which looks the track up by id and leaves the boxes alone. Buses added or
 * removed later appear after another rebuildSends call.
 */
#include "mixer/DynamicSendsPanel.h"

#include "audio_engine/plugins/AuxPlugins.h"

namespace
{
constexpr int boxPitch = 14;
constexpr float silentSendDb = -100.0f;
} // namespace

DynamicSendsPanel::DynamicSendsPanel (DawEngine* e, audio_engine::Track* t) : engine (e), track (t)
{
    rebuildSends();
}

DynamicSendsPanel::~DynamicSendsPanel() = default;

void DynamicSendsPanel::applySendLevel (DawEngine& engine, audio_engine::EditItemID trackId, int busNumber, float dB, bool minusInfinity)
{
    if (engine.edit == nullptr)
        return;
    auto* target = engine.edit->findTrackForID (trackId);
    if (target == nullptr)
        return;

    // -60 dB and below counts as off even without the flag: -60 is stored as -100 dB and disabled,
    // while -59 enables the send.
    const bool silent = minusInfinity || dB <= -60.0f;
    // Silencing a send that does not exist changes nothing, so it creates nothing either.
    auto* send = silent ? engine.findAuxSend (target, busNumber) : engine.getOrCreateAuxSend (target, busNumber);
    if (send == nullptr)
        return;

    if (silent)
    {
        send->setGainDb (silentSendDb);
        send->setEnabled (false);
    }
    else
    {
        send->setEnabled (true);
        send->setGainDb (dB);
    }
}

void DynamicSendsPanel::rebuildSends()
{
    sendBoxes.clear();

    if (engine == nullptr || track == nullptr || engine->isAuxTrack (track))
    {
        setBounds (getX(), getY(), juce::jmax (getWidth(), 96), boxPitch);
        repaint();
        return;
    }

    const auto trackId = track->itemID;
    for (const auto& bus : engine->getAuxBuses())
    {
        if (bus.track == track)
            continue;

        auto box = std::make_unique<ScrubbySendBox> (bus.name);
        // A missing, disabled or -60 dB send shows as -inf. A send at +9 dB shows as +6, but its
        // stored gain is not touched.
        if (auto* send = engine->findAuxSend (track, bus.busNumber);
            send != nullptr && send->isEnabled() && send->getGainDb() > -60.0f)
            box->setValue (juce::jlimit (-60.0f, 6.0f, send->getGainDb()), false);
        else
            box->setValue (-60.0f, true);

        // Set after the value, so filling the box cannot write back to the send.
        box->onValueChange = [e = engine, trackId, busNumber = bus.busNumber] (float dB, bool minusInfinity)
        { applySendLevel (*e, trackId, busNumber, dB, minusInfinity); };
        addAndMakeVisible (*box);
        sendBoxes.emplace_back (bus.busNumber, std::move (box));
    }

    const auto n = (int) sendBoxes.size();
    // Three boxes need 3 * 14 + 2 = 44 pixels.
    setBounds (getX(), getY(), juce::jmax (getWidth(), 96), juce::jmax (boxPitch, n * boxPitch + 2));
    // setBounds calls resized only when the size changes, so new boxes in an unchanged panel get
    // their bounds from this call.
    resized();
    repaint();
}

void DynamicSendsPanel::resized()
{
    for (size_t i = 0; i < sendBoxes.size(); ++i)
        sendBoxes[i].second->setBounds (1, 1 + boxPitch * (int) i, juce::jmax (getWidth() - 2, 20), 13);
}

void DynamicSendsPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0e1015));
    if (sendBoxes.empty())
    {
        g.setColour (juce::Colour (0x738b93a7));
        g.setFont (juce::Font (9.0f, juce::Font::italic));
        g.drawText ("No Aux Buses", juce::Rectangle<int> (2, 2, juce::jmax (getWidth() - 4, 0), juce::jmax (getHeight() - 4, 0)),
                    juce::Justification::centred, true);
    }
}
