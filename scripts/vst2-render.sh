#!/usr/bin/env bash
# Renders every VST 2 deliverable a build lists through vst2-host, each program at two
# rates and three block sizes, into one folder of WAV files; with --compare, checks two
# such folders' sample data byte for byte (the proof that a change kept every output as it
# was).
#
#   scripts/vst2-render.sh <build folder> <output folder>
#   scripts/vst2-render.sh --compare <folder a> <folder b>
set -euo pipefail

if [ "${1:-}" = "--compare" ]; then
  [ $# -eq 3 ] || { echo "usage: $0 --compare <a> <b>" >&2; exit 2; }
  exec python3 "$(dirname "$0")/vst2-compare-renders.py" "$2" "$3"
fi

[ $# -eq 2 ] || { echo "usage: $0 <build folder> <output folder>" >&2; exit 2; }
build=$1
out=$2
host="$build/hosts/vst2/vst2-host"
mkdir -p "$out"
for rate in 44100 48000; do
  "$host" generate "$out/input-$rate.wav" --seconds 3 --rate "$rate"
done
while IFS=$'\t' read -r name kind file; do
  [ "$kind" = vst2 ] || continue
  programs=$("$host" list "$file" | sed -n 's/^programs (\([0-9]*\)):$/\1/p')
  [ "$programs" -ge 1 ] || programs=1
  for ((p = 0; p < programs; ++p)); do
    for rate in 44100 48000; do
      for block in 64 512 4096; do
        "$host" process "$file" "$out/input-$rate.wav" "$out/$name-p$p-$rate-b$block.wav" \
          --block "$block" --program "$p" >/dev/null
      done
    done
  done
done <"$build/deliverables.txt"
ls "$out" | wc -l
