#!/usr/bin/env bash
# long_work_bench.sh [BUILD_DIR] [ROUNDS]: copy, delete and compress pressed
# in the real main window beside cp -a, rm -rf and the library call alone,
# in one run (bench/long_work_bench.cpp); the tree is the 20,000-file tree of
# copy_bench.sh, the corpus that of lzh_bench.sh. Offscreen by default; set
# QT_QPA_PLATFORM=xcb and DISPLAY for a real X server.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
rounds=${2:-5}
driver=$build/bin/long_work_bench
[[ -x $driver ]] || { echo "no $driver: build the long_work_bench target first" >&2; exit 2; }
work=$(mktemp -d "${BENCH_DIR:-/tmp}/kavrel-long-work.XXXXXX")
trap 'rm -rf "$work"' EXIT
python3 "$(dirname "$(readlink -f "$0")")/small_files.py" "$work/tree" 8000 txt
mkdir "$work/corpus"
cp -r /usr/include/c++/12 "$work/corpus/12"
cp /usr/bin/cmake "$work/corpus/cmake"
echo "tree: $(find "$work/tree" -type f | wc -l) files; corpus: $(find "$work/corpus" -type f | wc -l) files; $(nproc) cores"
# The delete deletes for good, as rm -rf does (not into the trash).
mkdir -p "$work/home/.config/Kavrel"
printf '[Trash]\nuse=0\n' > "$work/home/.config/Kavrel/Kavrel.ini"
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  "$driver" "$work" "$rounds"
