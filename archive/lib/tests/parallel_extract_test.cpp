// Extraction with the members decoded on several threads: for any number of
// threads the same files, bytes and report lines as one pass with one
// thread, on sound archives and on damaged ones.
#include "archive/lib/tests/arclib_fixture.h"
#include "archive/lib/tests/drives_fixture.h"

#include "archive/lib/extractor.h"
#include "archive/lib/lzh_read.h"
#include "archive/lib/zip_read.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <map>

namespace kavrel::arc {
namespace {

using namespace kavrel::arc::testing;

using Extract = void (*)(const QString&, const QString&, Report&, const Limits&);

class ParallelExtract : public DrivesTest {
 protected:
  std::string lastReport_;
  // Many small files in folders, a read-only one, and one larger than a
  // member the decoding threads keep in memory (so it is streamed).
  void writeSourceTree() const {
    for (int folder = 0; folder < 3; ++folder)
      for (int file = 0; file < 25; ++file) {
        std::string text;
        for (int line = 0; line < 40 + file * 7; ++line)
          text += "folder " + std::to_string(folder) + " line " + std::to_string(line * (file + 1) % 97) + "\n";
        QDir().mkpath(c(QStringLiteral("/work/src/dir%1").arg(folder)));
        writeBytes(c(QStringLiteral("/work/src/dir%1/file%2.txt").arg(folder).arg(file)), text);
      }
    writeBytes(c(QStringLiteral("/work/src/readonly.txt")), "read only\n");
    QFile::setPermissions(c(QStringLiteral("/work/src/readonly.txt")), QFile::ReadOwner | QFile::ReadGroup);
    std::string big = randomBytes(3 << 20, 7);
    for (int i = 0; i < 3; ++i) big += big.substr(0, 2 << 20);
    writeBytes(c(QStringLiteral("/work/src/big.bin")), big);  // 9 MiB
    QDir().mkpath(c(QStringLiteral("/work/src/empty")));
  }

  // Every file below root with its bytes.
  std::map<QString, std::string> contents(const QString& root) const {
    std::map<QString, std::string> out;
    for (const QString& f : filesBelow(root)) out[f] = readBytes(root + QLatin1Char('/') + f);
    return out;
  }

  // Extracts archive with threads 1, 2 and 5 into folders of their own;
  // every run must give the report and the files of the first.
  void expectSameForAnyThreads(Extract extract, const QString& archive) {
    std::string firstReport;
    std::map<QString, std::string> firstFiles;
    for (int threads : {1, 2, 5}) {
      SCOPED_TRACE("threads " + std::to_string(threads));
      const QString out = d(QStringLiteral("/out%1").arg(threads));
      Report report;
      Limits limits;
      limits.threads = threads;
      extract(archive, out, report, limits);
      lastReport_ = report.text();
      const auto files = contents(out);
      if (threads == 1) {
        firstReport = report.text();
        firstFiles = files;
        EXPECT_FALSE(files.empty()) << firstReport;
        continue;
      }
      EXPECT_EQ(report.text(), firstReport);
      EXPECT_TRUE(files == firstFiles);
      EXPECT_EQ(QFileInfo(out + QStringLiteral("/readonly.txt")).exists(),
                QFileInfo(d(QStringLiteral("/out1/readonly.txt"))).exists());
    }
  }
};

TEST_F(ParallelExtract, LzhSameForAnyNumberOfThreads) {
  writeSourceTree();
  QDir().mkpath(c(QStringLiteral("/bak")));
  const Answer a = callUnlha(R"(a -d1 "C:\bak\src.lzh" "C:\work\src\")");
  ASSERT_EQ(a.result, 0) << a.text;
  expectSameForAnyThreads(extractLzh, c(QStringLiteral("/bak/src.lzh")));
  EXPECT_EQ(contents(d(QStringLiteral("/out5"))), contents(c(QStringLiteral("/work/src"))));
  EXPECT_FALSE(QFileInfo(d(QStringLiteral("/out5/readonly.txt"))).permissions() & QFile::WriteOwner);
}

TEST_F(ParallelExtract, DamagedLzhSameForAnyNumberOfThreads) {
  // A CRC mismatch, a damaged stream, a name that leaves the target, a
  // folder, and sound members around them.
  std::vector<LzhMemberFixture> members;
  for (int i = 0; i < 30; ++i) {
    members.push_back({.name = "fine" + std::to_string(i) + ".txt", .data = "fine " + std::to_string(i)});
    if (i == 5) members.push_back({.name = "bad.txt", .data = "payload", .crc = 0x1234});
    if (i == 11)
      members.push_back({.method = "-lh5-", .name = "bomb.bin", .data = randomBytes(3000, 9), .originalSize = 50000});
    if (i == 17) members.push_back({.name = "escape.txt", .folder = std::string("..\xFF"), .data = "out"});
    if (i == 23) members.push_back({.name = "inner.txt", .folder = std::string("sub\xFF"), .data = "inner"});
  }
  writeBytes(c(QStringLiteral("/a.lzh")), lzhArchive(members));
  expectSameForAnyThreads(extractLzh, c(QStringLiteral("/a.lzh")));
  EXPECT_EQ(readBytes(d(QStringLiteral("/out5/fine29.txt"))), "fine 29") << lastReport_;
  EXPECT_FALSE(QFileInfo::exists(d(QStringLiteral("/out5/bad.txt"))));
  EXPECT_FALSE(QFileInfo::exists(d(QStringLiteral("/out5/bomb.bin"))));
  EXPECT_NE(lastReport_.find("escape.txt"), std::string::npos) << lastReport_;
  EXPECT_FALSE(QFileInfo::exists(d(QStringLiteral("/escape.txt"))));
}

}  // namespace
}  // namespace kavrel::arc
