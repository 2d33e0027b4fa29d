#!/usr/bin/env bash
# Screenshots of Quillo's tray icon in swaybar on a headless Sway: a dark and a light bar, each at
# 100 % and 200 %, in a 24 px bar (and a 48 px one at 100 %). Needs sway, grim and a built quillo
# (QUILLO_BUILD_DIR, default build). Writes docs/screenshots/swaybar-tray-*.png.
# Usage: scripts/sway-tray-screenshots.sh [output folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${QUILLO_BUILD_DIR:-build}
out=$(realpath -m "${1:-docs/screenshots}")
mkdir -p "$out"
user=65534

as_user() {
  if [[ $(id -u) -eq 0 ]]; then setpriv --reuid=$user --regid=$user --clear-groups "$@"; else "$@"; fi
}

# In the background, as the process whose PID $! gives (so that it can be stopped by it).
as_user_bg() {
  if [[ $(id -u) -eq 0 ]]; then exec setpriv --reuid=$user --regid=$user --clear-groups "$@"; else exec "$@"; fi
}

shoot() { # name scale bar-height background foreground
  local name=$1 scale=$2 height=$3 background=$4 foreground=$5
  local root pids=()
  root=$(mktemp -d)
  chmod 755 "$root"
  mkdir -m 700 "$root/run" "$root/home"
  # Onboarding done: no welcome window over the bar.
  mkdir -p "$root/home/config/Quillo"
  printf '[General]\nonboardingCompleted=true\n' >"$root/home/config/Quillo/Quillo.conf"
  printf '#!/bin/sh\necho 12:00\nexec sleep 3600\n' >"$root/run/status"
  chmod 755 "$root/run/status"
  cp "$build_dir/src/app/quillo" "$root/quillo"
  cat >"$root/run/config" <<CONFIG
output HEADLESS-1 resolution $((640 * scale))x$((160 * scale)) scale $scale
xwayland disable
bar {
  position top
  height $height
  tray_output *
  tray_padding 2
  status_command $root/run/status
  colors {
    background $background
    statusline $foreground
  }
}
CONFIG
  if [[ $(id -u) -eq 0 ]]; then chown -R $user:$user "$root/run" "$root/home"; fi
  local bus="unix:path=$root/run/bus"
  as_user_bg dbus-daemon --session --address="$bus" --nofork >/dev/null 2>&1 &
  pids+=($!)
  sleep 0.5
  as_user_bg env -i PATH="$PATH" XDG_RUNTIME_DIR="$root/run" HOME="$root/home" WLR_BACKENDS=headless \
    WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman DBUS_SESSION_BUS_ADDRESS="$bus" \
    sway -c "$root/run/config" >"$root/sway.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do ls "$root/run"/wayland-? >/dev/null 2>&1 && break; sleep 0.1; done
  local display
  display=$(ls "$root/run"/wayland-? | head -1)
  sleep 1.5 # swaybar is up and watches the tray
  as_user_bg env -i PATH="$PATH" XDG_RUNTIME_DIR="$root/run" HOME="$root/home" WAYLAND_DISPLAY="$display" \
    XDG_SESSION_TYPE=wayland QT_QPA_PLATFORM=wayland DBUS_SESSION_BUS_ADDRESS="$bus" \
    XDG_CONFIG_HOME="$root/home/config" LANG=C.UTF-8 "$root/quillo" >"$root/quillo.log" 2>&1 &
  pids+=($!)
  sleep 4
  as_user env XDG_RUNTIME_DIR="$root/run" WAYLAND_DISPLAY="$display" \
    grim -g "$((640 - 160)),0 160x$height" "$root/run/shot.png"
  cp "$root/run/shot.png" "$out/swaybar-tray-$name.png"
  if [[ -n "${QUILLO_SCREENSHOT_DEBUG:-}" ]]; then
    as_user env XDG_RUNTIME_DIR="$root/run" WAYLAND_DISPLAY="$display" grim "$root/run/full.png"
    cp "$root/run/full.png" "$out/full-$name.png"; cp "$root"/*.log "$out/" 2>/dev/null || true
  fi
  # Quillo, then Sway (which ends its bar and status command), then the bus.
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$root"
  echo "$out/swaybar-tray-$name.png"
}

shoot dark-100 1 24 '#000000' '#ffffff'
shoot dark-200 2 24 '#000000' '#ffffff'
shoot light-100 1 24 '#f0f0f0' '#202020'
shoot light-200 2 24 '#f0f0f0' '#202020'
shoot dark-100-48px 1 48 '#323232' '#ffffff'
