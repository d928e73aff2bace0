#!/usr/bin/env bash
# Sets up, builds and runs every test; prints CTest's summary.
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
cd build
ctest --output-on-failure -j"$(nproc)" --timeout 900
