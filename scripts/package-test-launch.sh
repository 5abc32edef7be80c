#!/usr/bin/env bash
# Inside a test desktop (tests/harness/with-desktop.sh): starts the installed
# program through its desktop entry and waits until the tray host has
# embedded its tray icon; then quits it. Part of scripts/package-test.sh.
#
#   scripts/package-test-launch.sh <scratch folder> [screenshot.png]
#
# With a file name it also saves a screenshot of the first start (the
# welcome tour over the desktop, the icon in the tray) there.
set -uo pipefail
scratch=$1
screenshot=${2:-}
say() { echo "package-test: $*"; }
# shellcheck source=tray-embedded.sh
source "$(dirname "$0")/tray-embedded.sh"

gtk-launch tarnbolt >"$scratch/gtk-launch.log" 2>&1 || { cat "$scratch/gtk-launch.log" >&2; say "gtk-launch tarnbolt failed"; exit 1; }

# The process gtk-launch started: the installed program with this test's
# own environment (other copies may run on this machine).
ours() {
  local pid
  for pid in $(pgrep -x tarnbolt); do
    [ "$(readlink "/proc/$pid/exe" 2>/dev/null)" = /usr/bin/tarnbolt ] || continue
    tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "TARNBOLT_PACKAGE_TEST=$scratch" && { echo "$pid"; return 0; }
  done
  return 1
}

pid=""
for _ in $(seq 1 600); do
  if [ -z "$pid" ]; then pid=$(ours); fi
  if [ -n "$pid" ] && tray_embedded "$pid"; then
    say "the tray icon of the installed program (process $pid) is in the tray"
    if [ -n "$screenshot" ]; then
      # The welcome tour's window, once it is on screen and the screen has
      # stopped changing (its demonstrations loop: a still moment is enough).
      for _ in $(seq 1 300); do
        xdotool search --onlyvisible --name '^Welcome to Tarnbolt$' >/dev/null 2>&1 && break
        sleep 0.1
      done
      previous=""
      for _ in $(seq 1 40); do
        xwd -root -silent >"$scratch/screen.xwd"
        current=$(md5sum <"$scratch/screen.xwd")
        [ "$current" = "$previous" ] && break
        previous=$current
        sleep 0.25
      done
      "$(dirname "$0")/xwd-to-png.py" "$screenshot" <"$scratch/screen.xwd" && say "screenshot: $screenshot"
    fi
    kill -TERM "$pid"
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || exit 0; sleep 0.1; done
    say "the program did not quit on SIGTERM"
    kill -KILL "$pid"
    exit 1
  fi
  sleep 0.1
done
say "no tray icon within 60 s (process: ${pid:-none})"
[ -n "$pid" ] && kill -KILL "$pid"
exit 1
