#!/usr/bin/env bash
# The installed program as an unprivileged user meets it on the test display:
# built for a prefix, installed there by `cmake --install`, started from that
# tree by a user who cannot write it. No error box; the update check's
# temporary file lives in that user's cache folder, never beside the
# executable; the windows carry the application id as their class.
# Usage: installed_run.sh SOURCE_DIR BUILD_DIR PORTAL_HOST
set -euo pipefail
source_dir=$1 build=$2 portal_host=$3
port=${portal_host##*:}
id=$(sed -n 's/^KALMEO_APPLICATION_ID:[A-Z]*=//p' "$build/CMakeCache.txt")
folder=$(sed -n 's/^KALMEO_PROGRAM_FOLDER:[A-Z]*=//p' "$build/CMakeCache.txt")
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -n "${DISPLAY:-}" ] || fail "needs the test display"

work=$(mktemp -d "${TMPDIR:-/tmp}/kalmeo-installed.XXXXXX")
chmod 755 "$work"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    chmod -R u+w "$work" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
prefix="$work/prefix"

# The tree is kept in the build folder, so a second run only rebuilds what
# the new prefix touches.
tree="$build/installed-run"
cmake -S "$source_dir" -B "$tree" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKALMEO_BUILD_TESTS=OFF \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DKALMEO_PORTAL_HOST="$portal_host" -DKALMEO_APPLICATION_ID="$id" >/dev/null
cmake --build "$tree" --target kalmeo-player --parallel "$(nproc)" >/dev/null
cmake --install "$tree" >/dev/null
program="$prefix/bin/kalmeo-player"

# The user: nobody when we are root; otherwise ourselves, with the tree
# made read-only as a package's is.
home="$work/home"
mkdir -p "$home"
cp "${XAUTHORITY:-$HOME/.Xauthority}" "$home/.Xauthority" 2>/dev/null || : >"$home/.Xauthority"
if [ "$(id -u)" -eq 0 ]; then
    chown -R 65534:65534 "$home"
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
else
    chmod -R a-w "$prefix"
    as_user=()
fi
[ ! -w "$prefix/bin" ] || [ "$(id -u)" -eq 0 ] || fail "the installed tree is writable"
user_env=(env -i PATH=/usr/bin:/bin HOME="$home" DISPLAY="$DISPLAY" XAUTHORITY="$home/.Xauthority" NO_AT_BRIDGE=1)

portal_log="$work/portal.log"
start_portal() { # extra portal options...
    rm -f "$work/ready"
    python3 "$source_dir/tools/demo-portal/portal.py" --host 127.0.0.1 --port "$port" --log "$portal_log" \
        --ready-file "$work/ready" "$@" 2>"$work/portal.err" &
    portal_pid=$!
    pids+=("$portal_pid")
    for _ in $(seq 100); do [ -f "$work/ready" ] && return 0; sleep 0.1; done
    cat "$work/portal.err" >&2
    fail "the demo portal did not start on $portal_host"
}
stop_portal() { kill "$portal_pid" 2>/dev/null || true; wait "$portal_pid" 2>/dev/null || true; }

windows() { xdotool search --onlyvisible --name '^Kalmeo Player$' 2>/dev/null || true; }
is_dialog() { xprop -id "$1" _NET_WM_WINDOW_TYPE | grep -q _NET_WM_WINDOW_TYPE_DIALOG; }

# Runs the program until its main window shows. Prints one line per box
# that came first, "box <temporary file present: yes/no>", answering each.
run_until_main_window() { # extra environment...
    "${as_user[@]}" "${user_env[@]}" "$@" "$program" >"$work/player.out" 2>&1 &
    player_pid=$!
    pids+=("$player_pid")
    local answered="" deadline=$((SECONDS + 40))
    while [ $SECONDS -lt $deadline ]; do
        for window in $(windows); do
            if ! is_dialog "$window"; then
                main_window=$window
                return 0
            fi
            if [ "$window" != "$answered" ]; then
                answered=$window
                sleep 0.5
                [ -e "$cache_file" ] && echo "box yes" || echo "box no"
                xdotool windowfocus --sync "$window" key Return
            fi
        done
        sleep 0.1
    done
    cat "$work/player.out" >&2
    fail "the main window did not show"
}
quit_player() {
    xdotool windowfocus --sync "$main_window" key ctrl+F4
    local status=0
    timeout 20 tail --pid="$player_pid" -f /dev/null || fail "the program did not end"
    wait "$player_pid" || status=$?
    [ "$status" -eq 0 ] || fail "the program ended with $status: $(cat "$work/player.out")"
}

# 1. A newer version announced: the notice is the only box, and while it is
#    up the reply sits in the user's cache folder.
cache_file="$home/.cache/$folder/updateplayer.tmp"
start_portal --update-body '[verze]\r\nnova=1\r\n'
run_until_main_window >"$work/boxes"
boxes=$(cat "$work/boxes")
[ "$boxes" = "box yes" ] || fail "want the update notice alone, with the file in the cache folder; got '${boxes:-no box}': $(cat "$work/player.out")"
grep -q '"target": "/update_player.php?ver=2.1"' "$portal_log" || fail "no update request reached the portal"
class=$(xprop -id "$main_window" WM_CLASS)
[ "$class" = "WM_CLASS(STRING) = \"$id\", \"$id\"" ] || fail "window class: $class"
sleep 1
[ "$(windows | wc -l)" -eq 1 ] || fail "another window besides the main one"
[ ! -e "$cache_file" ] || fail "the temporary file was left in the cache folder"
[ "$(ls -A "$prefix/bin")" = kalmeo-player ] || fail "something was written beside the executable: $(ls -A "$prefix/bin")"
quit_player
stop_portal

# 2. A cache folder the user cannot write: the error box, as for an
#    executable's folder that cannot be written, and the program goes on.
blocked="$work/blocked-cache"
mkdir -p "$blocked"
chmod 555 "$blocked"
cache_file="$blocked/$folder/updateplayer.tmp"
start_portal
run_until_main_window XDG_CACHE_HOME="$blocked" >"$work/boxes"
boxes=$(cat "$work/boxes")
[ "$boxes" = "box no" ] || fail "want one error box for the unwritable cache folder; got '${boxes:-no box}'"
quit_player
stop_portal
echo "installed run: no error box, temporary file in the user's cache folder, windows of class $id"
