// No member is ever dropped in silence: the faults where compress, update,
// extract or restore lost files while reporting success, each as the user
// met it, through the entries.
#include "archive/lib/tests/arclib_fixture.h"
#include "archive/lib/tests/drives_fixture.h"
#include "archive/lib/tests/fat_disk_fixture.h"

#include "archive/lib/format/lzh_index.h"
#include "archive/lib/lzh_encode/lzh_writer.h"
#include "archive/lib/lzh_read.h"
#include "platform/user_paths.h"
#include "tests/support/peers.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrel::arc {
namespace {

using namespace kavrel::arc::testing;

// writeBytes, making the folders on the way.
void put(const QString& host, const std::string& bytes) {
  QDir().mkpath(QFileInfo(host).path());
  writeBytes(host, bytes);
}

std::vector<LzhMember> membersOf(const QString& archive) {
  const int fd = ::open(QFile::encodeName(archive).constData(), O_RDONLY | O_CLOEXEC);
  struct stat st{};
  ::fstat(fd, &st);
  LzhIndex index = readLzhIndex(fd, static_cast<uint64_t>(st.st_size), 1000);
  ::close(fd);
  return index.members;
}

std::string peerCheckLine(const QString& archive, const QString& folder) {
  return "'" + ::kavrel::testing::peerCheckTool() + "' '" + archive.toStdString() + "' '" + folder.toStdString() + "'";
}

class NoMemberLost : public DrivesTest {
 protected:
  // Maps letter to host folder for the libraries (beside C: and D:).
  void mapDrive(QChar letter, const QString& folder) {
    QSettings settings(userSettingsPath(), QSettings::IniFormat);
    settings.setValue(QStringLiteral("Drives/") + letter, folder);
    settings.sync();
  }
};

// An archive our own list and extract call damaged (one header's length
// raised by 8) is not rewritten by an update: eight members would be lost.
TEST_F(NoMemberLost, AnArchiveThatDoesNotReadWholeIsNeverUpdated) {
  for (int i = 1; i <= 9; ++i) put(c(QStringLiteral("/work/nine/file%1.txt").arg(i)), std::string(100 * i, 'a' + i));
  put(c(QStringLiteral("/work/more/new.txt")), "new");
  QDir().mkpath(c(QStringLiteral("/bak")));
  ASSERT_EQ(callUnlha(R"(a -d1 "C:\bak\nine.lzh" "C:\work\nine\")").result, 0);
  const QString archive = c(QStringLiteral("/bak/nine.lzh"));
  const std::vector<LzhMember> members = membersOf(archive);
  ASSERT_EQ(members.size(), 9u);
  std::string bytes = readBytes(archive);
  bytes[members[4].headerOffset] = static_cast<char>(bytes[members[4].headerOffset] + 8);
  writeBytes(archive, bytes);
  ASSERT_NE(callUnlha(R"(l "C:\bak\nine.lzh")").result, 0);

  const Answer a = callUnlha(R"(a -a1 "C:\bak\nine.lzh" "C:\work\more\" "new.txt")");
  EXPECT_NE(a.result, 0) << a.text;
  EXPECT_NE(a.text.find("does not read whole"), std::string::npos) << a.text;
  EXPECT_EQ(readBytes(archive), bytes);
  EXPECT_EQ(QDir(c(QStringLiteral("/bak"))).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("nine.lzh")});
}

// Names that differ only in letter case, ASCII or not, are distinct members;
// extracted onto a case-sensitive disk they are distinct files again.
TEST_F(NoMemberLost, NamesDifferingOnlyInCaseAreAllKept) {
  // Ж has a CP932 form, so that every peer reads the names too.
  const QStringList names = {QStringLiteral("A.txt"), QStringLiteral("a.txt"), QStringLiteral("Ж.txt"),
                             QStringLiteral("ж.txt"), QStringLiteral("SUB/x"), QStringLiteral("sub/x")};
  for (const QString& name : names) put(c(QStringLiteral("/work/case/") + name), "content of " + name.toStdString());
  const Answer a = callUnlha(R"(a -d1 "C:\case.lzh" "C:\work\case\")");
  ASSERT_EQ(a.result, 0) << a.text;
  EXPECT_EQ(a.text.find("skipped"), std::string::npos) << a.text;
  EXPECT_EQ(membersOf(c(QStringLiteral("/case.lzh"))).size(), 8u);  // six files, two folders
  const Answer x = callUnlha(R"(x -a1 "C:\case.lzh" "D:\out\")");
  ASSERT_EQ(x.result, 0) << x.text;
  for (const QString& name : names)
    EXPECT_EQ(readBytes(d(QStringLiteral("/out/") + name)), "content of " + name.toStdString()) << x.text;
  if (!::kavrel::testing::peerCheckTool().empty()) {
    EXPECT_EQ(run(peerCheckLine(c(QStringLiteral("/case.lzh")), c(QStringLiteral("/work/case")))), 0);
  }
}

// Onto a disk that folds case the second of two such members is refused
// and reported, the first kept, the result a failure.
TEST_F(NoMemberLost, OntoACaseFoldingDiskTheSecondIsRefused) {
  const FatDisk fat;
  if (fat.empty()) GTEST_SKIP() << fat.why();
  mapDrive(QLatin1Char('F'), fat.folder());
  put(c(QStringLiteral("/work/case/Read.txt")), "first");
  put(c(QStringLiteral("/work/case/read.txt")), "second");
  put(c(QStringLiteral("/work/case/other.txt")), "other");
  ASSERT_EQ(callUnlha(R"(a -d1 "C:\case.lzh" "C:\work\case\")").result, 0);
  const Answer x = callUnlha(R"(x -a1 "C:\case.lzh" "F:\out\")");
  EXPECT_NE(x.result, 0) << x.text;
  EXPECT_NE(x.text.find("refused: read.txt"), std::string::npos) << x.text;
  const QStringList left = QDir(fat.folder() + QStringLiteral("/out")).entryList(QDir::Files);
  EXPECT_EQ(left.size(), 2) << left.join(QLatin1Char(' ')).toStdString();
  EXPECT_EQ(readBytes(fat.folder() + QStringLiteral("/out/Read.txt")), "first");
  EXPECT_EQ(readBytes(fat.folder() + QStringLiteral("/out/other.txt")), "other");
}

// A member named like the archive, extracted next to the archive, does not
// replace the archive being read.
TEST_F(NoMemberLost, AMemberNamedLikeTheArchiveDoesNotReplaceIt) {
  put(c(QStringLiteral("/work/self/pack.lzh")), "an older file of the archive's name");
  put(c(QStringLiteral("/work/self/other.txt")), "other");
  QDir().mkpath(c(QStringLiteral("/bak")));
  ASSERT_EQ(callUnlha(R"(a -d1 "C:\bak\pack.lzh" "C:\work\self\")").result, 0);
  const std::string archive = readBytes(c(QStringLiteral("/bak/pack.lzh")));
  const Answer x = callUnlha(R"(x -a1 "C:\bak\pack.lzh" "C:\bak\")");
  EXPECT_NE(x.result, 0) << x.text;
  EXPECT_NE(x.text.find("refused: pack.lzh"), std::string::npos) << x.text;
  EXPECT_EQ(readBytes(c(QStringLiteral("/bak/pack.lzh"))), archive);
  EXPECT_EQ(readBytes(c(QStringLiteral("/bak/other.txt"))), "other");
}

// At a drive's root with an empty name box the archive's name is the
// drive's ("D:.lzh"), and the make-folder box makes a folder "D:": names
// Windows cannot hold are refused, nothing is made.
TEST_F(NoMemberLost, DriveNamesAtTheRootAreRefused) {
  writeBytes(d(QStringLiteral("/top.txt")), "top");
  const Answer a = callUnlha(R"(a -d1 "C:\D:.lzh" "D:\")");
  EXPECT_NE(a.result, 0) << a.text;
  EXPECT_FALSE(QFileInfo::exists(c(QStringLiteral("/D:.lzh"))));
  ASSERT_EQ(callUnlha(R"(a -d1 "C:\top.lzh" "D:\")").result, 0);
  const Answer x = callUnlha(R"(x -a1 "C:\top.lzh" "C:\out\D:\")");
  EXPECT_NE(x.result, 0) << x.text;
  EXPECT_FALSE(QFileInfo::exists(c(QStringLiteral("/out/D:"))));
}

// What we write, we read: the writer refuses an archive of more members
// than the readers take, before writing anything; at the limit both work.
TEST_F(NoMemberLost, TheWriterStopsAtTheReadersEntryLimit) {
  constexpr uint64_t limit = 40;
  std::vector<lzh::SourceMember> members;
  for (uint64_t i = 0; i <= limit; ++i) {
    const QString host = c(QStringLiteral("/many/f%1").arg(i));
    put(host, std::to_string(i));
    members.push_back({host.toStdString(), "f" + std::to_string(i), false});
  }
  lzh::AddOptions options;
  options.maxEntries = limit;
  std::vector<std::string> lines;
  const auto report = [&lines](const std::string& line) { lines.push_back(line); };
  const std::string archive = c(QStringLiteral("/many.lzh")).toStdString();
  EXPECT_FALSE(lzh::addToArchive(archive, members, options, report));
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(archive)));
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find("more than the 40"), std::string::npos) << lines.back();
  // At the limit: written, and read back whole under the same limit.
  const lzh::SourceMember last = members.back();
  members.pop_back();
  ASSERT_TRUE(lzh::addToArchive(archive, members, options, report));
  Report x;
  Limits limits;
  limits.maxEntries = limit;
  extractLzh(QString::fromStdString(archive), d(QStringLiteral("/many")), x, limits);
  EXPECT_FALSE(x.failed()) << x.text();
  EXPECT_EQ(QDir(d(QStringLiteral("/many"))).entryList(QDir::Files).size(), static_cast<int>(limit));
  // One more on an update is refused too, the archive left as it was.
  const std::string before = readBytes(QString::fromStdString(archive));
  EXPECT_FALSE(lzh::addToArchive(archive, {last}, options, report));
  EXPECT_EQ(readBytes(QString::fromStdString(archive)), before);
}

}  // namespace
}  // namespace kavrel::arc
