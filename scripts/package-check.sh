#!/usr/bin/env bash
# Builds the Debian package from the build folder, installs it the way a user would
# (apt-get install ./quillo_*.deb), validates the desktop entry and the AppStream description it
# installed, and starts the installed quillo on the X server in DISPLAY with a session bus of its
# own: it must run, own org.quillo.Quillo, answer --version and end on --quit with exit code 0.
# Needs root (or sudo) for the installation; run from scripts/test.sh after the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${QUILLO_BUILD_DIR:-build}
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi

rm -rf "$build/package"
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(echo "$build"/package/quillo_*.deb)
version=$(dpkg-deb -f "$deb" Version)
echo "package: $deb"
echo "Depends: $(dpkg-deb -f "$deb" Depends)"
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends \
  -o DPkg::Lock::Timeout=600 "$(realpath "$deb")" >/dev/null

desktop-file-validate /usr/share/applications/org.quillo.Quillo.desktop
appstreamcli validate --no-net /usr/share/metainfo/org.quillo.Quillo.metainfo.xml
for icon in org.quillo.Quillo.svg org.quillo.Quillo-symbolic.svg; do
  test -f "/usr/share/icons/hicolor/scalable/apps/$icon"
done

answer=$(env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS /usr/bin/quillo --version)
if [[ "$answer" != "quillo $version" ]]; then
  echo "package-check: --version said '$answer', the package is $version" >&2
  exit 1
fi

home=$(mktemp -d /tmp/quillo-package-XXXXXX)
trap 'rm -rf "$home"' EXIT
# The installed program in a home of its own, on this X server, with nothing to download.
XDG_CONFIG_HOME=$home/config XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache \
HF_ENDPOINT=http://127.0.0.1:9 QT_QPA_PLATFORM=xcb \
  timeout 120 dbus-run-session -- bash -c '
    set -u
    quillo >"$0/quillo.log" 2>&1 &
    pid=$!
    owner=no
    for _ in $(seq 1 200); do
      if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
           org.freedesktop.DBus.NameHasOwner string:org.quillo.Quillo 2>/dev/null | grep -q "boolean true"; then
        owner=yes; break
      fi
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if [[ $owner != yes ]]; then
      echo "package-check: the installed quillo did not take its bus name" >&2
      cat "$0/quillo.log" >&2; kill "$pid" 2>/dev/null; exit 1
    fi
    state=$(dbus-send --session --print-reply --dest=org.quillo.Quillo /org/quillo/Quillo \
      org.freedesktop.DBus.Properties.Get string:org.quillo.Quillo string:State | grep -o "\"[a-z]*\"")
    quillo --quit
    wait "$pid"; code=$?
    if [[ $code -ne 0 ]]; then
      echo "package-check: quillo ended with $code" >&2; cat "$0/quillo.log" >&2; exit 1
    fi
    echo "installed quillo ran, owned org.quillo.Quillo (State $state) and quit with 0"
  ' "$home"
