#!/usr/bin/env bash
# Installs, from Debian packages, what the build, the tests and the benchmarks need.
# Does nothing when everything is already present.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  sfftw-dev                 # FFTW 2.1.5 single precision with its real transforms
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libsndfile1-dev libpng-dev libasound2-dev libx11-dev
  libsamplerate0-dev        # the voice-track tool's conversion of other sample rates
  sox python3-numpy         # independent oracles used by tests
  python3-scipy             # lfilter, an oracle of the swept filter cascades
  espeak-ng                 # a speaking voice as test and benchmark input
  rubberband-cli            # a pitch-shifting peer of the voice plug-in's benchmark
  sndfile-programs          # sndfile-info, an oracle of the sound-file tests
  clang libclang-rt-14-dev  # libFuzzer targets of the voice chunk readers
  python3-scipy             # oracle of the video box blur
  frei0r-plugins            # outside video filters the video benchmark runs beside ours
  dpf-plugins-vst           # VST 2 plug-ins of another maker, to prove our host
  locales                   # a comma-decimal locale for the phoneme text-file tests
  ninja-build               # the test build's generator: less overhead than make
  lld                       # the test builds' linker: faster than the default one
  xvfb                      # a virtual X display for the voice editor test in a window
  aubio-tools               # aubio tempo, a peer of the track tempo analysis
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The phoneme text-file tests write and read under a comma-decimal locale.
if ! locale -a 2>/dev/null | grep -qi '^de_DE.utf-\?8$'; then
  "${as_root[@]}" localedef -i de_DE -f UTF-8 de_DE.UTF-8 || echo "de_DE.UTF-8 could not be generated"
fi
