# JUCE is compiled exactly once, into the static library `tolvan_juce`, which both programs and
# every test binary link. Debian's JUCE leaves out the bundled codecs, so the system FLAC, Vorbis,
# Ogg, PNG, JPEG, zlib and curl libraries are linked through pkg-config.

pkg_check_modules(TOLVAN_JUCE_SYSTEM_LIBS REQUIRED IMPORTED_TARGET
    flac vorbis vorbisenc vorbisfile ogg libcurl libpng libjpeg zlib alsa freetype2 fontconfig gl x11)

add_library(tolvan_juce STATIC)

target_link_libraries(tolvan_juce
    PRIVATE
        juce::juce_core
        juce::juce_events
        juce::juce_data_structures
        juce::juce_audio_basics
        juce::juce_audio_formats
        juce::juce_audio_devices
        juce::juce_audio_processors
        juce::juce_audio_utils
        juce::juce_dsp
        juce::juce_graphics
        juce::juce_gui_basics
        juce::juce_gui_extra
        juce::juce_opengl
    PUBLIC
        PkgConfig::TOLVAN_JUCE_SYSTEM_LIBS
        Threads::Threads
        ${CMAKE_DL_LIBS}
        rt)

target_compile_definitions(tolvan_juce
    PUBLIC
        JUCE_STANDALONE_APPLICATION=1
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_REPORT_APP_USAGE=0
        JUCE_WEB_BROWSER=0
        JUCE_USE_CURL=1
        JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
        JUCE_USE_MP3AUDIOFORMAT=1
        JUCE_USE_FLAC=1
        JUCE_USE_OGGVORBIS=1
        JUCE_ALSA=1
        JUCE_JACK=0
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_VST=0
        JUCE_PLUGINHOST_LADSPA=0
        JUCE_PLUGINHOST_LV2=0
        JUCE_MODAL_LOOPS_PERMITTED=1
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        JUCE_SILENCE_XCODE_15_LINKER_WARNING=1
    INTERFACE
        $<TARGET_PROPERTY:tolvan_juce,COMPILE_DEFINITIONS>)

# Consumers see the module headers (<juce_core/juce_core.h> ...) and the module-availability flags.
target_include_directories(tolvan_juce INTERFACE $<TARGET_PROPERTY:tolvan_juce,INCLUDE_DIRECTORIES>)

# JUCE's own sources are not ours to warn about.
target_compile_options(tolvan_juce PRIVATE -w)
