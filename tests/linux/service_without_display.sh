#!/bin/sh
# The service on the Linux platform with a DISPLAY whose server does not answer and a
# WAYLAND_DISPLAY without a compositor: it keeps running without overlays (Qt would end a
# program whose display it cannot open) until it is stopped.
# Usage: service_without_display.sh <InkHost>
host="$1"
err=$(mktemp)
trap 'rm -f "$err"' EXIT
INK_PLATFORM=linux DISPLAY=:4095 WAYLAND_DISPLAY=ink-no-compositor timeout 2 "$host" 2>"$err" >/dev/null
status=$?
if [ "$status" -ne 124 ]; then
    echo "InkHost ended with status $status before it was stopped:"
    cat "$err"
    exit 1
fi
grep -q "no display server (DISPLAY does not answer)" "$err" || {
    echo "no message about the missing display server:"
    cat "$err"
    exit 1
}
