#!/usr/bin/env bash
# Follows the README's package route on a fresh Debian 12 as a new user
# would, in a chroot made with mmdebstrap, and checks that it ends with the
# program running and its icon in the tray.
#
# The chroot starts as the smallest system a Debian 12 desktop user has:
# every package of priority "important" or higher (mmdebstrap's "important"
# variant: apt, systemd, passwd, ...), plus ca-certificates, sudo (the
# installer adds it when root has no password) and git (the README starts
# from a clone). Its apt sources are Debian's mirror, bookworm, its updates
# and its security updates. A user "tarn" with sudo (no password: nobody
# types here) gets the committed files of HEAD (git archive) in ~/tarnbolt
# and runs, as the README says:
#   ./scripts/install-deps.sh                      (no --tests)
#   TARNBOLT_BUILD_DIR=build-package ./scripts/build.sh -DTARNBOLT_BUILD_TESTS=OFF -DTARNBOLT_BUILD_BENCH=OFF
#   (cd build-package && cpack -G DEB)
#   sudo apt-get install ./build-package/tarnbolt_*.deb
# then starts /usr/bin/tarnbolt on a test desktop of this machine (Xvfb,
# openbox, tint2; its X socket shared into the chroot) with a session bus of
# the chroot's own, and checks from outside that its tray icon lies in
# tint2's tray, that it still runs 10 s later and that its output holds no
# error. It also checks that PostgreSQL is not enabled at boot and that none
# of the test tools (browsers, the PostgreSQL server, nginx, voices, the test
# desktop, GoogleTest, clang, lintian) came with the build-only install.
# Each step prints the time it took; the end prints the chroot's installed
# packages (count, size) and its size on disk.
#
# Needs root, mmdebstrap and the test desktop of `install-deps.sh --tests`
# on this machine, and reaches deb.debian.org. The chroot lives under
# /var/tmp/tarnbolt-chroot and is removed at the end (TARNBOLT_CHROOT_KEEP=1
# keeps it); every mount lives in a mount namespace of its own and ends with
# it. TARNBOLT_BUILD_JOBS limits the build's parallel jobs (default: every
# core this script may use). It takes about half an hour to an hour.
#
#   scripts/chroot-check.sh
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
say() { echo "chroot-check: $*"; }
# shellcheck source=tray-embedded.sh
source scripts/tray-embedded.sh
fail() { echo "chroot-check: FAILED: $*" >&2; exit 1; }

base=/var/tmp/tarnbolt-chroot
root=$base/bookworm
mirror=http://deb.debian.org/debian
security=http://deb.debian.org/debian-security
user=tarn

# In a mount namespace of its own: the chroot's /proc, /sys and /dev (and,
# with --x11, the X sockets of this machine), gone when the command ends.
in_root() {
  local x11=0
  if [ "$1" = --x11 ]; then x11=1; shift; fi
  unshare --mount --propagation private -- /bin/bash -c '
    set -e
    root=$1; x11=$2; shift 2
    mount -t proc proc "$root/proc"
    mount -t sysfs sysfs "$root/sys"
    mount --rbind /dev "$root/dev"
    if [ "$x11" = 1 ]; then mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"; fi
    exec chroot "$root" "$@"' in_root "$root" "$x11" "$@"
}
# As the user, in a login-like environment of the chroot's own.
as_user() {
  local x11=()
  if [ "$1" = --x11 ]; then x11=(--x11); shift; fi
  in_root "${x11[@]}" /usr/sbin/runuser -u "$user" -- /usr/bin/env -i HOME="/home/$user" USER="$user" LOGNAME="$user" \
    SHELL=/bin/bash PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 TERM=dumb \
    TARNBOLT_BUILD_JOBS="${TARNBOLT_BUILD_JOBS:-$(nproc)}" ${DISPLAY:+DISPLAY="$DISPLAY"} \
    /bin/bash -c "cd ~/tarnbolt && $1"
}
timed() {
  local name=$1 start=$SECONDS
  shift
  say "$name"
  "$@" || fail "$name"
  say "$name took $((SECONDS - start)) s"
}
usage() {
  say "$1: $(in_root dpkg-query -W -f='${Status}\n' | grep -c 'ok installed') packages installed," \
    "$(in_root dpkg-query -W -f='${Status} ${Installed-Size}\n' | awk '/ok installed/ {s += $4} END {printf "%.0f MiB", s / 1024}')" \
    "by their sizes; the chroot takes $(du -sh --one-file-system "$root" | cut -f1) on disk"
}

# Started by the test desktop (tests/harness/with-desktop.sh): the installed
# program inside the chroot on this desktop, checked from outside.
if [ "${1:-}" = --start ]; then
  log=$base/tarnbolt.log
  rm -f "$log"
  mkdir -p "$root/tmp/.X11-unix"
  as_user --x11 'mkdir -p -m 700 /tmp/runtime-tarn && XDG_RUNTIME_DIR=/tmp/runtime-tarn exec dbus-run-session -- /usr/bin/tarnbolt' \
    >"$log" 2>&1 &
  started=$!
  # The program's process: the one whose root is the chroot.
  ours() {
    local pid
    for pid in $(pgrep -x tarnbolt); do
      [ "$(readlink "/proc/$pid/root")" = "$root" ] && { echo "$pid"; return 0; }
    done
    return 1
  }
  pid=""
  for _ in $(seq 1 600); do
    [ -n "$pid" ] || pid=$(ours)
    [ -n "$pid" ] && tray_embedded "$pid" && break
    sleep 0.1
  done
  status=0
  if [ -z "$pid" ]; then
    say "the program did not start"; status=1
  elif ! tray_embedded "$pid"; then
    say "no tray icon within 60 s (process $pid)"; status=1
  else
    say "its tray icon is in the tray (process $pid); waiting 10 s"
    sleep 10
    if ! kill -0 "$pid" 2>/dev/null; then say "the program ended within 10 s"; status=1; fi
    if [ -n "${TARNBOLT_SCREENSHOT:-}" ]; then
      xwd -root -silent | scripts/xwd-to-png.py "$TARNBOLT_SCREENSHOT" && say "screenshot: $TARNBOLT_SCREENSHOT"
    fi
  fi
  [ -n "$pid" ] && kill -TERM "$pid" 2>/dev/null
  for _ in $(seq 1 100); do kill -0 "$started" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$started" 2>/dev/null; then
    say "the program did not quit on SIGTERM"; status=1
    [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
    kill -KILL "$started" 2>/dev/null
  fi
  wait
  say "its output:"
  sed 's/^/  | /' "$log"
  if grep -Eiq 'error|critical|fatal|cannot|could not|failed' "$log"; then say "its output reports an error"; status=1; fi
  exit "$status"
fi

[ "$(id -u)" -eq 0 ] || fail "making a chroot needs root"
for tool in mmdebstrap unshare xdotool xwininfo xprop xwd Xvfb tint2 git; do
  command -v "$tool" >/dev/null || fail "$tool is missing (apt-get install mmdebstrap; scripts/install-deps.sh --tests)"
done
if [ -e "$root" ]; then
  grep -q " $base/" /proc/mounts && fail "something is mounted under $base"
  rm -rf --one-file-system "$root"
fi
mkdir -p "$base"
if [ "${TARNBOLT_CHROOT_KEEP:-0}" != 1 ]; then trap 'rm -rf --one-file-system "$root" "$base/tarnbolt.log"; rmdir "$base" 2>/dev/null' EXIT; fi
total=$SECONDS

# The test tools found installed; $1 lists the ones allowed (a regex).
test_tools() {
  in_root dpkg-query -W -f='${Package} ${Status}\n' | awk '/ok installed/ {print $1}' \
    | grep -Ex 'postgresql(-[0-9]+)?|nginx(-.*)?|chromium|firefox-esr|festival|festvox-.*|flite|xvfb|openbox|tint2|pulseaudio|libgtest-dev|googletest|libbenchmark-dev|clang-[0-9]+|lintian' \
    | grep -Evx "${1:-^$}" | tr '\n' ' '
}
left_out() {
  say "what $1 left out"
  enabled=$(in_root systemctl is-enabled postgresql 2>/dev/null)
  say "systemctl is-enabled postgresql: ${enabled:-(no such unit)}"
  [ "$enabled" = enabled ] && fail "PostgreSQL is enabled at boot"
  tools=$(test_tools "${2:-}")
  [ -z "$tools" ] || fail "test tools came with $1: $tools"
  say "no PostgreSQL server, nginx, browser, voice, test desktop, GoogleTest, clang or lintian${2:+ (but for $2)}"
}

timed "making a fresh Debian 12 chroot (mmdebstrap)" \
  mmdebstrap --quiet --variant=important --include=ca-certificates,sudo,git \
  --customize-hook='echo "exit 101" >"$1/usr/sbin/policy-rc.d"; chmod +x "$1/usr/sbin/policy-rc.d"' \
  --customize-hook='printf "127.0.0.1 localhost\n127.0.1.1 %s\n::1 localhost ip6-localhost ip6-loopback\n" "$(hostname)" >"$1/etc/hosts"' \
  bookworm "$root" "deb $mirror bookworm main" "deb $mirror bookworm-updates main" "deb $security bookworm-security main"
# No service starts inside the chroot (policy-rc.d above): it is no booted
# system, and nothing of it may stay running. Its /etc/hosts names this
# machine, as the installer's does (sudo looks the name up).
usage "the fresh chroot"

say "the user $user with sudo, and the committed files of HEAD in ~/tarnbolt"
in_root useradd --create-home --shell /bin/bash --groups sudo "$user" || fail "useradd"
echo "$user ALL=(ALL) NOPASSWD: ALL" >"$root/etc/sudoers.d/$user"
chmod 440 "$root/etc/sudoers.d/$user"
mkdir -p "$root/home/$user/tarnbolt"
git archive HEAD | tar -x -C "$root/home/$user/tarnbolt" || fail "git archive"
in_root chown -R "$user:$user" "/home/$user/tarnbolt" || fail "chown"

timed "scripts/install-deps.sh (no --tests)" \
  as_user './scripts/install-deps.sh >install-deps.log 2>&1 || { tail -n 40 install-deps.log; exit 1; }; head -n 1 install-deps.log'
usage "after install-deps.sh"
left_out "the build-only install"

timed "building without tests and benchmarks into build-package/" \
  as_user 'TARNBOLT_BUILD_DIR=build-package ./scripts/build.sh -DTARNBOLT_BUILD_TESTS=OFF -DTARNBOLT_BUILD_BENCH=OFF >build.log 2>&1 || { tail -n 40 build.log; exit 1; }'
timed "making the package (cpack -G DEB)" \
  as_user '(cd build-package && cpack -G DEB >cpack.log 2>&1) || { tail -n 40 build-package/cpack.log; exit 1; }'
timed "installing it (sudo apt-get install ./build-package/tarnbolt_*.deb)" \
  as_user 'sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq ./build-package/tarnbolt_*.deb >apt.log 2>&1 || { cat apt.log; exit 1; }'
usage "with Tarnbolt installed"

# The package recommends a sound server for the microphone (pulseaudio or
# pipewire-pulse, as a desktop has one); apt installs what a package recommends.
left_out "installing the package" pulseaudio

timed "starting /usr/bin/tarnbolt on a test desktop" tests/harness/with-desktop.sh "$0" --start
say "passed in $((SECONDS - total)) s: a fresh Debian 12 built, packaged, installed and started Tarnbolt with install-deps.sh alone"
