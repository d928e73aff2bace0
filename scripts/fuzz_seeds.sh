#!/usr/bin/env bash
# Makes the fuzz targets' seed corpora in FOLDER (default build-asan/fuzz-seeds):
# small archives made by the peers (jlha, zip, 7zz, bsdtar) and by our own
# library (through tests/fault's job runner), command lines, replies, INI
# files and launcher lines. Every regression input kept in the tree is a
# seed too.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build-asan/fuzz-seeds}
bin=${KAVREL_BIN:-build-asan/bin}
rm -rf "$out"
for t in lzh_index zip_index lzh_extract lzh_decode zip_extract command_line replies ini_values word_splitter; do
  mkdir -p "$out/$t"
  cp tests/fuzz/regressions/$t/* "$out/$t/" 2>/dev/null || true
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A tree with a text, a binary, an empty file, a sub-folder and a Japanese name.
mkdir -p "$work/tree/sub" "$work/tree/日本語"
printf 'hello\r\nworld\r\n' > "$work/tree/a.txt"
head -c 3000 /dev/urandom > "$work/tree/sub/b.bin"
: > "$work/tree/empty.txt"
printf 'x%.0s' $(seq 200) > "$work/tree/日本語/c.txt"

peer() { "$@" >/dev/null 2>&1 || echo "seed skipped: $*" >&2; }
(cd "$work/tree" && peer jlha a "$work/jlha.lzh" a.txt sub/b.bin empty.txt)
(cd "$work/tree" && peer zip -q -r "$work/zip.zip" .)
(cd "$work/tree" && peer zip -q -0 "$work/stored.zip" a.txt)
(cd "$work/tree" && peer 7zz a -tzip "$work/7zz.zip" .)
(cd "$work/tree" && peer bsdtar --format zip -cf "$work/bsdtar.zip" .)
(cd "$work/tree" && peer bsdtar --format zip --options zip:zip64 -cf "$work/bsdtar64.zip" a.txt)
# Our own LZH writer, through the job runner (C: is the job's drive).
if [ -x "$bin/fault_job" ]; then
  root="$work/ours"
  mkdir -p "$root/job/c/data" "$root/job/d/bak" "$root/job/c/prog" "$root/home/.config/Kavrel"
  cp -r "$work/tree/." "$root/job/c/data/"
  printf '[Drives]\nC=%s\nD=%s\nA=%s\n' "$root/job/c" "$root/job/d" "$root/job/a" > "$root/home/.config/Kavrel/Kavrel.ini"
  ln -s "$(realpath "$bin")/libunlha32.so" "$root/job/c/prog/libunlha32.so"
  peer "$bin/fault_job" lzh-add "$root"
  [ -f "$root/job/d/bak/data.lzh" ] && cp "$root/job/d/bak/data.lzh" "$work/ours.lzh"
fi
for f in "$work"/*.lzh; do [ -f "$f" ] && cp "$f" "$out/lzh_index/" && cp "$f" "$out/lzh_extract/"; done
for f in "$work"/*.zip; do [ -f "$f" ] && cp "$f" "$out/zip_index/" && cp "$f" "$out/zip_extract/"; done

n=0
seed() { n=$((n + 1)); printf '%s' "$2" > "$out/$1/seed-$n"; }
seed command_line 'a -a1 -jm5 "C:\data\a.lzh" "C:\data\" "a.txt" "b.txt"'
seed command_line 'a -d1 "C:\a.lzh" "C:\tree\"'
seed command_line 'x -a1 "C:\a.lzh" "D:\out\"'
seed command_line 'l "C:\a.lzh"'
seed command_line '-xs "C:\a.zip" "D:\out\"'
seed command_line '-l "C:\a.zip"'
seed replies '1440'
seed replies ' 1.5e3 '
seed replies '１２３'
seed replies '－２．５'
seed replies '2147483647'
seed ini_values $'[App]\ntxtEdt=C:\\bin\\edit.exe\n[chkCpy]\nvalue=0\n[Drives]\nD=/tmp\n'
seed ini_values $'[FTP]\nserver=127.0.0.1:21\npassword=v1:AAAA\n'
seed word_splitter '"C:\Program Files\editor.exe" "C:\a b\c.txt" d'
seed word_splitter 'notepad.exe a\\"b c"d\\\\" e'
echo "seeds in $out"
