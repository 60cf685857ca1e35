#!/usr/bin/env bash
# The per-user installer under Wine: a silent install puts the program, the
# Start-menu entry and the uninstall entry in place without administrator
# rights; the uninstaller takes all of them away again. Until the player is
# built for Windows, the shell stand-in is the payload.
# Usage: installer_test.sh SOURCE_DIR BINARY_DIR
set -euo pipefail
source_dir="$1"
binary_dir="$2"
run="$binary_dir/wine-run"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$source_dir/scripts/package-windows" --program "$binary_dir/kalmeo-open-logger.exe" --output "$work/installer.exe" >/dev/null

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
cmp -s "$install_dir/kalmeo-player.exe" "$binary_dir/kalmeo-open-logger.exe" || fail "the installed program differs"
[ -f "$shortcut" ] || fail "no Start-menu entry"
entry="$("$run" reg query "$key")"
grep -q 'DisplayName.*Kalmeo Player' <<<"$entry" || fail "no uninstall entry: $entry"
grep -q 'DisplayVersion.*2\.1' <<<"$entry" || fail "uninstall entry without version 2.1: $entry"
grep -q 'QuietUninstallString.*uninstall.exe" /S' <<<"$entry" || fail "no quiet uninstall: $entry"
echo "installed: $(ls "$install_dir" | tr '\n' ' ')"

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
