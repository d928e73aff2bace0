#!/bin/bash
# extract_bench.sh: extraction wall time of unlha32 and unzip32 against
# bsdtar -xf (and unzip -q for ZIP), on the same archive in the same run.
#
# Corpora (as in lzh_bench.sh; links and names that differ only in case are
# left out):
#   bench    g++ 12's C++ headers (/usr/include/c++/12) and the cmake executable
#   include  all of /usr/include
#   solibs   /usr/lib/x86_64-linux-gnu/*.so*, regular files under 4 MB in
#            name order, up to 50 MB
# Archives: LZH by our own writer (default -lh7-) and by jlha -lh7-, ZIP by
# zip -r -6. On each, the extractors run RUNS times into fresh folders, in
# turn, each run starting with a different one; best and median wall times
# are reported, and every extracted tree must equal the corpus.
#
# usage: bench/extract_bench.sh [BUILD-FOLDER] [RUNS]
# Environment: EXTRACT_BENCH_CORPORA (default "bench include solibs"),
# EXTRACT_BENCH_CPUS (a CPU list for taskset: every extractor runs on those
# processors only), EXTRACT_BENCH_BASE (another build folder, an older
# version say: its unlha32 and unzip32 run beside ours as base-unlha32 and
# base-unzip32), EXTRACT_BENCH_THREADS (KAVREL_EXTRACT_THREADS for ours: 1
# is the one-pass extraction).
set -euo pipefail

build=${1:-build}
runs=${2:-7}
bin=$(cd "$build/bin" && pwd)
base=
if [ -n "${EXTRACT_BENCH_BASE:-}" ]; then base=$(cd "$EXTRACT_BENCH_BASE/bin" && pwd); fi
if [ -n "${EXTRACT_BENCH_THREADS:-}" ]; then export KAVREL_EXTRACT_THREADS=$EXTRACT_BENCH_THREADS; fi
work=$(mktemp -d /tmp/kavrel-extract-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config"   # the default drive map: C: is /
export LC_ALL=C.UTF-8
pin=()
if [ -n "${EXTRACT_BENCH_CPUS:-}" ]; then pin=(taskset -c "$EXTRACT_BENCH_CPUS"); fi

cc -O2 -o "$work/extract_call" "$(dirname "$0")/extract_call.c" -ldl

. "$(dirname "$(readlink -f "$0")")/corpus.sh"

win() { printf 'C:%s' "${1//\//\\}"; }
now() { date +%s%N; }
stats() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {printf "best %d ms, median %d ms", a[1], a[int((NR+1)/2)]}'; }
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# extract WHO ARCHIVE FOLDER
extract() {
  case $1 in
    unlha32) "${pin[@]}" "$work/extract_call" "$bin/libunlha32.so" Unlha "x -a1 \"$(win "$2")\" \"$(win "$3")\\\"" >/dev/null ;;
    unzip32) "${pin[@]}" "$work/extract_call" "$bin/libunzip32.so" UnZip "-xs \"$(win "$2")\" \"$(win "$3")\\\"" >/dev/null ;;
    base-unlha32) "${pin[@]}" "$work/extract_call" "$base/libunlha32.so" Unlha "x -a1 \"$(win "$2")\" \"$(win "$3")\\\"" >/dev/null ;;
    base-unzip32) "${pin[@]}" "$work/extract_call" "$base/libunzip32.so" UnZip "-xs \"$(win "$2")\" \"$(win "$3")\\\"" >/dev/null ;;
    bsdtar) (cd "$3" && "${pin[@]}" bsdtar -xf "$2") ;;
    unzip) "${pin[@]}" unzip -q "$2" -d "$3" ;;
  esac
}

echo "$("${pin[@]}" nproc) cores${EXTRACT_BENCH_CPUS:+ (taskset -c $EXTRACT_BENCH_CPUS)}${KAVREL_EXTRACT_THREADS:+; $KAVREL_EXTRACT_THREADS threads}; load: $(cut -d' ' -f1-3 /proc/loadavg); $runs runs each"
for corpus in ${EXTRACT_BENCH_CORPORA:-bench include solibs}; do
  make_corpus "$corpus"
  files=$(find "$work/corpus" -type f | wc -l)
  bytes=$(du -sb "$work/corpus" | cut -f1)
  rm -f "$work"/*.lzh "$work"/*.zip
  archives=()
  lzh_tools="unlha32 bsdtar${base:+ base-unlha32}"
  zip_tools="unzip32 bsdtar unzip${base:+ base-unzip32}"
  if "$work/extract_call" "$bin/libunlha32.so" Unlha \
       "a -d1 \"$(win "$work/ours.lzh")\" \"$(win "$work/corpus")\\\"" >/dev/null 2>&1; then
    archives+=("ours.lzh:unlha32 -lh7-:$lzh_tools")
  fi
  (cd "$work/corpus" && jlha ao7q "$work/jlha.lzh" * >/dev/null 2>&1) && archives+=("jlha.lzh:jlha -lh7-:$lzh_tools")
  (cd "$work/corpus" && zip -q -r -6 "$work/z.zip" .) && archives+=("z.zip:zip -r -6:$zip_tools")
  echo
  echo "corpus $corpus: $files files, $bytes bytes"
  for entry in "${archives[@]}"; do
    IFS=: read -r name label tools <<<"$entry"
    archive="$work/$name"
    read -ra who <<<"$tools"
    declare -A times=()
    for ((i = 0; i < runs; i++)); do
      # A different extractor goes first each run, so none always meets the colder cache.
      for ((k = 0; k < ${#who[@]}; k++)); do
        tool=${who[$(((i + k) % ${#who[@]}))]}
        rm -rf "$work/out-$tool"; mkdir -p "$work/out-$tool"
        t0=$(now)
        extract "$tool" "$archive" "$work/out-$tool"
        times[$tool]+=" $((($(now) - t0) / 1000000))"
      done
    done
    echo "archive by $label: $(stat -c %s "$archive") bytes"
    for tool in "${who[@]}"; do
      if ! diff -r "$work/corpus" "$work/out-$tool" >/dev/null; then
        echo "MISMATCH: $tool extracted a different tree from the $label archive" >&2
        exit 1
      fi
      # shellcheck disable=SC2086
      printf '  %-8s %s\n' "$tool" "$(stats ${times[$tool]})"
    done
    ours=${who[0]}
    for tool in "${who[@]:1}"; do
      # shellcheck disable=SC2086
      awk -v o="$(median ${times[$ours]})" -v p="$(median ${times[$tool]})" -v a="$ours" -v b="$tool" \
        'BEGIN {printf "  ratio (median): %s %.2f x %s\n", a, o / p, b}'
    done
    unset times
  done
done
