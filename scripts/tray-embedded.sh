# shellcheck shell=bash
# Sourced by the scripts that start the installed program on a test desktop
# (package-test-launch.sh, chroot-check.sh).
#
# tray_embedded <pid>: whether one of the process's windows now lies inside
# the tray host's window (tint2 on the test desktop): the tray host reparents
# the icon's window into its own when it embeds it.
tray_embedded() {
  local window parent _
  for window in $(xdotool search --pid "$1" 2>/dev/null); do
    parent=$window
    for _ in 1 2 3 4 5; do
      parent=$(xwininfo -children -id "$parent" 2>/dev/null | sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p')
      [ -n "$parent" ] || break
      xwininfo -id "$parent" 2>/dev/null | grep -q '(the root window)' && break
      xprop -id "$parent" WM_CLASS 2>/dev/null | grep -qi '"tint2"' && return 0
    done
  done
  return 1
}
