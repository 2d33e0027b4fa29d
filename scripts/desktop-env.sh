#!/usr/bin/env bash
# Starts a private headless desktop for the tests: an X server (Xvfb) and a PulseAudio server whose
# default source is a virtual microphone fed by the sink "vmic_sink". Source this file; it exports
# DISPLAY, XDG_RUNTIME_DIR and PULSE_SERVER and registers a trap that stops both servers (by PID).
quillo_env_dir=$(mktemp -d /tmp/quillo-desktop-XXXXXX)
chmod 700 "$quillo_env_dir"
export XDG_RUNTIME_DIR=$quillo_env_dir/runtime
mkdir -m 700 -p "$XDG_RUNTIME_DIR"

exec {quillo_displayfd}<> <(:)
Xvfb -displayfd "$quillo_displayfd" -screen 0 1280x800x24 -nolisten tcp -noreset \
  >"$quillo_env_dir/xvfb.log" 2>&1 &
quillo_xvfb_pid=$!
quillo_display=""
for _ in $(seq 1 100); do
  if read -r -t 0.1 -u "$quillo_displayfd" quillo_display && [[ -n "$quillo_display" ]]; then break; fi
done
if [[ -z "$quillo_display" ]]; then
  echo "desktop-env: Xvfb did not start" >&2; cat "$quillo_env_dir/xvfb.log" >&2
  return 1 2>/dev/null || exit 1
fi
export DISPLAY=:$quillo_display
for _ in $(seq 1 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done

cat >"$quillo_env_dir/ci.pa" <<'PA'
load-module module-native-protocol-unix auth-anonymous=1
load-module module-null-sink sink_name=vmic_sink rate=16000 channels=1
load-module module-remap-source master=vmic_sink.monitor source_name=vmic source_properties=device.description=VirtualMic
set-default-sink vmic_sink
set-default-source vmic
suspend-sink vmic_sink 1
PA
pulseaudio --daemonize=no -n -F "$quillo_env_dir/ci.pa" --exit-idle-time=-1 --disallow-exit \
  --log-target=file:"$quillo_env_dir/pa.log" >/dev/null 2>&1 &
quillo_pulse_pid=$!
export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
for _ in $(seq 1 100); do pactl info >/dev/null 2>&1 && break; sleep 0.05; done
# The null sink renders in blocks as long as the latency its readers ask for, 2 s when none asks,
# and a new latency takes effect only when the block in progress ends. A monitor reader with a
# short latency keeps it rendering in 10 ms blocks, so a recording gets its first samples within
# milliseconds (not up to 2 s later). The sink starts suspended and resumes once the reader is
# attached, so that this holds for the first recording after the start as well.
parec --latency-msec=10 -d vmic_sink.monitor >/dev/null 2>&1 &
quillo_parec_pid=$!
for _ in $(seq 1 100); do
  [[ $(pactl list short source-outputs 2>/dev/null | wc -l) -ge 2 ]] && break; sleep 0.05
done
pactl suspend-sink vmic_sink 0

quillo_desktop_stop() {
  kill "$quillo_parec_pid" "$quillo_pulse_pid" "$quillo_xvfb_pid" 2>/dev/null || true
  wait "$quillo_parec_pid" "$quillo_pulse_pid" "$quillo_xvfb_pid" 2>/dev/null || true
  rm -rf "$quillo_env_dir"
}
trap quillo_desktop_stop EXIT
echo "desktop-env: DISPLAY=$DISPLAY PULSE_SERVER=$PULSE_SERVER"
