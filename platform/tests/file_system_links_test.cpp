// Symbolic links, drive roots and case-only renames in the file system
// layer, over real temporary folders.
#include "platform/file_system.h"

#include "tests/support/sandbox.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

namespace kavrel {
namespace {

using testing::DriveSandbox;

// fs is built from drives.map(), and members are initialised in the order of declaration, so
// drives must stay first.
class FileSystemLinksTest : public ::testing::Test {
 protected:
  DriveSandbox drives{QStringLiteral("CD")};
  FileSystem fs{drives.map()};
  QStringList names(const QString& hostFolder) {
    // System makes QDir list dangling links as well, and Hidden the dot files, so an unexpected
    // entry shows up in the comparison.
    QStringList out = QDir(hostFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    out.sort();
    return out;
  }
};

TEST_F(FileSystemLinksTest, AttributesTellALinkFromWhatItPointsTo) {
  drives.writeFile(QStringLiteral("D:\\target\\f.txt"), "f");
  drives.makeFolder(QStringLiteral("C:\\d"));
  const QString d = drives.host(QStringLiteral("C:\\d"));
  // The link is in C:'s folder and its target in D:'s, so following it leaves the drive it was
  // found on.
  ASSERT_EQ(::symlink(qPrintable(drives.host(QStringLiteral("D:\\target"))), qPrintable(d + QStringLiteral("/dirlink"))), 0);
  ASSERT_EQ(::symlink("/no/such/thing", qPrintable(d + QStringLiteral("/dangling"))), 0);

  const FileAttributes folderLink = fs.attributes(QStringLiteral("C:\\d\\dirlink")).value();
  EXPECT_TRUE(folderLink.symbolicLink);
  EXPECT_TRUE(folderLink.directory) << "describes what it points to";
  // The target does not exist, so the answer has to come from the link itself; a plain stat would
  // fail with ENOENT.
  const auto dangling = fs.attributes(QStringLiteral("C:\\d\\dangling"));
  ASSERT_TRUE(dangling.ok()) << "a dangling link is still an entry";
  EXPECT_TRUE(dangling.value().symbolicLink);
  EXPECT_FALSE(dangling.value().directory);
  EXPECT_FALSE(fs.attributes(QStringLiteral("D:\\target\\f.txt")).value().symbolicLink);
  EXPECT_FALSE(fs.attributes(QStringLiteral("D:\\target")).value().symbolicLink);
  // A name with no entry at all is still an error, which sets it apart from the dangling link
  // above.
  EXPECT_EQ(fs.attributes(QStringLiteral("C:\\d\\none")).status().code(), ErrorCode::FileNotFound);
}

TEST_F(FileSystemLinksTest, ADrivesRootIsNeverRenamed) {
  drives.writeFile(QStringLiteral("C:\\a.txt"), "a");
  // Three spellings of the root: bare, with a backslash, and in lower case with a doubled one.
  // Each is tried with a plain new name and with a path on another drive.
  for (const char* root : {"C:", "C:\\", "c:\\\\"}) {
    SCOPED_TRACE(root);
    EXPECT_EQ(fs.rename(QString::fromLatin1(root), QStringLiteral("x")).code(), ErrorCode::PermissionDenied);
    EXPECT_EQ(fs.rename(QString::fromLatin1(root), QStringLiteral("D:\\x")).code(), ErrorCode::PermissionDenied);
  }
  // Neither drive's folder has changed: C: still holds its file and D: gained nothing.
  EXPECT_EQ(names(drives.folderOf(QLatin1Char('C'))), QStringList{QStringLiteral("a.txt")});
  EXPECT_EQ(names(drives.folderOf(QLatin1Char('D'))), QStringList());
}

TEST_F(FileSystemLinksTest, CaseOnlyRenameOntoAnotherSpellingThatExistsIsRefused) {
  drives.makeFolder(QStringLiteral("C:\\d"));
  const QString d = drives.host(QStringLiteral("C:\\d"));
  // Written with QFile on host paths, so that two names differing just in case can exist side by
  // side. Each file holds its own name, which later shows whose content is left.
  for (const char* name : {"A.TXT", "a.txt"}) {
    QFile file(d + QLatin1Char('/') + QLatin1String(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(name);
  }
  // Changing the case of a name is normally allowed, but here the new spelling belongs to a
  // different file, which the rename would destroy.
  EXPECT_EQ(fs.rename(QStringLiteral("C:\\d\\A.TXT"), QStringLiteral("C:\\d\\a.txt")).code(), ErrorCode::AlreadyExists);
  EXPECT_EQ(names(d), (QStringList{QStringLiteral("A.TXT"), QStringLiteral("a.txt")}));
  QFile lower(d + QStringLiteral("/a.txt"));
  ASSERT_TRUE(lower.open(QIODevice::ReadOnly));
  EXPECT_EQ(lower.readAll(), "a.txt");
}

}  // namespace
}  // namespace kavrel
