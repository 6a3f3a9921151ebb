#!/usr/bin/env bash
# Runs a command in a network namespace of its own with only loopback up. The
# single-instance socket lives in the abstract namespace, which is per network
# namespace: so a test's copies of the program never meet another test run's
# on the same machine, and its servers are reachable only from inside.
if unshare -n true 2>/dev/null; then
  exec unshare -n bash -c 'ip link set lo up && exec "$@"' isolated "$@"
fi
if [ "${CI:-}" = true ]; then
  echo "FAIL: cannot make a network namespace (unshare -n)" >&2
  exit 1
fi
echo "warning: no network namespace; running without isolation" >&2
exec "$@"
