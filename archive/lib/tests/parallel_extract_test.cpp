// Extraction on several threads leaves what one thread leaves: the same
// tree (names, bytes, times, permission bits), the same report byte for
// byte and the same result, for archives by our writer, jlha and zip, whole
// and damaged, into an empty folder and over older, newer and differently
// cased files, and onto a disk that folds case.
#include "archive/lib/tests/arclib_fixture.h"
#include "archive/lib/tests/drives_fixture.h"
#include "archive/lib/tests/fat_disk_fixture.h"

#include "archive/lib/archive_file.h"
#include "archive/lib/include/archiver_watch.h"
#include "archive/lib/format/lzh_index.h"
#include "archive/lib/format/zip_directory.h"
#include "platform/user_paths.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace kavrel::arc {
namespace {

using namespace kavrel::arc::testing;

void put(const QString& host, const std::string& bytes, time_t mtime = 1600000000) {
  QDir().mkpath(QFileInfo(host).path());
  writeBytes(host, bytes);
  const struct utimbuf times{mtime, mtime};
  ::utime(QFile::encodeName(host).constData(), &times);
}

// Every entry below root with its kind, permission bits, bytes and (with
// times) its modification time.
std::string treeOf(const QString& root, bool times) {
  QStringList lines;
  QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    struct stat st{};
    ::lstat(QFile::encodeName(path).constData(), &st);
    QString line = QDir(root).relativeFilePath(path) + QStringLiteral(" %1").arg(st.st_mode, 0, 8);
    if (times) line += QStringLiteral(" %1").arg(st.st_mtim.tv_sec);
    if (S_ISREG(st.st_mode)) line += QLatin1Char(' ') + QString::number(qHash(QByteArray::fromStdString(readBytes(path))));
    lines << line;
  }
  lines.sort();
  return lines.join(QLatin1Char('\n')).toStdString();
}

struct Outcome {
  int result = -1;
  std::string report;
  std::string tree;
};

class ParallelExtract : public DrivesTest {
 protected:
  void SetUp() override {
    // Many small members in folders, a big one in pieces, an empty and a
    // read-only one, two that differ only in case, a deep one.
    for (int folder = 1; folder <= 4; ++folder)
      for (int i = 1; i <= 12; ++i) {
        std::string text;
        for (int line = 0; line < 20 * i; ++line) text += "folder " + std::to_string(folder) + " line " + std::to_string(line * i) + "\n";
        put(c(QStringLiteral("/src/sub%1/f%2.txt").arg(folder).arg(i)), text, 1600000000 + folder * 100 + i);
      }
    std::string big = randomBytes(1 << 20, 7);
    for (int i = 0; i < 2; ++i) big += std::string(1 << 20, static_cast<char>('a' + i));
    put(c(QStringLiteral("/src/big.bin")), big);
    put(c(QStringLiteral("/src/zero.txt")), "");
    put(c(QStringLiteral("/src/ro.txt")), "read only");
    ::chmod(QFile::encodeName(c(QStringLiteral("/src/ro.txt"))).constData(), 0444);
    put(c(QStringLiteral("/src/twins/Note.txt")), "upper");
    put(c(QStringLiteral("/src/twins/note.txt")), "lower");
    put(c(QStringLiteral("/src/deep/a/b/c/leaf.txt")), "leaf");
  }
  void TearDown() override {
    ::unsetenv("KAVREL_EXTRACT_THREADS");
    UnlhaSetWatch(nullptr);
    UnZipSetWatch(nullptr);
  }

  // The archives to compare on: ours, jlha's (-lh5-, -lh7-), zip's.
  std::vector<QString> archives() {
    std::vector<QString> made;
    const std::string src = c(QStringLiteral("/src")).toStdString();
    if (callUnlha(R"(a -d1 "C:\ours.lzh" "C:\src\")").result == 0) made.push_back(QStringLiteral("ours.lzh"));
    if (run("cd '" + src + "' && jlha ao5q ../jlha5.lzh *") == 0) made.push_back(QStringLiteral("jlha5.lzh"));
    if (run("cd '" + src + "' && jlha ao7q ../jlha7.lzh *") == 0) made.push_back(QStringLiteral("jlha7.lzh"));
    if (run("cd '" + src + "' && zip -qr ../z.zip .") == 0) made.push_back(QStringLiteral("z.zip"));
    return made;
  }

  // The target as a user may have it: a newer file (kept), an older one
  // (replaced), a folder spelled in other letter case (taken as it is).
  void prepopulate(const QString& target) {
    if (populate) {
      populate(target);
      return;
    }
    put(target + QStringLiteral("/sub1/f3.txt"), "newer, kept", 2000000000);
    put(target + QStringLiteral("/sub2/f1.txt"), "older, replaced", 1000000000);
    put(target + QStringLiteral("/SUB3/F2.TXT"), "older, other case", 1000000000);
  }

  // Replaces prepopulate's target when set.
  std::function<void(const QString&)> populate;

  Outcome extract(const QString& archive, const QString& drive, const QString& hostTarget, int threads,
                  bool populated) {
    ::setenv("KAVREL_EXTRACT_THREADS", std::to_string(threads).c_str(), 1);
    QDir(hostTarget).removeRecursively();
    if (populated) prepopulate(hostTarget);
    const std::string line = "\"C:\\" + archive.toStdString() + "\" \"" + drive.toStdString() + ":\\out\\\"";
    const Answer a = archive.endsWith(QStringLiteral(".zip")) ? callUnZip("-xs " + line) : callUnlha("x -a1 " + line);
    // The FAT disk gives files the time of their writing.
    return {a.result, a.text, treeOf(hostTarget, drive != QStringLiteral("F"))};
  }

  void expectSameForEveryThreadCount(const QString& archive, const QString& drive, const QString& hostTarget,
                                     bool populated) {
    const Outcome one = extract(archive, drive, hostTarget, 1, populated);
    EXPECT_NE(one.report.find("extracted: "), std::string::npos) << one.report;
    for (int threads : {2, 5}) {
      SCOPED_TRACE(threads);
      const Outcome many = extract(archive, drive, hostTarget, threads, populated);
      EXPECT_EQ(many.result, one.result);
      EXPECT_EQ(many.report, one.report);
      EXPECT_EQ(many.tree, one.tree);
    }
  }

  // A byte in the middle of a member's data changed: of the big one, and of
  // one small one (a CRC or decoder error one pass reports its own way).
  void damage(const QString& archive) {
    const QString host = c(QLatin1Char('/') + archive);
    std::string bytes = readBytes(host);
    std::vector<uint64_t> at;
    Report unused;
    const std::optional<ArchiveFile> file = openArchiveFile(host, unused);
    ASSERT_TRUE(file);
    const auto mark = [&](const std::string& name, uint64_t offset, uint64_t size) {
      if (name.find("big.bin") != std::string::npos || name.find("f7.txt") != std::string::npos)
        at.push_back(offset + size / 2);
    };
    if (archive.endsWith(QStringLiteral(".zip"))) {
      for (const ZipMember& m : readZipIndex(file->fd(), file->size(), 1000).members) mark(m.name, m.dataOffset, m.packedSize);
    } else {
      for (const LzhMember& m : readLzhIndex(file->fd(), file->size(), 1000).members) mark(m.name, m.dataOffset, m.packedSize);
    }
    ASSERT_GE(at.size(), 2u);
    for (uint64_t offset : at) bytes[offset] = static_cast<char>(bytes[offset] ^ 0x5A);
    writeBytes(c(QStringLiteral("/bad-") + archive), bytes);
  }
};

TEST_F(ParallelExtract, EveryThreadCountLeavesTheSameTreeAndReport) {
  const std::vector<QString> made = archives();
  ASSERT_GE(made.size(), 2u) << "our writer and zip at least";
  for (const QString& archive : made) {
    SCOPED_TRACE(archive.toStdString());
    expectSameForEveryThreadCount(archive, QStringLiteral("D"), d(QStringLiteral("/out")), false);
    const Outcome whole = extract(archive, QStringLiteral("D"), d(QStringLiteral("/out")), 4, false);
    EXPECT_EQ(whole.result, 0) << whole.report;
    EXPECT_EQ(readBytes(d(QStringLiteral("/out/big.bin"))), readBytes(c(QStringLiteral("/src/big.bin"))));
    EXPECT_EQ(readBytes(d(QStringLiteral("/out/twins/note.txt"))), "lower");
    expectSameForEveryThreadCount(archive, QStringLiteral("D"), d(QStringLiteral("/out")), true);
    const Outcome over = extract(archive, QStringLiteral("D"), d(QStringLiteral("/out")), 4, true);
    EXPECT_EQ(readBytes(d(QStringLiteral("/out/sub1/f3.txt"))), "newer, kept") << over.report;
    EXPECT_NE(readBytes(d(QStringLiteral("/out/SUB3/F2.TXT"))), "older, other case") << over.report;
  }
}

TEST_F(ParallelExtract, DamagedMembersAreReportedAsOnePassReportsThem) {
  for (const QString& archive : archives()) {
    SCOPED_TRACE(archive.toStdString());
    damage(archive);
    const QString bad = QStringLiteral("bad-") + archive;
    expectSameForEveryThreadCount(bad, QStringLiteral("D"), d(QStringLiteral("/out")), false);
    const Outcome damaged = extract(bad, QStringLiteral("D"), d(QStringLiteral("/out")), 4, false);
    EXPECT_NE(damaged.result, 0) << damaged.report;
    EXPECT_FALSE(QFileInfo::exists(d(QStringLiteral("/out/big.bin")))) << damaged.report;
    EXPECT_EQ(readBytes(d(QStringLiteral("/out/sub4/f12.txt"))), readBytes(c(QStringLiteral("/src/sub4/f12.txt"))));
  }
}

// More folders than the extraction keeps open at once, a file in each.
TEST_F(ParallelExtract, ManyFoldersLeaveTheSameTreeAndReport) {
  for (int i = 0; i < 300; ++i) put(c(QStringLiteral("/many/d%1/f.txt").arg(i)), "file " + std::to_string(i));
  ASSERT_EQ(callUnlha(R"(a -d1 "C:\many.lzh" "C:\many\")").result, 0);
  ASSERT_EQ(run("cd '" + c(QStringLiteral("/many")).toStdString() + "' && zip -qr ../many.zip ."), 0);
  for (const QString& archive : {QStringLiteral("many.lzh"), QStringLiteral("many.zip")}) {
    SCOPED_TRACE(archive.toStdString());
    expectSameForEveryThreadCount(archive, QStringLiteral("D"), d(QStringLiteral("/out")), false);
    EXPECT_EQ(filesBelow(d(QStringLiteral("/out"))).size(), 300);
  }
}

// The caller's side of a watch: cancels once progress passed a byte count,
// and notes that progress comes in order, on the calling thread.
struct Canceler {
  int32_t cancel = 0;
  uint64_t after = 0;
  uint64_t lastBytes = 0;
  bool inOrder = true, onCaller = true;
  std::thread::id caller = std::this_thread::get_id();
  static void progress(void* context, const char*, uint64_t, uint64_t, uint64_t bytesDone, uint64_t) {
    auto* self = static_cast<Canceler*>(context);
    self->inOrder = self->inOrder && bytesDone >= self->lastBytes;
    self->onCaller = self->onCaller && std::this_thread::get_id() == self->caller;
    self->lastBytes = bytesDone;
    if (bytesDone >= self->after) self->cancel = 1;
  }
};

// A cancel from the progress callback stops every thread: the call fails
// and says so, no temporary or partial file is left, and what was written
// is whole.
TEST_F(ParallelExtract, CancelStopsEveryThreadAndLeavesOnlyWholeFiles) {
  for (const QString& archive : archives()) {
    for (uint64_t after : {uint64_t(1), uint64_t(20000), uint64_t(3) << 20}) {
      SCOPED_TRACE(archive.toStdString() + " after " + std::to_string(after));
      Canceler canceler;
      canceler.after = after;
      const ArchiverWatch watch{&canceler.cancel, &Canceler::progress, &canceler};
      (archive.endsWith(QStringLiteral(".zip")) ? UnZipSetWatch : UnlhaSetWatch)(&watch);
      const Outcome x = extract(archive, QStringLiteral("D"), d(QStringLiteral("/out")), 5, false);
      EXPECT_NE(x.result, 0) << x.report;
      EXPECT_NE(x.report.find("canceled"), std::string::npos) << x.report;
      EXPECT_TRUE(canceler.inOrder);
      EXPECT_TRUE(canceler.onCaller);
      const QStringList files = filesBelow(d(QStringLiteral("/out")));
      EXPECT_LT(files.size(), 54) << x.report;
      for (const QString& file : files) {
        if (QFileInfo(d(QStringLiteral("/out/")) + file).isDir()) continue;
        EXPECT_EQ(readBytes(d(QStringLiteral("/out/")) + file), readBytes(c(QStringLiteral("/src/")) + file))
            << file.toStdString();
      }
      UnlhaSetWatch(nullptr);
      UnZipSetWatch(nullptr);
    }
  }
}

// A big member far down the archive is decoded before its turn. It lands
// only when its own checks pass; when they refuse it (a newer or read-only
// file, a folder of its name) or a cancel stops the extraction before it,
// nothing of it is written, and the outcome is that of one pass.
TEST_F(ParallelExtract, ABigMemberDecodedEarlyLandsOnlyWhenItsChecksPass) {
  for (int i = 0; i < 40; ++i) put(c(QStringLiteral("/late/a/f%1.txt").arg(i)), "small file " + std::to_string(i) + "\n");
  std::string big;
  for (int line = 0; big.size() < (size_t(3) << 20); ++line) big += "line " + std::to_string(line * 7919 % 100003) + " of the late one\n";
  put(c(QStringLiteral("/late/z.bin")), big);
  const std::string src = c(QStringLiteral("/late")).toStdString();
  std::vector<QString> made;
  if (callUnlha(R"(a -d1 "C:\late.lzh" "C:\late\")").result == 0) made.push_back(QStringLiteral("late.lzh"));
  if (run("cd '" + src + "' && jlha ao7q ../late7.lzh a z.bin") == 0) made.push_back(QStringLiteral("late7.lzh"));
  if (run("cd '" + src + "' && zip -qr ../late.zip a z.bin") == 0) made.push_back(QStringLiteral("late.zip"));
  ASSERT_GE(made.size(), 2u);
  const QString out = d(QStringLiteral("/out"));
  const std::vector<std::pair<std::string, std::function<void(const QString&)>>> targets = {
      {"empty", [](const QString&) {}},
      {"newer", [](const QString& t) { put(t + QStringLiteral("/z.bin"), "newer, kept", 2000000000); }},
      {"read-only",
       [](const QString& t) {
         put(t + QStringLiteral("/z.bin"), "older, read-only", 1000000000);
         ::chmod(QFile::encodeName(t + QStringLiteral("/z.bin")).constData(), 0444);
       }},
      {"folder",
       [](const QString& t) {
         put(t + QStringLiteral("/z.bin/inside.txt"), "kept");
         // A fixed time, or runs a second apart compare different trees.
         const struct utimbuf times{1600000000, 1600000000};
         ::utime(QFile::encodeName(t + QStringLiteral("/z.bin")).constData(), &times);
       }},
  };
  for (const QString& archive : made) {
    for (const auto& [label, fill] : targets) {
      SCOPED_TRACE(archive.toStdString() + ", target " + label);
      populate = fill;
      expectSameForEveryThreadCount(archive, QStringLiteral("D"), out, true);
      const Outcome many = extract(archive, QStringLiteral("D"), out, 5, true);
      const QString late = out + QStringLiteral("/z.bin");
      if (label == "empty") {
        EXPECT_EQ(many.result, 0) << many.report;
        EXPECT_EQ(readBytes(late), big);
      }
      if (label == "newer") {
        EXPECT_EQ(readBytes(late), "newer, kept") << many.report;
      }
      if (label == "read-only") {
        EXPECT_EQ(readBytes(late), "older, read-only") << many.report;
      }
      if (label == "folder") {
        EXPECT_EQ(readBytes(late + QStringLiteral("/inside.txt")), "kept") << many.report;
      }
    }
  }
  populate = nullptr;
  // A cancel at the first progress: the walk stops long before the big
  // member, whose decoding had begun.
  for (const QString& archive : made) {
    SCOPED_TRACE(archive.toStdString() + ", canceled");
    Canceler canceler;
    canceler.after = 1;
    const ArchiverWatch watch{&canceler.cancel, &Canceler::progress, &canceler};
    (archive.endsWith(QStringLiteral(".zip")) ? UnZipSetWatch : UnlhaSetWatch)(&watch);
    const Outcome x = extract(archive, QStringLiteral("D"), out, 5, false);
    EXPECT_NE(x.report.find("canceled"), std::string::npos) << x.report;
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/z.bin"))) << x.report;
    UnlhaSetWatch(nullptr);
    UnZipSetWatch(nullptr);
  }
}

// On a disk that folds case the second twin is refused, whatever the
// thread count.
TEST_F(ParallelExtract, OntoACaseFoldingDiskTheSecondTwinIsRefusedAlike) {
  const FatDisk fat;
  if (fat.empty()) GTEST_SKIP() << fat.why();
  QSettings settings(userSettingsPath(), QSettings::IniFormat);
  settings.setValue(QStringLiteral("Drives/F"), fat.folder());
  settings.sync();
  for (const QString& archive : archives()) {
    SCOPED_TRACE(archive.toStdString());
    expectSameForEveryThreadCount(archive, QStringLiteral("F"), fat.folder() + QStringLiteral("/out"), false);
    const Outcome folded = extract(archive, QStringLiteral("F"), fat.folder() + QStringLiteral("/out"), 5, false);
    EXPECT_NE(folded.result, 0);
    EXPECT_NE(folded.report.find("refused: twins/"), std::string::npos) << folded.report;
  }
}

}  // namespace
}  // namespace kavrel::arc
