#!/bin/bash
# ftp_bench.sh: FTP upload speed of our winInet layer against curl -T, side
# by side in one run, to a loopback pyftpdlib server, in active mode both.
#   bench/ftp_bench.sh [BUILD_DIR] [RUNS]
# Cases: 100 files of 100 KB over one connection, and one file of 200 MB.
# Prints the median wall time of each and the ratio ours / curl (target <= 1.2).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
runs=${2:-5}
driver=$build/bin/ftp_put
[ -x "$driver" ] || { echo "build first: $driver missing" >&2; exit 1; }

work=$(mktemp -d /tmp/kavrel-ftp-bench-XXXXXX)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/small" "$work/large" "$work/root"
for i in $(seq -w 1 100); do head -c 102400 /dev/urandom > "$work/small/f$i.bin"; done
head -c $((200 * 1024 * 1024)) /dev/urandom > "$work/large/big.bin"

user=bench
password=$(head -c 12 /dev/urandom | base64 | tr -d '/+=')
# Debian's own interpreter holds pyftpdlib.
/usr/bin/python3 "$here/../net/tests/ftp_server.py" --root "$work/root" --user "$user" --password "$password" \
  > "$work/port" 2> "$work/server.log" &
server_pid=$!
for _ in $(seq 100); do grep -q '^PORT' "$work/port" 2>/dev/null && break; sleep 0.05; done
port=$(awk '/^PORT/ {print $2}' "$work/port")
[ -n "$port" ] || { echo "server did not start" >&2; cat "$work/server.log" >&2; exit 1; }

# curl reads the account from a netrc file, ours from stdin: no password in
# any process argument.
netrc=$work/netrc
printf 'machine 127.0.0.1 login %s password %s\n' "$user" "$password" > "$netrc"
chmod 600 "$netrc"

now() { date +%s.%N; }

ours() {  # folder
  local files=("$1"/*)
  printf '%s\n' "$password" | "$driver" "127.0.0.1:$port" "$user" "" "${files[@]}"
}
peer() {  # folder
  local list
  list=$(cd "$1" && ls | paste -sd, -)
  (cd "$1" && curl -sS --netrc-file "$netrc" -P - --ftp-method nocwd -T "{$list}" "ftp://127.0.0.1:$port/")
}
verify() {  # folder
  for f in "$1"/*; do cmp -s "$f" "$work/root/$(basename "$f")" || { echo "mismatch: $f" >&2; exit 1; }; done
  rm -f "$work/root"/*
}
median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

for case in small large; do
  : > "$work/ours.times"
  : > "$work/peer.times"
  for _ in $(seq "$runs"); do
    t0=$(now); ours "$work/$case"; t1=$(now); verify "$work/$case"
    echo "$t1 - $t0" | bc >> "$work/ours.times"
    t0=$(now); peer "$work/$case"; t1=$(now); verify "$work/$case"
    echo "$t1 - $t0" | bc >> "$work/peer.times"
  done
  o=$(median < "$work/ours.times")
  p=$(median < "$work/peer.times")
  label=$([ "$case" = small ] && echo "100 x 100 KB" || echo "1 x 200 MB")
  printf '%-14s ours %8.3f s   curl -T %8.3f s   ratio %.2f   (median of %d)\n' \
    "$label" "$o" "$p" "$(echo "$o / $p" | bc -l)" "$runs"
done
