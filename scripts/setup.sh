#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Quillo need. Idempotent: when
# everything is present it only checks and returns.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev qt6-l10n-tools qt6-tools-dev qt6-tools-dev-tools
  qcoro-qt6-dev libopenblas-dev libsndfile1-dev libsoxr-dev libpulse-dev zlib1g-dev
  libx11-dev libxi-dev libxtst-dev libgl-dev
  libwayland-dev libwayland-bin libxkbcommon-dev qt6-wayland libevdev-dev
  qt6-translations-l10n dpkg-dev file
)
if [[ "${1:-}" == "--arm64" ]]; then
  # The engine's ARM64 cross build and its tests under qemu-aarch64 (arm64 packages via multiarch).
  if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    if [[ $(id -u) -ne 0 ]]; then sudo dpkg --add-architecture arm64; else dpkg --add-architecture arm64; fi
  fi
  packages=(
    cmake ninja-build pkg-config crossbuild-essential-arm64 qemu-user
    libopenblas-dev:arm64 libsndfile1-dev:arm64 libsoxr-dev:arm64 zlib1g-dev:arm64
    libgtest-dev:arm64 libgmock-dev:arm64 python3 python3-numpy
  )
fi
if [[ "${1:-}" == "--test" ]]; then
  packages+=(
    libgtest-dev libgmock-dev
    xvfb xauth x11-utils pulseaudio pulseaudio-utils espeak-ng sox xclip xdotool trayer
    python3 python3-numpy fonts-dejavu-core openbox xterm
    sway grim wl-clipboard wtype wev xdg-desktop-portal dbus-daemon python3-dbus python3-gi
    dbus desktop-file-utils appstream
    qemu-user
  )
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y --no-install-recommends \
  -o DPkg::Lock::Timeout=600 "${missing[@]}"
