#!/usr/bin/env bash
# Runs every fuzz target for SECONDS (default 60) each, all at once, on the
# seed corpora (scripts/fuzz_seeds.sh). Needs the sanitizer build
# (build-asan, made by scripts/test.sh or by KAVREL_CI_FUZZ_BUILD=1 here).
# A crash leaves its input as build-asan/fuzz-findings/<target>/crash-*:
# copy it to tests/fuzz/regressions/<target>/ with the fix, so the normal
# tests replay it from then on. KAVREL_FUZZ_JOBS limits the targets run at
# once (default: the number of cores).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${KAVREL_ASAN_BUILD:-build-asan}
bin=$build/bin
if [ "${KAVREL_CI_FUZZ_BUILD:-0}" = 1 ] || [ ! -x "$bin/fuzz_lzh_index" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKAVREL_SANITIZE=ON -DKAVREL_FUZZ=ON -DKAVREL_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" -j"$(nproc)"
fi
targets=(lzh_index zip_index lzh_extract lzh_decode zip_extract command_line replies ini_values word_splitter)
KAVREL_BIN=$bin bash scripts/fuzz_seeds.sh "$build/fuzz-seeds" >/dev/null
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LC_ALL=C.UTF-8 TZ=UTC QT_QPA_PLATFORM=offscreen
jobs=${KAVREL_FUZZ_JOBS:-$(nproc)}
status=0
pids=()
run_target() {
  local t=$1 corpus=$build/fuzz-corpus/$1 findings=$build/fuzz-findings/$1
  mkdir -p "$corpus" "$findings"
  "$bin/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
    -artifact_prefix="$findings/" -print_final_stats=1 "$corpus" "$build/fuzz-seeds/$t" \
    >"$build/fuzz-findings/$t.log" 2>&1
}
for t in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 0.5; done
  run_target "$t" & pids+=("$!:$t")
done
for entry in "${pids[@]}"; do
  pid=${entry%%:*} t=${entry#*:}
  if wait "$pid"; then
    echo "fuzz $t: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/fuzz-findings/$t.log" | awk '{print $2}') runs, no finding"
  else
    echo "fuzz $t: FINDING (see $build/fuzz-findings/$t.log)"
    tail -40 "$build/fuzz-findings/$t.log"
    status=1
  fi
done
exit $status
