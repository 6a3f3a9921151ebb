#!/usr/bin/env bash
# Runs a command in a network namespace of its own with only loopback up: its
# servers are reachable only from inside, and the abstract socket namespace
# (the single-instance name of a copy without a private runtime folder) is the
# namespace's own, so a test's copies never meet another test run's.
if unshare -n true 2>/dev/null; then
  exec unshare -n bash -c 'ip link set lo up && exec "$@"' isolated "$@"
fi
if [ "${CI:-}" = true ]; then
  echo "FAIL: cannot make a network namespace (unshare -n)" >&2
  exit 1
fi
echo "warning: no network namespace; running without isolation" >&2
exec "$@"
