// mutation_fuzz.cpp: a mutation fuzzer for the two archiver libraries.
//
// Makes seed archives with our own writer and the peers (LZH at header
// levels 0, 1 and 2; ZIP stored, deflated, Deflate64, bzip2 and zip64),
// then mutates them case by case (bit flips, boundary values in 1-, 2-, 4-
// and 8-byte fields, cut, inserted and repeated bytes) and runs every case
// through listing and extraction of both libraries, under small limits so
// that a case stays quick. It checks nothing itself: it is meant to be built with
// the address and undefined-behaviour sanitizers, which stop it at the
// first fault (run_mutation_fuzz.sh does that build and run).
//
//   arclib_mutation_fuzz [--cases N] [--seed S] [--keep]
// Exit status 0 when every case ran; a sanitizer's report and status
// otherwise. The case being run is written to the work folder first, so a
// crash leaves it there to be replayed.
#include "archive/lib/extractor.h"
#include "archive/lib/lzh_read.h"
#include "archive/lib/report.h"
#include "archive/lib/include/unlha32.h"
#include "archive/lib/zip_read.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::string readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

void writeAll(const QString& path, const std::string& bytes) {
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

int shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// A small tree with a Japanese name, a folder, text and noise.
void makeTree(const QString& folder, std::mt19937& random) {
  QDir().mkpath(folder + QStringLiteral("/フォルダ/sub"));
  std::string text, noise;
  for (int i = 0; i < 400; ++i) text += "line " + std::to_string(i % 37) + " of some text\n";
  for (int i = 0; i < 3000; ++i) noise += static_cast<char>(random());
  writeAll(folder + QStringLiteral("/フォルダ/表.txt"), text);
  writeAll(folder + QStringLiteral("/フォルダ/sub/noise.bin"), noise);
  writeAll(folder + QStringLiteral("/empty"), "");
  writeAll(folder + QStringLiteral("/A.txt"), "A");
}

struct Seed {
  std::string bytes;
  bool zip;
};

std::vector<Seed> makeSeeds(const QString& work, std::mt19937& random) {
  const QString tree = work + QStringLiteral("/tree");
  makeTree(tree, random);
  const std::string t = tree.toStdString(), w = work.toStdString();
  std::vector<Seed> seeds;
  const auto add = [&](const std::string& file, bool zip) {
    const std::string bytes = readAll(QString::fromStdString(w + "/" + file));
    if (!bytes.empty()) seeds.push_back({bytes, zip});
  };
  // Our own writer, through the entry (C: is the host root by default).
  for (const char* method : {"-jm5", "-jm7"}) {
    char answer[4096];
    const std::string line = std::string("a -d1 ") + method + " \"C:" + w + "/own" + method + ".lzh\" \"C:" + t + "/\"";
    std::string windowsLine = line;
    for (char& c : windowsLine)
      if (c == '/') c = '\\';
    Unlha(0, windowsLine.c_str(), answer, sizeof answer);
    add(std::string("own") + method + ".lzh", false);
  }
  const std::string in = "cd '" + t + "' && ";
  for (int level : {0, 1, 2})
    if (shell(in + "jlha a" + std::to_string(level) + "q '" + w + "/jlha" + std::to_string(level) + ".lzh' フォルダ empty A.txt") == 0)
      add("jlha" + std::to_string(level) + ".lzh", false);
  if (shell(in + "zip -qr '" + w + "/zip.zip' フォルダ empty A.txt") == 0) add("zip.zip", true);
  if (shell(in + "zip -qr -0 '" + w + "/stored.zip' フォルダ empty A.txt") == 0) add("stored.zip", true);
  if (shell(in + "7zz a -tzip -mm=BZip2 '" + w + "/bzip2.zip' フォルダ empty A.txt") == 0) add("bzip2.zip", true);
  if (shell(in + "7zz a -tzip -mm=Deflate64 '" + w + "/deflate64.zip' フォルダ empty A.txt") == 0)
    add("deflate64.zip", true);
  if (shell(in + "bsdtar --format zip --options zip:zip64 -cf '" + w + "/zip64.zip' フォルダ empty A.txt") == 0)
    add("zip64.zip", true);
  return seeds;
}

std::string mutate(std::string bytes, std::mt19937& random) {
  const auto pick = [&](size_t n) { return n == 0 ? size_t{0} : static_cast<size_t>(random() % n); };
  const int steps = 1 + static_cast<int>(random() % 4);
  for (int s = 0; s < steps && !bytes.empty(); ++s) {
    const size_t at = pick(bytes.size());
    switch (random() % 8) {
      case 0: bytes[at] = static_cast<char>(bytes[at] ^ (1 << (random() % 8))); break;
      case 1: {
        static const uint8_t interesting[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0x20, 0x2D, 0x5C, 0x2F, 0x2E};
        bytes[at] = static_cast<char>(interesting[random() % sizeof interesting]);
        break;
      }
      case 2: {  // a boundary value in a field of 2, 4 or 8 bytes
        static const uint64_t values[] = {0, 1, 0x7F, 0xFF, 0x7FFF, 0x8000, 0xFFFF, 0x7FFFFFFF, 0x80000000,
                                          0xFFFFFFFF, 0x100000000ull, 0x7FFFFFFFFFFFFFFFull, ~0ull};
        const int width = 2 << (random() % 3);
        const uint64_t value = values[random() % (sizeof values / sizeof values[0])];
        for (int i = 0; i < width && at + static_cast<size_t>(i) < bytes.size(); ++i)
          bytes[at + static_cast<size_t>(i)] = static_cast<char>(value >> (8 * i));
        break;
      }
      case 3: bytes.resize(at); break;
      case 4: bytes.insert(at, std::string(1 + pick(16), static_cast<char>(random()))); break;
      case 5: bytes.erase(at, 1 + pick(16)); break;
      case 6: {  // repeat a chunk
        const size_t length = std::min(bytes.size() - at, 1 + pick(64));
        bytes.insert(pick(bytes.size()), bytes.substr(at, length));
        break;
      }
      default: bytes[at] = static_cast<char>(bytes[at] + static_cast<char>(1 + pick(8))); break;
    }
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  long cases = 2000;
  unsigned seedValue = 12;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--cases") == 0 && i + 1 < argc) cases = std::atol(argv[++i]);
    else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) seedValue = static_cast<unsigned>(std::atol(argv[++i]));
    else if (std::strcmp(argv[i], "--keep") == 0) keep = true;
  }
  QTemporaryDir work(QDir::tempPath() + QStringLiteral("/kavrel-fuzz-XXXXXX"));
  work.setAutoRemove(!keep);
  // The libraries read their drive map from the user's settings: a home of
  // the run's own, so that C: is the host root.
  qputenv("HOME", QFile::encodeName(work.path()));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(work.path() + QStringLiteral("/config")));
  std::mt19937 random(seedValue);
  const std::vector<Seed> seeds = makeSeeds(work.path(), random);
  if (seeds.empty()) {
    std::fprintf(stderr, "no seed archive could be made\n");
    return 1;
  }
  kavrel::arc::Limits limits;
  limits.maxEntries = 2000;
  limits.maxTotalBytes = 32u << 20;
  const QString lzh = work.path() + QStringLiteral("/case.lzh");
  const QString zip = work.path() + QStringLiteral("/case.zip");
  const QString out = work.path() + QStringLiteral("/out");
  long failed = 0;
  for (long i = 0; i < cases; ++i) {
    const Seed& seed = seeds[static_cast<size_t>(i) % seeds.size()];
    const std::string bytes = mutate(seed.bytes, random);
    // Each case is read by both libraries: an LZH reader must refuse a ZIP
    // cleanly and the other way round.
    writeAll(lzh, bytes);
    writeAll(zip, bytes);
    kavrel::arc::Report lzhReport, zipReport;
    kavrel::arc::listLzh(lzh, "case.lzh", lzhReport);
    kavrel::arc::listZip(zip, "case.zip", zipReport);
    QDir(out).removeRecursively();
    kavrel::arc::extractLzh(lzh, out + QStringLiteral("/lzh"), lzhReport, limits);
    kavrel::arc::extractZip(zip, out + QStringLiteral("/zip"), zipReport, limits);
    if ((seed.zip ? zipReport : lzhReport).failed()) ++failed;
  }
  std::printf("%ld cases from %zu seeds ran (%ld reported a failure, as mutated archives should)\n", cases, seeds.size(),
              failed);
  return 0;
}
