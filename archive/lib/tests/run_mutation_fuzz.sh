#!/bin/sh
# Builds the archiver libraries with the address and undefined-behaviour
# sanitizers in a folder of their own and runs the mutation fuzzer over
# them. Usage: run_mutation_fuzz.sh [BUILD_FOLDER] [CASES] [SEED]
set -eu
source_dir=$(cd "$(dirname "$0")/../../.." && pwd)
build=${1:-/tmp/kavrel-fuzz-build}
cases=${2:-5000}
seed=${3:-12}
cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKAVREL_BUILD_UI=OFF -DKAVREL_BUILD_BENCH=OFF \
  -DCMAKE_C_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" \
  -DCMAKE_CXX_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer" >/dev/null
cmake --build "$build" --target arclib_mutation_fuzz
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "$build/bin/arclib_mutation_fuzz" --cases "$cases" --seed "$seed"
