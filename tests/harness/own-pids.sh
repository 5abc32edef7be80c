#!/bin/sh
# Runs a test in a PID namespace of its own (with its own /proc), so that a
# test whose commands signal every process they can (kill -1) reaches only
# the test's own processes even when the program's containment fails.
# Root gets the namespace directly; another user inside a user namespace of
# their own, mapped to root.
if [ "$(id -u)" = 0 ]; then
  exec unshare --pid --fork --mount-proc --kill-child "$@"
fi
exec unshare --map-root-user --pid --fork --mount-proc --kill-child "$@"
