#!/usr/bin/env bash
# Runs a command inside a throwaway test desktop of its own:
#   - an X server (Xvfb) on a free display number,
#   - a window manager (openbox) and a tray host (tint2),
#   - a private D-Bus session bus (dbus-run-session),
#   - the accessibility bus (at-spi-bus-launcher), with Qt's accessibility on,
#   - with TARNBOLT_TEST_COMPOSITOR=1, a compositing manager (xcompmgr; its
#     options in TARNBOLT_TEST_COMPOSITOR_ARGS, e.g. -c for the shadows a
#     desktop draws with it).
# The screen is 1920x1080 unless TARNBOLT_TEST_SCREEN names another (WxH).
# Everything it starts ends with the command; its exit status is the command's.
#
#   tests/harness/with-desktop.sh <command> [args...]
set -uo pipefail

if [ "${1:-}" != "--inside-session" ]; then
  exec dbus-run-session -- "$0" --inside-session "$@"
fi
shift

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
}
trap cleanup EXIT

# Xvfb picks a free display and writes its number to the given descriptor.
displayfile=$(mktemp)
# A test's key press and its release may lie far apart on a loaded machine:
# the server repeats a held key only after 5 s, so no test gets a press it
# never made (a second Tab that skips a control).
Xvfb -displayfd 3 -screen 0 "${TARNBOLT_TEST_SCREEN:-1920x1080}x24" -nolisten tcp +extension XTEST -ardelay 5000 \
  3>"$displayfile" 2>/dev/null &
pids+=($!)
for _ in $(seq 1 100); do
  [ -s "$displayfile" ] && break
  sleep 0.05
done
if [ ! -s "$displayfile" ]; then
  echo "with-desktop: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$displayfile")"
rm -f "$displayfile"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
# A test may hold the window manager up for a while, as a busy desktop does.
export TARNBOLT_TEST_WM_PID=$!
if command -v tint2 >/dev/null; then
  tint2 >/dev/null 2>&1 &
  pids+=($!)
  # A desktop is up before its user opens anything: wait (10 s at most) until
  # the panel has reserved its edge, which the window manager publishes as
  # the screen's work area. A window opened before it moves when it comes.
  if command -v xprop >/dev/null; then
    screen="${TARNBOLT_TEST_SCREEN:-1920x1080}"
    for _ in $(seq 1 200); do
      area=$(xprop -root _NET_WORKAREA 2>/dev/null | sed -n 's/.*= *\([0-9]*\), *\([0-9]*\), *\([0-9]*\), *\([0-9]*\).*/\3x\4/p')
      [ -n "$area" ] && [ "$area" != "$screen" ] && break
      sleep 0.05
    done
  fi
fi

# Without a compositing manager (the default) windows draw their transparent
# pixels black; with one they show what lies below them.
if [ "${TARNBOLT_TEST_COMPOSITOR:-0}" = 1 ]; then
  if ! command -v xcompmgr >/dev/null; then
    echo "with-desktop: xcompmgr is not installed (scripts/install-deps.sh)" >&2
    exit 1
  fi
  xcompmgr ${TARNBOLT_TEST_COMPOSITOR_ARGS:-} >/dev/null 2>&1 &
  pids+=($!)
  # Let it finish setting up before the test runs: a wallpaper set while it
  # is still starting is missed, and it then paints the desktop black.
  sleep 1
fi

launcher=$(ls /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher 2>/dev/null | head -n1)
if [ -n "$launcher" ]; then
  "$launcher" --launch-immediately >/dev/null 2>&1 &
  pids+=($!)
fi
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
export NO_AT_BRIDGE=0

"$@"
