# Runs the fax client against the demo provider when the user has no fax account yet.
# Sourced by scripts/run (bash):
#
#   source "$root/tools/demo/run-with-demo.sh"
#   if demo_needed; then demo_run <command> [args...]; exit $?; fi
#
# demo_needed   true when the client's settings name no account (senderFax), unless
#               PLIMSA_DEMO=0; PLIMSA_DEMO=1 asks for the demo whatever the settings say.
# demo_run      starts the demo provider (state in $PLIMSA_DEMO_STATE, by default
#               $XDG_STATE_HOME/plimsa-demo), seeds its account into settings of its own,
#               runs the command with the demo's environment and a home of its own (so the
#               user's real settings, cache and running client are never touched), then
#               returns the command's exit status. Every run that uses the demo is noted
#               in $state/clients; the demo stops only when the last of them has ended (a
#               second run that hands over to a running client must not stop the demo
#               under it).

demo_tools_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

demo_state_dir() {
    echo "${PLIMSA_DEMO_STATE:-${XDG_STATE_HOME:-$HOME/.local/state}/plimsa-demo}"
}

# The settings file the client reads: the portable one in the home folder when it exists.
demo_settings_file() {
    if [ -e "$HOME/Plimsa.ini" ]; then
        echo "$HOME/Plimsa.ini"
    else
        echo "${XDG_CONFIG_HOME:-$HOME/.config}/Brenk/Plimsa.conf"
    fi
}

demo_needed() {
    case "${PLIMSA_DEMO:-}" in
        0) return 1 ;;
        1) return 0 ;;
    esac
    local file
    file=$(demo_settings_file)
    [ -r "$file" ] || return 0
    # An account is a non-empty senderFax in the [General] section (keys before any section).
    ! awk '
        BEGIN { general = 1 }
        /^[ \t]*\[/ { general = ($0 ~ /^[ \t]*\[General\][ \t]*$/); next }
        general && /^[ \t]*senderFax[ \t]*=/ {
            value = $0; sub(/^[^=]*=[ \t]*/, "", value)
            if (value != "" && value != "\"\"") found = 1
        }
        END { exit found ? 0 : 1 }
    ' "$file"
}

# Runs "$@" while holding the demo's client lock, so that starts, notes and the last
# stop never interleave between two runs. The servers that a start leaves running must not
# inherit the lock, or it would never be free again.
demo_locked() {
    local state=$1; shift
    mkdir -p "$state"
    ( flock 9 && "$@" 9>&- ) 9>"$state/clients.lock"
}

demo_join() {
    local state=$1
    "$demo_tools_dir/demo-provider" start "$state" || return 1
    mkdir -p "$state/clients"
    echo $$ >"$state/clients/$$"
}

# Forgets this run (and runs that died without leaving), then stops the demo when no run
# that uses it is left.
demo_leave() {
    local state=$1 entry
    rm -f "$state/clients/$$"
    for entry in "$state"/clients/*; do
        [ -e "$entry" ] || continue
        kill -0 "${entry##*/}" 2>/dev/null || rm -f "$entry"
    done
    if [ -z "$(ls -A "$state/clients" 2>/dev/null)" ]; then
        "$demo_tools_dir/demo-provider" stop "$state" >/dev/null || true
    fi
}

demo_run() {
    [ $# -ge 1 ] || { echo "demo_run: no command" >&2; return 2; }
    local state rc=0
    state=$(demo_state_dir)
    demo_locked "$state" demo_join "$state" || return 1
    mkdir -p "$state/home/.config" "$state/runtime"
    chmod 700 "$state/home" "$state/runtime"
    "$demo_tools_dir/demo-provider" seed-settings "$state" "$state/home/.config" >/dev/null || return 1
    (
        # shellcheck disable=SC1091
        source "$state/env"
        echo "No fax account configured: the client runs against the demo provider on this machine."
        echo "Demo account $PLIMSA_DEMO_NUMBER, already set in the demo's own settings ($state/home);"
        echo "Its password is in $state/env. The demo stops when the last client using it ends."
        # The display stays reachable from the demo's own home and runtime folder.
        if [ -z "${XAUTHORITY:-}" ] && [ -e "$HOME/.Xauthority" ]; then
            export XAUTHORITY="$HOME/.Xauthority"
        fi
        if [ -n "${WAYLAND_DISPLAY:-}" ] && [ "${WAYLAND_DISPLAY#/}" = "$WAYLAND_DISPLAY" ] && [ -n "${XDG_RUNTIME_DIR:-}" ]; then
            export WAYLAND_DISPLAY="$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY"
        fi
        export HOME="$state/home" XDG_CONFIG_HOME="$state/home/.config" XDG_RUNTIME_DIR="$state/runtime"
        unset PLIMSA_DEMO_PASSWORD
        "$@"
    ) || rc=$?
    demo_locked "$state" demo_leave "$state"
    return $rc
}
