#!/bin/sh
# Re-makes the web-call ring sounds (webcall/linphone/sounds) with sox.
# usage: scripts/make-ring-sounds.sh
# ring.wav: the incoming ring, two 0.4 s bursts of 440 + 480 Hz a fifth of a second apart,
# shorter than the 2 s between rings. ringback.wav: what the caller hears while the far end
# rings, 1 s of 425 Hz, shorter than the 3 s between ringbacks. 16 kHz mono, 16 bit.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/webcall/linphone/sounds"
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
format="-r 16000 -c 1 -b 16 -e signed-integer"
# shellcheck disable=SC2086
sox -n $format "$tmp/burst.wav" synth 0.4 sine 440 synth 0.4 sine mix 480 gain -n -6 fade 0.01 0.4 0.01
# shellcheck disable=SC2086
sox -n $format "$tmp/gap.wav" trim 0 0.2
sox "$tmp/burst.wav" "$tmp/gap.wav" "$tmp/burst.wav" "$out/ring.wav"
# shellcheck disable=SC2086
sox -n $format "$out/ringback.wav" synth 1.0 sine 425 gain -n -6 fade 0.01 1.0 0.01
