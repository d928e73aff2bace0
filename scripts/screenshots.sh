#!/usr/bin/env bash
# Starts the real program under Xvfb with a temporary home and writes PNG
# screenshots of the main window, the settings dialog (its three tabs), the
# version dialog and the folder chooser into the folder given (default
# build/screenshots), to compare with the layout tables.
#   bash scripts/screenshots.sh [output-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
out="$(realpath -m "${1:-build/screenshots}")"
program="build/bin/kavrel"
[ -x "$program" ] || cmake --build build -j8 --target kavrel

home="$(mktemp -d /tmp/kavrel-shots-XXXXXX)"
display=":$((90 + RANDOM % 9))"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
cleanup() { kill "$xvfb_pid" 2>/dev/null || true; rm -rf "$home"; }
trap cleanup EXIT
for _ in $(seq 50); do
  [ -e "/tmp/.X11-unix/X${display#:}" ] && break
  sleep 0.1
done

# A small folder to browse, so that the lists show something.
mkdir -p "$home/work/資料" "$home/work/src" "$home/work/.config"
printf 'a' >"$home/work/readme.txt"; printf 'b' >"$home/work/写真.jpg"; printf 'c' >"$home/work/.hidden"
rm -rf "$out"; mkdir -p "$out"
(cd "$home/work" && env -i PATH="$PATH" HOME="$home" XDG_CONFIG_HOME="$home/.config" \
    XDG_DATA_HOME="$home/.local/share" XDG_CACHE_HOME="$home/.cache" LANG=C.UTF-8 \
    DISPLAY="$display" QT_QPA_PLATFORM=xcb KAVREL_SCREENSHOTS="$out" \
    timeout 30 "$OLDPWD/$program")
ls -1 "$out"
