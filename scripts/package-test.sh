#!/usr/bin/env bash
# Builds the Debian package from ./build (cpack), checks it (its files,
# its version against the tree's and that the version grows with each build,
# lintian, the AppStream metainfo, the desktop entry, the systemd unit, both
# manual pages as `man` shows them, no path of the build tree in its
# programs, the programs' and the helper's hardening), installs it with
# apt-get, runs one command contained through the installed containment
# helper, starts the installed program on a test desktop through its desktop
# entry (gtk-launch), waits for its tray icon and finds its lines in its log
# file, then purges the package and checks that nothing of it is left under
# /usr.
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
for tool in cpack dpkg-deb dpkg-architecture lintian appstreamcli man strings desktop-file-validate systemd-analyze gtk-launch xdotool xwininfo hardening-check git; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh --tests installs it)"
done
if dpkg-query -W -f='${Status}' tarnbolt 2>/dev/null | grep -q 'ok installed' \
  || [ -e /usr/bin/tarnbolt ] || [ -e /usr/bin/tarnbolt-server ] || [ -e /usr/lib/tarnbolt ] \
  || [ -e "/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/tarnbolt" ]; then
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

# Its files: the programs, the five modules and the containment helper in
# the architecture's private folder, the speech data, the desktop entry, the
# AppStream metainfo, the icons, the manual pages and the unit.
private=/usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/tarnbolt
listing=$(dpkg-deb -c "$deb") || fail "dpkg-deb -c"
for path in ./usr/bin/tarnbolt ./usr/bin/tarnbolt-server \
  .$private/libtarnbolt-audio.so .$private/libtarnbolt-ocr.so .$private/libtarnbolt-pdf.so \
  .$private/libtarnbolt-speech.so .$private/libtarnbolt-vision.so .$private/tarnbolt-contain \
  ./usr/share/tarnbolt/tarnbolt-requests.lm.bin ./usr/share/tarnbolt/tarnbolt-requests.dict \
  ./usr/share/applications/tarnbolt.desktop ./usr/share/metainfo/app.tarnbolt.tarnbolt.metainfo.xml \
  ./usr/share/icons/hicolor/scalable/apps/tarnbolt.svg \
  ./usr/share/icons/hicolor/48x48/apps/tarnbolt.png ./usr/share/icons/hicolor/256x256/apps/tarnbolt.png \
  ./usr/share/man/man1/tarnbolt.1.gz ./usr/share/man/man1/tarnbolt-server.1.gz \
  ./usr/share/systemd/user/tarnbolt-server.service ./usr/share/doc/tarnbolt/copyright; do
  grep -q " $path\$" <<<"$listing" || fail "the package has no $path"
done
grep -q '^ Depends:.*libqt6core6' < <(dpkg-deb -I "$deb") || fail "the package's Depends lack the linked libraries"
grep -q '^ Depends:.*tesseract-ocr-eng' < <(dpkg-deb -I "$deb") || fail "the package's Depends lack what it runs"
grep -q '^ Recommends:.*fuse-overlayfs' < <(dpkg-deb -I "$deb") || fail "the package does not recommend fuse-overlayfs"

say "its version, and that it grows with each build"
# The package bears the version of the build it packs, which is the tree's
# (cmake/BuildVersion.cmake). On a copy of the clone (its committed HEAD):
# the commit before has a lower version, a change of one's own makes a
# higher one, building again without a change keeps it, and a further
# change goes higher again; so apt-get takes each new package as an upgrade.
version=$(dpkg-deb -f "$deb" Version)
[ "$version" = "$(cat "$build/version/version.txt" 2>/dev/null)" ] \
  || fail "the package's version $version is not the build's ($build/version/version.txt)"
grep -Eq '^0\.1\.0(\+git[0-9]{14}\.([0-9]+\.)?[0-9a-f]{8}(\.[0-9]{14})?)?$' <<<"$version" || fail "the version $version has an unknown form"
if git rev-parse --verify -q HEAD~1 >/dev/null; then
  copy=$(mktemp -d /tmp/tarnbolt-package-version.XXXXXX)
  git clone -q --shared . "$copy/tree" || fail "git clone of the tree"
  version_of() { cmake -DSOURCE_DIR="$copy/tree" -DBASE=0.1.0 -DSTATE_DIR="$copy/state" -DPRINT=ON "$@" \
    -P cmake/BuildVersion.cmake 2>&1; }
  before=$(version_of -DREVISION=HEAD~1)
  clean=$(version_of)
  echo "a change" >>"$copy/tree/README.md"
  changed=$(version_of)
  again=$(version_of)
  sleep 1
  echo "another change" >>"$copy/tree/README.md"
  later=$(version_of)
  rm -rf "$copy"
  say "the commit before: $before; this one: $clean; changed: $changed; again: $again; changed further: $later"
  dpkg --compare-versions "$before" lt "$clean" || fail "the version does not grow from one commit to the next"
  dpkg --compare-versions "$clean" lt "$changed" || fail "a local change does not make a higher version"
  [ "$again" = "$changed" ] || fail "building again without a change made a new version"
  dpkg --compare-versions "$changed" lt "$later" || fail "a further change does not make a higher version"
fi

say "the programs' and the helper's hardening"
# Debian 12's dpkg-buildflags asks for no control-flow protection, so it is
# not required; everything else hardening-check looks for is. The helper is
# a position-independent program (a static one hardening-check cannot
# judge), built with _FORTIFY_SOURCE like the rest; but none of its calls
# into the C library takes the checked form (each buffer's size is either
# proven enough at compile time or unknown to the compiler), so
# hardening-check cannot tell its fortified code from plain.
extract=$(mktemp -d /tmp/tarnbolt-package-files.XXXXXX)
dpkg-deb -x "$deb" "$extract" || fail "dpkg-deb -x"
hardened=0
hardening-check --nocfprotection "$extract/usr/bin/tarnbolt" "$extract/usr/bin/tarnbolt-server" \
  && hardening-check --nocfprotection --nofortify "$extract$private/tarnbolt-contain" && hardened=1
rm -rf "$extract"
[ "$hardened" = 1 ] || fail "hardening-check"

say "lintian"
# A package made by CPack, not from a Debian source package: no source-side
# tags apply. Warnings fail too, and the package carries no override. No
# maintainer script: the private modules need no ldconfig.
timeout 300 lintian --fail-on error,warning --tag-display-limit 0 --suppress-tags no-manual-page \
  "$deb" || fail "lintian reports errors or warnings"
control=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t) || fail "dpkg-deb --ctrl-tarfile"
if grep -Eq 'postinst|postrm|triggers' <<<"$control"; then fail "the package has maintainer scripts or triggers: $control"; fi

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

say "the AppStream metainfo, the manual page, the programs' strings"
timeout 120 appstreamcli validate --no-net /usr/share/metainfo/app.tarnbolt.tarnbolt.metainfo.xml \
  || fail "appstreamcli validate"
# The manual pages as `man` shows them in a UTF-8 terminal of 80 columns: no
# word hyphenated (a name, a path or a variable copied from the page must
# work); the menu path with its arrow, and the settings example as JSON that
# holds the setting (the settings test reads the same example into the
# program's settings store); every command and option of `tarnbolt-server
# --help`, and its long names whole.
page=$(LC_ALL=C.UTF-8 MANWIDTH=80 timeout 60 man -l /usr/share/man/man1/tarnbolt.1.gz 2>&1) || fail "man -l tarnbolt.1.gz: $page"
server_page=$(LC_ALL=C.UTF-8 MANWIDTH=80 timeout 60 man -l /usr/share/man/man1/tarnbolt-server.1.gz 2>&1) \
  || fail "man -l tarnbolt-server.1.gz: $server_page"
for shown in "$page" "$server_page"; do
  if hyphenated=$(grep -E '(‐|[[:alnum:]]-)$' <<<"$shown"); then fail "a manual page hyphenates a word: $hyphenated"; fi
done
grep -q 'Settings › Server' <<<"$page" || fail "the manual page does not show \"Settings › Server\""
example=$(grep -m1 'tarnbolt.backendURL' <<<"$page")
python3 -c 'import json, sys; assert json.loads(sys.argv[1])["tarnbolt.backendURL"] == "http://127.0.0.1:8787"' "$example" \
  || fail "the manual page's settings example is no JSON setting: $example"
help=$(/usr/bin/tarnbolt-server --help) || fail "tarnbolt-server --help"
# "Commands:" lists one a line ("  devices approve <hash>  approve ..."), then a blank line.
commands=$(awk '/^Commands:/ { on = 1; next } on && /^$/ { exit } on && /^  [a-z]/ {
  sub(/^  /, ""); sub(/  .*/, ""); sub(/ <[^>]*>/, ""); print }' <<<"$help")
[ -n "$commands" ] || fail "tarnbolt-server --help lists no commands"
options=$(grep -oE '^ +(-[a-zA-Z], )?--[a-z-]+' <<<"$help" | grep -oE -- '--[a-z-]+')
while IFS= read -r name; do
  grep -qF -- "$name" <<<"$server_page" || fail "man tarnbolt-server does not name \"$name\" of tarnbolt-server --help"
done <<<"$commands"$'\n'"$options"$'\n~/.local/share/systemd/user\nTARNBOLT_TELEGRAM_WEBHOOK_URL'
# No installed program holds a path of the build tree or of the sources:
# the installed programs find their modules and helper from their own place.
for tree in "$(realpath "$build")" "$PWD"; do
  while IFS= read -r path; do
    [ -f "$path" ] && [ "$(head -c 4 "$path" | tr -d '\0')" = $'\x7fELF' ] || continue
    # Both 8-bit and UTF-16 strings (Qt's string literals are UTF-16).
    if { strings -a "$path"; strings -a -e l "$path"; } | grep -qF "$tree/"; then fail "$path holds the path $tree"; fi
  done <<<"$installed"
done

say "running a command contained through the installed helper"
# As the program runs it: the place overlaid, the command's writes kept in
# the run's upper layer, the place itself untouched.
mkdir -p "$scratch/place" "$scratch/contain/run"
chmod 700 "$scratch/contain" "$scratch/contain/run"
echo kept >"$scratch/place/victim"
timeout 60 "$private/tarnbolt-contain" --run "$scratch/contain/run" --place "$scratch/place" --hide "$scratch/contain" \
  -- sh -c 'echo changed >"$1/victim"; echo made >"$1/new"' sh "$scratch/place" >"$scratch/contain.log" 2>&1 \
  || { cat "$scratch/contain.log" >&2; fail "the installed tarnbolt-contain did not run the command"; }
[ "$(cat "$scratch/place/victim")" = kept ] && [ ! -e "$scratch/place/new" ] \
  || fail "the contained command changed the place itself"
[ "$(cat "$scratch/contain/run/0/upper/victim" 2>/dev/null)" = changed ] && [ -f "$scratch/contain/run/0/upper/new" ] \
  || fail "the contained command's writes are not in its upper layer"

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
launch() {
  env -u TARNBOLT_MODULE_DIR -u TARNBOLT_DATA_DIR -u TARNBOLT_CONFIG_DIR -u TARNBOLT_BASE_URL \
    -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_CACHE_HOME \
    HOME="$scratch/home" XDG_RUNTIME_DIR="$scratch/runtime" TARNBOLT_PACKAGE_TEST="$scratch" \
    timeout 120 tests/harness/with-desktop.sh scripts/package-test-launch.sh "$scratch" "${TARNBOLT_SCREENSHOT:-}"
}
# Once on a CI machine the icon did not appear within the two minutes and
# nothing said why: what the launch and the program wrote is shown, and the
# desktop is started once more (a start that fails again fails the test).
if ! launch; then
  say "the tray icon did not appear; what gtk-launch and the program wrote:"
  cat "$scratch/gtk-launch.log" >&2 2>/dev/null
  tail -n 40 "$scratch/home/.local/share/Tarnbolt/tarnbolt.log" >&2 2>/dev/null
  say "starting it once more (unsteady if it appears now)"
  launch || fail "the installed program's tray icon did not appear"
fi
# Started from its desktop entry, its standard error went to gtk-launch's:
# its lines are in its log file, with its version.
log=$scratch/home/.local/share/Tarnbolt/tarnbolt.log
grep -q "Tarnbolt: starting, version $version\$" "$log" 2>/dev/null && grep -q 'Tarnbolt: started$' "$log" \
  || fail "the installed program's log $log lacks its start: $(tail -n 5 "$log" 2>&1)"

say "purging it"
apt_get purge tarnbolt >"$scratch/apt.log" 2>&1 || { cat "$scratch/apt.log" >&2; fail "apt-get purge tarnbolt"; }
left=""
while IFS= read -r path; do
  [ -f "$path" ] || [ -L "$path" ] && left+=" $path"
  case "$path" in */tarnbolt) [ -d "$path" ] && left+=" $path" ;; esac
done <<<"$installed"
[ -z "$left" ] || fail "left under /usr after the purge:$left"
say "passed: built, checked, installed, started from its desktop entry, purged"
