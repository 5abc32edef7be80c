#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing Tarnbolt needs.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git
  # Qt 6.4 and QCoro 0.8
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools qt6-svg-dev
  qml6-module-qtquick qml6-module-qtquick-window qml6-module-qtquick-controls
  qml6-module-qtquick-layouts qml6-module-qtquick-templates qml6-module-qtqml-workerscript
  qml6-module-qtqml qml6-module-qtquick-shapes
  qcoro-qt6-dev qt6-websockets-dev libgl-dev libxcb1-dev libxcb-keysyms1-dev libxcb-xkb-dev libxcb-xtest0-dev libxcb-xinput-dev libxcb-xfixes0-dev nlohmann-json3-dev
  # the agent service's databases: SQLite and PostgreSQL drivers of Qt Sql, and a
  # PostgreSQL server for its tests
  libqt6sql6-sqlite libqt6sql6-psql postgresql
  # tests and benchmarks
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # fuzz targets (fuzz/run.sh): clang with libFuzzer and the sanitizer runtimes
  clang-14 libclang-rt-14-dev
  # what the program runs and the test desktop
  zsh procps coreutils xvfb xauth openbox tint2 dbus dbus-x11 at-spi2-core
  fonts-dejavu-core fonts-material-design-icons-iconfont
  libtesseract-dev tesseract-ocr tesseract-ocr-eng libleptonica-dev libpoppler-cpp-dev zlib1g-dev
  python3-gi gir1.2-gtk-3.0
  # a compositing manager for the with/without-compositor desktop, colour emoji, the desktop's opener
  xcompmgr fonts-noto-color-emoji xdg-utils xdotool
  # the desktop's own launcher of desktop entries (the login item test runs its entry)
  libglib2.0-bin
  # xwd: a window's own pixels with their alpha (the island's shadow test)
  x11-apps
  # the browser the page-script tests drive (headless, over the DevTools protocol)
  chromium
  # the browser the accessibility road of form filling is tried in beside Chromium
  firefox-esr
  # speech: recognition with the en-us model, the microphone through Qt Multimedia and
  # PulseAudio (the test desktop's private server), spoken test audio
  pocketsphinx pocketsphinx-en-us libpocketsphinx-dev libsphinxbase-dev qt6-multimedia-dev pulseaudio pulseaudio-utils espeak-ng sphinxbase-utils
  # the speech benchmark's voices built from recorded people: festival's slt (HTS)
  # and kal (diphones), flite's slt, rms, awb and kal16
  festival festvox-us-slt-hts festvox-kallpc16k flite
  # a second clipboard owner for the clipboard tests
  xclip
  # the contained first run of shell commands, where the kernel refuses an overlay in a user namespace
  fuse-overlayfs
  # the sample commands the contained-run tests send (they must find the victim intact)
  zip zstd xxd openssh-client bzip2 xz-utils
  # peers the search benchmark compares against
  ripgrep fd-find
  # image classification: OpenCV, its Haar cascades, EXIF reading, WebP decoding
  # at a reduced size; test pictures (sample photographs, Debian's wallpapers)
  libopencv-dev
  opencv-data
  libexif-dev
  libwebp-dev
  python3-skimage
  gnome-backgrounds
  desktop-base
  # the held-out picture set (tests/data/held-out-pictures.txt): other packages'
  # photographs and wallpapers, PDF manuals and their renderer, a camera's EXIF
  # written by exiftool, and real windows (a terminal, an editor) on test
  # desktops whose background xsetroot paints
  opencv-doc mate-backgrounds sway-backgrounds libtasn1-doc shared-mime-info
  poppler-utils libimage-exiftool-perl xterm mousepad x11-xserver-utils
  # the package test (scripts/package-test.sh): the package's checker, the desktop
  # entry's checker, the desktop's launcher of entries, the window tree
  lintian desktop-file-utils libgtk-3-bin x11-utils
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# One question to dpkg for the whole list: the installed ones answer
# "installed"; a package dpkg has never heard of is not in the answer.
declare -A installed=()
while read -r name status; do
  [ "$status" = installed ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "install-deps: installing ${#missing[@]} Debian packages: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
