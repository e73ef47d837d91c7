#pragma once

#include "Clip.h"
#include "StretchModes.h"
#include "WarpTimeManager.h"

#include <juce_core/juce_core.h>

namespace audio_engine
{
class AudioFile;
struct LoopInfo;

// Fade gain at progress x (0..1 through the fade; a fade-out is measured from its end) for fade type
// 1 linear, 2 convex, 3 concave, 4 S-curve.
double fadeCurveGain (int fadeType, double x);

class AudioClipBase : public Clip
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<AudioClipBase>;

    AudioClipBase (Edit&, const juce::ValueTree&);
    ~AudioClipBase() override;

    bool isMidi() const override { return false; }

    float getGainDB() const;
    void setGainDB (float);
    float getGain() const;   // linear; 0 at -100 dB or below

    double getFadeIn() const;    // effective: auto-crossfades and proportional shrink applied
    double getFadeOut() const;
    void setFadeIn (double);     // stored lengths >= 0
    void setFadeOut (double);
    int getFadeInType() const;
    int getFadeOutType() const;
    void setFadeInType (int);
    void setFadeOutType (int);
    bool getAutoCrossfade() const;
    void setAutoCrossfade (bool);

    double getSpeedRatio() const;   // stored 0.01..100
    void setSpeedRatio (double);
    double getPitchChange() const;  // -48..48 semitones
    void setPitchChange (double);
    StretchMode getTimeStretchMode() const;   // the mode the stored number plays as
    void setTimeStretchMode (StretchMode);
    bool getAutoTempo() const;
    void setAutoTempo (bool);
    bool getWarpTime() const;
    void setWarpTime (bool);
    bool getIsReversed() const;
    void setIsReversed (bool);
    bool getProxyAllowed() const;
    void setProxyAllowed (bool);

    bool isLooping() const;
    TimeRange getLoopRange() const;   // warp time
    void setLoopRange (TimeRange);
    void disableLooping();
    LoopInfo getLoopInfo() const;

    void cancelPendingProxyRender() {}   // no proxies are made, so nothing is ever pending

    WarpTimeManager& getWarpTimeManager() { return warpTimeManager; }
    double getSourceLength() const;
    AudioFile getAudioFile() const;
    juce::File getCurrentSourceFile() const;

private:
    WarpTimeManager warpTimeManager;

    double getStoredFadeIn() const;
    double getStoredFadeOut() const;
    double getAutoCrossfadeIn() const;
    double getAutoCrossfadeOut() const;
    std::pair<double, double> getEffectiveFades() const;
};

// The file-backed audio clip: every "AUDIOCLIP" element.
class WaveAudioClip : public AudioClipBase
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<WaveAudioClip>;
    using AudioClipBase::AudioClipBase;
};

// Null when the file is not readable audio. deleteExistingClips removes the track's clips that
// overlap the new clip's span.
WaveAudioClip::Ptr insertWaveClip (AudioTrack&, const juce::String& name, const juce::File&, ClipPosition,
                                   bool deleteExistingClips = false);
} // namespace audio_engine
