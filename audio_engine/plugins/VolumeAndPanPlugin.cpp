/*
 * Applies a fader gain and a balance pan to audio, and converts between fader position, decibels
 * and linear gain. The stored volume is a fader position from 0 to 1, not decibels. Both values
 * are cached from the state and attached to parameters, and it is the parameters that the audio
 * code reads. Each block ramps from the gains the last one ended on, so initialise has to set
 * these before the first block.
 */
#include "VolumeAndPanPlugin.h"

#include "AutomatableParameter.h"
#include "GainRamp.h"
#include "../core/Identifiers.h"

namespace audio_engine
{
float faderPositionToDb (float position)
{
    if (position <= 0.0f)
        return VolumeAndPanPlugin::minimumDb;
    // Position 0.8 gives 0 dB and 0.5 gives -36 dB. Just above 0 the result is near -96, so the
    // scale jumps from there to -100 at 0.
    return 120.0f * juce::jmin (position, 1.0f) - 96.0f;
}

float dbToFaderPosition (float dB)
{
    if (dB <= VolumeAndPanPlugin::minimumDb)
        return 0.0f;
    // Levels between -100 and -96 dB come out negative and are clamped to 0: -98 dB becomes
    // position 0, which reads back as -100 dB.
    return juce::jlimit (0.0f, 1.0f, (juce::jmin (dB, VolumeAndPanPlugin::maximumDb) + 96.0f) / 120.0f);
}

float faderPositionToGain (float position) noexcept
{
    if (position <= 0.0f)
        return 0.0f;
    // Position 0.5 is -36 dB, a gain of about 0.016. Zero is handled above because -100 dB would
    // still leave a small gain.
    return std::pow (10.0f, faderPositionToDb (position) / 20.0f);
}

PanGains balancePanGains (float pan) noexcept
{
    // Pan 0.5 leaves the right at 1 and scales the left by cos(pi / 4), about 0.707.
    pan = juce::jlimit (-1.0f, 1.0f, pan);
    // Hard pan silences the far side exactly (the float cosine of pi/2 is not 0).
    const float farSide = std::abs (pan) >= 1.0f ? 0.0f : std::cos (std::abs (pan) * juce::MathConstants<float>::halfPi);
    if (pan < 0.0f)
        return { 1.0f, farSide };
    if (pan > 0.0f)
        return { farSide, 1.0f };
    return { 1.0f, 1.0f };
}

VolumeAndPanPlugin::VolumeAndPanPlugin (const PluginCreationInfo& info) : Plugin (info)
{
    // The cached values are bound to the state first, so the parameters attach to values that
    // already hold the stored or default settings.
    auto* um = getUndoManager();
    volume.referTo (state, IDs::volume, um, dbToFaderPosition (0.0f));
    pan.referTo (state, IDs::pan, um, 0.0f);

    volParam = addParam ("volume", "Volume", { 0.0f, 1.0f });
    panParam = addParam ("pan", "Pan", { -1.0f, 1.0f });
    volParam->attachToCurrentValue (volume);
    panParam->attachToCurrentValue (pan);
}

VolumeAndPanPlugin::~VolumeAndPanPlugin()
{
    // The parameters are attached to volume and pan, which are destroyed after this body, so they
    // have to let go first.
    volParam->detachFromCurrentValue();
    panParam->detachFromCurrentValue();
}

void VolumeAndPanPlugin::restorePluginStateFromValueTree (const juce::ValueTree& source)
{
    Plugin::restorePluginStateFromValueTree (source);
    // Re-reads both properties at once, so the getters return the restored values straight away.
    volume.forceUpdateOfCachedValue();
    pan.forceUpdateOfCachedValue();
}

void VolumeAndPanPlugin::initialise (const PluginInitialisationInfo&)
{
    // Start on the current values: the first block must not fade in.
    lastGain = faderPositionToGain (volParam->getCurrentValue());
    lastPan = balancePanGains (panParam->getCurrentValue());
}

void VolumeAndPanPlugin::applyToBuffer (const PluginRenderContext& context)
{
    const float gain = faderPositionToGain (volParam->getCurrentValue());
    const auto pan = balancePanGains (panParam->getCurrentValue());
    auto* buffer = context.destBuffer;

    if (buffer != nullptr && context.bufferNumSamples > 0)
    {
        const int numChannels = buffer->getNumChannels();
        for (int ch = 0; ch < numChannels; ++ch)
        {
            // Pan is folded into both ends of the ramp. At gain 1, a pan move from 0 to 0.5 ramps
            // the left from 1 to 0.707 while the right stays at 1.
            float from = lastGain, to = gain;
            if (numChannels > 1 && ch < 2)
            {
                from *= ch == 0 ? lastPan.left : lastPan.right;
                to *= ch == 0 ? pan.left : pan.right;
            }
            applyLinearGainRamp (buffer->getWritePointer (ch, context.bufferStartSample), context.bufferNumSamples,
                                 from, to);
        }
    }

    // Stored even when there was no audio to process, so the next ramp starts from these values
    // and not from older ones.
    lastGain = gain;
    lastPan = pan;
}

float VolumeAndPanPlugin::getVolumeDb() const
{
    return faderPositionToDb (volume.get());
}

void VolumeAndPanPlugin::setVolumeDb (float dB)
{
    volParam->setParameter (dbToFaderPosition (dB), juce::sendNotification);
}

void VolumeAndPanPlugin::setPan (float newPan)
{
    panParam->setParameter (juce::jlimit (-1.0f, 1.0f, newPan), juce::sendNotification);
}

bool VolumeAndPanPlugin::isMasterVolumeFader() const
{
    // The flag alone is not enough: outside a master list the same plug-in is an ordinary volume
    // control.
    return state.getProperty (IDs::isMasterVolume, false) && state.getParent().hasType (IDs::MASTERPLUGINS);
}
} // namespace audio_engine
