#!/usr/bin/env bash
# Installs, from Debian packages, what the build, the tests and the benchmarks need.
# Does nothing when everything is already present.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  sfftw-dev                 # FFTW 2.1.5 single precision with its real transforms
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libsndfile1-dev libpng-dev libasound2-dev libx11-dev
  sox python3-numpy         # independent oracles used by tests
  python3-scipy             # lfilter, an oracle of the swept filter cascades
  espeak-ng                 # a speaking voice as test and benchmark input
  sndfile-programs          # sndfile-info, an oracle of the sound-file tests
  clang libclang-rt-14-dev  # libFuzzer targets of the voice chunk readers
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "installing: ${missing[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
