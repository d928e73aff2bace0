#!/bin/bash
# extract_bench.sh: extraction wall time of unlha32 against bsdtar -xf, on
# the same LZH archive in the same run.
#
# Corpus: g++ 12's C++ headers (/usr/include/c++/12) plus the cmake
# executable, in two archives: one written by our own writer (default
# -lh7-) and one by jlha -lh7-. On each, both extractors run RUNS times
# into fresh folders, alternating; best and median wall times are
# reported, and the two extracted trees must be identical.
#
# usage: bench/extract_bench.sh [BUILD-FOLDER] [RUNS]
set -euo pipefail

build=${1:-build}
runs=${2:-7}
bin=$(cd "$build/bin" && pwd)
work=$(mktemp -d /tmp/kavrel-extract-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config"   # the default drive map: C: is /
export LC_ALL=C.UTF-8

cc -O2 -o "$work/extract_call" "$(dirname "$0")/extract_call.c" -ldl

mkdir -p "$work/corpus"
cp -r /usr/include/c++/12 "$work/corpus/c++12"
cp /usr/bin/cmake "$work/corpus/cmake"
files=$(find "$work/corpus" -type f | wc -l)
bytes=$(du -sb "$work/corpus" | cut -f1)

win() { printf 'C:%s' "${1//\//\\}"; }

writers=()
if "$work/extract_call" "$bin/libunlha32.so" Unlha \
     "a -d1 \"$(win "$work/ours.lzh")\" \"$(win "$work/corpus")\\\"" >/dev/null 2>&1; then
  writers+=("ours.lzh:unlha32 -lh7-")
fi
(cd "$work/corpus" && jlha ao7q "$work/jlha.lzh" c++12 cmake >/dev/null 2>&1) && writers+=("jlha.lzh:jlha -lh7-")

now() { date +%s%N; }
stats() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {printf "best %d ms, median %d ms", a[1], a[int((NR+1)/2)]}'; }
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

echo "corpus: $files files, $bytes bytes; $runs runs each"
for entry in "${writers[@]}"; do
  archive="$work/${entry%%:*}"
  label=${entry#*:}
  ours=()
  peer=()
  for ((i = 0; i < runs; i++)); do
    rm -rf "$work/out-ours" "$work/out-peer"
    mkdir -p "$work/out-peer"
    sync
    # Alternate who goes first, so that neither always meets the colder cache.
    for who in $([ $((i % 2)) -eq 0 ] && echo "ours peer" || echo "peer ours"); do
      t0=$(now)
      if [ "$who" = ours ]; then
        "$work/extract_call" "$bin/libunlha32.so" Unlha "x -a1 \"$(win "$archive")\" \"$(win "$work/out-ours")\\\"" >/dev/null
        ours+=($((($(now) - t0) / 1000000)))
      else
        (cd "$work/out-peer" && bsdtar -xf "$archive")
        peer+=($((($(now) - t0) / 1000000)))
      fi
    done
  done
  # Both results must be the same files with the same bytes.
  if ! diff -r "$work/out-ours" "$work/out-peer" >/dev/null; then
    echo "MISMATCH: unlha32 and bsdtar extracted different trees from the $label archive" >&2
    exit 1
  fi
  echo "archive by $label: $(stat -c %s "$archive") bytes"
  echo "  unlha32 x -a1: $(stats "${ours[@]}")"
  echo "  bsdtar -xf:    $(stats "${peer[@]}")"
  awk -v o="$(median "${ours[@]}")" -v p="$(median "${peer[@]}")" \
    'BEGIN {printf "  ratio (median): %.2f x bsdtar (target: no more than 1.10)\n", o / p}'
done
