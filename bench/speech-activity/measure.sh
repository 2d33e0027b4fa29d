#!/bin/sh
# Measures the silence guard on recordings made here: speech by espeak-ng at several levels, alone
# and over noise, sox-generated white, pink and brown noise at several levels, and silence.
# Usage: bench/speech-activity/measure.sh [BUILD_DIR]   (default: build)
set -eu
build=${1:-build}
tool="$build/bench/speech-activity/speech-activity"
[ -x "$tool" ] || { echo "build the speech-activity target first ($tool)" >&2; exit 2; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

espeak-ng -w "$dir/sentence-raw.wav" "Please send the quarterly report to the Kubernetes team by Friday."
espeak-ng -w "$dir/yes-raw.wav" "Yes."
espeak-ng -v de -w "$dir/satz-raw.wav" "Das ist ein kurzer Test."

files=""
add() { files="$files $dir/$1"; }

sox -n -r 16000 -c 1 -b 16 "$dir/silence-digital.wav" trim 0 3; add silence-digital.wav
sox -n -r 16000 -c 1 -b 16 "$dir/silence-room-72dB.wav" synth 3 pinknoise gain -n -72; add silence-room-72dB.wav
for colour in white pink brown; do
    for peak in -50 -35 -20 -6; do
        sox -n -r 16000 -c 1 -b 16 "$dir/$colour$peak.wav" synth 3 ${colour}noise gain -n $peak
        add "$colour$peak.wav"
    done
done
for gain in 0 -20 -35 -45; do
    sox "$dir/sentence-raw.wav" -r 16000 -c 1 -b 16 "$dir/speech$gain.wav" gain -n $gain pad 0.5 0.5
    add "speech$gain.wav"
done
sox "$dir/sentence-raw.wav" -r 16000 -c 1 -b 16 "$dir/speech-untrimmed.wav" gain -n -3; add speech-untrimmed.wav
sox "$dir/sentence-raw.wav" -r 16000 -c 1 -b 16 "$dir/speech-tight.wav" gain -n -3 silence 1 0.01 1% reverse silence 1 0.01 1% reverse
add speech-tight.wav
sox "$dir/satz-raw.wav" -r 16000 -c 1 -b 16 "$dir/german-10.wav" gain -n -10 pad 0.5 0.5; add german-10.wav
for gain in 0 -35; do
    sox "$dir/yes-raw.wav" -r 16000 -c 1 -b 16 "$dir/yes$gain.wav" gain -n $gain pad 1 1; add "yes$gain.wav"
done
# Speech (peak -10 dB) over noise.
sox "$dir/sentence-raw.wav" -r 16000 -c 1 -b 16 "$dir/voice.wav" gain -n -10 pad 0.5 0.5
len=$(soxi -D "$dir/voice.wav")
for mix in pink:-40 pink:-30 pink:-25 white:-30 white:-20 brown:-20 brown:-10; do
    colour=${mix%%:*}; peak=${mix#*:}
    sox -n -r 16000 -c 1 -b 16 "$dir/bed.wav" synth "$len" ${colour}noise gain -n $peak
    sox -m -v 1 "$dir/voice.wav" -v 1 "$dir/bed.wav" -b 16 "$dir/speech-over-$colour$peak.wav"
    add "speech-over-$colour$peak.wav"
done
# shellcheck disable=SC2086
"$tool" $files
