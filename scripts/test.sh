#!/usr/bin/env bash
# Sets up, builds and runs every test; prints CTest's summary. Then, each
# with its own time line:
#  - the sanitizer build (clang, ASan + UBSan, every report fatal) in
#    build-asan, and the whole suite once more on it;
#  - every fuzz target for KAVREL_CI_FUZZ_SECONDS (default 30) each.
# The fault and kill tests and the replay of every kept fuzz input are part
# of the suite. For local use only, KAVREL_CI_SANITIZE=0 skips the sanitizer
# build and its run, KAVREL_CI_FUZZ=0 the fuzzing.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 TZ=UTC
# Tests that need a real X server find it here.
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  # -displayfd picks a free display, so several checkouts can test at once.
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  trap 'kill $xvfb_pid 2>/dev/null || true; rm -f "$display_file"' EXIT
  for _ in $(seq 50); do [ -s "$display_file" ] && break; sleep 0.1; done
  export KAVREL_TEST_DISPLAY=":$(cat "$display_file")"
fi
# Two tests need a user whom file permissions bind, and skip under root (as
# CI runs): run them once more as nobody where that user can reach the build.
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null && id nobody >/dev/null 2>&1; then
  as_nobody=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups env HOME=/tmp)
  if "${as_nobody[@]}" test -x build/bin/ui_tests; then
    "${as_nobody[@]}" build/bin/ui_tests --gtest_brief=1 \
      --gtest_filter='BrowseLists.FolderThatCannotBeReadGivesTheClickTrap'
    "${as_nobody[@]}" build/bin/files_tests --gtest_brief=1 \
      --gtest_filter='SplitJoinTest.SplitInAReadOnlyFolderWritesNothing'
  fi
fi
timed() {
  local label=$1 start=$SECONDS
  shift
  "$@"
  echo "== $label: $((SECONDS - start)) s"
}
timed "tests" ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 900

if [ "${KAVREL_CI_SANITIZE:-1}" != 0 ]; then
  timed "sanitizer build" bash -c 'CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAVREL_SANITIZE=ON -DKAVREL_FUZZ=ON -DKAVREL_BUILD_BENCH=OFF >/dev/null &&
    cmake --build build-asan -j"$(nproc)"'
  # Leaks are not errors: Qt and fontconfig keep caches for the process's life.
  # The 4 GiB round trip runs in the normal pass only: instrumented, it alone
  # would take a third of a 2-core machine's half hour.
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:detect_stack_use_after_return=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    timed "tests under ASan + UBSan" ctest --test-dir build-asan --output-on-failure -j"$(nproc)" --timeout 1800 \
      -E "${KAVREL_CI_SANITIZE_EXCLUDE:-^LargeMember\.}"
fi
if [ "${KAVREL_CI_FUZZ:-1}" != 0 ]; then
  timed "fuzzing" bash scripts/fuzz.sh "${KAVREL_CI_FUZZ_SECONDS:-30}"
fi
