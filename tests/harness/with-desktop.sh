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
# TARNBOLT_TEST_MONITORS splits it into monitors (RandR 1.5 monitors, which
# Qt and tint2 take as such), e.g. "1366x768+0+0,1366x768+1366+0"; the screen
# is then as large as they are together. tint2 puts a panel on each monitor,
# at the bottom unless TARNBOLT_TEST_PANEL says top or left, with its tray on
# monitor TARNBOLT_TEST_TRAY_MONITOR (1, 2, ...; the first by default).
# Everything it starts ends with the command; its exit status is the command's.
# TARNBOLT_TEST_RERUN_FILTER, where set, is given to the command (a test
# program) as its last --gtest_filter: scripts/test.sh runs a failed desktop
# test again with only the cases that failed.
#
#   tests/harness/with-desktop.sh <command> [args...]
set -uo pipefail

if [ "${1:-}" != "--inside-session" ]; then
  # The bus ends with dbus-run-session even where that is killed (a test
  # that gives up on a capture kills it): left running, the bus would hold
  # the test's output open, and CTest wait for it to close for ever.
  exec dbus-run-session --dbus-daemon="$(cd "$(dirname "$0")" && pwd)/bus-daemon.sh" -- "$0" --inside-session "$@"
fi
shift
# The filter is for this command only: a program the command starts on a
# desktop of its own (a screenshot's capture) takes no test filter.
filter=${TARNBOLT_TEST_RERUN_FILTER:-}
unset TARNBOLT_TEST_RERUN_FILTER

pids=()
config=
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  [ -z "$config" ] || rm -f "$config"
}
trap cleanup EXIT

screen="${TARNBOLT_TEST_SCREEN:-1920x1080}"
monitors="${TARNBOLT_TEST_MONITORS:-}"
xvfb_options=()
if [ -n "$monitors" ]; then
  width=0 height=0
  for monitor in ${monitors//,/ }; do
    IFS='x+' read -r w h x y <<<"$monitor"
    [ $((x + w)) -gt "$width" ] && width=$((x + w))
    [ $((y + h)) -gt "$height" ] && height=$((y + h))
  done
  screen="${width}x${height}"
  # The monitors are set by a client of the server, which forgets them
  # when its last client goes unless told not to.
  xvfb_options+=(-noreset)
fi

# Xvfb picks a free display and writes its number to the given descriptor.
displayfile=$(mktemp)
# A test's key press and its release may lie far apart on a loaded machine:
# the server repeats a held key only after 5 s, so no test gets a press it
# never made (a second Tab that skips a control).
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp +extension XTEST -ardelay 5000 "${xvfb_options[@]}" \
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

if [ -n "$monitors" ]; then
  number=0
  for monitor in ${monitors//,/ }; do
    IFS='x+' read -r w h x y <<<"$monitor"
    # The first takes the server's one output; the others none.
    output=none
    [ "$number" = 0 ] && output=screen
    if ! xrandr --setmonitor "monitor$number" "$w/$((w * 254 / 960))x$h/$((h * 254 / 960))+$x+$y" "$output" \
        >/dev/null 2>&1; then
      echo "with-desktop: xrandr could not set monitor $monitor" >&2
      exit 1
    fi
    number=$((number + 1))
  done
fi

openbox --sm-disable >/dev/null 2>&1 &
pids+=($!)
# A test may hold the window manager up for a while, as a busy desktop does.
export TARNBOLT_TEST_WM_PID=$!
if command -v tint2 >/dev/null; then
  tint2_options=()
  if [ -n "${TARNBOLT_TEST_PANEL:-}${TARNBOLT_TEST_TRAY_MONITOR:-}" ]; then
    config=$(mktemp --suffix=.tint2rc)
    case "${TARNBOLT_TEST_PANEL:-bottom}" in
      top) position="top center horizontal" ;;
      left) position="center left vertical" ;;
      *) position="bottom center horizontal" ;;
    esac
    sed -e "s/^panel_position = .*/panel_position = $position/" \
        -e "s/^panel_monitor = .*/panel_monitor = all/" \
        -e "s/^systray_monitor = .*/systray_monitor = ${TARNBOLT_TEST_TRAY_MONITOR:-1}/" \
        /etc/xdg/tint2/tint2rc >"$config"
    tint2_options=(-c "$config")
  fi
  tint2 "${tint2_options[@]}" >/dev/null 2>&1 &
  pids+=($!)
  # A desktop is up before its user opens anything: wait (10 s at most) until
  # the panel has reserved its edge, which the window manager publishes as
  # the screen's work area. A window opened before it moves when it comes.
  if command -v xprop >/dev/null; then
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

if [ -n "$filter" ]; then
  "$@" "--gtest_filter=$filter"
else
  "$@"
fi
