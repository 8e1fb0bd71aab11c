#!/usr/bin/env bash
# The demo provider as a newcomer uses it: start, talk to each service over verified TLS,
# start again (quick, same ports), seed the client's settings, stop, and nothing left running.
set -u
root=$(cd "$(dirname "$0")/../.." && pwd)
demo=$root/tools/demo-provider
python=$(command -v /usr/bin/python3 || command -v python3)
state=$(mktemp -d "${TMPDIR:-/tmp}/demo.XXXXXX")
passed=0 failed=0

ok() { echo "ok    $*"; passed=$((passed + 1)); }
fail() { echo "FAIL  $*"; failed=$((failed + 1)); }
expect() { local what=$1; shift; if "$@"; then ok "$what"; else fail "$what"; fi; }

cleanup() {
    "$demo" stop "$state" >/dev/null 2>&1
    rm -rf "$state"
}
trap cleanup EXIT

tls_verifies() {
    local port=$1; shift
    echo | openssl s_client -connect "127.0.0.1:$port" -CAfile "$state/ca.pem" -verify_return_error "$@" 2>&1 \
        | grep -q 'Verify return code: 0 (ok)'
}

if ! "$demo" start "$state"; then
    fail "demo starts"
    cat "$state/dovecot/dovecot.log" "$state/https.log" 2>/dev/null
    echo "$passed passed, $failed failed"
    exit 1
fi
ok "demo starts"
source "$state/env"
expect "status tells it runs" "$demo" status "$state"
expect "env file is private" test "$(stat -c %a "$state/env")" = 600
expect "IMAPS certificate verifies for 127.0.0.1" tls_verifies "$PLIMSA_IMAP_PORT" -verify_ip 127.0.0.1
expect "web certificate verifies for localhost" tls_verifies "${PLIMSA_WEB_HOST##*:}" -verify_hostname localhost
expect "SOAP certificate verifies for localhost" tls_verifies "$PLIMSA_SOAP_PORT" -verify_hostname localhost
if "$python" "$root/tests/peers/demo_check.py" "$state"; then ok "services answer as the client expects"; else fail "services answer as the client expects"; fi

# The client starts the update program at its start: against the demo it finds the current
# build and ends without a word.
if [ -n "${PLIMSA_BIN_DIR:-}" ] && [ -x "$PLIMSA_BIN_DIR/updater" ]; then
    prompts=$state/updater-prompts.log
    PLIMSA_PROMPT_LOG=$prompts QT_QPA_PLATFORM=offscreen timeout 30 "$PLIMSA_BIN_DIR/updater" Plimsa 1.1.3 \
        "https://$PLIMSA_UPDATE_HOST/update/plimsa.xml" "$state/Fax" >/dev/null 2>&1
    expect "updater ends with 0 against the demo" test $? -eq 0
    expect "updater says nothing against the demo" test ! -s "$prompts"
fi

cp "$state/env" "$state/env.first"
started=$(date +%s%N)
expect "second start succeeds" "$demo" start "$state"
elapsed_ms=$(( ($(date +%s%N) - started) / 1000000 ))
expect "second start is quick (${elapsed_ms} ms)" test "$elapsed_ms" -lt 5000
expect "second start keeps the environment" cmp -s "$state/env" "$state/env.first"

config=$state/config
settings=$config/Brenk/Plimsa.conf
expect "seed-settings writes the demo account" "$demo" seed-settings "$state" "$config"
expect "settings file is 0600" test "$(stat -c %a "$settings")" = 600
expect "settings hold the demo number" grep -qx "senderFax=$PLIMSA_DEMO_NUMBER" "$settings"
expect "settings hold a scrambled password, not the clear one" \
    sh -c "grep -q '^password=' '$settings' && ! grep -qF '$PLIMSA_DEMO_PASSWORD' '$settings'"
cp "$settings" "$state/settings.first"
expect "seed-settings again changes nothing" "$demo" seed-settings "$state" "$config"
expect "settings unchanged" cmp -s "$settings" "$state/settings.first"
own=$state/own-config
mkdir -p "$own/Brenk"
printf '[General]\nsenderFax=0033999999999\npassword=x\n' >"$own/Brenk/Plimsa.conf"
cp "$own/Brenk/Plimsa.conf" "$state/own.first"
"$demo" seed-settings "$state" "$own" >/dev/null
expect "a configured account is never replaced" cmp -s "$own/Brenk/Plimsa.conf" "$state/own.first"

instance=$(sed -n 's/^instance_name = //p' "$state/dovecot/dovecot.conf")
dovecot_pid=$(cat "$state/dovecot/run/master.pid" 2>/dev/null || cat "$(cat "$state/base_dir")/master.pid")
peer_pid=$(cat "$state/https.pid")
expect "stop succeeds" "$demo" stop "$state"
gone() { ! [ -d "/proc/$1" ] || grep -q '^State:.*Z' "/proc/$1/status"; }
expect "Dovecot master is gone" gone "$dovecot_pid"
expect "HTTPS peer is gone" gone "$peer_pid"
# No live process's command line holds the text (the bracket keeps grep's own from matching).
none_match() { ! grep -qsa -- "[${1:0:1}]${1:1}" /proc/[0-9]*/cmdline; }
expect "no Dovecot process of the demo is left" none_match "$instance/"
expect "no process names the state folder" none_match "$state"
expect "status tells it is stopped" sh -c "! '$demo' status '$state' >/dev/null"

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
