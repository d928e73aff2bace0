// File operations with Windows semantics over real temporary folders.
#include "platform/file_system.h"

#include "tests/support/sandbox.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrel {
namespace {

using testing::DriveSandbox;

// Gives each test fresh drives C: and D: and a FileSystem over them. fs is built from
// drives.map(), so drives must be declared before it.
class FileSystemTest : public ::testing::Test {
 protected:
  DriveSandbox drives{QStringLiteral("CD")};
  FileSystem fs{drives.map()};

  QStringList leftovers(const QString& windowsFolder) {
    // Hidden entries are listed so that a temporary whose name begins with a dot is noticed.
    return QDir(drives.host(windowsFolder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  }
  mode_t modeOf(const QString& windowsPath) {
    struct stat st;
    EXPECT_EQ(::stat(qPrintable(drives.host(windowsPath)), &st), 0);
    // Keeps the permission bits with setuid, setgid and sticky, and drops the file type.
    return st.st_mode & 07777;
  }
};

TEST_F(FileSystemTest, ExistenceAttributesAndEntries) {
  drives.writeFile(QStringLiteral("C:\\data\\a.txt"), "abc");
  drives.writeFile(QStringLiteral("C:\\data\\.hidden"), "h");
  drives.makeFolder(QStringLiteral("C:\\data\\sub"));
  // The path differs in case from the one on disk in both of its components.
  EXPECT_TRUE(fs.fileExists(QStringLiteral("c:\\DATA\\A.TXT")));
  EXPECT_FALSE(fs.fileExists(QStringLiteral("C:\\data\\sub"))) << "a folder is not a file";
  EXPECT_TRUE(fs.folderExists(QStringLiteral("C:\\data\\sub\\")));
  EXPECT_FALSE(fs.folderExists(QStringLiteral("C:\\data\\a.txt")));
  EXPECT_EQ(fs.length(QStringLiteral("C:\\data\\a.txt")).value(), 3);
  // A missing file gives FileNotFound, while listing a missing folder below gives PathNotFound;
  // callers can tell the two apart.
  EXPECT_EQ(fs.length(QStringLiteral("C:\\data\\nope")).status().code(), ErrorCode::FileNotFound);

  QStringList names = fs.entries(QStringLiteral("C:\\data")).value();
  // Sorted here because the order of entries() is not part of what is checked.
  names.sort();
  EXPECT_EQ(names, (QStringList{QStringLiteral(".hidden"), QStringLiteral("a.txt"), QStringLiteral("sub")}));
  EXPECT_EQ(fs.entries(QStringLiteral("C:\\nothing")).status().code(), ErrorCode::PathNotFound);

  EXPECT_TRUE(fs.attributes(QStringLiteral("C:\\data\\.hidden")).value().hidden);
  EXPECT_TRUE(fs.attributes(QStringLiteral("C:\\data\\sub")).value().directory);
  // Taking away the write bits is what makes the file read-only in the Windows sense; setNormal()
  // must undo it.
  ASSERT_EQ(::chmod(qPrintable(drives.host(QStringLiteral("C:\\data\\a.txt"))), 0444), 0);
  EXPECT_TRUE(fs.attributes(QStringLiteral("C:\\data\\a.txt")).value().readOnly);
  ASSERT_TRUE(fs.setNormal(QStringLiteral("C:\\data\\a.txt")).ok());
  EXPECT_FALSE(fs.attributes(QStringLiteral("C:\\data\\a.txt")).value().readOnly);
}

TEST_F(FileSystemTest, CopyKeepsTimeAndModeAndReplacesAtomically) {
  drives.writeFile(QStringLiteral("C:\\data\\a.txt"), "new content");
  // A time far in the past, so that a copy stamped with the current time cannot pass by chance.
  drives.setTime(QStringLiteral("C:\\data\\a.txt"), 1000000000);
  ASSERT_EQ(::chmod(qPrintable(drives.host(QStringLiteral("C:\\data\\a.txt"))), 0750), 0);
  drives.writeFile(QStringLiteral("D:\\bak\\A.TXT"), "old");
  ASSERT_TRUE(fs.copyFile(QStringLiteral("C:\\data\\a.txt"), QStringLiteral("D:\\bak\\a.txt")).ok());
  EXPECT_EQ(drives.readFile(QStringLiteral("D:\\bak\\A.TXT")), "new content") << "replaced whatever its case";
  // File times count nanoseconds since 1970: 1000000000 seconds become 10^18, which fits in 64
  // bits.
  EXPECT_EQ(fs.modificationTime(QStringLiteral("D:\\bak\\a.txt")).value(), int64_t(1000000000) * 1000000000);
  EXPECT_EQ(modeOf(QStringLiteral("D:\\bak\\a.txt")), 0750u);
  // The one entry keeps the old spelling A.TXT: the copy replaced that file instead of adding
  // a.txt beside it, and no temporary remains.
  EXPECT_EQ(leftovers(QStringLiteral("D:\\bak")), QStringList{QStringLiteral("A.TXT")});
}

TEST_F(FileSystemTest, CopyRefusals) {
  drives.writeFile(QStringLiteral("C:\\data\\a.txt"), "src");
  drives.writeFile(QStringLiteral("D:\\bak\\ro.txt"), "keep");
  // On POSIX, renaming over a file needs write permission on its folder, not on the file, so a
  // copy that replaces by rename must look at the destination's own mode to refuse.
  ASSERT_EQ(::chmod(qPrintable(drives.host(QStringLiteral("D:\\bak\\ro.txt"))), 0444), 0);
  EXPECT_EQ(fs.copyFile(QStringLiteral("C:\\data\\a.txt"), QStringLiteral("D:\\bak\\ro.txt")).code(),
            ErrorCode::PermissionDenied);
  EXPECT_EQ(drives.readFile(QStringLiteral("D:\\bak\\ro.txt")), "keep");
  // A folder holding the destination's name must not be replaced by a file.
  drives.makeFolder(QStringLiteral("D:\\bak\\dir.txt"));
  EXPECT_FALSE(fs.copyFile(QStringLiteral("C:\\data\\a.txt"), QStringLiteral("D:\\bak\\dir.txt")).ok());
  EXPECT_EQ(fs.copyFile(QStringLiteral("C:\\data\\a.txt"), QStringLiteral("D:\\bak\\a?.txt")).code(),
            ErrorCode::BadFileName);
  // A missing source and a missing destination folder give different codes, so a caller can say
  // which side is at fault.
  EXPECT_EQ(fs.copyFile(QStringLiteral("C:\\data\\none"), QStringLiteral("D:\\bak\\none")).code(),
            ErrorCode::FileNotFound);
  EXPECT_EQ(fs.copyFile(QStringLiteral("C:\\data\\a.txt"), QStringLiteral("D:\\missing\\a.txt")).code(),
            ErrorCode::PathNotFound);
  // None of the refused copies left a temporary or a partial file; what is listed is what the test
  // put there.
  EXPECT_EQ(leftovers(QStringLiteral("D:\\bak")), (QStringList{QStringLiteral("dir.txt"), QStringLiteral("ro.txt")}));
}

// The source lies outside the folders mapped as drives, so the test calls host::copyFile() with
// host paths. It opens normally and fails on reading, when the copy is already under way; the old
// destination must survive because it is replaced at the end.
TEST_F(FileSystemTest, InterruptedCopyLeavesTheOldDestination) {
  drives.writeFile(QStringLiteral("D:\\bak\\mem"), "old destination");
  // Reading /proc/self/mem from offset 0 fails part-way with an I/O error.
  const Status status = host::copyFile(QStringLiteral("/proc/self/mem"), drives.host(QStringLiteral("D:\\bak\\mem")));
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(drives.readFile(QStringLiteral("D:\\bak\\mem")), "old destination");
  EXPECT_EQ(leftovers(QStringLiteral("D:\\bak")), QStringList{QStringLiteral("mem")}) << "no temporary file left";
}

TEST_F(FileSystemTest, RenameNeverReplaces) {
  drives.writeFile(QStringLiteral("C:\\d\\a.txt"), "a");
  drives.writeFile(QStringLiteral("C:\\d\\b.txt"), "b");
  EXPECT_EQ(fs.rename(QStringLiteral("C:\\d\\a.txt"), QStringLiteral("C:\\d\\b.txt")).code(), ErrorCode::AlreadyExists);
  // B.TXT has no entry of that exact spelling, but it names b.txt by Windows rules, so it counts
  // as taken.
  EXPECT_EQ(fs.rename(QStringLiteral("C:\\d\\a.txt"), QStringLiteral("C:\\d\\B.TXT")).code(), ErrorCode::AlreadyExists)
      << "another entry of the name in another case";
  EXPECT_EQ(drives.readFile(QStringLiteral("C:\\d\\b.txt")), "b");
  EXPECT_TRUE(fs.rename(QStringLiteral("C:\\d\\a.txt"), QStringLiteral("C:\\d\\a.txt")).ok()) << "identical name";
  // The new name matches an entry ignoring case, yet that entry is the file being renamed, so this
  // is no collision.
  EXPECT_TRUE(fs.rename(QStringLiteral("C:\\d\\a.txt"), QStringLiteral("C:\\d\\A.TXT")).ok()) << "case only";
  // Checked with exact host paths: a lookup through the drive map ignores case and would find the
  // file under either spelling.
  EXPECT_TRUE(QFileInfo::exists(drives.folderOf(QLatin1Char('C')) + QStringLiteral("/d/A.TXT")));
  EXPECT_FALSE(QFileInfo::exists(drives.folderOf(QLatin1Char('C')) + QStringLiteral("/d/a.txt")));
  EXPECT_TRUE(fs.rename(QStringLiteral("C:\\d\\a.txt"), QStringLiteral("C:\\d\\c.txt")).ok())
      << "the old name is found whatever its case";
  EXPECT_EQ(drives.readFile(QStringLiteral("C:\\d\\c.txt")), "a");
  // Refused as a name Windows cannot hold, although the host would accept the colon.
  EXPECT_EQ(fs.rename(QStringLiteral("C:\\d\\c.txt"), QStringLiteral("C:\\d\\c:x")).code(), ErrorCode::BadFileName);
  EXPECT_EQ(fs.rename(QStringLiteral("C:\\d\\none"), QStringLiteral("C:\\d\\x")).code(), ErrorCode::FileNotFound);
  // After all the renames, successful and refused, there are still just two files.
  EXPECT_EQ(leftovers(QStringLiteral("C:\\d")), (QStringList{QStringLiteral("b.txt"), QStringLiteral("c.txt")}));
}

TEST_F(FileSystemTest, FoldersMakeAndRemove) {
  EXPECT_TRUE(fs.makeFolder(QStringLiteral("D:\\bak\\")).ok());
  // A folder in another case is the same folder, so a second one is not made beside it.
  EXPECT_EQ(fs.makeFolder(QStringLiteral("D:\\BAK")).code(), ErrorCode::AlreadyExists);
  EXPECT_EQ(fs.makeFolder(QStringLiteral("D:\\bak\\C:\\")).code(), ErrorCode::BadFileName);
  // Missing parents are not created along the way.
  EXPECT_FALSE(fs.makeFolder(QStringLiteral("D:\\no\\such\\x")).ok());
  drives.writeFile(QStringLiteral("D:\\bak\\f"), "x");
  // The code matches Status::fromErrno(), which maps ENOTEMPTY to AlreadyExists. Contents are not
  // removed with the folder.
  EXPECT_EQ(fs.removeFolder(QStringLiteral("D:\\bak")).code(), ErrorCode::AlreadyExists) << "not empty";
  // The file was written as "f", so deleting finds it in another case; the second attempt then has
  // nothing left to find.
  ASSERT_TRUE(fs.deleteFile(QStringLiteral("D:\\bak\\F")).ok());
  EXPECT_EQ(fs.deleteFile(QStringLiteral("D:\\bak\\F")).code(), ErrorCode::FileNotFound);
  EXPECT_TRUE(fs.removeFolder(QStringLiteral("D:\\bak\\")).ok());
  EXPECT_FALSE(drives.exists(QStringLiteral("D:\\bak")));
}

TEST_F(FileSystemTest, WholeFileReadAndAtomicWrite) {
  const QByteArray bytes(300000, 'z');
  ASSERT_TRUE(fs.writeAll(QStringLiteral("C:\\out.bin"), bytes, true).ok());
  EXPECT_EQ(fs.readAll(QStringLiteral("c:\\OUT.BIN")).value(), bytes);
  ASSERT_EQ(::chmod(qPrintable(drives.host(QStringLiteral("C:\\out.bin"))), 0444), 0);
  // A file without write bits is refused as a destination, and the read below shows its bytes are
  // untouched.
  EXPECT_EQ(fs.writeAll(QStringLiteral("C:\\out.bin"), "x").code(), ErrorCode::PermissionDenied);
  EXPECT_EQ(fs.readAll(QStringLiteral("C:\\out.bin")).value(), bytes);
  {
    // The file is destroyed at the end of this block without commit(), so neither the name nor a
    // temporary may remain.
    auto file = AtomicFile::create(drives.host(QStringLiteral("C:\\never"))).value();
    ASSERT_TRUE(file->write("partial").ok());
  }  // dropped without commit
  EXPECT_FALSE(drives.exists(QStringLiteral("C:\\never")));
  // The one entry is out.bin from the first half of the test.
  EXPECT_EQ(leftovers(QStringLiteral("C:\\")).size(), 1);
}

// A file made relative to a folder's descriptor: a link planted at the final
// name while it is written is neither followed nor replaced, and replacing
// a file there (when asked) or dropping the file leaves no temporary.
TEST_F(FileSystemTest, FileInAFolderDescriptorNeverFollowsALinkAtItsName) {
  const QString folder = drives.host(QStringLiteral("C:\\"));
  const QString target = drives.host(QStringLiteral("D:\\target.txt"));
  ASSERT_TRUE(fs.writeAll(QStringLiteral("D:\\target.txt"), "kept").ok());
  // The descriptor stands for the folder itself; createAt() takes names relative to it and needs
  // it open until the last file is committed.
  const int dirFd = ::open(qPrintable(folder), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dirFd, 0);
  // Two rounds: first an occupied name must make commit() fail, then it must be replaced.
  for (bool replace : {false, true}) {
    SCOPED_TRACE(replace);
    auto file = AtomicFile::createAt(dirFd, "planted.txt", 0644, replace).value();
    ASSERT_TRUE(file->write("new").ok());
    // Planted after the file is created and written but before commit(), so a check made at
    // creation alone would miss it.
    ASSERT_EQ(::symlink(qPrintable(target), qPrintable(folder + QStringLiteral("/planted.txt"))), 0);
    // Replacing takes the place of the link itself, never its target.
    EXPECT_EQ(file->commit().ok(), replace);
    // Destroyed before the folder is examined, so that anything it cleans up is already gone.
    file.reset();
    struct stat st;
    // lstat looks at the entry itself; stat would follow the link and report the regular target in
    // both rounds.
    ASSERT_EQ(::lstat(qPrintable(folder + QStringLiteral("/planted.txt")), &st), 0);
    // Without replace the planted link is still there; with it the new regular file has taken the
    // name.
    EXPECT_EQ(S_ISREG(st.st_mode), replace);
    EXPECT_EQ(fs.readAll(QStringLiteral("D:\\target.txt")).value(), "kept");
    ::unlink(qPrintable(folder + QStringLiteral("/planted.txt")));
  }
  ASSERT_TRUE(fs.writeAll(QStringLiteral("C:\\old.txt"), "old").ok());
  // The same call over an ordinary file that already exists, this time with a time set.
  auto file = AtomicFile::createAt(dirFd, "old.txt", 0640, true).value();
  ASSERT_TRUE(file->write("replaced").ok());
  // Set before commit(), so the file has its time by the moment it appears under its final name.
  // The value is in nanoseconds: 1600000000 seconds times 10^9.
  ASSERT_TRUE(file->setTime(FileTime(1600000000) * 1000000000).ok());
  ASSERT_TRUE(file->commit().ok());
  EXPECT_EQ(fs.readAll(QStringLiteral("C:\\old.txt")).value(), "replaced");
  EXPECT_EQ(fs.modificationTime(QStringLiteral("C:\\old.txt")).value(), FileTime(1600000000) * 1000000000);
  // planted.txt was unlinked after each round, so old.txt is all that may remain.
  EXPECT_EQ(leftovers(QStringLiteral("C:\\")), QStringList{QStringLiteral("old.txt")});
  ::close(dirFd);
}

}  // namespace
}  // namespace kavrel
