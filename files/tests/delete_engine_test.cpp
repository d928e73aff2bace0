// The delete workers over real folders mapped as C: and D:.
#include "files/delete_engine.h"

#include "files/tests/copy_test_support.h"
#include "tests/support/session_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kavrel {
namespace {

using testing::crlfLines;
using testing::DialogCall;
using testing::namesIn;

// A message box shows the error description followed by one of these endings, which tells the
// tests which worker reported the error.
const QString kTrapDelFol = QStringLiteral("(in delFol)");
const QString kTrapDelSelFil = QStringLiteral("(in delSelFil)");

class DeleteEngineTest : public ::testing::Test {
 protected:
  // Must stay above s, which is bound to the session inside it.
  testing::SessionFixture f{QStringLiteral("CD")};
  Session& s = f.session;

  void write(const QString& path, const QByteArray& bytes = "x") { f.drives.writeFile(path, bytes); }
  QString host(const QString& path) { return f.drives.host(path); }
  QString log() { return f.log.text(); }
  // delSelFil is given only a folder and takes the names from the selection, so this has to be
  // called before it.
  void select(const QStringList& names) { ASSERT_TRUE(f.selection.getSelFilNms(names).ok()); }
};

// Each pass builds the tree again and clears the log, since the pass before deleted everything.
// Both spellings must give the same log, with exactly one backslash after a folder name. C:\tmp
// itself stays, empty.
TEST_F(DeleteEngineTest, TreeDeleteOrderWithOrWithoutTrailingSeparator) {
  for (const char* spelling : {"C:\\tmp\\old", "C:\\tmp\\old\\"}) {
    SCOPED_TRACE(spelling);
    write(QStringLiteral("C:\\tmp\\old\\a.txt"));
    write(QStringLiteral("C:\\tmp\\old\\sub\\b.txt"));
    f.log.replace(QString());
    EXPECT_EQ(delFol(s, QString::fromLatin1(spelling)), 1);
    EXPECT_EQ(log(), crlfLines({QStringLiteral("Success to delete C:\\tmp\\old\\a.txt."),
                                QStringLiteral("Success to delete C:\\tmp\\old\\sub\\b.txt."),
                                QStringLiteral("Success to remove C:\\tmp\\old\\sub\\."),
                                QStringLiteral("Success to remove C:\\tmp\\old\\.")}));
    EXPECT_EQ(namesIn(host(QStringLiteral("C:\\tmp"))), QStringList());
  }
  EXPECT_TRUE(f.dialogs.messages().isEmpty());
}

// Names such as a and a.txt mix files and folders in the enumeration. The log has 13 lines: 4
// files, then 2 for each of the 4 sub-folders, then the folder itself. Only the start or end of
// most lines is compared, because the order within each group is the platform's.
TEST_F(DeleteEngineTest, FilesGoBeforeSubFoldersWhateverTheEnumerationOrder) {
  for (const char* name : {"a", "b", "c", "d"}) {
    write(QStringLiteral("C:\\t\\%1.txt").arg(QLatin1String(name)));
    write(QStringLiteral("C:\\t\\%1\\in.txt").arg(QLatin1String(name)));
  }
  EXPECT_EQ(delFol(s, QStringLiteral("C:\\t")), 1);
  // Files in platform order were deleted during the enumeration, then each
  // sub-folder in turn; the folder passed in comes last.
  const QStringList lines = log().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 13);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(lines[i].startsWith(QStringLiteral("Success to delete C:\\t\\"))) << lines[i].toStdString();
  // Steps through pairs: line i is the file inside a sub-folder and line i + 1 the removal of that
  // sub-folder, for i = 4, 6, 8 and 10.
  for (int i = 4; i < 12; i += 2) {
    EXPECT_TRUE(lines[i].endsWith(QStringLiteral("\\in.txt."))) << lines[i].toStdString();
    EXPECT_TRUE(lines[i + 1].startsWith(QStringLiteral("Success to remove C:\\t\\"))) << lines[i + 1].toStdString();
  }
  EXPECT_EQ(lines[12], QStringLiteral("Success to remove C:\\t\\."));
}

// Both workers are covered: delSelFil takes the two selected files in the order of selection, then
// delFol removes what is left, with a read-only file one level down. The empty list of dialog
// calls at the end proves that neither asked anything.
TEST_F(DeleteEngineTest, ReadOnlyAndHiddenFilesAreDeletedWithoutAQuestion) {
  write(QStringLiteral("C:\\d\\ro.txt"));
  write(QStringLiteral("C:\\d\\.hidden"));
  write(QStringLiteral("C:\\d\\sub\\ro2.txt"));
  for (const char* path : {"C:\\d\\ro.txt", "C:\\d\\sub\\ro2.txt"})
    ASSERT_EQ(::chmod(qPrintable(host(QString::fromLatin1(path))), 0444), 0);
  select({QStringLiteral("ro.txt"), QStringLiteral(".hidden")});
  delSelFil(s, QStringLiteral("C:\\d"));
  EXPECT_EQ(log(), crlfLines({QStringLiteral("Success to delete C:\\d\\ro.txt."),
                              QStringLiteral("Success to delete C:\\d\\.hidden.")}));
  f.log.replace(QString());
  EXPECT_EQ(delFol(s, QStringLiteral("C:\\d")), 1);
  EXPECT_EQ(log(), crlfLines({QStringLiteral("Success to delete C:\\d\\sub\\ro2.txt."),
                              QStringLiteral("Success to remove C:\\d\\sub\\."), QStringLiteral("Success to remove C:\\d\\.")}));
  EXPECT_TRUE(f.dialogs.calls().empty());
}

TEST_F(DeleteEngineTest, EmptyFolderIsRemoved) {
  f.drives.makeFolder(QStringLiteral("C:\\e"));
  EXPECT_EQ(delFol(s, QStringLiteral("C:\\e")), 1);
  EXPECT_EQ(log(), crlfLines({QStringLiteral("Success to remove C:\\e\\.")}));
  EXPECT_FALSE(f.drives.exists(QStringLiteral("C:\\e")));
}

// The largest number of direct sub-folders that delFol accepts in one folder; the next test adds
// one more and fails.
TEST_F(DeleteEngineTest, SubFolderTableHolds301) {
  f.drives.makeFolder(QStringLiteral("C:\\big"));
  testing::makeManyFolders(f.drives, QStringLiteral("C:\\big"), 301);
  EXPECT_EQ(delFol(s, QStringLiteral("C:\\big")), 1);
  EXPECT_FALSE(f.drives.exists(QStringLiteral("C:\\big")));
  EXPECT_TRUE(log().endsWith(QStringLiteral("Success to remove C:\\big\\.\r\n")));
}

TEST_F(DeleteEngineTest, The302ndSubFolderStopsTheEnumeration) {
  f.drives.makeFolder(QStringLiteral("C:\\big"));
  testing::makeManyFolders(f.drives, QStringLiteral("C:\\big"), 302);
  write(QStringLiteral("C:\\big\\file.txt"));
  const QStringList order = testing::platformOrder(f.fs, QStringLiteral("C:\\big"));
  // The file goes when it is met before the 302nd folder.
  int folders = 0;
  bool fileBefore = false;
  for (const QString& name : order) {
    if (name == QStringLiteral("file.txt")) {
      // Example: with 301 folders ahead of it the file is met in time and deleted, which leaves
      // 302 entries. With all 302 ahead, the enumeration has already stopped, and 303 entries
      // remain.
      fileBefore = folders < 302;
      break;
    }
    ++folders;
  }
  f.dialogs.answerMessage(Answer::Ok);
  // Ok closes the box and delFol returns 0 to its caller. Cancel in the same box ends the system,
  // as a later test shows.
  EXPECT_EQ(delFol(s, QStringLiteral("C:\\big")), 0);
  ASSERT_EQ(f.dialogs.messages(), QStringList{errorDescription(ErrorCode::SubscriptOutOfRange) + kTrapDelFol});
  EXPECT_EQ(f.dialogs.calls().front().buttons, Buttons::OkCancel);
  const QStringList left = namesIn(host(QStringLiteral("C:\\big")));
  EXPECT_EQ(left.size(), fileBefore ? 302 : 303) << "no sub-folder is entered, the folder stays";
  EXPECT_EQ(log(), fileBefore ? crlfLines({QStringLiteral("Success to delete C:\\big\\file.txt.")}) : QString());
}

// The first failure ends the whole batch: one.txt is gone, while three.txt, which comes after the
// stuck file, is not tried. Unlike delFol, this worker offers only an Ok button.
TEST_F(DeleteEngineTest, FileThatCannotBeDeletedAmongSelectedFiles) {
  write(QStringLiteral("C:\\d\\one.txt"));
  write(QStringLiteral("C:\\d\\two.txt"));
  write(QStringLiteral("C:\\d\\three.txt"));
  // Made after the files are written, as it may lock the folder. It is a local, so its destructor
  // lifts the lock before the fixture is destroyed.
  testing::UndeletableFile stuck(host(QStringLiteral("C:\\d\\two.txt")));
  if (!stuck.ok()) GTEST_SKIP() << "no way to make a file undeletable here";
  select({QStringLiteral("one.txt"), QStringLiteral("two.txt"), QStringLiteral("three.txt")});
  f.dialogs.answerMessage(Answer::Ok);
  delSelFil(s, QStringLiteral("C:\\d\\"));
  EXPECT_EQ(log(), crlfLines({QStringLiteral("Success to delete C:\\d\\one.txt.")}));
  ASSERT_EQ(f.dialogs.messages().size(), 1);
  EXPECT_TRUE(f.dialogs.messages()[0].endsWith(kTrapDelSelFil));
  EXPECT_EQ(f.dialogs.calls().front().buttons, Buttons::Ok);
  EXPECT_EQ(namesIn(host(QStringLiteral("C:\\d"))), (QStringList{QStringLiteral("three.txt"), QStringLiteral("two.txt")}));
}

// The bad name sits between two good ones, so each case shows that the name before it is deleted
// and the one after it is left alone. A folder among the selected names is refused, not removed.
TEST_F(DeleteEngineTest, SelectedNamesThatAreGoneOrAFolderFail) {
  const struct {
    const char* name;
    ErrorCode code;
  } cases[] = {{"gone.txt", ErrorCode::FileNotFound}, {"folder", ErrorCode::PermissionDenied}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Written again in each pass, because the pass before deleted a.txt. The messages add up over
    // the passes, hence back() below.
    write(QStringLiteral("C:\\d\\a.txt"));
    write(QStringLiteral("C:\\d\\z.txt"));
    f.drives.makeFolder(QStringLiteral("C:\\d\\folder"));
    f.log.replace(QString());
    select({QStringLiteral("a.txt"), QString::fromLatin1(c.name), QStringLiteral("z.txt")});
    f.dialogs.answerMessage(Answer::Ok);
    delSelFil(s, QStringLiteral("C:\\d"));
    EXPECT_EQ(f.dialogs.messages().back(), errorDescription(c.code) + kTrapDelSelFil);
    EXPECT_EQ(log(), crlfLines({QStringLiteral("Success to delete C:\\d\\a.txt.")}));
    EXPECT_TRUE(f.drives.exists(QStringLiteral("C:\\d\\z.txt")));
    EXPECT_TRUE(f.drives.exists(QStringLiteral("C:\\d\\folder")));
  }
}

// The failure happens in the innermost of four nested delFol calls. Each caller must pass on the 0
// without a box of its own, so one answer is queued and one message expected. a.txt and b.txt are
// gone because a folder's files are deleted before its sub-folders are entered, and no folder on
// the way is removed.
TEST_F(DeleteEngineTest, FileThatCannotBeDeletedThreeLevelsDown) {
  write(QStringLiteral("C:\\top\\a.txt"));
  write(QStringLiteral("C:\\top\\l1\\b.txt"));
  write(QStringLiteral("C:\\top\\l1\\l2\\l3\\stuck.txt"), "kept");
  testing::UndeletableFile stuck(host(QStringLiteral("C:\\top\\l1\\l2\\l3\\stuck.txt")));
  if (!stuck.ok()) GTEST_SKIP() << "no way to make a file undeletable here";
  f.dialogs.answerMessage(Answer::Ok);
  EXPECT_EQ(delFol(s, QStringLiteral("C:\\top")), 0);
  ASSERT_EQ(f.dialogs.messages().size(), 1) << "reported once, where it happened";
  EXPECT_TRUE(f.dialogs.messages()[0].endsWith(kTrapDelFol));
  EXPECT_EQ(log(), crlfLines({QStringLiteral("Success to delete C:\\top\\a.txt."),
                              QStringLiteral("Success to delete C:\\top\\l1\\b.txt.")}));
  EXPECT_FALSE(f.drives.exists(QStringLiteral("C:\\top\\a.txt")));
  EXPECT_EQ(namesIn(host(QStringLiteral("C:\\top"))), QStringList{QStringLiteral("l1")});
  EXPECT_EQ(namesIn(host(QStringLiteral("C:\\top\\l1\\l2\\l3"))), QStringList{QStringLiteral("stuck.txt")});
}

// The error is raised one level down, so SystemEnded has to pass through the outer delFol as well.
// If it were caught there, the second sub-folder would be deleted after the user had cancelled.
TEST_F(DeleteEngineTest, CancelInTheFolderBoxEndsTheSystemAtOnce) {
  write(QStringLiteral("C:\\top\\x\\a.txt"));
  write(QStringLiteral("C:\\top\\y\\a.txt"));
  QStringList order;
  for (const QString& name : testing::platformOrder(f.fs, QStringLiteral("C:\\top"))) order << name;
  ASSERT_EQ(order.size(), 2);
  const QString first = QStringLiteral("C:\\top\\") + order[0];
  // Overfills the sub-folder that is visited first, so the error comes while the second is still
  // untouched.
  testing::makeManyFolders(f.drives, first, 302);
  f.dialogs.answerMessage(Answer::Cancel);
  EXPECT_THROW(delFol(s, QStringLiteral("C:\\top")), SystemEnded);
  // The message box and the end of the system, in that order.
  ASSERT_EQ(f.dialogs.calls().size(), 2u);
  EXPECT_EQ(f.dialogs.calls()[1].kind, DialogCall::Kind::End);
  EXPECT_TRUE(f.drives.exists(QStringLiteral("C:\\top\\") + order[1] + QStringLiteral("\\a.txt")))
      << "nothing deleted after Cancel";
  EXPECT_FALSE(log().contains(QStringLiteral("Success to remove")));
}

// Three kinds of link are tried: to a folder, to a read-only file and to nothing. Following the
// first would delete precious.txt on D:, and following the second could change the mode of ro.txt.
// Missing the dangling one would leave C:\t not empty, so it could not be removed.
TEST_F(DeleteEngineTest, LinksAreDeletedAsLinksNeverFollowed) {
  write(QStringLiteral("D:\\keep\\precious.txt"), "precious");
  write(QStringLiteral("D:\\keep\\ro.txt"), "read-only");
  ASSERT_EQ(::chmod(qPrintable(host(QStringLiteral("D:\\keep\\ro.txt"))), 0444), 0);
  f.drives.makeFolder(QStringLiteral("C:\\t"));
  const QString t = host(QStringLiteral("C:\\t"));
  ASSERT_EQ(::symlink(qPrintable(host(QStringLiteral("D:\\keep"))), qPrintable(t + QStringLiteral("/folderlink"))), 0);
  ASSERT_EQ(::symlink(qPrintable(host(QStringLiteral("D:\\keep\\ro.txt"))), qPrintable(t + QStringLiteral("/filelink"))), 0);
  ASSERT_EQ(::symlink("/nonexistent/target", qPrintable(t + QStringLiteral("/dangling"))), 0);
  EXPECT_EQ(delFol(s, QStringLiteral("C:\\t")), 1);
  EXPECT_FALSE(f.drives.exists(QStringLiteral("C:\\t")));
  EXPECT_EQ(f.drives.readFile(QStringLiteral("D:\\keep\\precious.txt")), "precious");
  struct stat st;
  ASSERT_EQ(::stat(qPrintable(host(QStringLiteral("D:\\keep\\ro.txt"))), &st), 0);
  // The mask drops the file type bits and leaves only the permissions to compare.
  EXPECT_EQ(st.st_mode & 0777, 0444u) << "what a link points to keeps its attributes";
  EXPECT_TRUE(f.dialogs.calls().empty());
}

}  // namespace
}  // namespace kavrel
