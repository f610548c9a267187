#!/usr/bin/env bash
# Builds every deliverable and runs each one on sample input through our own test hosts.
# Results go to out/ (or the folder given as the first argument); one summary line is
# printed per deliverable.
set -euo pipefail
cd "$(dirname "$0")/.."

out=${1:-out}
build=build/release
jobs=$(nproc 2>/dev/null || echo 2)

scripts/install-deps.sh
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSUITE_TESTS=OFF -DSUITE_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" >/dev/null

mkdir -p "$out"
# The Lumarel adapter (vextralumarel) drives an outside effects library that it finds
# through a registry value; it runs here on the stand-in library built with the hosts,
# named in a settings store written into the build folder.
lumarel_settings="$PWD/$build/lumarel-settings.ini"
printf '[HKEY_LOCAL_MACHINE\\SOFTWARE\\Vextra\\Lumarel\\PlugIn\\1.0]\ndsdll=%s\n' \
  "$PWD/$build/hosts/lumarel/liblumarel_standin.so" >"$lumarel_settings"
"$build/hosts/vst2/vst2-host" generate "$out/sample.wav" --seconds 2 --rate 44100

failed=0
while IFS=$'\t' read -r name kind path; do
  case "$kind" in
    vst2)
      # The voice plug-in starts on its "Bypass" program; run it on a transforming one.
      program=()
      [ "$name" = MELKORAPRESET ] && program=(--program 1)
      if ! "$build/hosts/vst2/vst2-host" process "$path" "$out/sample.wav" "$out/$name.wav" --block 512 "${program[@]}"; then
        echo "$name: FAILED"
        failed=1
      fi
      ;;
    video)
      settings=()
      [ "$name" = vextralumarel ] && settings=(env "SUITE_SETTINGS_FILE=$lumarel_settings")
      if ! "${settings[@]}" "$build/hosts/video/video-host" render "$path" "$out/$name" --frames 16 --clip-frames 30; then
        echo "$name: FAILED"
        failed=1
      fi
      ;;
    *)
      echo "$name: no host for kind '$kind'"
      failed=1
      ;;
  esac
done < "$build/deliverables.txt"

# The voice engine's offline road: a spoken sentence analysed into a track and rendered a
# fifth up with a harmony voice a major third up.
espeak-ng -w "$out/voice-22k.wav" "The quick brown fox jumps over the lazy dog."
sox "$out/voice-22k.wav" -r 44100 -c 1 -b 16 "$out/voice.wav"
if "$build/hosts/vst2/voice-track" analyze "$out/voice.wav" "$out/voice.sms" --quiet &&
   "$build/hosts/vst2/voice-track" render "$out/voice.sms" "$out/voice-fifth.wav" --quiet \
     --transpose 1.5 --harmony 1 --harmony-factor 1.25 --gain -3; then
  echo "voice-track: $out/voice-fifth.wav"
else
  echo "voice-track: FAILED"
  failed=1
fi
exit $failed
