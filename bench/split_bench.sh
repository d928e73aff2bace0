#!/usr/bin/env bash
# split_bench.sh: splitting a 1 GiB file into 100 MB pieces and joining them
# back, Kavrel's mnuDiv (through bench/split_bench_driver) side by side with
# `split -b` and `cat` in the same run, on the same file system, with the
# file in the page cache for both. Prints the median wall time of ROUNDS
# runs, the ratio to the peer and the peak resident memory (/usr/bin/time).
# Targets: wall time <= 1.2 x the peer's, peak memory < 64 MB.
#
#   BUILD=build SIZE_MB=1024 ROUNDS=5 bench/split_bench.sh
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${BUILD:-$here/../build}
driver=$build/bin/split_bench_driver
size_mb=${SIZE_MB:-1024}
rounds=${ROUNDS:-5}
piece_kb=102400   # 100 MB pieces: the reply to the size prompt
[[ -x $driver ]] || { echo "build $driver first (cmake --build $build --target split_bench_driver)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/split_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work"/{k,kj,p,pj}
echo "making a ${size_mb} MiB file of random bytes in $work"
head -c $((size_mb << 20)) /dev/urandom > "$work/k/big.bin"
cp "$work/k/big.bin" "$work/p/big.bin"
cat "$work/k/big.bin" "$work/p/big.bin" > /dev/null   # both in the page cache
sync

# measure NAME COMMAND...: appends "seconds kilobytes" to $work/NAME.
measure() {
  local name=$1
  shift
  /usr/bin/time -f "%e %M" -o "$work/time.out" "$@"
  cat "$work/time.out" >> "$work/$name"
}

for round in $(seq "$rounds"); do
  rm -f "$work"/k/big.bin.* "$work"/p/big.bin.* "$work"/kj/* "$work"/pj/*
  sync
  measure kavrel_split "$driver" split "$work/k" big.bin "$piece_kb"
  sync
  measure peer_split split -b "$((piece_kb * 1024))" -d -a 3 "$work/p/big.bin" "$work/p/big.bin."
  sync
  count=$(ls "$work"/k/big.bin.* | wc -l)
  [[ $count == $(ls "$work"/p/big.bin.* | wc -l) ]] || { echo "piece counts differ" >&2; exit 1; }
  for piece in "$work"/k/big.bin.*; do cmp "$piece" "$work/p/${piece##*/}"; done
  mv "$work"/k/big.bin.* "$work/kj/"
  mv "$work"/p/big.bin.* "$work/pj/"
  sync
  measure kavrel_join "$driver" join "$work/kj" big.bin "$count"
  sync
  measure peer_join sh -c 'cat "$0"/big.bin.* > "$0/big.bin"' "$work/pj"
  sync
  cmp "$work/kj/big.bin" "$work/k/big.bin"
  cmp "$work/pj/big.bin" "$work/k/big.bin"
done

median() { sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
report() {
  local op=$1 peer=$2
  local ks kr ps pr
  ks=$(awk '{print $1}' "$work/kavrel_$op" | median)
  kr=$(awk '{print $2}' "$work/kavrel_$op" | sort -n | tail -1)
  ps=$(awk '{print $1}' "$work/peer_$op" | median)
  pr=$(awk '{print $2}' "$work/peer_$op" | sort -n | tail -1)
  awk -v op="$op" -v peer="$peer" -v ks="$ks" -v kr="$kr" -v ps="$ps" -v pr="$pr" 'BEGIN {
    ratio = ps > 0 ? ks / ps : 0
    printf "%-6s kavrel %6.2f s %6.1f MB | %-8s %6.2f s %6.1f MB | ratio %.2f (target <= 1.20) %s\n",
      op, ks, kr / 1024, peer, ps, pr / 1024, ratio, (ratio <= 1.2 && kr < 65536) ? "ok" : "MISSED"
  }'
}
echo "${size_mb} MiB into ${piece_kb} KB pieces, median of $rounds rounds, peak memory the highest:"
report split "split -b"
report join cat
