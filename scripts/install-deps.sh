#!/usr/bin/env bash
# Installs the Debian packages (Debian 12 and later) that the project needs:
#   install-deps.sh run    what building and running the program need
#   install-deps.sh test   that and the test tool chain (the default)
# Runs apt-get only for packages that are missing; uses sudo when not root.
set -euo pipefail

what=${1:-test}

# Building and running: compiler, CMake, Qt, ICU, libxcb (the tray watch and
# the popup's slide) with Qt's private Gui headers (the slide), CLI11 (the
# command lines), utfcpp (UTF-8 checks and encoding), and for the demo quote
# server cpp-httplib, OpenSSL and nlohmann-json; the Traditional-Chinese fonts
# the window uses; apt's source download and xz for gumbo, which
# scripts/build-deps.sh builds from Debian's sources.
run_packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins
  libicu-dev libcpp-httplib-dev xz-utils debian-archive-keyring
  libssl-dev ca-certificates nlohmann-json3-dev libcli11-dev libutfcpp-dev
  fonts-arphic-uming fonts-noto-cjk fonts-dejavu-core locales
  libxcb1-dev qt6-base-private-dev
)

# Testing: GoogleTest (also as sources, for the Windows build), Google
# Benchmark, clang and its fuzzing runtime, clang-format, the virtual X
# server and window manager of the end-to-end tests, a session bus for them
# with Python's D-Bus binding for the tray watcher double, and mingw-w64 with
# Wine for the Windows build (mingw's zlib; dpkg-dev unpacks the Qt sources);
# NSIS for its installer, lnkinfo to read the Start menu entry it makes and
# unzip for the portable zip.
test_packages=(
  git openssl
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-dev clang-format
  xvfb xauth icewm xdotool x11-utils x11-apps imagemagick iproute2
  dbus-daemon python3-dbus python3-gi
  dpkg-dev fakeroot file desktop-file-utils lintian
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64
  nsis liblnk-utils unzip
)

case "$what" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: $0 [run|test]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends \
    -o DPkg::Lock::Timeout=900 "${missing[@]}"
fi

# The program's users run it under zh_TW.UTF-8, and the tests do too; the
# ASCII helpers' test also needs a Latin-1 locale, where <cctype> would fold
# high bytes. A fresh machine has neither until they are generated.
for want in "zh_TW.UTF-8 UTF-8:zh_TW.utf8" "en_US ISO-8859-1:en_US.iso88591"; do
  entry=${want%%:*} name=${want#*:}
  locale -a 2>/dev/null | grep -qix "$name" && continue
  echo "generating the ${entry% *} locale"
  $SUDO sed -i "s/^# *\($entry\)\$/\1/" /etc/locale.gen
  grep -qx "$entry" /etc/locale.gen || echo "$entry" | $SUDO tee -a /etc/locale.gen >/dev/null
  generate=1
done
[ -z "${generate:-}" ] || $SUDO locale-gen >/dev/null
