#!/usr/bin/env bash
# Builds, once, the libraries that Debian does not ship in the form the
# program needs, from Debian's own source packages, into a cache outside the
# checkout:
#   build-deps.sh linux     gumbo 0.13.0, static, for this machine
#   build-deps.sh windows   that for mingw-w64, Qt 6 (qtbase) static for mingw-w64, and
#                           cpp-httplib's header (the tests' HTTP servers)
#   build-deps.sh paths     prints QD_GUMBO_LINUX=, QD_GUMBO_WIN=, QD_QT_WIN=,
#                           QD_HTTPLIB_WIN= (nothing is built)
#
# Cache layout (QD_DEPS_CACHE, default ~/.cache/quotedesk):
#   qt-<debian version>-mingw64-<key>/       Qt prefix: lib/cmake/Qt6, plugins/, ...
#   gumbo-0.13.0-mingw64-<key>/              include/gumbo.h, lib/libgumbo.a, lib/pkgconfig/gumbo.pc
#   gumbo-0.13.0-linux-<key>/                the same for this machine
#   httplib-<debian version>/                include/httplib.h (header-only use)
#   src/                                     the downloaded source packages
# <key> is a hash of the version, the compiler's version and the switches, so
# a change of any of them builds anew beside the old prefix. Each prefix is
# built in a folder of its own and renamed into place when complete: an
# interrupted build leaves nothing that looks finished.
#
# Why not Debian's packages: Debian has no Qt for mingw-w64, and its gumbo
# (0.10.1) predates the fixes of 0.11-0.13 (html5lib conformance, a failed
# assertion on some foreign-content pages, an overflow in numeric entities).
# The host Qt (qt6-base-dev, qt6-base-dev-tools) provides moc, rcc and uic for
# the cross build, so the Qt sources fetched are those of the same Debian
# version.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
what=${1:-windows}
cache=${QD_DEPS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quotedesk}
jobs=${QD_DEPS_JOBS:-6}
triplet=x86_64-w64-mingw32

gumbo_version=0.13.0
gumbo_tarball=gumbo-parser_${gumbo_version}+dfsg.orig.tar.xz
gumbo_sha256=1d01316617df9cefcd3f43235b519f606a5465a526a768734714fcc51ccb79e4
qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev 2>/dev/null || true)
# Debian builds cpp-httplib as a shared library for Linux only; its source
# package has the header, which works on its own.
httplib_version=$(dpkg-query -W -f='${Version}' libcpp-httplib-dev 2>/dev/null || true)

# The Qt switches: the modules and plugins the program and its tests use
# (Concurrent for the page loader's parse on a pool thread), TLS through
# Windows' own Schannel, nothing it does not use. Debian's tarball
# lacks wintab (tablet events), and without Direct2D the DirectWrite 3 font
# database does not link; the offscreen plugin the tests use needs FreeType
# (Qt's bundled copy); without OpenGL, "dynamic" OpenGL must go too, or the
# windows plugin does not compile. -fno-ipa-ra: GCC 12's inter-procedural register
# allocation miscompiles calls into QRandomGenerator with this tool chain.
qt_switches=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DFEATURE_opengl=OFF -DFEATURE_dbus=OFF -DFEATURE_sql=OFF -DFEATURE_printsupport=OFF
  -DFEATURE_concurrent=ON -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF -DFEATURE_icu=OFF
  -DFEATURE_zstd=OFF -DFEATURE_openssl=OFF -DFEATURE_schannel=ON
  -DFEATURE_system_zlib=ON -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF -DFEATURE_system_freetype=OFF
  -DFEATURE_freetype=ON -DFEATURE_tabletevent=OFF -DFEATURE_direct2d=OFF
  -DFEATURE_directwrite3=OFF -DINPUT_opengl=no -DFEATURE_opengl_dynamic=OFF -DFEATURE_dynamicgl=OFF
  "-DCMAKE_C_FLAGS=-fno-ipa-ra" "-DCMAKE_CXX_FLAGS=-fno-ipa-ra"
)
# gumbo keeps its assertions, as upstream's own build and Debian's package do:
# a parser whose invariants fail should stop, not go on with a broken tree.
gumbo_switches=(-DCMAKE_BUILD_TYPE=None "-DCMAKE_C_FLAGS=-O2 -fno-ipa-ra")

key() { printf '%s\n' "$@" | sha256sum | cut -c1-10; }
compiler_id() { "$1" --version | head -1; }

mingw_cc=$triplet-gcc-posix
mingw_cxx=$triplet-g++-posix
mingw_id=""
command -v "$mingw_cxx" >/dev/null && mingw_id="$(compiler_id "$mingw_cxx")"
host_id=""
command -v cc >/dev/null && host_id="$(compiler_id cc)"
gumbo_build_id=$(sha256sum "$top/cmake/gumbo/CMakeLists.txt" "$top/cmake/gumbo/gumbo.pc.cmake" | cut -c1-64)

qt_prefix=$cache/qt-${qt_version}-mingw64-$(key "$qt_version" "$mingw_id" "${qt_switches[@]}")
gumbo_win=$cache/gumbo-${gumbo_version}-mingw64-$(key "$gumbo_sha256" "$mingw_id" "$gumbo_build_id" "${gumbo_switches[@]}")
gumbo_linux=$cache/gumbo-${gumbo_version}-linux-$(key "$gumbo_sha256" "$host_id" "$gumbo_build_id" "${gumbo_switches[@]}")

httplib_prefix=$cache/httplib-$httplib_version

if [ "$what" = paths ]; then
  printf 'QD_GUMBO_LINUX=%s\nQD_GUMBO_WIN=%s\nQD_QT_WIN=%s\nQD_HTTPLIB_WIN=%s\n' \
    "$gumbo_linux" "$gumbo_win" "$qt_prefix" "$httplib_prefix"
  exit 0
fi

mkdir -p "$cache/src"
# One build at a time: a second run (another checkout's test run) waits and
# then finds the prefixes made.
exec 9>"$cache/.lock"
flock 9
# What an interrupted build left: no build runs now but this one.
rm -rf "$cache"/*.build.* "$cache"/src/*.dl.* "$cache"/src/apt.tmp.*

# An apt configuration of our own with deb-src lines, so the system's sources
# and lists are left as they are. Trixie serves gumbo 0.13.0's upstream
# tarball (its .dsc is not served; the tarball alone is all that is used, and
# its checksum is checked here).
apt_dir=$cache/src/apt
setup_apt() {
  [ -f "$apt_dir/apt.conf" ] && return
  local tmp=$apt_dir.tmp.$$
  rm -rf "$tmp"
  mkdir -p "$tmp"/{etc/apt.conf.d,etc/sources.list.d,etc/preferences.d,state/lists/partial,cache/archives/partial}
  local keyring=/usr/share/keyrings/debian-archive-keyring.gpg
  local mirror=${QD_DEBIAN_MIRROR:-http://deb.debian.org}
  cat >"$tmp/etc/sources.list" <<EOF
deb-src [signed-by=$keyring] $mirror/debian bookworm main
deb-src [signed-by=$keyring] $mirror/debian bookworm-updates main
deb-src [signed-by=$keyring] $mirror/debian-security bookworm-security main
deb-src [signed-by=$keyring] $mirror/debian trixie main
EOF
  cat >"$tmp/apt.conf" <<EOF
Dir::Etc "$apt_dir/etc";
Dir::State "$apt_dir/state";
Dir::Cache "$apt_dir/cache";
APT::Sandbox::User "root";
EOF
  sed -i "s|$apt_dir/|$tmp/|" "$tmp/apt.conf"
  APT_CONFIG=$tmp/apt.conf apt-get update -qq
  sed -i "s|$tmp/|$apt_dir/|" "$tmp/apt.conf"
  mv "$tmp" "$apt_dir"
}
apt_src() { APT_CONFIG=$apt_dir/apt.conf apt-get "$@"; }

fetch_gumbo() {
  local file=$cache/src/$gumbo_tarball
  if [ ! -f "$file" ]; then
    setup_apt
    local dl=$cache/src/gumbo.dl.$$
    rm -rf "$dl"
    mkdir -p "$dl"
    # The refused .dsc makes apt-get fail after the tarball is in.
    (cd "$dl" && apt_src source --download-only -qq "gumbo-parser=${gumbo_version}+dfsg-2" \
      >/dev/null 2>&1 || true)
    [ -f "$dl/$gumbo_tarball" ] || {
      echo "build-deps: could not fetch $gumbo_tarball" >&2
      exit 1
    }
    mv "$dl/$gumbo_tarball" "$file"
    rm -rf "$dl"
  fi
  echo "$gumbo_sha256  $file" | sha256sum -c --quiet - || {
    echo "build-deps: $file has the wrong checksum" >&2
    rm -f "$file"
    exit 1
  }
}

# build_gumbo PREFIX [CMAKE-ARGS...]
build_gumbo() {
  local prefix=$1
  shift
  [ -f "$prefix/lib/libgumbo.a" ] && return
  fetch_gumbo
  local work=$prefix.build.$$
  rm -rf "$work"
  mkdir -p "$work"
  tar xJf "$cache/src/$gumbo_tarball" -C "$work"
  cmake -S "$top/cmake/gumbo" -B "$work/build" -G Ninja -DGUMBO_SOURCE_DIR="$work/gumbo-parser" \
    -DCMAKE_INSTALL_PREFIX="$work/prefix" "${gumbo_switches[@]}" "$@" >/dev/null
  cmake --build "$work/build" -j "$jobs" >/dev/null
  cmake --install "$work/build" >/dev/null
  rm -rf "$prefix"
  mv "$work/prefix" "$prefix"
  rm -rf "$work"
  echo "build-deps: gumbo $gumbo_version in $prefix"
}

write_mingw_toolchain() {
  cat >"$1" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $mingw_cc)
set(CMAKE_CXX_COMPILER $mingw_cxx)
set(CMAKE_RC_COMPILER $triplet-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$triplet)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} /usr/$triplet/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
EOF
}

build_qt() {
  [ -f "$qt_prefix/lib/cmake/Qt6/Qt6Config.cmake" ] && return
  if [ -z "$qt_version" ]; then
    echo "build-deps: qt6-base-dev is not installed (its tools are the host Qt)" >&2
    exit 1
  fi
  local work=$qt_prefix.build.$$
  rm -rf "$work"
  mkdir -p "$work/src"
  setup_apt
  # The same Debian version as the host tools, with Debian's patches applied.
  (cd "$work/src" && apt_src source -qq "qt6-base=$qt_version" >/dev/null)
  local srcdir
  srcdir=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base*' | head -1)
  write_mingw_toolchain "$work/toolchain.cmake"
  local start=$SECONDS
  cmake -S "$srcdir" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$work/toolchain.cmake" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_INSTALL_PREFIX="$work/prefix" "${qt_switches[@]}" >"$work/configure.log" 2>&1 || {
    tail -40 "$work/configure.log" >&2
    exit 1
  }
  echo "build-deps: Qt configured in $((SECONDS - start)) s; building with $jobs jobs"
  cmake --build "$work/build" -j "$jobs" >"$work/build.log" 2>&1 || {
    grep -m20 -B2 -A10 'error' "$work/build.log" >&2 || tail -40 "$work/build.log" >&2
    exit 1
  }
  cmake --install "$work/build" >/dev/null
  rm -rf "$qt_prefix"
  mv "$work/prefix" "$qt_prefix"
  rm -rf "$work"
  echo "build-deps: Qt $qt_version for mingw-w64 in $qt_prefix ($((SECONDS - start)) s)"
}

fetch_httplib() {
  [ -f "$httplib_prefix/include/httplib.h" ] && return
  if [ -z "$httplib_version" ]; then
    echo "build-deps: libcpp-httplib-dev is not installed (its version is the one fetched)" >&2
    exit 1
  fi
  setup_apt
  local work=$httplib_prefix.build.$$
  rm -rf "$work"
  mkdir -p "$work/src" "$work/prefix/include"
  (cd "$work/src" && apt_src source -qq "cpp-httplib=$httplib_version" >/dev/null 2>&1)
  cp "$(find "$work/src" -mindepth 2 -maxdepth 2 -name httplib.h | head -1)" "$work/prefix/include/"
  rm -rf "$httplib_prefix"
  mv "$work/prefix" "$httplib_prefix"
  rm -rf "$work"
  echo "build-deps: cpp-httplib's header in $httplib_prefix"
}

case "$what" in
  linux)
    build_gumbo "$gumbo_linux"
    ;;
  windows)
    work_tc=$(mktemp)
    trap 'rm -f "$work_tc"' EXIT
    write_mingw_toolchain "$work_tc"
    build_gumbo "$gumbo_win" -DCMAKE_TOOLCHAIN_FILE="$work_tc"
    fetch_httplib
    build_qt
    ;;
  *)
    echo "usage: $0 linux|windows|paths" >&2
    exit 2
    ;;
esac
