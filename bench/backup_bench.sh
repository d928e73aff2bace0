#!/usr/bin/env bash
# Floppy volume writer and gatherer against split/cat on the same archive.
# Usage: bench/backup_bench.sh [build folder] [MB]
set -eu
build=${1:-build}
"$build/bin/backup_bench" "${2:-64}"
