#!/usr/bin/env bash
# Installs every Debian package that Tolvan's build, tests and programs need.
# Idempotent: packages already present are left as they are. This is the one list.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake pkg-config ccache git
  # JUCE and the system libraries it links
  juce-modules-source juce-tools
  libasound2-dev libcurl4-gnutls-dev libflac-dev libvorbis-dev libogg-dev
  libfreetype-dev libfontconfig1-dev libgl-dev libx11-dev libxext-dev libxinerama-dev
  libxrandr-dev libxcursor-dev libxcomposite-dev libjpeg-dev libpng-dev zlib1g-dev
  # time-stretch, resampling, FFT, Opus, loudness
  libsoundtouch-dev librubberband-dev libsamplerate0-dev libfftw3-dev libopusenc-dev libopusfile-dev
  libebur128-dev
  # the analyzer's OpenGL canvas: Mesa's GLX and its software renderer (llvmpipe), also under Xvfb
  libgl1-mesa-dri libglx-mesa0
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth x11-apps x11-utils
  # driving the real launcher window in its end-to-end test
  xdotool
  # clicks on the real program's windows in the end-to-end tests
  libxtst-dev
  # a small XFS for the test of copies that share blocks (reflinks)
  xfsprogs
  # analysis tests: material rendered from MIDI with four General MIDI soundfonts (the detectors
  # are tuned on TimGM6mb and scored on the others), and aubio as a reference
  fluidsynth timgm6mb-soundfont fluid-soundfont-gm musescore-general-soundfont-small csound-soundfont aubio-tools
  # the stand-in AI sidecar and the launcher's runtime set-up
  python3 python3-venv
  # opening documents and folders
  xdg-utils
  # the one UI font family, so layouts measure the same everywhere
  fonts-dejavu-core
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
  exit 0
fi

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${PACKAGES[@]}"
