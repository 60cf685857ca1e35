#!/usr/bin/env bash
# scripts/package builds the Debian package and lintian finds no error in it;
# the package holds the install tree under /usr and depends on what the
# station pages and the dialogs need. Skipped (77) without the packaging tools.
# Usage: package.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$1 build=$2
for tool in dpkg-buildpackage dh lintian; do
    command -v "$tool" >/dev/null || { echo "SKIP: '$tool' is not installed (scripts/bootstrap installs it)"; exit 77; }
done
fail() { echo "FAIL: $*" >&2; exit 1; }
id=$(sed -n 's/^KALMEO_APPLICATION_ID:[A-Z]*=//p' "$build/CMakeCache.txt")
out=$(mktemp -d "${TMPDIR:-/tmp}/kalmeo-package-test.XXXXXX")
trap 'rm -rf "$out"' EXIT

KALMEO_PACKAGE_DIR="$out" "$source_dir/scripts/package" -DKALMEO_APPLICATION_ID="$id" >"$out/log" 2>&1 ||
    fail "scripts/package failed (a lintian error fails it): $(grep -E '^(E|W):|package:' "$out/log")"
grep -E '^W:' "$out/log" && echo "(lintian warnings above)"
deb=$(ls "$out"/kalmeo-player_*.deb)

depends=$(dpkg-deb -f "$deb" Depends)
for needed in libwebkit2gtk-4.1-0 libdbusmenu-glib4 libdbusmenu-gtk3-4 libgtkmm-3.0-1v5 glib-networking libjpeg62-turbo \
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav \
    fonts-liberation fonts-urw-base35; do
    grep -Eq "(^|, )$needed( |,|$)" <<<"$depends" || fail "Depends lacks $needed: $depends"
done

files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sort)
expected=$(printf '%s\n' ./usr/bin/kalmeo-player "./usr/share/applications/$id.desktop" \
    "./usr/share/metainfo/$id.metainfo.xml" ./usr/share/man/man1/kalmeo-player.1.gz \
    ./usr/share/doc/kalmeo-player/changelog.gz ./usr/share/doc/kalmeo-player/copyright \
    $(for size in 16 22 24 32 48 64 128 256; do echo "./usr/share/icons/hicolor/${size}x${size}/apps/$id.png"; done) | sort)
[ "$files" = "$expected" ] || fail "package contents differ: $(diff <(echo "$expected") <(echo "$files") || true)"
echo "package: $(basename "$deb") builds, lintian reports no error"
