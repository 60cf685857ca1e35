#!/usr/bin/env bash
# The per-user installer under Wine: a silent install puts the program, the
# Start-menu entry and the uninstall entry in place without administrator
# rights; the installed program starts; the uninstaller takes all of them
# away again. The payload is the tests' copy of the program, whose portal
# address no server answers here, so its update check ends quietly.
# Usage: installer_test.sh SOURCE_DIR BINARY_DIR
set -euo pipefail
source_dir="$1"
binary_dir="$2"
run="$binary_dir/wine-run"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

payload="$binary_dir/tests/windows/program/kalmeo-player.exe"
"$source_dir/scripts/package-windows" --program "$payload" --output "$work/installer.exe" >/dev/null

prefix="$binary_dir/wine-prefix"
user_dir="$(ls -d "$prefix"/drive_c/users/*/ | grep -v '/Public/$' | head -1)"
install_dir="$user_dir/AppData/Local/Programs/Kalmeo Player"
shortcut="$user_dir/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Kalmeo Player.lnk"
key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\KalmeoPlayer'

fail() { echo "FAILED: $*" >&2; exit 1; }

"$run" "Z:${work//\//\\}\\installer.exe" /S
for file in kalmeo-player.exe kalmeo-player.ico uninstall.exe; do
    [ -f "$install_dir/$file" ] || fail "$file not installed in $install_dir"
done
# The payload's code, shipped without its debug information.
objcopy=x86_64-w64-mingw32-objcopy
"$objcopy" -O binary --only-section=.text "$payload" "$work/payload.text"
"$objcopy" -O binary --only-section=.text "$install_dir/kalmeo-player.exe" "$work/installed.text"
cmp -s "$work/installed.text" "$work/payload.text" || fail "the installed program differs"
[ -f "$shortcut" ] || fail "no Start-menu entry"
entry="$("$run" reg query "$key")"
grep -q 'DisplayName.*Kalmeo Player' <<<"$entry" || fail "no uninstall entry: $entry"
version="$(sed -n 's/^!define WINDOWS_VERSION "\(.*\)"$/\1/p' "$binary_dir/resources/kalmeo-player-version.nsh")"
grep -q "DisplayVersion.*$version" <<<"$entry" || fail "uninstall entry without version $version: $entry"
grep -q 'QuietUninstallString.*uninstall.exe" /S' <<<"$entry" || fail "no quiet uninstall: $entry"
echo "installed: $(ls "$install_dir" | tr '\n' ' ')"

# The installed program starts and shows its main window.
setsid "$run" "$(sed 's|/|\\|g; s|^|Z:|' <<<"$install_dir")\\kalmeo-player.exe" >/dev/null 2>&1 &
program=$!
shown=
for _ in $(seq 1 100); do
    if "$run" "$binary_dir/kalmeo-window-probe.exe" | grep -q $'^window\tToolkitForm\tKalmeo Player\t'; then
        shown=1
        break
    fi
    sleep 0.2
done
kill -KILL -- "-$program" 2>/dev/null || true
wait "$program" 2>/dev/null || true
[ -n "$shown" ] || fail "the installed program showed no main window"
echo "the installed program started"
for _ in $(seq 1 50); do
    "$run" "$binary_dir/kalmeo-window-probe.exe" | grep -q $'\tKalmeo Player\t' || break
    sleep 0.2
done

# The update check's leftover goes too.
echo "[verze]" >"$install_dir/updateplayer.tmp"
"$run" "$(sed 's|/|\\|g; s|^|Z:|' <<<"$install_dir")\\uninstall.exe" /S
# The uninstaller carries on from a copy in the temporary folder.
for _ in $(seq 1 100); do
    [ -e "$install_dir" ] || break
    sleep 0.1
done
[ ! -e "$install_dir" ] || fail "left behind: $(ls -A "$install_dir")"
[ ! -e "$shortcut" ] || fail "Start-menu entry left behind"
if "$run" reg query "$key" >/dev/null 2>&1; then fail "uninstall entry left behind"; fi
echo "uninstalled"
