#!/usr/bin/env bash
# lzh_bench.sh [BUILD_DIR]: our LZH writer beside zip -6 and jlha, in one run.
# Corpus: g++ 12's C++ headers (/usr/include/c++/12) and the cmake executable.
# Measures archive size, wall time (best of 3 for the fast tools) and peak
# memory (/usr/bin/time -v); then a 50 MB incompressible file, also checked
# by every peer reader (peer-check).
set -eu
build=$(readlink -f "${1:-build}")
pack="$build/bin/lzh_pack"
peercheck=$(dirname "$(readlink -f "$0")")/../../shared/tools/peer-check
[ -x "$peercheck" ] || peercheck=/work/shared/tools/peer-check
[ -x "$pack" ] || { echo "build lzh_pack first (cmake --build $build --target lzh_pack)" >&2; exit 2; }
work=$(mktemp -d); trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
cp -r /usr/include/c++/12 "$work/corpus/12"
cp /usr/bin/cmake "$work/corpus/cmake"
files=$(find "$work/corpus" -type f | wc -l)
bytes=$(find "$work/corpus" -type f -printf '%s\n' | awk '{s+=$1} END {print s}')

# run NAME OUTPUT REPEAT COMMAND...: runs in $here, keeps the best time.
here="$work/corpus"
declare -A size time rss
run() {
  local name=$1 out=$2 repeat=$3; shift 3
  local best="" bestRss=0
  for ((i = 0; i < repeat; i++)); do
    rm -f "$out"
    (cd "$here" && /usr/bin/time -v "$@" >/dev/null 2>"$work/time.log") || { cat "$work/time.log" >&2; exit 1; }
    local t m
    t=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,p,":"); s=0; for(k=1;k<=n;k++) s=s*60+p[k]; print s}' "$work/time.log")
    m=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.log")
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN {exit !(a < b)}'; then best=$t; fi
    [ "$m" -gt "$bestRss" ] && bestRss=$m
  done
  size[$name]=$(stat -c %s "$out"); time[$name]=$best; rss[$name]=$bestRss
}

export LZH_PACK_QUIET=1
run "ours -lh7-" "$work/ours7.lzh" 3 "$pack" -m7 "$work/ours7.lzh" .
run "ours -lh5-" "$work/ours5.lzh" 3 "$pack" -m5 "$work/ours5.lzh" .
run "zip -r -6" "$work/z.zip" 3 zip -q -r -6 "$work/z.zip" .
run "jlha -lh7-" "$work/j7.lzh" 1 jlha co7q "$work/j7.lzh" .
run "jlha -lh5-" "$work/j5.lzh" 1 jlha co5q "$work/j5.lzh" .

echo "corpus: $files files, $bytes bytes; $(nproc) cores"
printf '%-12s %12s %9s %9s %10s\n' tool bytes "vs zip" "wall s" "peak MB"
for name in "ours -lh7-" "ours -lh5-" "zip -r -6" "jlha -lh7-" "jlha -lh5-"; do
  printf '%-12s %12d %9.4f %9.3f %10.1f\n' "$name" "${size[$name]}" \
    "$(awk -v a="${size[$name]}" -v b="${size["zip -r -6"]}" 'BEGIN {print a / b}')" "${time[$name]}" \
    "$(awk -v k="${rss[$name]}" 'BEGIN {print k / 1024}')"
done
verdict() { if awk "BEGIN {exit !($2)}"; then echo "ok    $1"; else echo "MISS  $1"; fi; }
verdict "-lh7- <= 0.97 x zip" "${size["ours -lh7-"]} <= 0.97 * ${size["zip -r -6"]}"
verdict "-lh7- <= jlha -lh7-" "${size["ours -lh7-"]} <= ${size["jlha -lh7-"]}"
verdict "-lh5- <= jlha -lh5-" "${size["ours -lh5-"]} <= ${size["jlha -lh5-"]}"
verdict "-lh7- time <= zip time" "${time["ours -lh7-"]} <= ${time["zip -r -6"]}"
verdict "-lh7- peak memory < 64 MB" "${rss["ours -lh7-"]} < 65536"
(cd "$work/corpus" && "$peercheck" "$work/ours7.lzh" . | sed 's/^/corpus peer-check: /')

# A 50 MB incompressible file: stored, streamed with bounded memory, read by every peer.
rm -rf "$work/corpus"; mkdir "$work/big"; here="$work/big"
head -c 52428800 /dev/urandom > "$work/big/random50m.bin"
run "ours 50 MB" "$work/big50.lzh" 1 "$pack" "$work/big50.lzh" "$work/big"
printf '50 MB random: %d bytes, %.3f s, %.1f MB peak\n' "${size["ours 50 MB"]}" "${time["ours 50 MB"]}" \
  "$(awk -v k="${rss["ours 50 MB"]}" 'BEGIN {print k / 1024}')"
"$peercheck" "$work/big50.lzh" "$work/big" | sed 's/^/50 MB peer-check: /'

# With LZH_BENCH_HUGE=1: a sparse member of 4 GiB - 1 bytes, the largest an
# LZH header holds, tested by 7zz and lha (no extraction to disk).
if [ "${LZH_BENCH_HUGE:-0}" = 1 ]; then
  rm -rf "$work/big"; mkdir "$work/huge"; here="$work/huge"
  truncate -s 4294967295 "$work/huge/huge.bin"
  printf 'tail' | dd of="$work/huge/huge.bin" bs=1 seek=4294967000 conv=notrunc 2>/dev/null
  run "ours 4 GiB" "$work/huge.lzh" 1 "$pack" "$work/huge.lzh" "$work/huge"
  printf '4 GiB - 1 sparse: %d bytes, %.3f s, %.1f MB peak\n' "${size["ours 4 GiB"]}" "${time["ours 4 GiB"]}" \
    "$(awk -v k="${rss["ours 4 GiB"]}" 'BEGIN {print k / 1024}')"
  7zz t "$work/huge.lzh" >/dev/null && echo "4 GiB 7zz: integrity ok" || echo "4 GiB 7zz: FAILED"
  lha t "$work/huge.lzh" >/dev/null 2>&1 && echo "4 GiB lha: integrity ok" || echo "4 GiB lha: FAILED"
fi
