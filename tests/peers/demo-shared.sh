#!/usr/bin/env bash
# Two runs of the client share one demo provider: the run that ends first (a second start
# hands over to the first client and ends at once) leaves the demo running for the other,
# and the last one to end stops it.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
demo=$root/tools/demo-provider
state=$(mktemp -d "${TMPDIR:-/tmp}/demo-shared.XXXXXX")
export PLIMSA_DEMO_STATE=$state
passed=0 failed=0

ok() { echo "ok    $*"; passed=$((passed + 1)); }
fail() { echo "FAIL  $*"; failed=$((failed + 1)); }
expect() { local what=$1; shift; if "$@"; then ok "$what"; else fail "$what"; fi; }
demo_up() { "$demo" status "$state" >/dev/null 2>&1; }
demo_down() { ! demo_up; }

cleanup() {
    touch "$state/release"
    "$demo" stop "$state" >/dev/null 2>&1
    rm -rf "$state"
}
trap cleanup EXIT

# Each run is its own process, as two starts of scripts/run are.
run_client() {
    bash -c 'source "$1/tools/demo/run-with-demo.sh"; shift; demo_run "$@"' _ "$root" "$@"
}

run_client bash -c 'while [ ! -e "$0" ]; do sleep 0.1; done' "$state/release" >/dev/null &
first=$!
for _ in $(seq 600); do
    [ -n "$(ls -A "$state/clients" 2>/dev/null)" ] && break
    sleep 0.1
done
expect "the first run starts the demo" demo_up

run_client true >/dev/null
expect "a second run that ends at once leaves the demo to the first" demo_up

touch "$state/release"
wait "$first"
expect "the last run to end stops the demo" demo_down
expect "no run is left noted" test -z "$(ls -A "$state/clients" 2>/dev/null)"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
