# Shared by run.sh, test.sh and windows.sh; sourced, not run.

# qd_configure DIR CMAKE-ARGS...: configures DIR with Ninja when it is new.
# A folder that is already configured keeps the generator it has, so a
# build folder set up by hand with another generator is reused, not broken.
qd_configure() {
  local dir=$1
  shift
  local generator=(-G Ninja)
  if [ -f "$dir/CMakeCache.txt" ]; then generator=(); fi
  cmake -S "$top" -B "$dir" "${generator[@]}" "$@" >/dev/null
}

# qd_deps linux|windows: builds what scripts/build-deps.sh keeps in its cache
# when it is not there yet, then sets QD_GUMBO_LINUX, QD_GUMBO_WIN and
# QD_QT_WIN to the prefixes.
qd_deps() {
  "$top/scripts/build-deps.sh" "$1"
  eval "$("$top/scripts/build-deps.sh" paths)"
}

# qd_configure_windows DIR CMAKE-ARGS...: the Windows program cross-built
# with mingw-w64 against the cache's Qt and gumbo (qd_deps windows first).
# The demo quote server is not part of it (its gateway needs OpenSSL, which
# Debian has no mingw-w64 build of); the tests' own HTTP servers take
# cpp-httplib's header.
qd_configure_windows() {
  local dir=$1
  shift
  qd_configure "$dir" -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQD_CORE_ONLY=OFF -DQD_SERVER=OFF -DQD_BENCH=OFF \
    -DQD_MINGW_PREFIXES="$QD_QT_WIN;$QD_GUMBO_WIN" -DQD_GUMBO_ROOT="$QD_GUMBO_WIN" \
    -DQD_HTTPLIB_INCLUDE="$QD_HTTPLIB_WIN/include" \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake "$@"
}
