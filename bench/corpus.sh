# corpus.sh: the benchmark corpora, sourced by lzh_bench.sh and
# extract_bench.sh. make_corpus NAME fills "$work/corpus" with one of:
#   bench    g++ 12's C++ headers (/usr/include/c++/12) and the cmake executable
#   include  all of /usr/include (many small source files)
#   solibs   the shared libraries /usr/lib/x86_64-linux-gnu/*.so* (regular
#            files under 4 MB, in name order, up to 50 MB in all)
# Symbolic links, and names that differ from another only in case, are left
# out, so that every tool, whatever it makes of them, packs the same files.
make_corpus() {
  rm -rf "$work/corpus"; mkdir "$work/corpus"
  case $1 in
    bench) cp -r /usr/include/c++/12 "$work/corpus/12"; cp /usr/bin/cmake "$work/corpus/cmake" ;;
    include) cp -r /usr/include/. "$work/corpus/" ;;
    solibs)
      find /usr/lib/x86_64-linux-gnu/ -maxdepth 1 -name '*.so*' -type f -size -4M -printf '%f %s\n' | LC_ALL=C sort |
        awk '{s += $2; if (s > 52428800) exit; print $1}' |
        while read -r name; do cp "/usr/lib/x86_64-linux-gnu/$name" "$work/corpus/"; done ;;
    *) echo "unknown corpus $1" >&2; exit 2 ;;
  esac
  find "$work/corpus" -type l -delete
  find "$work/corpus" -type f | LC_ALL=C sort | awk '{k = tolower($0); if (k in seen) print; seen[k] = 1}' |
    while read -r name; do rm -f "$name"; done
}
