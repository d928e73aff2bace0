// Copying and renaming on a real FAT-formatted disk image, mounted through
// FUSE (fusefat): a file system that folds letter case and keeps
// modification times in steps of two seconds. Skipped where no such disk can
// be mounted (no root, no /dev/fuse, no fusefat or mkfs.vfat).
#include "files/copy_engine.h"
#include "files/mnu_fil.h"

#include "files/tests/copy_test_support.h"
#include "tests/support/session_fixture.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

namespace kavrel {
namespace {

using testing::crlfLines;
using testing::namesIn;

// An unreadable mount table counts as not mounted, which makes SetUp skip the test and TearDown
// leave the unmount out.
bool isMounted(const QString& folder) {
  QFile mounts(QStringLiteral("/proc/mounts"));
  if (!mounts.open(QIODevice::ReadOnly)) return false;
  // /proc/mounts separates its fields with spaces, so the space on each side forces a match on a
  // whole field: a search for /tmp/a/mnt does not find /tmp/a/mnt2.
  const QByteArray needle = ' ' + QFile::encodeName(folder) + ' ';
  return mounts.readAll().contains(needle);
}

// Two sessions are in play. The one inside f knows only C:, while s adds F: for the FAT disk and
// shares f's window, dialogs, log and selection. Tests therefore set input and read results
// through f, but must pass *s to the code they run.
class FatDiskTest : public ::testing::Test {
 protected:
  testing::SessionFixture f{QStringLiteral("C")};
  // Holds both the image and the mount point. It is removed when the fixture is destroyed, which
  // is after TearDown has unmounted the disk.
  QTemporaryDir work;
  QString mountPoint;
  // Declared before s, so the session is destroyed first and the file system it was built on
  // afterwards.
  std::unique_ptr<FileSystem> fatFs;
  std::unique_ptr<Session> s;

  void SetUp() override {
    const QString fusefat = QStandardPaths::findExecutable(QStringLiteral("fusefat"));
    QString mkfs = QStandardPaths::findExecutable(QStringLiteral("mkfs.vfat"));
    if (mkfs.isEmpty()) mkfs = QStandardPaths::findExecutable(QStringLiteral("mkfs.vfat"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    // A skip here ends SetUp and leaves out the test body, but TearDown still runs. mountPoint is
    // still empty then, which tells TearDown that there is nothing to unmount.
    if (::geteuid() != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0 || fusefat.isEmpty() || mkfs.isEmpty())
      GTEST_SKIP() << "no FAT disk can be mounted here: needs root, /dev/fuse, fusefat and mkfs.vfat "
                      "(the kernel's own vfat driver cannot be assumed, so the image is mounted through FUSE)";
    const QString image = work.path() + QStringLiteral("/fat.img");
    mountPoint = work.path() + QStringLiteral("/mnt");
    QDir().mkpath(mountPoint);
    {
      // The inner block closes the file before mkfs.vfat opens it. The new length, 16 MiB, is what
      // gives the disk its size.
      QFile file(image);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      ASSERT_TRUE(file.resize(16 * 1024 * 1024));
    }
    ASSERT_EQ(QProcess::execute(mkfs, {image}), 0);
    if (QProcess::execute(fusefat, {QStringLiteral("-o"), QStringLiteral("rw+"), image, mountPoint}) != 0)
      GTEST_SKIP() << "fusefat could not mount the image";
    // The mount can show up a little after the command returns, so it is polled 100 times at 20
    // ms, about two seconds at most.
    for (int i = 0; i < 100 && !isMounted(mountPoint); ++i) QThread::msleep(20);
    if (!isMounted(mountPoint)) GTEST_SKIP() << "the FAT image did not appear as mounted";

    DriveMap::Table table = f.drives.map().table();
    table[QLatin1Char('F')] = mountPoint;
    fatFs = std::make_unique<FileSystem>(DriveMap(table));
    s = std::make_unique<Session>(Session{f.window, f.dialogs, f.log, f.appSet, *fatFs, f.selection, f.selDir, {}});
  }

  void TearDown() override {
    if (!mountPoint.isEmpty() && isMounted(mountPoint)) {
      QProcess::execute(QStringLiteral("fusermount"), {QStringLiteral("-u"), mountPoint});
      // Waits for the mount to go, again for about two seconds, because the temporary folder
      // around it is deleted next.
      for (int i = 0; i < 100 && isMounted(mountPoint); ++i) QThread::msleep(20);
    }
  }

  QString onDisk() { return mountPoint; }
  // Writes through the host path and so bypasses the code under test. The file is closed on
  // return, before a test acts on it. A failed ASSERT leaves only this helper, not the calling
  // test.
  void writeOnDisk(const QString& name, const QByteArray& bytes) {
    QFile file(mountPoint + QLatin1Char('/') + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << name.toStdString();
    file.write(bytes);
  }
};

// On this disk the lower-case name already finds the entry being renamed, so a plain check for an
// existing target would report a clash. x.txt needs no change, and the folder Sub is renamed along
// with the files.
TEST_F(FatDiskTest, LowerCaseRenamesCaseOnlyOnAFoldingDisk) {
  writeOnDisk(QStringLiteral("README.TXT"), "readme");
  writeOnDisk(QStringLiteral("MiXed.Txt"), "mixed");
  writeOnDisk(QStringLiteral("x.txt"), "x");
  QDir().mkpath(mountPoint + QStringLiteral("/Sub"));
  f.window.folder = QStringLiteral("F:\\");
  mnuFil_Click(*s, 6);
  EXPECT_TRUE(f.dialogs.messages().isEmpty()) << f.dialogs.messages().join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(namesIn(mountPoint),
            (QStringList{QStringLiteral("mixed.txt"), QStringLiteral("readme.txt"), QStringLiteral("sub"), QStringLiteral("x.txt")}));
  QFile file(mountPoint + QStringLiteral("/readme.txt"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "readme");
  // One line without a name stands for the whole folder, however many entries were renamed.
  EXPECT_EQ(f.log.text(), QStringLiteral("Success to rename \r\n"));
}

TEST_F(FatDiskTest, RenameToAnotherCaseOfTheSameName) {
  writeOnDisk(QStringLiteral("Photo.JPG"), "jpeg");
  f.window.folder = QStringLiteral("F:\\");
  f.window.selected = {QStringLiteral("Photo.JPG")};
  f.dialogs.answerPrompt(QStringLiteral("photo.jpg"));
  mnuFil_Click(*s, 4);
  EXPECT_EQ(f.log.text(),
            crlfLines({QStringLiteral("Now renaming ..."), QStringLiteral("Success to rename Photo.JPG to photo.jpg.")}));
  EXPECT_EQ(namesIn(mountPoint), QStringList{QStringLiteral("photo.jpg")});
}

// A copy on FAT can be up to two seconds older than its source without any real change. With a
// source at 1600000001.7 the disk keeps 1600000000, so an exact comparison would find the source
// newer by 1.7 seconds and copy it again on every run.
TEST_F(FatDiskTest, TimesRoundedByTheDiskDoNotCountAsNewer) {
  EXPECT_TRUE(host::keepsTwoSecondTimes(mountPoint)) << "found through the FUSE mount's subtype";
  EXPECT_FALSE(host::keepsTwoSecondTimes(f.drives.folderOf(QLatin1Char('C'))));
  // An odd second with a fraction: the disk keeps an even second.
  f.drives.writeFile(QStringLiteral("C:\\data\\a.txt"), "a");
  const QString hostFile = f.drives.host(QStringLiteral("C:\\data\\a.txt"));
  // The first element is the access time, left alone by UTIME_OMIT; the second is the modification
  // time.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1600000001, 700000000}};
  ASSERT_EQ(::utimensat(AT_FDCWD, qPrintable(hostFile), times, 0), 0);

  f.window.cpy = true;
  ASSERT_EQ(cpyFol(*s, QStringLiteral("C:\\data"), QStringLiteral("F:\\")), 1);
  EXPECT_EQ(f.log.text(), crlfLines({QStringLiteral("Success to make F:\\data\\."), QStringLiteral("Success to copy F:\\data\\a.txt.")}));
  const FileTime onFat = fatFs->modificationTime(QStringLiteral("F:\\data\\a.txt")).value();
  const FileTime original = fatFs->modificationTime(QStringLiteral("C:\\data\\a.txt")).value();
  EXPECT_LT(onFat, original) << "the disk rounded the time";
  EXPECT_LT(original - onFat, kTimeResolution);

  // Again to the disk, and back from it: nothing is copied either way.
  f.log.replace(QString());
  // F:\data exists by now, so a Yes is queued ahead of each of the two runs. Both still return 1
  // although they log nothing.
  f.dialogs.answerMessage(Answer::Yes);
  EXPECT_EQ(cpyFol(*s, QStringLiteral("C:\\data"), QStringLiteral("F:\\")), 1);
  f.dialogs.answerMessage(Answer::Yes);
  EXPECT_EQ(cpyFol(*s, QStringLiteral("F:\\data"), QStringLiteral("C:\\")), 1);
  EXPECT_EQ(f.log.text(), QString());

  // A real change, two seconds or more later, is copied.
  times[1] = {1600000010, 0};
  ASSERT_EQ(::utimensat(AT_FDCWD, qPrintable(hostFile), times, 0), 0);
  EXPECT_EQ(cpyFil(*s, QStringLiteral("C:\\data\\a.txt"), QStringLiteral("F:\\data")), 1);
  EXPECT_EQ(f.log.text(), crlfLines({QStringLiteral("Success to copy F:\\data\\a.txt.")}));
}

// C: holds a.txt and A.txt as two files, but F: has room for only one of them. As this is a move,
// overwriting the first copy with the second would lose the first file for good.
TEST_F(FatDiskTest, TwoSourcesOfOneNameInAnotherCaseKeepTheSecondWhereItWas) {
  // Written by their exact host names: the case-sensitive source holds both.
  f.drives.makeFolder(QStringLiteral("C:\\data"));
  const QString data = f.drives.host(QStringLiteral("C:\\data"));
  for (const char* name : {"a.txt", "A.txt"}) {
    QFile file(data + QLatin1Char('/') + QLatin1String(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Each file contains its own name, so the bytes on F: later show which source was copied.
    file.write(name);
  }
  // Read before the move, while both files are there. Which comes first depends on the host
  // folder, so the checks below use order[0] and order[1] instead of fixed names.
  const QStringList order = testing::platformOrder(f.fs, QStringLiteral("C:\\data"));
  f.window.folder = QStringLiteral("C:\\data");
  f.window.selected = {};
  f.window.cpy = false;
  f.dialogs.answerChooser(QStringLiteral("F:\\"));
  mnuFil_Click(*s, 1);
  const QStringList onFat = namesIn(mountPoint + QStringLiteral("/data"));
  ASSERT_EQ(onFat.size(), 1);
  EXPECT_EQ(QString::compare(onFat[0], QStringLiteral("a.txt"), Qt::CaseInsensitive), 0);
  QFile copy(mountPoint + QStringLiteral("/data/") + onFat[0]);
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_EQ(copy.readAll(), order[0].toLatin1()) << "the first source's copy is not replaced by the second";
  // With the order a.txt, A.txt this expects A.txt to be skipped, in both paths, as the copy of
  // a.txt.
  EXPECT_TRUE(f.log.text().contains(QStringLiteral("Skipped C:\\data\\%1: the destination F:\\data\\%1 is the copy of %2, "
                                                   "as this disk does not tell letter case apart.\r\n")
                                        .arg(order[1], order[0])))
      << f.log.text().toStdString();
  EXPECT_EQ(namesIn(data), QStringList{order[1]}) << "the second source stays";
  EXPECT_TRUE(f.log.text().endsWith(QStringLiteral("Kept C:\\data\\: it holds what was not moved.\r\n")));
}

}  // namespace
}  // namespace kavrel
