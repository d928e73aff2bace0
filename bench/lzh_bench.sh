#!/usr/bin/env bash
# lzh_bench.sh [BUILD_DIR]: our LZH writer beside zip -6 and jlha, in one run,
# on three corpora:
#   bench    g++ 12's C++ headers (/usr/include/c++/12) and the cmake executable
#   include  all of /usr/include (many small source files)
#   solibs   the shared libraries /usr/lib/x86_64-linux-gnu/*.so* (regular
#            files under 4 MB, in name order, up to 50 MB in all)
# Symbolic links, and names that differ from another only in case, are left
# out of every corpus, so that every tool packs the same files. Each
# archive's bytes are split into compressed data and the rest (member
# headers, end marks, a central directory), so that the encoder and the
# headers can be compared apart. Wall time is the median of LZH_BENCH_RUNS
# rounds (default 5) for ours and zip, one run for jlha (its size does not
# change from run to run). In each round every tool runs once, in turn, and
# the time verdicts take the median of the ratios within a round, so that a
# shared machine's changing load moves both sides. Peak memory by
# /usr/bin/time -v.
# Then a 50 MB incompressible file, also checked by every peer reader.
# Settings (environment):
#   LZH_BENCH_CORPORA  which corpora, default "bench include solibs"
#   LZH_BENCH_CPUS     a CPU list for taskset (for example 0,1): every tool
#                      runs on those processors only
#   LZH_BENCH_PEERS=0  skips peer-check of our archives (it takes a while)
#   LZH_BENCH_HIGH=0   leaves out our high effort (lzh_pack -x)
#   LZH_BENCH_HUGE=1   adds a sparse member of 4 GiB - 1 bytes
#   LZH_BENCH_BASE     another lzh_pack (an earlier build) timed in the same
#                      rounds, for a paired ratio against it
set -eu
build=$(readlink -f "${1:-build}")
pack="$build/bin/lzh_pack"
here_dir=$(dirname "$(readlink -f "$0")")
layout="$here_dir/archive_layout.py"
peercheck=$here_dir/../../shared/tools/peer-check
[ -x "$peercheck" ] || peercheck=/work/shared/tools/peer-check
[ -x "$pack" ] || { echo "build lzh_pack first (cmake --build $build --target lzh_pack)" >&2; exit 2; }
runs=${LZH_BENCH_RUNS:-5}
base=${LZH_BENCH_BASE:+$(readlink -f "$LZH_BENCH_BASE")}
corpora=${LZH_BENCH_CORPORA:-bench include solibs}
pin=()
if [ -n "${LZH_BENCH_CPUS:-}" ]; then pin=(taskset -c "$LZH_BENCH_CPUS"); fi
cores=$("${pin[@]}" nproc)
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT

. "$(dirname "$(readlink -f "$0")")/corpus.sh"

# once NAME OUTPUT COMMAND...: one timed run in $here; adds its wall time to
# the tool's list, keeps the largest peak memory and the archive's layout.
declare -A size data members time rss times
once() {
  local name=$1 out=$2; shift 2
  rm -f "$out"
  (cd "$here" && "${pin[@]}" /usr/bin/time -v "$@" >/dev/null 2>"$work/time.log") || { cat "$work/time.log" >&2; exit 1; }
  local t m
  t=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,p,":"); s=0; for(k=1;k<=n;k++) s=s*60+p[k]; print s}' "$work/time.log")
  m=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.log")
  times[$name]+="$t "
  [ "${rss[$name]:-0}" -gt "$m" ] || rss[$name]=$m
  size[$name]=$(stat -c %s "$out")
  read -r "members[$name]" "data[$name]" < <(python3 "$layout" "$out" | awk 'NR == 2 {print $2, $4}')
}
median() { printf '%s\n' "$@" | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# paired A B: the median over the rounds of A's time / B's time in the same
# round (tools run in turn within a round, so a change in the machine's
# load moves both).
paired() {
  local -a a=(${times[$1]}) b=(${times[$2]}) r=()
  for ((k = 0; k < ${#a[@]}; k++)); do r+=("$(awk -v x="${a[k]}" -v y="${b[k]}" 'BEGIN {printf "%.4f", (y > 0 ? x / y : 99)}')"); done
  median "${r[@]}"
}

verdict() { if awk "BEGIN {exit !($2)}"; then echo "ok    $1"; else echo "MISS  $1"; fi; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.4f", a / b}'; }

export LZH_PACK_QUIET=1
echo "$cores cores${LZH_BENCH_CPUS:+ (taskset -c $LZH_BENCH_CPUS)}; load: $(cut -d' ' -f1-3 /proc/loadavg)"
for corpus in $corpora; do
  make_corpus "$corpus"
  here="$work/corpus"
  files=$(find "$here" -type f | wc -l)
  bytes=$(find "$here" -type f -printf '%s\n' | awk '{s+=$1} END {print s}')
  names=("ours -lh7-" "ours -lh5-")
  [ "${LZH_BENCH_HIGH:-1}" != 0 ] && names+=("ours -lh7-x" "ours -lh5-x")
  [ -n "$base" ] && names+=("base -lh7-")
  for name in "${names[@]}" "zip -r -6" "jlha -lh7-" "jlha -lh5-"; do times[$name]=""; rss[$name]=0; done
  # Rounds: every tool once per round, in turn.
  for ((round = 0; round < runs; round++)); do
    once "ours -lh7-" "$work/ours7.lzh" "$pack" -m7 "$work/ours7.lzh" .
    once "ours -lh5-" "$work/ours5.lzh" "$pack" -m5 "$work/ours5.lzh" .
    if [ "${LZH_BENCH_HIGH:-1}" != 0 ]; then
      once "ours -lh7-x" "$work/ours7x.lzh" "$pack" -m7 -x "$work/ours7x.lzh" .
      once "ours -lh5-x" "$work/ours5x.lzh" "$pack" -m5 -x "$work/ours5x.lzh" .
    fi
    [ -n "$base" ] && once "base -lh7-" "$work/base7.lzh" "$base" -m7 "$work/base7.lzh" .
    once "zip -r -6" "$work/z.zip" zip -q -r -6 "$work/z.zip" .
  done
  # jlha is given the top-level names ("." would prefix every name with "./").
  mapfile -d '' top < <(cd "$here" && printf '%s\0' *)
  once "jlha -lh7-" "$work/j7.lzh" jlha co7q "$work/j7.lzh" "${top[@]}"
  once "jlha -lh5-" "$work/j5.lzh" jlha co5q "$work/j5.lzh" "${top[@]}"
  for name in "${names[@]}" "zip -r -6" "jlha -lh7-" "jlha -lh5-"; do time[$name]=$(median ${times[$name]}); done
  echo
  echo "corpus $corpus: $files files, $bytes bytes"
  printf '%-11s %11s %11s %9s %8s %8s %8s %8s %7s\n' tool bytes data "hdr/memb" "vs zip" "vs jlha" "data/j" "wall s" "peak MB"
  for name in "${names[@]}" "zip -r -6" "jlha -lh7-" "jlha -lh5-"; do
    peer=""
    case $name in *lh7-*) peer="jlha -lh7-" ;; *lh5-*) peer="jlha -lh5-" ;; esac
    printf '%-11s %11d %11d %9.1f %8s %8s %8s %8.3f %7.1f\n' "$name" "${size[$name]}" "${data[$name]}" \
      "$(awk -v a="${size[$name]}" -v d="${data[$name]}" -v n="${members[$name]}" 'BEGIN {print (a - d) / n}')" \
      "$(ratio "${size[$name]}" "${size["zip -r -6"]}")" \
      "$([ -n "$peer" ] && ratio "${size[$name]}" "${size[$peer]}" || echo -)" \
      "$([ -n "$peer" ] && ratio "${data[$name]}" "${data[$peer]}" || echo -)" \
      "${time[$name]}" "$(awk -v k="${rss[$name]}" 'BEGIN {print k / 1024}')"
  done
  [ "$corpus" = bench ] && verdict "$corpus: -lh7- <= 0.96 x zip" "${size["ours -lh7-"]} <= 0.96 * ${size["zip -r -6"]}"
  verdict "$corpus: -lh7- <= 0.99 x jlha -lh7-" "${size["ours -lh7-"]} <= 0.99 * ${size["jlha -lh7-"]}"
  verdict "$corpus: -lh5- <= jlha -lh5-" "${size["ours -lh5-"]} <= ${size["jlha -lh5-"]}"
  vs_zip=$(paired "ours -lh7-" "zip -r -6")
  echo "paired time ratios (median over $runs rounds): ours -lh7- / zip $vs_zip" \
    "${base:+; ours -lh7- / base -lh7- $(paired "ours -lh7-" "base -lh7-")}"
  if [ "$cores" -ge 4 ]; then
    verdict "$corpus: -lh7- time <= 0.5 x zip time ($cores cores, paired)" "$vs_zip <= 0.5"
  else
    verdict "$corpus: -lh7- time <= zip time ($cores cores, paired)" "$vs_zip <= 1"
  fi
  verdict "$corpus: -lh7- peak memory < 64 MB" "${rss["ours -lh7-"]} < 65536"
  if [ "${LZH_BENCH_HIGH:-1}" != 0 ]; then
    [ "$corpus" = bench ] && verdict "$corpus: -lh7- -x <= 0.96 x zip" "${size["ours -lh7-x"]} <= 0.96 * ${size["zip -r -6"]}"
    verdict "$corpus: -lh7- -x <= 0.99 x jlha -lh7-" "${size["ours -lh7-x"]} <= 0.99 * ${size["jlha -lh7-"]}"
    verdict "$corpus: -lh5- -x <= jlha -lh5-" "${size["ours -lh5-x"]} <= ${size["jlha -lh5-"]}"
    verdict "$corpus: -lh7- -x peak memory < 64 MB" "${rss["ours -lh7-x"]} < 65536"
  fi
  if [ "${LZH_BENCH_PEERS:-1}" != 0 ]; then
    (cd "$here" && "$peercheck" "$work/ours7.lzh" . | sed "s/^/$corpus peer-check -lh7-: /")
    (cd "$here" && "$peercheck" "$work/ours5.lzh" . | sed "s/^/$corpus peer-check -lh5-: /")
    if [ "${LZH_BENCH_HIGH:-1}" != 0 ]; then
      (cd "$here" && "$peercheck" "$work/ours7x.lzh" . | sed "s/^/$corpus peer-check -lh7- -x: /")
    fi
  fi
done

# A 50 MB incompressible file: stored, streamed with bounded memory, read by every peer.
rm -rf "$work/corpus"; mkdir "$work/big"; here="$work/big"
head -c 52428800 /dev/urandom > "$work/big/random50m.bin"
once "ours 50 MB" "$work/big50.lzh" "$pack" "$work/big50.lzh" "$work/big"
time["ours 50 MB"]=$(median ${times["ours 50 MB"]})
echo
printf '50 MB random: %d bytes, %.3f s, %.1f MB peak\n' "${size["ours 50 MB"]}" "${time["ours 50 MB"]}" \
  "$(awk -v k="${rss["ours 50 MB"]}" 'BEGIN {print k / 1024}')"
if [ "${LZH_BENCH_PEERS:-1}" != 0 ]; then
  "$peercheck" "$work/big50.lzh" "$work/big" | sed 's/^/50 MB peer-check: /'
fi

# With LZH_BENCH_HUGE=1: a sparse member of 4 GiB - 1 bytes, the largest an
# LZH header holds, tested by 7zz and lha (no extraction to disk).
if [ "${LZH_BENCH_HUGE:-0}" = 1 ]; then
  rm -rf "$work/big"; mkdir "$work/huge"; here="$work/huge"
  truncate -s 4294967295 "$work/huge/huge.bin"
  printf 'tail' | dd of="$work/huge/huge.bin" bs=1 seek=4294967000 conv=notrunc 2>/dev/null
  once "ours 4 GiB" "$work/huge.lzh" "$pack" "$work/huge.lzh" "$work/huge"
  time["ours 4 GiB"]=$(median ${times["ours 4 GiB"]})
  printf '4 GiB - 1 sparse: %d bytes, %.3f s, %.1f MB peak\n' "${size["ours 4 GiB"]}" "${time["ours 4 GiB"]}" \
    "$(awk -v k="${rss["ours 4 GiB"]}" 'BEGIN {print k / 1024}')"
  7zz t "$work/huge.lzh" >/dev/null && echo "4 GiB 7zz: integrity ok" || echo "4 GiB 7zz: FAILED"
  lha t "$work/huge.lzh" >/dev/null 2>&1 && echo "4 GiB lha: integrity ok" || echo "4 GiB lha: FAILED"
fi
