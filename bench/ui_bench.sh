#!/usr/bin/env bash
# The main window's speed: start-up of the real program to its first shown
# (painted) window, offscreen and under Xvfb, and entering a folder of
# 10,000 files (bench/ui_bench.cpp), beside `ls` on the same folder.
#   bash bench/ui_bench.sh [runs]
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-7}"
cmake --build build -j8 --target kavrel ui_bench >/dev/null
program="$PWD/build/bin/kavrel"

work="$(mktemp -d /tmp/kavrel-uibench-XXXXXX)"
xvfb_pid=""
cleanup() { [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$work/home" "$work/start" "$work/big"
(cd "$work/big" && seq -f "file_%05g.txt" 1 10000 | xargs touch)

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# Wall time of the whole process: exec, libraries, window, first paint, exit.
startup() {
  local platform="$1" display="${2:-}"
  for _ in $(seq "$runs"); do
    local t0 t1
    t0=$(date +%s%N)
    (cd "$work/start" && env -i PATH="$PATH" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
        XDG_DATA_HOME="$work/home/.local/share" LANG=C.UTF-8 DISPLAY="$display" \
        QT_QPA_PLATFORM="$platform" KAVREL_QUIT_WHEN_SHOWN=1 "$program" 2>/dev/null)
    t1=$(date +%s%N)
    echo $(( (t1 - t0) / 1000 ))
  done | median
}

echo "start-up to the first painted window, whole process, median of $runs (target < 300 ms):"
ms() { awk -v us="$1" 'BEGIN { printf "%6.1f", us / 1000 }'; }
echo "  offscreen: $(ms "$(startup offscreen)") ms"
if command -v Xvfb >/dev/null; then
  display=":$((80 + RANDOM % 9))"
  Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
  echo "  Xvfb:      $(ms "$(startup xcb "$display")") ms"
fi

echo "peer on the same 10,000-file folder, median of $runs:"
ls_us=$(for _ in $(seq "$runs"); do
  t0=$(date +%s%N); ls "$work/big" >/dev/null; t1=$(date +%s%N); echo $(( (t1 - t0) / 1000 ))
done | median)
echo "  ls (sorted listing, whole process): $(ms "$ls_us") ms"
echo
build/bin/ui_bench 10000 2>/dev/null
