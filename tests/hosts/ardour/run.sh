#!/bin/bash
# Tirel in a real DAW: headless Ardour 7 loads it as VST3 and as LV2 on a stereo track, bounces
# a stereo test signal through it, reads its latency in Linear Phase, and reloads the session.
# A peer's LV2 equaliser (LSP) goes through the same session steps as a control: a fault it
# shows as well is Ardour's own.
# usage: run.sh <Tirel.vst3> <Tirel.lv2> <LV2 URI> [workdir]
# Needs ardour, sox and lsp-plugins-lv2; no display and no audio hardware (Dummy backend).
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
VST3=$(realpath "$1")
LV2=$(realpath "$2")
URI=$3
WORK=$(realpath -m "${4:-$(mktemp -d /tmp/tirel-ardour.XXXXXX)}")
PEER_URI=http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo
rm -rf "$WORK"
mkdir -p "$WORK"
T0=$(date +%s%N)

# 2 s at 48 kHz, 24 bit: left 1 kHz, right 440 Hz (a swap would show), -6 dBFS.
sox -n -r 48000 -c 2 -b 24 "$WORK/in.wav" synth 2 sine 1000 sine 440 gain -6

pass=0 fail=0
check() { # name, actual, expected
	if [ "$2" = "$3" ]; then pass=$((pass+1)); echo "ok   $1 = $2"
	else fail=$((fail+1)); echo "FAIL $1 = '$2', expected '$3'"; fi
}
# Peak of (a - b) over both channels in dBFS: -inf is bit-identical at the 24-bit input.
diffpeak() { sox -V1 -m -v 1 "$1" -v -1 "$2" -n stats 2>&1 | awk '/^Pk lev dB/{print $4}'; }
# The same from 0.1 s on, once the 20 ms parameter glides of the first bounce have settled.
settledpeak() { sox -V1 -m -v 1 "$1" -v -1 "$2" -n trim 0.1 stats 2>&1 | awk '/^Pk lev dB/{print ($4 == "-inf" || $4 < -120) ? "below -120" : $4}'; }
# RMS of one channel in dB.
rms() { sox -V1 "$1" -n remix "$2" stats 2>&1 | awk '/^RMS lev dB/{print $4}'; }
# Whether |a - b - c| is within d.
near() { awk -v a="$1" -v b="$2" -v c="$3" -v d="$4" 'BEGIN { x = a - b - c; print (x < d && x > -d) ? "yes" : "no (" a - b ")" }'; }

# One Ardour run in its own folder, which is also its home: Ardour's configuration and caches
# stay inside it, and its ~/.vst3 holds the built bundle (Ardour finds VST3 plug-ins only in its
# search path, and then only those its scanner has cached). The exit code is 0 only when the
# script ran to its end.
ardour() { # name, plug-in, type, [peer]
	local dir="$WORK/$1"
	mkdir -p "$dir/.vst3"
	ln -sfn "$VST3" "$dir/.vst3/Tirel.vst3"
	HOME="$dir" XDG_CACHE_HOME="$dir/cache" XDG_CONFIG_HOME="$dir/config" LD_LIBRARY_PATH=/usr/lib/ardour7 \
		/usr/lib/ardour7/ardour-vst3-scanner -f -q "$dir/.vst3/Tirel.vst3"
	local t0=$(date +%s%N) rc=0
	HOME="$dir" XDG_CONFIG_HOME="$dir/config" XDG_CACHE_HOME="$dir/cache" LV2_PATH="$(dirname "$LV2"):/usr/lib/lv2" \
		timeout 180 stdbuf -oL -eL ardour7-lua "$HERE/render.lua" "$dir" "$WORK/in.wav" "$2" "$3" ${4:-} \
		> "$dir/ardour.log" 2>&1 || rc=$?
	echo "---- $1: ardour7-lua exit $rc, $(( ($(date +%s%N) - t0) / 1000000 )) ms (log: $dir/ardour.log)"
	grep -E '^  [a-z_]+ = |LUA ERROR|double free|free\(\)|Aborted|Segmentation' "$dir/ardour.log" || true
	return $rc
}
fact() { sed -n "s/^$2=//p" "$WORK/$1/report.txt" 2>/dev/null | tail -1; }

declare -A rc
ardour vst3 Tirel VST3; rc[vst3]=$?
ardour lv2 "$URI" LV2; rc[lv2]=$?
ardour peer "$PEER_URI" LV2 peer; rc[peer]=$?

N=$(soxi -s "$WORK/in.wav")
for run in vst3 lv2; do
	d="$WORK/$run"
	upper=$(echo $run | tr a-z A-Z)
	check "$run: Ardour ran the script to its end" "$(fact $run done)" true
	check "$run: plug-in type" "$(fact $run plugin_type)" "$upper"
	check "$run: plug-in ran" "$(fact $run plugin_ran)" true
	check "$run: latency in Zero Latency" "$(fact $run latency_zero)" 0
	check "$run: audio inputs, the main bus's and the sidechain's" "$(fact $run audio_inputs)" 4
	check "$run: bounce length" "$(soxi -s "$d/default.wav" 2>/dev/null)" "$N"
	check "$run: defaults leave the signal bit-identical" "$(diffpeak "$WORK/in.wav" "$d/default.wav")" -inf
	check "$run: +6 dB bell at 1 kHz raises the left channel by 6 dB" \
		"$(near "$(rms "$d/bell.wav" 1)" "$(rms "$WORK/in.wav" 1)" 6 0.3)" yes
	check "$run: the 440 Hz right channel rises less" \
		"$(awk -v a="$(rms "$d/bell.wav" 2)" -v b="$(rms "$WORK/in.wav" 2)" 'BEGIN { print (a - b < 4) ? "yes" : "no" }')" yes
	check "$run: plug-in back after session reload" "$(fact $run reloaded_plugin | grep -vc '^none$')" 1
	check "$run: gain control after reload" "$(fact $run gain_control_after_reload)" "$(fact $run gain_control_after_set)"
	check "$run: reloaded session sounds the same, peak of the difference in dB" "$(settledpeak "$d/bell.wav" "$d/reloaded.wav")" "below -120"
	check "$run: latency in Linear Phase after reload" "$(fact $run latency_linear_phase)" 9216
done
check "peer: Ardour ran the script to its end" "$(fact peer done)" true
check "peer: plug-in back after session reload" "$(fact peer reloaded_plugin | grep -vc '^none$')" 1

echo "time: $(( ($(date +%s%N) - T0) / 1000000 )) ms; workdir $WORK"
echo "$pass passed, $fail failed"
[ $fail -eq 0 ]
