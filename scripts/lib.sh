# Shared by run.sh and test.sh; sourced, not run.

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
