#!/bin/bash
# Runs a command as an X client of Xwayland, under Debian's weston with its
# headless back end (no screen, no input devices): a Wayland session as the
# program meets it, on a machine with none. weston and its Xwayland are the
# script's own, in a private runtime folder; both end with the script.
#
#   under-xwayland.sh COMMAND [ARGS...]
#
# Exits with the command's status, or 77 (a skip) when weston or Xwayland is
# missing, unless SVI_MAKE_TEST=1 or CI=true, where that fails.
set -uo pipefail

if ! command -v weston > /dev/null || ! command -v Xwayland > /dev/null; then
    echo "weston or Xwayland is not installed (scripts/install-deps.sh installs them)"
    if [ "${SVI_MAKE_TEST:-}" = 1 ] || [ "${CI:-}" = true ]; then exit 1; fi
    exit 77
fi

RUNTIME="$(mktemp -d "${TMPDIR:-/tmp}/svi-wayland.XXXXXX")"
chmod 700 "$RUNTIME"   # weston refuses a runtime folder others can read
LOG="$RUNTIME/weston.log"
SOCKET="svi-wayland-$$"
WESTON=""

finish() {
    if [ -n "$WESTON" ]; then
        kill "$WESTON" 2> /dev/null
        wait "$WESTON" 2> /dev/null
    fi
    rm -rf "$RUNTIME"
}
trap finish EXIT

XDG_RUNTIME_DIR="$RUNTIME" weston --backend=headless-backend.so --xwayland --idle-time=0 \
    --width=1280 --height=800 --socket="$SOCKET" --log="$LOG" > "$RUNTIME/weston.out" 2>&1 &
WESTON=$!

# weston names the X display once its Xwayland listens (Xwayland itself
# starts with the first client).
NUMBER=""
for _ in $(seq 100); do
    NUMBER="$(sed -n 's/.*xserver listening on display :\([0-9][0-9]*\).*/\1/p' "$LOG" 2> /dev/null | head -n 1)"
    if [ -n "$NUMBER" ] || ! kill -0 "$WESTON" 2> /dev/null; then break; fi
    sleep 0.1
done

if [ -z "$NUMBER" ]; then
    echo "weston named no X display; its log:"
    cat "$LOG" "$RUNTIME/weston.out" 2> /dev/null
    exit 1
fi

echo "weston's Xwayland on display :$NUMBER"
DISPLAY=":$NUMBER" WAYLAND_DISPLAY="$SOCKET" XDG_RUNTIME_DIR="$RUNTIME" "$@"
STATUS=$?

if [ "$STATUS" != 0 ]; then
    echo "weston's log:"
    tail -n 30 "$LOG" "$RUNTIME/weston.out" 2> /dev/null
fi
exit "$STATUS"
