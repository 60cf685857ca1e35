#!/usr/bin/env bash
# cmake --install into a temporary DESTDIR: exactly the expected files, each
# named by the application id, and the desktop's validators accept them.
# Usage: install_tree.sh BUILD_DIR
set -euo pipefail
build=$1
cache() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
id=$(cache KALMEO_APPLICATION_ID)
prefix=$(cache CMAKE_INSTALL_PREFIX)
stage=$(mktemp -d "${TMPDIR:-/tmp}/kalmeo-install.XXXXXX")
trap 'rm -rf "$stage"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

DESTDIR="$stage" cmake --install "$build" >/dev/null
root="$stage$prefix"

expected=("bin/kalmeo-player"
          "share/applications/$id.desktop"
          "share/metainfo/$id.metainfo.xml"
          "share/man/man1/kalmeo-player.1")
for size in 16 22 24 32 48 64 128 256; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/$id.png")
done
got=$(cd "$root" && find . \( -type f -o -type l \) | sed 's|^\./||' | sort)
want=$(printf '%s\n' "${expected[@]}" | sort)
[ "$got" = "$want" ] || fail "installed files differ from the expected ones:
$(diff <(echo "$want") <(echo "$got") || true)"
[ -z "$(find "$stage" -mindepth 1 -not -path "$root*" -type f)" ] || fail "files outside $prefix"
[ -x "$root/bin/kalmeo-player" ] || fail "the executable is not executable"

# Each icon is the size its folder says, with transparency.
for size in 16 22 24 32 48 64 128 256; do
    icon="$root/share/icons/hicolor/${size}x${size}/apps/$id.png"
    [ "$(identify -format '%wx%h %[channels]' "$icon")" = "${size}x${size} srgba" ] ||
        fail "$icon: $(identify -format '%wx%h %[channels]' "$icon")"
done

desktop="$root/share/applications/$id.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate rejects $desktop"
entry() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(entry Icon)" = "$id" ] || fail "Icon is '$(entry Icon)', not the id"
[ "$(entry StartupWMClass)" = "$id" ] || fail "StartupWMClass is '$(entry StartupWMClass)', not the id"
[ "$(entry Exec)" = kalmeo-player ] || fail "Exec is '$(entry Exec)'"

metainfo="$root/share/metainfo/$id.metainfo.xml"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects $metainfo"
grep -q "<id>$id</id>" "$metainfo" || fail "metainfo id is not $id"
grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo" || fail "metainfo launchable"
grep -q '<release version="2.1"' "$metainfo" || fail "metainfo has no release 2.1"

# The manual page formats without complaint.
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$root/share/man/man1/kalmeo-player.1" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man page: $warnings"

# Every per-user file the manual page lists lies in the configured program
# folder, and the README's table lists the same ones (for the default name).
folder=$(cache KALMEO_PROGRAM_FOLDER)
source_dir=$(cache CMAKE_HOME_DIRECTORY)
listed=$(LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$root/share/man/man1/kalmeo-player.1" 2>/dev/null |
         sed -n '/^FILES/,/^[A-Z]/s/^ \{7\}\(\$XDG_[A-Z_]*\/.*\)$/\1/p' | sort)
[ "$(wc -l <<<"$listed")" -ge 4 ] || fail "man page lists too few per-user files: $listed"
while read -r file; do
    [ "$(cut -d/ -f2 <<<"$file")" = "$folder" ] || fail "man page: $file is not in the folder $folder"
done <<<"$listed"
in_readme=$(sed -n 's/^| `\${\(XDG_[A-Z_]*\):-[^}]*}\/\([^`]*\)` |.*/$\1\/\2/p' "$source_dir/README.md" | sort)
[ "$in_readme" = "$(sed "s|^\([^/]*\)/$folder/|\1/kalmeo-player/|" <<<"$listed")" ] ||
    fail "the README's per-user files differ from the man page's:
$(diff <(echo "$in_readme") <(echo "$listed") || true)"

echo "install tree: ${#expected[@]} files under $prefix, validators pass, $(wc -l <<<"$listed") per-user files documented"
