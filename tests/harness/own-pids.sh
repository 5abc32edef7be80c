#!/bin/sh
# Runs a test in PID and IPC namespaces of its own (with its own /proc) and
# with terminals of its own (a devpts of its own), so that a test whose
# commands signal every process they can (kill -1), remove every message
# queue and shared memory segment (ipcrm --all) or write to every terminal
# (/dev/pts/*) reaches only the test's own, even when the program's
# containment fails and after the user's yes; with a dconf database of its
# own.
# Root gets the namespaces directly; another user inside a user namespace of
# their own, mapped to root.
if [ "$1" = --inside ]; then
  shift
  mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts /dev/pts || exit 1
  # The desktop's settings database (dconf) of the test's own: a test that
  # changes a setting after Allow would otherwise change it for every other
  # test of the account running at the same time.
  dconf="${XDG_CONFIG_HOME:-$HOME/.config}/dconf"
  mkdir -p "$dconf" && mount -t tmpfs -o size=1m,mode=0700 dconf "$dconf" || exit 1
  exec "$@"
fi
if [ "$(id -u)" = 0 ]; then
  exec unshare --pid --ipc --fork --mount-proc --kill-child "$0" --inside "$@"
fi
exec unshare --map-root-user --pid --ipc --fork --mount-proc --kill-child "$0" --inside "$@"
