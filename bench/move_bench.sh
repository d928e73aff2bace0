#!/usr/bin/env bash
# move_bench.sh: the move of a folder (the recorded copy, the fsyncs of every
# file and of each folder once, the delete of what was copied) side by side
# with mv, across two file systems, so that mv too has to copy and delete:
#   a tree of 20,000 small files (40 folders of 500, below 4 folders).
# Each figure is the whole process's wall time, the median of ROUNDS runs,
# mv and ours taking turns on fresh copies of the tree (made untimed).
# Usage:
#   bench/move_bench.sh [BUILD_DIR]          (default: build)
# Environment: FROM_DIR (default /dev/shm) holds the sources, TO_DIR
# (default /tmp) the destinations; they should be two file systems.
# ROUNDS (default 5).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
driver=$build/bin/copy_bench
[[ -x $driver ]] || { echo "no $driver: build the copy_bench target first" >&2; exit 2; }
rounds=${ROUNDS:-5}
from=$(mktemp -d "${FROM_DIR:-/dev/shm}/kavrel-move-bench.XXXXXX")
to=$(mktemp -d "${TO_DIR:-/tmp}/kavrel-move-bench.XXXXXX")
trap 'rm -rf "$from" "$to"' EXIT
echo "from $from ($(df -T "$from" | awk 'NR==2{print $2}')) to $to ($(df -T "$to" | awk 'NR==2{print $2}'))"

python3 "$(dirname "$(readlink -f "$0")")/small_files.py" "$from/tree"

measure() {
  /usr/bin/time -f "%e" -o "$to/time.txt" "$@" > /dev/null
  cat "$to/time.txt"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

mv_times=""
ours_times=""
for ((r = 1; r <= rounds; r++)); do
  rm -rf "$to/peer" "$to/ours" "$from/peer" "$from/ours"
  mkdir -p "$to/peer" "$to/ours" "$from/peer" "$from/ours"
  cp -a "$from/tree" "$from/peer/tree"
  cp -a "$from/tree" "$from/ours/tree"
  sync
  if ((r % 2)); then
    mv_times+="$(measure mv "$from/peer/tree" "$to/peer/")"$'\n'
    sync
    ours_times+="$(measure "$driver" move "$from/ours/tree" "$to/ours")"$'\n'
  else
    ours_times+="$(measure "$driver" move "$from/ours/tree" "$to/ours")"$'\n'
    sync
    mv_times+="$(measure mv "$from/peer/tree" "$to/peer/")"$'\n'
  fi
  [[ ! -e $from/ours/tree ]] || { echo "the move left its source" >&2; exit 1; }
  if ((r == 1)); then diff -r "$from/tree" "$to/ours/tree" > /dev/null || { echo "the moved tree differs" >&2; exit 1; }; fi
done

m=$(printf '%s' "$mv_times" | median)
o=$(printf '%s' "$ours_times" | median)
printf '\n%-34s %10s %10s %7s\n' "what" "mv s" "Kavrel s" "ratio"
printf '%-34s %10s %10s %7s\n' "move tree of 20,000 files" "$m" "$o" "$(awk -v a="$o" -v b="$m" 'BEGIN { printf "%.2f", a / b }')"
