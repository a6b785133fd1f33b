#!/usr/bin/env bash
# The release zip as Windows shows it, read with mingw-w64's own tools (no Wine): what is
# in it; velorin.exe's icon (Explorer's), version information (its Properties) and
# manifest, read back from the exe's resources; the exe without debug sections, which
# stay beside the build in velorin.exe.debug; readme.txt and config.ini with Windows
# line ends, and what the readme must tell a user.
# Usage: release_windows.sh <zip> <source dir>
set -uo pipefail
zip=$(realpath "$1") source_dir=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
source "$source_dir/tests/system/cannot_run.sh"
tools=x86_64-w64-mingw32
command -v "$tools-windres" >/dev/null || cannot_run "no $tools-windres (scripts/windows installs mingw-w64)"
version=$(sed -n 's/^project(velorin VERSION \([0-9.]*\).*/\1/p' "$source_dir/CMakeLists.txt")
name="velorin-$version-windows-x64"

unzip -q "$zip" -d "$work" || fail "the zip does not unpack"
release="$work/$name"
listed=$(cd "$release" && find . -type f | sort | tr '\n' ' ')
wanted="./LICENSE.txt ./config.ini ./imagenes/estatica.jpg ./imagenes/estatica1.jpg ./imagenes/fuente.jpg ./imagenes/kiwi.jpg ./imagenes/particula.jpg ./imagenes/vel.jpg ./imagenes/velorin.jpg ./readme.txt ./velorin.exe ./velorin.mp3 "
[[ $listed == "$wanted" ]] || fail "the zip holds: $listed"
exe="$release/velorin.exe"

# Stripped, with the debug sections kept beside the build and named in the exe.
sections=$("$tools-objdump" -h "$exe") || fail "objdump cannot read velorin.exe"
grep -q ' \.debug_' <<<"$sections" && fail "velorin.exe has debug sections: $(grep -o '\.debug_[a-z_]*' <<<"$sections" | tr '\n' ' ')"
debug="$source_dir/build-win/velorin.exe.debug"
"$tools-objdump" -h "$debug" 2>/dev/null | grep -q ' \.debug_info' || fail "no debug sections in $debug"
# The link section (not loaded, so objcopy will not copy it out) as objdump dumps it: the
# file name, a zero, padding, and its CRC.
link=$("$tools-objdump" -s -j .gnu_debuglink "$exe" |
  awk '/^ [0-9a-f]+ /{for (i = 2; i <= 5; i++) if (length($i) == 8 && $i ~ /^[0-9a-f]+$/) printf "%s", $i}')
[[ ${link:0:34} == "$(printf velorin.exe.debug | od -An -tx1 | tr -d ' \n')" ]] ||
  fail "velorin.exe does not name velorin.exe.debug: $link"

# Its resources, decompiled.
"$tools-windres" -i "$exe" -O rc >"$work/resources.rc" || fail "windres cannot read velorin.exe's resources"
group=$(sed -n '/RT_GROUP_ICON/,/^END/p' "$work/resources.rc")
[[ -n $group ]] || fail "no icon"
for size in '\\000\\000' '\\060\\060' '\\040\\040' '\\020\\020'; do  # 256 (written 0), 48, 32, 16
  grep -q "\"$size\\\\000\\\\000\", 1, 32" <<<"$group" || fail "the icon has no ${size} image: $group"
done
for value in "FileVersion\", \"$version\"" "ProductVersion\", \"$version\"" 'ProductName", "velorin"' \
             'OriginalFilename", "velorin.exe"' "FileDescription\", \"the velorin demo by brask^zarv for solvenda '05\""; do
  grep -qF "VALUE \"$value" "$work/resources.rc" || fail "the version information has no $value"
done
grep -q "FILEVERSION ${version//./, }, 0" "$work/resources.rc" || fail "the version number is not $version"
grep -q '^1 24 /\* RT_MANIFEST \*/' "$work/resources.rc" || fail "no manifest"
"$tools-objcopy" -O binary --only-section=.rsrc "$exe" "$work/rsrc"
manifest=$(grep -a -o '<assembly.*</assembly>' <(tr -d '\r\n' <"$work/rsrc"))
for part in '<dpiAwareness xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">PerMonitorV2, PerMonitor</dpiAwareness>' \
            '<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true/pm</dpiAware>' \
            'requestedExecutionLevel level="asInvoker"' \
            '{35138b9a-5d96-4fbd-8e2d-a2440225f93a}' '{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}' \
            '{1f676c76-80e1-4239-95bb-83d0f6d0da78}' '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}' \
            "version=\"$version.0\""; do
  grep -qF -- "$part" <<<"$manifest" || fail "the manifest has no $part"
done

# Text files for Notepad: every line ends with CR LF.
for file in readme.txt config.ini LICENSE.txt; do
  [[ $(grep -c $'\r$' "$release/$file") == $(wc -l <"$release/$file") ]] || fail "$file has lines without CR LF"
done
readme=$(tr -d '\r' <"$release/readme.txt" | tr '\n' ' ' | tr -s ' ')
for said in "the show flickers" "sensitive to flashing lights" "64-bit Windows 7 or later" "tested under Wine 8" \
            "if config.ini is missing" 'says "Error al crear la ventana" and ends' "The MIT licence" "LICENSE.txt" \
            '%APPDATA%\velorin\config.ini'; do
  grep -qiF -- "$said" <<<"$readme" || fail "readme.txt does not say: $said"
done
echo "PASS: $name: $(stat -c %s "$exe") bytes, icon, version $version, manifest"
