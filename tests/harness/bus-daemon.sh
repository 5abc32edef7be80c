#!/bin/sh
# The session bus of a test desktop (tests/harness/with-desktop.sh, through
# dbus-run-session --dbus-daemon): dbus-daemon, ended by the kernel when
# dbus-run-session goes, however it goes.
exec setpriv --pdeathsig TERM dbus-daemon "$@"
