#!/usr/bin/env bash
# Sets up, builds and starts Kavrel. Arguments are passed to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
exec build/bin/kavrel "$@"
