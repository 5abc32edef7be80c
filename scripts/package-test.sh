#!/usr/bin/env bash
# Builds the Debian package from ./build (cpack), checks it (its files,
# lintian, the desktop entry, the systemd unit), installs it with apt-get,
# starts the installed program on a test desktop through its desktop entry
# (gtk-launch) and waits for its tray icon, then purges the package and
# checks that nothing of it is left under /usr.
#
# Needs root (it installs into /usr); as another user it says so and does
# nothing. It also does nothing when Tarnbolt is installed on this machine
# already (by the package or by `cmake --install`), rather than remove that.
# Every step is bounded in time; the whole takes about a minute or two.
#
#   scripts/package-test.sh [build-dir]     (default: build)
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
say() { echo "package-test: $*"; }
fail() { echo "package-test: FAILED: $*" >&2; exit 1; }

if [ "$(id -u)" -ne 0 ]; then
  say "skipped: installing the package into /usr needs root"
  exit 0
fi
for tool in cpack dpkg-deb lintian desktop-file-validate systemd-analyze gtk-launch xdotool xwininfo; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done
if dpkg-query -W -f='${Status}' tarnbolt 2>/dev/null | grep -q 'ok installed' \
  || [ -e /usr/bin/tarnbolt ] || [ -e /usr/bin/tarnbolt-server ] || [ -e /usr/lib/tarnbolt ]; then
  say "skipped: Tarnbolt is already installed on this machine (the test would remove it)"
  exit 0
fi

apt_get() { timeout 600 apt-get -o DPkg::Lock::Timeout=300 -y -qq "$@"; }

say "building the package"
rm -f "$build"/tarnbolt_*.deb
(cd "$build" && timeout 900 cpack -G DEB >cpack.log 2>&1) || { tail -n 30 "$build/cpack.log" >&2; fail "cpack"; }
deb=$(realpath "$(ls "$build"/tarnbolt_*.deb 2>/dev/null | head -n1)" 2>/dev/null)
[ -n "$deb" ] || fail "cpack made no tarnbolt_*.deb"
say "made $deb ($(du -h "$deb" | cut -f1))"

# Its files: the programs, the five modules, the speech data, the desktop
# entry, the icons, the manual pages and the unit.
listing=$(dpkg-deb -c "$deb") || fail "dpkg-deb -c"
for path in ./usr/bin/tarnbolt ./usr/bin/tarnbolt-server \
  ./usr/lib/tarnbolt/libtarnbolt-audio.so ./usr/lib/tarnbolt/libtarnbolt-ocr.so ./usr/lib/tarnbolt/libtarnbolt-pdf.so \
  ./usr/lib/tarnbolt/libtarnbolt-speech.so ./usr/lib/tarnbolt/libtarnbolt-vision.so \
  ./usr/share/tarnbolt/tarnbolt-requests.lm.bin ./usr/share/tarnbolt/tarnbolt-requests.dict \
  ./usr/share/applications/tarnbolt.desktop ./usr/share/icons/hicolor/scalable/apps/tarnbolt.svg \
  ./usr/share/icons/hicolor/48x48/apps/tarnbolt.png ./usr/share/icons/hicolor/256x256/apps/tarnbolt.png \
  ./usr/share/man/man1/tarnbolt.1.gz ./usr/share/man/man1/tarnbolt-server.1.gz \
  ./usr/share/systemd/user/tarnbolt-server.service ./usr/share/doc/tarnbolt/copyright; do
  grep -q " $path\$" <<<"$listing" || fail "the package has no $path"
done
grep -q '^ Depends:.*libqt6core6' < <(dpkg-deb -I "$deb") || fail "the package's Depends lack the linked libraries"
grep -q '^ Depends:.*tesseract-ocr-eng' < <(dpkg-deb -I "$deb") || fail "the package's Depends lack what it runs"

say "lintian"
# A package made by CPack, not from a Debian source package: no source-side
# tags apply. The modules are private plugins (no SONAME, no symbols file).
timeout 300 lintian --fail-on error --tag-display-limit 0 \
  --suppress-tags no-manual-page,shared-library-lacks-version,package-has-unnecessary-activation-of-ldconfig-trigger \
  "$deb" || fail "lintian reports errors"

scratch=$(mktemp -d /tmp/tarnbolt-package-test.XXXXXX)
cleanup() {
  [ -n "${app_pid:-}" ] && kill "$app_pid" 2>/dev/null
  if dpkg-query -W -f='${Status}' tarnbolt 2>/dev/null | grep -q 'ok installed'; then
    apt_get purge tarnbolt >/dev/null 2>&1
  fi
  rm -rf "$scratch"
}
trap cleanup EXIT

say "installing it with apt-get"
apt_get install "$deb" >"$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log" >&2; fail "apt-get install $deb"; }
installed=$(dpkg -L tarnbolt | grep '^/usr/' ) || fail "dpkg -L tarnbolt"

desktop-file-validate /usr/share/applications/tarnbolt.desktop || fail "desktop-file-validate"
grep -qx 'Exec=/usr/bin/tarnbolt' /usr/share/applications/tarnbolt.desktop || fail "the desktop entry does not start /usr/bin/tarnbolt"
grep -q '^ExecStart=/usr/bin/tarnbolt-server ' /usr/share/systemd/user/tarnbolt-server.service \
  || fail "the unit does not start /usr/bin/tarnbolt-server"
# As the user manager reads it (the manual page is checked above, and `man`
# may not be installed).
mkdir -p "$scratch/verify-runtime" && chmod 700 "$scratch/verify-runtime"
XDG_RUNTIME_DIR="$scratch/verify-runtime" timeout 60 systemd-analyze --user --man=no verify \
  /usr/share/systemd/user/tarnbolt-server.service >"$scratch/verify.log" 2>&1
verified=$?
if [ "$verified" -ne 0 ] || grep -q . "$scratch/verify.log"; then cat "$scratch/verify.log" >&2; fail "systemd-analyze verify"; fi
/usr/bin/tarnbolt --version | grep -q '^Tarnbolt ' || fail "tarnbolt --version"
/usr/bin/tarnbolt-server --version | grep -q '^tarnbolt-server ' || fail "tarnbolt-server --version"

say "starting the installed program through its desktop entry"
# A home of its own: the first start's tour and settings go there.
mkdir -p "$scratch/home" "$scratch/runtime"
chmod 700 "$scratch/runtime"
env -u TARNBOLT_MODULE_DIR -u TARNBOLT_DATA_DIR -u TARNBOLT_CONFIG_DIR -u TARNBOLT_BASE_URL \
  -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME \
  HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" TARNBOLT_PACKAGE_TEST="$scratch" \
  timeout 120 tests/harness/with-desktop.sh scripts/package-test-launch.sh "$scratch" "${TARNBOLT_SCREENSHOT:-}" \
  || fail "the installed program's tray icon did not appear"

say "purging it"
apt_get purge tarnbolt >"$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log" >&2; fail "apt-get purge tarnbolt"; }
left=""
while IFS= read -r path; do
  [ -f "$path" ] || [ -L "$path" ] && left+=" $path"
  case "$path" in */tarnbolt) [ -d "$path" ] && left+=" $path" ;; esac
done <<<"$installed"
[ -z "$left" ] || fail "left under /usr after the purge:$left"
say "passed: built, checked, installed, started from its desktop entry, purged"
