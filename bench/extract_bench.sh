#!/bin/bash
# extract_bench.sh: extraction wall time of unlha32 against bsdtar -xf, on
# the same LZH archive in the same run.
#
# Corpus: g++ 12's C++ headers (/usr/include/c++/12) plus the cmake
# executable. The archive is written with the default -lh7- of our own
# writer when it is built in (BUILD/bin/libunlha32.so can write), else
# with jlha -lh7-. Each extractor runs RUNS times into a fresh folder,
# alternating, and the best and median wall times are reported.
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

writer=""
if "$work/extract_call" "$bin/libunlha32.so" Unlha \
     "a -d1 \"$(win "$work/corpus.lzh")\" \"$(win "$work/corpus")\\\"" >/dev/null 2>&1; then
  writer="unlha32 (-lh7-)"
else
  rm -f "$work/corpus.lzh"
  (cd "$work/corpus" && jlha ao7q "$work/corpus.lzh" c++12 cmake >/dev/null 2>&1)
  writer="jlha -lh7-"
fi
archive_bytes=$(stat -c %s "$work/corpus.lzh")

now() { date +%s%N; }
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
      "$work/extract_call" "$bin/libunlha32.so" Unlha "x -a1 \"$(win "$work/corpus.lzh")\" \"$(win "$work/out-ours")\\\"" >/dev/null
      ours+=($((($(now) - t0) / 1000000)))
    else
      (cd "$work/out-peer" && bsdtar -xf "$work/corpus.lzh")
      peer+=($((($(now) - t0) / 1000000)))
    fi
  done
done

# Both results must be the same files with the same bytes.
if ! diff -r "$work/out-ours" "$work/out-peer" >/dev/null; then
  echo "MISMATCH: unlha32 and bsdtar extracted different trees" >&2
  exit 1
fi

stats() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {printf "best %d ms, median %d ms", a[1], a[int((NR+1)/2)]}'; }
best() { printf '%s\n' "$@" | sort -n | head -1; }
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

echo "corpus: $files files, $bytes bytes; archive by $writer: $archive_bytes bytes"
echo "unlha32 x -a1: $(stats "${ours[@]}")"
echo "bsdtar -xf:    $(stats "${peer[@]}")"
awk -v o="$(median "${ours[@]}")" -v p="$(median "${peer[@]}")" \
  'BEGIN {printf "ratio (median): %.2f x bsdtar (target: no more than 1.10)\n", o / p}'
