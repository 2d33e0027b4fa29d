#!/bin/sh
# The boundaries between the libraries, checked on the sources and the product binary:
#   - no names of another platform's application model in the sources;
#   - the platform layer reads no settings, and only the settings object reads the store;
#   - the core knows neither Qt GUI, X11, Wayland nor the settings;
#   - the product binary carries none of the model writer (a library for tools and tests).
# Usage: check-layering.sh SOURCE_DIR NM PRODUCT_BINARY
set -u
src="$1/src"
nm="$2"
binary="$3"
failed=0

fail() {
    echo "FAILED: $1" >&2
    shift
    printf '%s\n' "$@" >&2
    failed=1
}

found=$(grep -rnE '\b(AppDelegate|MenuBarView|UserDefaults|ActivationPolicy|applicationDid|activateIgnoringOtherApps)' "$src" || true)
[ -z "$found" ] || fail "names of another platform's application model" "$found"

found=$(grep -rn '#include "settings/' "$src/platform" || true)
[ -z "$found" ] || fail "the platform layer includes the settings" "$found"

found=$(grep -rln '#include "settings/SettingsStore.h"' "$src" | grep -v "^$src/settings/" || true)
[ -z "$found" ] || fail "the settings store used outside the settings object" "$found"

found=$(grep -rnE '#include [<"](QtGui|QtWidgets|QGuiApplication|QWidget|X11/|wayland-|settings/|platform/|ui/)' "$src/core" || true)
[ -z "$found" ] || fail "the core depends on a layer above it" "$found"

if [ ! -f "$binary" ]; then
    fail "no product binary at $binary"
else
    found=$("$nm" -C "$binary" | grep -E 'ModelWriter|whisper::writer' | head -5 || true)
    [ -z "$found" ] || fail "the product binary carries the model writer" "$found"
fi

exit $failed
