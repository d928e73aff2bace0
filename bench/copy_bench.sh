#!/usr/bin/env bash
# copy_bench.sh: the folder copy (cpyFol) and delete (delFol) side by side
# with cp -a and rm -rf, in one run on the same data:
#   - a tree of 20,000 small files (40 folders of 500, below 4 folders),
#   - one file of 1 GiB (copy only; peak memory printed for both).
# Each figure is the whole process's wall time, the median of ROUNDS runs,
# the peer and ours taking turns (a shared disk is noisy; the median is
# steadier than the best). Usage:
#   bench/copy_bench.sh [BUILD_DIR]          (default: build)
# Environment: BENCH_DIR (default /tmp) holds the data, removed at the end;
# ROUNDS (default 5); BIG_MB (default 1024).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
driver=$build/bin/copy_bench
[[ -x $driver ]] || { echo "no $driver: build the copy_bench target first" >&2; exit 2; }
rounds=${ROUNDS:-5}
big_mb=${BIG_MB:-1024}
work=$(mktemp -d "${BENCH_DIR:-/tmp}/kavrel-copy-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "data in $work ($(df -T "$work" | awk 'NR==2{print $2}'))"
python3 "$(dirname "$(readlink -f "$0")")/small_files.py" "$work/src/tree"
mkdir -p "$work/src/big" "$work/peer" "$work/ours"
head -c $((big_mb * 1024 * 1024)) /dev/urandom > "$work/src/big/big.bin"
sync

# wall seconds and peak KB of one command: "SECONDS KB"
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" > /dev/null
  cat "$work/time.txt"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

declare -A times
run() {  # name command...
  local name=$1; shift
  sync
  local out; out=$(measure "$@")
  times[$name]+="${out%% *}"$'\n'
  [[ $name == *big* ]] && memory[$name]=${out##* }
  return 0
}
declare -A memory

for ((r = 1; r <= rounds; r++)); do
  rm -rf "$work/peer/tree" "$work/ours/tree" "$work/peer/big" "$work/ours/big"
  if ((r % 2)); then
    run cp_tree cp -a "$work/src/tree" "$work/peer/"
    run ours_tree "$driver" copy "$work/src/tree" "$work/ours"
  else
    run ours_tree "$driver" copy "$work/src/tree" "$work/ours"
    run cp_tree cp -a "$work/src/tree" "$work/peer/"
  fi
  if ((r == 1)); then diff -r "$work/peer/tree" "$work/ours/tree" > /dev/null || { echo "copies differ" >&2; exit 1; }; fi
  if ((r % 2)); then
    run rm_tree rm -rf "$work/peer/tree"
    run ours_delete "$driver" delete "$work/ours/tree"
  else
    run ours_delete "$driver" delete "$work/ours/tree"
    run rm_tree rm -rf "$work/peer/tree"
  fi
  [[ ! -e $work/ours/tree ]] || { echo "delFol left the tree" >&2; exit 1; }
  if ((r % 2)); then
    run cp_big cp -a "$work/src/big" "$work/peer/"
    run ours_big "$driver" copy "$work/src/big" "$work/ours"
  else
    run ours_big "$driver" copy "$work/src/big" "$work/ours"
    run cp_big cp -a "$work/src/big" "$work/peer/"
  fi
  if ((r == 1)); then cmp "$work/src/big/big.bin" "$work/ours/big/big.bin" || exit 1; fi
done

b() { printf '%s' "${times[$1]}" | median; }
printf '\n%-34s %10s %10s %7s %s\n' "what" "peer s" "Kavrel s" "ratio" "target"
printf '%-34s %10s %10s %7s %s\n' "copy tree of 20,000 files" "$(b cp_tree)" "$(b ours_tree)" \
  "$(ratio "$(b ours_tree)" "$(b cp_tree)")" "<= 1.25 (cp -a)"
printf '%-34s %10s %10s %7s %s\n' "copy one ${big_mb} MiB file" "$(b cp_big)" "$(b ours_big)" \
  "$(ratio "$(b ours_big)" "$(b cp_big)")" "<= 1.10 (cp -a)"
printf '%-34s %10s %10s %7s %s\n' "delete tree of 20,000 files" "$(b rm_tree)" "$(b ours_delete)" \
  "$(ratio "$(b ours_delete)" "$(b rm_tree)")" "<= 1.25 (rm -rf)"
printf '%-34s %10s %10s\n' "peak memory, big file copy (KB)" "${memory[cp_big]}" "${memory[ours_big]}"
