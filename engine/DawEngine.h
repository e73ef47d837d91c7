#pragma once

#include "ai/JobRecords.h"
#include "ai/NativeNodeGraph.h"

#include "audio_engine/AudioEngine.h"
#include "engine/TempoWatcher.h"
#include "platform/PendingFlushes.h"
#include "platform/SafeFileWrite.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class DoublePrecisionMixBusPlugin;

// The one object through which windows, editors, the console and the AI workflows change the project.
// It owns the engine and the current edit and keeps the program's own per-track data. Message thread
// only; without an edit every operation does nothing and returns its neutral value.
//
// Where its operations live (all members of this one class, one source file per group):
//   DawEngine.cpp              construction, tempo, settings, track kinds and the AI paths
//   DawEngineProject.cpp       project folders: new, open, save, save as, media folders, recent list
//   DawEngineSideCar.cpp       the JSON side-car beside the edit document
//   DawEngineTemplates.cpp     project templates and the default template
//   DawEngineTracks.cpp        tracks, submix groups, aux returns, moving tracks, output routing
//   DawEngineChannelChain.cpp  the channel chain: trim, mix bus, instrument, inserts, fader, meter, sends
//   DawEnginePlugins.cpp       stock and VST3 plug-ins, instruments, plug-in windows
//   DawEngineClips.cpp         copy, paste, cut, delete, duplicate and split clips (de-clicked while playing)
//   DawEngineClipJoin.cpp      joining audio clips into one file
//   DawEngineImport.cpp        importing audio and MIDI files with sample-rate conform; new MIDI clips
//   DawEngineWarp.cpp          stretch modes, clip pitch, warp markers and segments
//   DawEngineQuantize.cpp      grid snapping, MIDI note and warp-marker quantize with swing
//   DawEngineDetection.cpp     clip tempo, first downbeat and transient markers (signal analysis)
//   DawEngineExport.cpp        master export: formats, quality options, range, metadata
//   DawEngineRenders.cpp       48 kHz hand-off renders, track and clip render in place
//   DawEngineMidiExport.cpp    MIDI clip export; MIDI tracks from AI notes
//   DawEngineInputs.cpp        input devices, input assignment, arming, MIDI routing between tracks
//   DawEngineRecording.cpp     starting and stopping recording
//   DawEngineDevice.cpp        the device's sample rate
//   DawEngineDeviceDialog.cpp  the audio device settings window
// Index arithmetic on the edit's tree (where a moved track lands) belongs to the model (audio_engine::Edit).
class DawEngine
{
public:
    using Track = audio_engine::Track;
    using AudioTrack = audio_engine::AudioTrack;
    using FolderTrack = audio_engine::FolderTrack;
    using Plugin = audio_engine::Plugin;
    using PluginList = audio_engine::PluginList;
    using EditItemID = audio_engine::EditItemID;
    using VolumeAndPanPlugin = audio_engine::VolumeAndPanPlugin;

    enum TrackKind
    {
        audio = 0,
        midi = 1,
        aux = 2,
        aiAudio = 3 // an audio track made to receive an AI result; audio for every rule
    };

    enum MeterMode
    {
        peak = 0,
        rms = 1,
        lufsIntegrated = 2,
        lufsShortTerm = 3,
        lufsMomentary = 4
    };

    struct TrackInfo
    {
        int kind = audio;
        juce::String loraPath;
        double loraScale = 1.0;
        float aiProgress = 0.0f;
        juce::String aiStatus;
        bool hasLastRequest = false;
        acestep::GenerationRequest lastRequest;
        int64_t lastSeed = -1;
        EditItemID instrumentPluginId;
        EditItemID midiSourceTrackId;
    };

    // Media folders of a project; the first five lie under its "Audio" folder. (Scoped because `midi`
    // also names a track kind; callers may pass the plain number.)
    enum class ProjectSubfolder
    {
        importedSamples = 0,
        aiGenerated = 1,
        samAudio = 2,
        bounces = 3,
        recordings = 4,
        exports = 5,
        midi = 6
    };

    struct AuxBusInfo
    {
        int busNumber = 0;
        juce::String name;
        AudioTrack* track = nullptr;
    };

    DawEngine();
    ~DawEngine();

    //==============================================================================
    // Settings, track records and predicates

    juce::PropertiesFile* getSettings();
    juce::File getCustomNodesDir();
    void setCustomNodesDir (const juce::String& path);
    juce::File getOrvexModelPath();
    void setOrvexModelPath (const juce::String& path);

    TrackInfo& getTrackInfo (EditItemID);
    bool isAuxTrack (const Track*) const;
    bool isMidiTrack (const Track*) const;
    bool isAudioTrack (const Track*) const;
    bool hasMidiKind (const Track*) const;
    bool canPasteClipOnto (const Track*) const;

    //==============================================================================
    // Tracks, submix groups, aux returns and output routing

    static juce::String getDefaultTrackBaseName (int kind);
    juce::String makeUniqueTrackName (const juce::String& base, int kind) const;
    AudioTrack* addTrack (const juce::String& name, Track* parentGroup, int kind);
    AudioTrack* addAuxReturn (const juce::String& name, int busNumber);
    int getNextAuxBusNumber() const;
    FolderTrack* addSubmixGroup (const juce::String& name, Track* parentGroup);
    juce::Colour pickSubmixColour() const;
    FolderTrack* groupTracksIntoSubmix (const juce::String& name, const juce::Array<Track*>& tracks);
    bool moveTrack (Track& track, Track* target, bool insertBefore, bool intoGroup);
    bool deleteTrack (AudioTrack& track);
    bool deleteSubmixGroup (FolderTrack& group);
    AudioTrack* duplicateTrack (AudioTrack& track);
    bool copyChannel (Track& track);
    AudioTrack* pasteChannel (Track* target);
    bool routeTrackOutput (Track& track, Track* destination);
    bool routeAuxToSubmix (AudioTrack& aux, FolderTrack* group);
    juce::String getOutputDestinationName (const Track& track) const;
    std::vector<AuxBusInfo> getAuxBuses() const;
    juce::Array<AudioTrack*> getAuxTracks() const;
    juce::Array<Track*> getMainMixerTracks() const;
    juce::Array<FolderTrack*> getSubmixGroups() const;
    juce::Colour getSubmixColour (const Track*) const;
    FolderTrack* getSubmixOfAux (const Track*) const;

    //==============================================================================
    // Channel chain (a null track is the master channel)

    void ensureTrackChain (AudioTrack& track);
    void ensureMasterChain();
    VolumeAndPanPlugin* getTrimPlugin (Track*);
    VolumeAndPanPlugin* getFaderPlugin (Track*) const;
    DoublePrecisionMixBusPlugin* getFaderBoostPlugin (Track*, bool create);
    void setFaderDb (Track*, float dB, bool minusInfinity);
    float getFaderDb (Track*);
    audio_engine::LevelMeterPlugin* getOrCreateLevelMeter (Track*);
    static audio_engine::LevelMeterPlugin* getFirstLevelMeter (const PluginList&);
    static DoublePrecisionMixBusPlugin* findMixBusPlugin (const PluginList&);
    DoublePrecisionMixBusPlugin* getMasterMixBusPlugin() const;
    float getMasterLoudness (int meterMode) const;
    audio_engine::AuxSendPlugin* getOrCreateAuxSend (Track*, int busNumber);
    audio_engine::AuxSendPlugin* findAuxSend (Track*, int busNumber) const;
    bool isFixedChannelPlugin (const Plugin*, const Track*) const;
    void setInsertsPostFader (PluginList&, bool postFader);
    bool areInsertsPostFader (const PluginList&) const;
    void movePlugin (PluginList&, Plugin&, int delta);
    void setInsertsBypassed (Track*, bool bypass);
    bool areInsertsBypassed (const Track*) const;

    //==============================================================================
    // Plug-ins, instruments and plug-in windows

    // The engine type a stock name asks for (first key contained, ignoring case); empty for none.
    static juce::String findStockPluginType (const juce::String& name);
    static juce::StringArray getStockPluginDisplayNames();
    Plugin* insertStockPlugin (PluginList*, const juce::String& name, int index);
    Plugin* insertVst3Plugin (PluginList*, const juce::PluginDescription&, int index);
    juce::KnownPluginList& getKnownPluginList();
    // ~/.vst3, /usr/lib/vst3 and /usr/local/lib/vst3.
    static juce::FileSearchPath getVst3SearchPath();
    void scanVst3Plugins();
    Plugin* getInstrumentPlugin (AudioTrack&);
    void removeInstrument (AudioTrack&);
    Plugin* loadVst3Instrument (AudioTrack&, const juce::PluginDescription&);
    Plugin* loadStockInstrument (AudioTrack&, const juce::String& name);
    void openPluginWindow (Plugin&);
    void setAllowMultiplePluginWindows (bool allow);
    void closeOtherPluginWindows (const Plugin* keep);

    //==============================================================================
    // Project folders, new, open and save

    void newProject (bool skipDefaultTemplate);
    // Refuses to replace an existing project document of the same name unless overwriteExisting.
    bool createNewProjectInFolder (const juce::String& name, const juce::File& parentFolder, bool skipDefaultTemplate,
                                   bool overwriteExisting = false);
    bool openProject (const juce::File& file);
    bool saveProjectAs (const juce::File& target);
    bool saveProject();
    // Why the last openProject or saveProjectAs failed (the loader's or the writer's reason); empty after a success.
    juce::String lastProjectProblem;
    // True when the edit or the AI node graph changed since the project was created, opened or saved:
    // closing would lose work.
    bool hasUnsavedChanges() const;
    // Imported media copied into the project but not yet flushed to disk; every save flushes them first.
    int getNumUnflushedMedia() const { return unflushedMedia.getNumPending(); }
    juce::File getProjectFolder();
    juce::File getProjectAudioFolder();
    juce::File getProjectSubfolder (ProjectSubfolder);
    juce::File getProjectSubfolder (int kind);
    void ensureProjectFolders();
    void removeStaleTemporariesOfProject();
    // One warning naming every clip source that is missing or cannot be decoded (such clips play silence).
    void warnAboutUnreadableMedia();
    juce::File getDefaultProjectsRootDir();
    void setDefaultProjectsRootDir (const juce::String& path);
    void addToRecentProjects (const juce::File&);
    juce::StringArray getRecentProjects();
    // Stored lines of full paths: those that exist as files, trimmed, in order, without repeats.
    static juce::StringArray parseRecentProjectList (const juce::String& storedText);

    static juce::String sanitiseProjectName (const juce::String& name);
    static bool isUntitledProjectPath (const juce::String& path);
    static juce::File getUntitledProjectFile();

    //==============================================================================
    // Project side-car

    static juce::File getSidecarFile (const juce::File& editDocument);
    // False when the side-car could not be written; the old one is then left as it was.
    bool writeSidecarJson (const juce::File& editDocument);
    void readSidecarJson (const juce::File& editDocument);

    //==============================================================================
    // Project templates

    static juce::String sanitiseTemplateName (const juce::String& name);
    juce::StringArray getTemplateNames() const;
    juce::File getTemplateFile (const juce::String& name) const;
    juce::File getDefaultTemplateFile() const;
    bool loadTemplate (const juce::File&);
    bool saveAsTemplate (const juce::String& name);
    bool saveAsDefaultTemplate();
    bool deleteTemplate (const juce::String& name);
    bool resetDefaultTemplate();

    //==============================================================================
    // Tempo and sample rate

    double getSampleRate() const;
    double getBpm() const;
    void setBpm (double bpm);
    juce::String prefixPromptWithBpm (const juce::String& prompt) const;

    //==============================================================================
    // Members, in construction order. Other parts of the program read and write them directly on
    // the message thread.

    bool allowMultiplePluginWindows = false; // read through its address by the UI behaviour
    std::unique_ptr<audio_engine::Engine> engine;
    std::unique_ptr<audio_engine::Edit> edit;
    std::shared_ptr<juce::PropertiesFile> settings;
    juce::File projectFile;
    juce::AudioFormatManager formatManager;
    juce::AudioThumbnailCache thumbnailCache { 128 };
    std::map<EditItemID, TrackInfo> trackInfo;
    std::map<EditItemID, juce::Colour> submixColours;
    std::map<EditItemID, bool> insertsBypassed;
    std::map<EditItemID, std::set<EditItemID>> bypassDisabledPlugins;
    std::map<juce::String, double> clipDetectedTempos;
    bool autoDownbeatAlign = false;
    int meterMode = peak;
    int nextSubmixGroupNumber = 1;
    bool selectionHeadSet = false;
    double selectionHead = 0.0;
    double swingPercent = 0.0;
    double quantizeStrengthPercent = 100.0;
    double quantizeGridBeats = 0.25;
    bool quantizeGridTriplet = false;
    juce::ValueTree clipClipboard;
    juce::ValueTree channelClipboard;
    int channelClipboardKind = audio;
    juce::String channelClipboardName;
    juce::String channelClipboardLoraPath;
    double channelClipboardLoraScale = 1.0;
    NativeNodeGraph nodeGraph;
    // Follows the current edit's tempo list; views that show the tempo set its callback.
    TempoWatcher tempoWatcher;

    //==============================================================================
    // Clip edits, warp markers, quantize, import

    using Clip = audio_engine::Clip;
    using AudioClipBase = audio_engine::AudioClipBase;
    using WaveAudioClip = audio_engine::WaveAudioClip;
    using MidiClip = audio_engine::MidiClip;

    struct WarpSegment
    {
        double sourceStart = 0.0;
        double sourceEnd = 0.0;
        double warpStart = 0.0;
        double warpEnd = 0.0;
    };

    Clip* findClipById (EditItemID) const;
    bool copyClip (Clip&);
    Clip* pasteClip (AudioTrack* target, double startSeconds);
    bool cutClip (Clip&);
    Clip* duplicateClip (Clip&);
    bool deleteClip (Clip&);
    // MIDI clips split too; the right part of an audio clip is named with " (R)".
    Clip* splitClip (Clip&, double timeSeconds, bool rightPartToNewTrack);
    // Renders the clips as they sound into one file; refuses (changing nothing) what cannot be rendered.
    WaveAudioClip* joinClips (AudioTrack&, const juce::Array<Clip*>& clips, bool eliminateGaps);
    void performDeclickedEdit (Track*, std::function<void()> editToRun);
    void armEditDeclick (Track*, float fadeOutMs, float holdMs, float fadeInMs);
    void armEditDeclick (Track*, float durationMs);

    static bool isClipWarpEnabled (AudioClipBase&);
    void refreshClipWarp (AudioClipBase&);
    static juce::StringArray getStretchModeNames();
    // False (nothing changed) for a name that is no stretch mode.
    bool setClipStretchMode (AudioClipBase&, const juce::String& modeName);
    int addWarpMarker (AudioClipBase&, double warpTime, double targetWarpTime);
    static bool moveWarpMarker (AudioClipBase&, int index, double newWarpTime, bool refresh);
    bool deleteWarpMarker (AudioClipBase&, int index);
    void resetWarpMarkers (AudioClipBase&);
    static std::vector<std::pair<double, double>> getWarpMarkerTimes (AudioClipBase&);
    std::vector<WarpSegment> getWarpSegments (AudioClipBase&);
    static double getClipPitchSemitones (const AudioClipBase&);
    bool setClipPitchSemitones (AudioClipBase&, double semitones, double* timeFactorOut = nullptr);

    double snapBeatToGrid (double beats, double gridBeats) const;
    double snapTimeToGrid (double seconds, double gridBeats) const;
    int quantizeMidiNotes (MidiClip&, double gridBeats);
    int quantizeWarpMarkers (AudioClipBase&, double gridBeats);
    bool quantizeWarpMarker (AudioClipBase&, int index, double gridBeats);
    bool snapClipStartToGrid (Clip&, double gridBeats);

    bool importFileToTrack (const juce::File&, AudioTrack&, double startSeconds, ProjectSubfolder conformFolder,
                            bool deleteSourceAfterConform);
    juce::File conformToProjectSampleRate (const juce::File&, ProjectSubfolder, bool deleteSource);
    MidiClip* createMidiClip (AudioTrack&, audio_engine::TimeRange, const juce::String& name);
    bool alignFirstDownbeat (WaveAudioClip&);

    juce::String getClipTempoKey (const Clip*) const;
    double getDetectedClipTempo (const Clip*) const;
    bool hasDetectedClipTempo (const Clip*) const;
    void storeDetectedClipTempo (const Clip&, double bpm);
    double detectClipTempo (WaveAudioClip&);
    // Seconds from the start of the clip's source to its first downbeat; empty when detection failed.
    std::optional<double> detectFirstDownbeat (WaveAudioClip&, double bpm);
    int detectTransientWarpMarkers (AudioClipBase&, float sensitivity);

    //==============================================================================
    // Master export, renders, MIDI export

    struct ExportMasterOptions
    {
        juce::String destinationPath;   // empty = an automatic name in the Exports folder
        int format = 0;                 // 0 WAV, 1 AIFF, 2 FLAC, 3 Ogg Vorbis, 4 Opus
        double sampleRate = 48000.0;    // 7000 or less: the device's rate
        int bitDepth = 24;
        int quality = 5;                // index into getQualityOptionsForFormat
        bool dither = true;             // below 32 bits only
        bool mono = false;
        bool useMasterPlugins = true;
        bool trimSilence = false;
        double tailSeconds = 0.0;       // used above 0.001, up to 30
        bool wrapTail = false;
        int normaliseMode = 0;          // 0 off, 1 peak dBFS, 2 RMS dBFS, 3 integrated LUFS
        float normaliseTarget = -1.0f;
        bool limitTruePeak = true;      // loudness mode only
        float truePeakCeiling = -1.0f;  // dBTP
        int rangeMode = 0;              // 0 whole project, 1 loop range, 2 rangeStart..rangeEnd
        double rangeStart = 0.0;
        double rangeEnd = 0.0;
        juce::String title;
        juce::String artist;
        juce::String album;
    };

    // Writes to a temporary file renamed over the target on success, so a failed export leaves an
    // existing file as it was. Refuses a loop or given range shorter than 0.05 s or reversed.
    bool exportMaster (const ExportMasterOptions&);
    bool exportMasterToFile (const juce::String& path, int bitDepth);
    static juce::String getFileExtensionForFormat (int format);
    static juce::StringArray getQualityOptionsForFormat (int format);

    // 48 kHz 32-bit float: only the listed tracks sound (a folder sums only its listed children);
    // an empty list renders the whole mix through the master chain.
    bool renderRangeTo48kWav (audio_engine::TimeRange, const juce::Array<Track*>& tracks, const juce::File& file);
    AudioTrack* renderTrackInPlace (AudioTrack&);
    // The replace form renders the clip alone, before the track's chain, since the track plays the
    // result through that chain again.
    audio_engine::WaveAudioClip* renderClipInPlace (audio_engine::Clip&, bool replaceClip);

    // Format 1, 480 ticks per quarter note, notes trimmed to the visible part of the clip.
    bool exportMidiClip (audio_engine::MidiClip&, const juce::File& target);
    audio_engine::MidiClip* createAiMidiTrack (const juce::String& trackName, audio_engine::TimeRange,
                                               const juce::String& clipName, const juce::var& notes);
    audio_engine::MidiClip* populateMidiTrack (AudioTrack&, audio_engine::TimeRange, const juce::String& clipName,
                                               const juce::var& notes);
    static juce::var midiClipNotesToVar (audio_engine::MidiClip&);

    //==============================================================================
    // Inputs, MIDI routing, recording, device

    // Made and initialised (2 in, 2 out) by the constructor; it outlives the edit's playback context.
    std::unique_ptr<audio_engine::DeviceManager> deviceManager;

    bool isTrackArmed (const Track&) const;
    void setTrackArmed (Track&, bool armed);
    juce::String getTrackInputName (const AudioTrack&) const;
    bool routeMidiFromTrack (AudioTrack& destination, AudioTrack* source);
    bool assignTrackInput (AudioTrack*, const juce::String& deviceName);
    juce::Array<AudioTrack*> getMidiTracksExcept (const AudioTrack* excluded) const;
    juce::StringArray getMidiInputDeviceNames() const;
    juce::StringArray getAudioInputDeviceNames() const;
    void toggleRecording();
    void showAudioDeviceSettings();
    bool setSampleRate (double rate);
    // End of inputs, MIDI routing, recording, device

private:
    // Imports put their copies in place without waiting for the disk; a save (or quitting) waits for
    // all of them at once.
    tolvan::PendingFlushes unflushedMedia;
    // Flushes the imported media; fails with the reason when a file the edit uses did not reach the disk.
    juce::Result makeImportedMediaDurable();
    bool editUsesMedia (const juce::File&) const;

    // The node graph as the project's files hold it (it lives outside the edit, so the edit's own change
    // flag does not see it).
    juce::String storedNodeGraph;

    // While the transport plays: fades the track and the master out, makes the edit inside the held
    // silence and fades back in once the audio thread plays the graph without the old state.
    // Stopped: makes the edit at once.
    void makeDeclickedEdit (Track*, float fadeOutMs, float holdMs, float fadeInMs, const std::function<void()>& editToRun);

    enum class ProjectWrite { written, documentFailed, sidecarFailed };

    void stopTransport();
    void installEdit (std::unique_ptr<audio_engine::Edit>);
    void setFileRetriever();
    void resetPerProjectState (bool newProjectReset);
    // The project now matches its files: the edit is unchanged and the node graph is remembered as stored.
    void markProjectUnchanged();
    std::unique_ptr<tolvan::SafeFileWrite> prepareEditDocument (const juce::File& target, juce::String& error);
    bool writeEditDocument (const juce::File& target, juce::String* error = nullptr);
    ProjectWrite writeProjectFiles (const juce::File& document, juce::String& error);
    // The side-car's text written to a temporary beside its place, not yet finished nor in place.
    std::unique_ptr<tolvan::SafeFileWrite> prepareSidecarJson (const juce::File& editDocument);
    void restoreMidiRoutes();
    void rewriteMediaReferencesFor (const juce::File& newEditFile, juce::Array<std::pair<juce::ValueTree, juce::var>>& previous);

    Plugin::Ptr createPlugin (const juce::String& type) const;
    Plugin::Ptr createStockPlugin (const juce::String& name) const;
    Plugin::Ptr createVst3Plugin (const juce::PluginDescription&) const;
    Plugin* placeInstrument (AudioTrack&, Plugin::Ptr created);
    PluginList& channelList (Track*) const;
    const TrackInfo* findTrackInfo (const Track*) const;
    juce::Array<AudioTrack*> getAllAudioTracks() const;
    void resetOutputToDefault (Track&);
    void forgetTrack (EditItemID);
    void clearMidiRoutesFrom (EditItemID source);
    juce::ValueTree copyOfClipsWithAbsoluteSources (const Track&) const;
    void pasteClips (const juce::ValueTree& trackState, AudioTrack& target);

    JUCE_DECLARE_NON_COPYABLE (DawEngine)
};

// The per-user templates folder (<application data>/Tolvan/Templates), created when missing.
juce::File getTemplatesFolder();
// The same folder, without creating it.
juce::File getTemplatesFolderPath();
