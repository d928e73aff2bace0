// The browsing lists over real temporary folders mapped as drives: what
// each list shows, the chaining and its messages, the snapshot of the file
// list's selection, and refresh.
#include "ui/browse_lists.h"
#include "ui/list_chain.h"
#include "ui/tests/ui_test_support.h"

#include "platform/host_name.h"

#include <QDir>
#include <QPushButton>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrel::ui {
namespace {

using testing::MainFixture;

// Collects the texts as the list shows them, top row first.
QStringList entries(const FolderListBox& list) {
  QStringList texts;
  for (int i = 0; i < list.count(); ++i) texts << list.item(i)->text();
  return texts;
}

// Sends a real mouse click to the middle of the row, so the test passes through the widget's own
// click handling. Callers show the window first, so that the row has a place on screen.
void clickEntry(FolderListBox& list, int row) {
  const QRect rect = list.visualItemRect(list.item(row));
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, rect.center());
}

// Returns -1 when no row has exactly this text. The comparison is with the shown text, which can
// differ from the name on disk.
int rowOf(const FolderListBox& list, const QString& text) {
  for (int i = 0; i < list.count(); ++i)
    if (list.item(i)->text() == text) return i;
  return -1;
}

// Six entries are created and four are expected: the folder and the half-written copy must be left
// out, while the dot file stays in.
TEST(BrowseLists, FileListShowsFilesOnlyHiddenIncludedInCaseInsensitiveOrder) {
  MainFixture f;
  f.drives.writeFile("C:\\data\\b.txt", "b");
  f.drives.writeFile("C:\\data\\A.txt", "a");
  f.drives.writeFile("C:\\data\\.hidden", "h");
  f.drives.writeFile("C:\\data\\c.TXT", "c");
  f.drives.makeFolder("C:\\data\\sub");
  // A copy's temporary being written is no file to act on.
  f.drives.writeFile("C:\\data\\.b.txt.kvtmp-4242-n7", "partial");
  FrmMain& window = f.create("C:\\data");
  EXPECT_EQ(window.currentFolder(), QStringLiteral("C:\\data"));
  EXPECT_EQ(window.filLB()->names(), (QStringList{".hidden", "A.txt", "b.txt", "c.TXT"}));
  EXPECT_EQ(window.filLB()->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_TRUE(window.filLB()->selectedNames().isEmpty());
  // A hidden file is selected like any other.
  window.filLB()->selectName(".hidden");
  EXPECT_EQ(window.selectedFileNames(), QStringList{".hidden"});
}

// Rows 0 to 2 are the way from the root to the current folder, rows 3 to 5 its sub-folders. The
// sibling "other" and the file must not appear.
TEST(BrowseLists, FolderListShowsTheChainThenTheSubFoldersIndented) {
  MainFixture f;
  f.drives.makeFolder("C:\\tmp\\work\\zeta");
  f.drives.makeFolder("C:\\tmp\\work\\Alpha");
  f.drives.makeFolder("C:\\tmp\\work\\.git");
  f.drives.makeFolder("C:\\tmp\\other");
  f.drives.writeFile("C:\\tmp\\work\\file.txt", "x");
  FrmMain& window = f.create("C:\\tmp\\work");
  FolderListBox& dirLB = *window.dirLB();
  EXPECT_EQ(dirLB.path(), QStringLiteral("C:\\tmp\\work"));
  EXPECT_EQ(entries(dirLB), (QStringList{"c:\\", "tmp", "work", ".git", "Alpha", "zeta"}));
  // The root is shown in lower case but its path keeps the capital letter. A chain row gives the
  // path up to that row, a sub-folder row the current folder plus its name.
  EXPECT_EQ(dirLB.entryPath(0), QStringLiteral("C:\\"));
  EXPECT_EQ(dirLB.entryPath(1), QStringLiteral("C:\\tmp"));
  EXPECT_EQ(dirLB.entryPath(4), QStringLiteral("C:\\tmp\\work\\Alpha"));
  EXPECT_EQ(dirLB.currentRow(), 2) << "the current folder is highlighted";
  // Indented by level: the chain one deeper each, the sub-folders below the current.
  const int levels[] = {0, 1, 2, 3, 3, 3};
  // The indent level is read from the item data at Qt::UserRole + 1, so the list must go on
  // storing it under that role.
  for (int i = 0; i < dirLB.count(); ++i) EXPECT_EQ(dirLB.item(i)->data(Qt::UserRole + 1).toInt(), levels[i]) << i;
  EXPECT_EQ(window.drvLB()->drive(), QLatin1Char('C'));
}

TEST(BrowseLists, OneClickEntersAFolderOrGoesUpAndTheFileListFollows) {
  MainFixture f;
  f.drives.writeFile("C:\\top\\inner\\deep.txt", "d");
  f.drives.writeFile("C:\\top\\up.txt", "u");
  FrmMain& window = f.create("C:\\top");
  window.show();
  clickEntry(*window.dirLB(), rowOf(*window.dirLB(), "inner"));
  EXPECT_EQ(window.currentFolder(), QStringLiteral("C:\\top\\inner"));
  EXPECT_EQ(window.filLB()->names(), QStringList{"deep.txt"});
  // Row 0 is the root, so this one click goes up two levels, from C:\top\inner to C:\.
  clickEntry(*window.dirLB(), 0);
  EXPECT_EQ(window.currentFolder(), QStringLiteral("C:\\"));
  EXPECT_EQ(entries(*window.dirLB()), (QStringList{"c:\\", "top"}));
  EXPECT_TRUE(f.dialogs.messages().isEmpty());
}

TEST(BrowseLists, ClickOnARemovedFolderShowsTheClickTrapAndKeepsTheFolder) {
  MainFixture f;
  f.drives.makeFolder("C:\\base\\gone");
  f.drives.writeFile("C:\\base\\stay.txt", "s");
  FrmMain& window = f.create("C:\\base");
  window.show();
  // The folder goes after the list was filled, so its row is still there to be clicked.
  QDir(f.drives.host("C:\\base\\gone")).removeRecursively();
  // The answer is prepared before the click because the message comes up while the click is being
  // handled.
  f.dialogs.answerMessage();
  clickEntry(*window.dirLB(), rowOf(*window.dirLB(), "gone"));
  EXPECT_EQ(f.dialogs.messages(), QStringList{errorDescription(ErrorCode::PathNotFound) + "(in dirLB_Click)"});
  EXPECT_EQ(window.currentFolder(), QStringLiteral("C:\\base"));
  EXPECT_EQ(window.filLB()->names(), QStringList{"stay.txt"});
}

TEST(BrowseLists, DriveWhoseFolderIsMissingIsNotReadyAndTheOldFolderStays) {
  MainFixture f(QStringLiteral("CD"));
  f.drives.writeFile("C:\\here\\a.txt", "a");
  f.drives.writeFile("D:\\b.txt", "b");
  FrmMain& window = f.create("C:\\here");
  // Removing the host folder behind D: makes the drive fail while it stays in the map.
  QDir(f.drives.folderOf('D')).removeRecursively();
  f.dialogs.answerMessage();
  // The test plays both halves of a user's choice: showDrive changes what the list displays, and
  // the signal starts the chaining.
  window.drvLB()->showDrive('D');
  Q_EMIT window.drvLB()->driveChosen('D');
  EXPECT_EQ(f.dialogs.messages(), QStringList{QStringLiteral("ﾄﾞﾗｲﾌﾞが準備されていません。たぶん？")});
  EXPECT_EQ(window.drvLB()->drive(), QLatin1Char('D')) << "the drive list keeps the chosen drive";
  EXPECT_EQ(window.currentFolder(), QStringLiteral("C:\\here"));
  EXPECT_EQ(window.filLB()->names(), QStringList{"a.txt"});

  // A ready drive afterwards works.
  QDir().mkpath(f.drives.folderOf('D'));
  f.drives.writeFile("D:\\back.txt", "b");
  // No showDrive is needed this time, since the list still shows D: after the failure.
  Q_EMIT window.drvLB()->driveChosen('D');
  // The failed attempt must leave no trace: D: opens at its root like a drive visited for the
  // first time.
  EXPECT_EQ(window.currentFolder(), QStringLiteral("D:\\"));
  EXPECT_EQ(window.filLB()->names(), QStringList{"back.txt"});
}

TEST(BrowseLists, EachDriveReturnsToItsOwnCurrentFolder) {
  MainFixture f(QStringLiteral("CD"));
  f.drives.makeFolder("C:\\one\\two");
  f.drives.makeFolder("D:\\x");
  FrmMain& window = f.create("C:\\one\\two");
  window.drvLB()->showDrive('D');
  Q_EMIT window.drvLB()->driveChosen('D');
  // D: has not been visited yet, so it opens at its root and not in its only sub-folder.
  EXPECT_EQ(window.currentFolder(), QStringLiteral("D:\\"));
  window.drvLB()->showDrive('C');
  Q_EMIT window.drvLB()->driveChosen('C');
  // C: returns to the folder it was left in, which shows that the folder is remembered for each
  // drive separately.
  EXPECT_EQ(window.currentFolder(), QStringLiteral("C:\\one\\two"));
  EXPECT_TRUE(f.dialogs.messages().isEmpty());
}

TEST(BrowseLists, DriveListShowsTheMappedDrives) {
  MainFixture f(QStringLiteral("CDF"));
  FrmMain& window = f.create();
  QStringList drives;
  for (int i = 0; i < window.drvLB()->count(); ++i) drives << window.drvLB()->itemText(i);
  // "a:" is expected as well, although the fixture is asked only for C, D and F.
  EXPECT_EQ(drives, (QStringList{"a:", "c:", "d:", "f:"}));
}

TEST(BrowseLists, SnapshotTakesListOrderAndKeepsStaleEntries) {
  MainFixture f;
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt"}) f.drives.writeFile(QStringLiteral("C:\\s\\") + name, "x");
  FrmMain& window = f.create("C:\\s");
  // The names are selected out of order on purpose; the snapshot must give them in list order: a,
  // b, d.
  window.filLB()->selectName("b.txt");
  window.filLB()->selectName("a.txt");
  window.filLB()->selectName("d.txt");
  window.session().getSelFilNms();
  EXPECT_EQ(window.selection().selFilCnt(), 3);
  EXPECT_EQ(window.selection().selected(), (QStringList{"a.txt", "b.txt", "d.txt"}));

  window.filLB()->clearSelection();
  window.filLB()->selectName("c.txt");
  window.session().getSelFilNms();
  EXPECT_EQ(window.selection().selFilCnt(), 1);
  EXPECT_EQ(window.selection().selFilNms(0), QStringLiteral("c.txt"));
  // A smaller snapshot overwrites only the slots it needs. Slot 0 now holds c.txt, while slots 1
  // and 2 keep b.txt and d.txt from the snapshot before, so the count alone tells which slots are
  // current.
  EXPECT_EQ(window.selection().selFilNms(1), QStringLiteral("b.txt"));
  EXPECT_EQ(window.selection().selFilNms(2), QStringLiteral("d.txt"));

  window.filLB()->clearSelection();
  window.session().getSelFilNms();
  EXPECT_EQ(window.selection().selFilCnt(), 0);
}

// The slots run from 0 to 500, which makes 501 names the largest selection that fits. The 502
// files are named f000.txt to f501.txt, padded with zeros so that list order equals number order.
TEST(BrowseLists, FiveHundredAndOneSelectedAreTakenAndOneMoreFails) {
  MainFixture f;
  for (int i = 0; i < 502; ++i)
    f.drives.writeFile(QStringLiteral("C:\\many\\f%1.txt").arg(i, 3, 10, QLatin1Char('0')), "x");
  FrmMain& window = f.create("C:\\many");
  window.filLB()->selectAll();
  // Deselecting the last file leaves f000.txt to f500.txt, exactly 501 names, so f500.txt lands in
  // slot 500.
  window.filLB()->selectName("f501.txt", false);
  window.session().getSelFilNms();
  EXPECT_EQ(window.selection().selFilCnt(), 501);

  window.filLB()->selectAll();
  // Two names fewer than all give a count of 500, which differs from both 501 and 502, so the
  // check after the failure can tell that the count was left alone.
  window.filLB()->selectName("f000.txt", false);
  window.filLB()->selectName("f001.txt", false);
  window.session().getSelFilNms();  // 500
  window.filLB()->selectAll();
  try {
    window.session().getSelFilNms();
    FAIL() << "a 502nd name must fail";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.status().code(), ErrorCode::SubscriptOutOfRange);
  }
  EXPECT_EQ(window.selection().selFilCnt(), 500) << "the count keeps its previous value";
  // The snapshot of 500 names reached only slot 499, so slot 500 still has f500.txt from the first
  // one. The failing selection has the same name at that position.
  EXPECT_EQ(window.selection().selFilNms(500), QStringLiteral("f500.txt"));
}

TEST(BrowseLists, NewFilesAppearOnlyAfterRefreshOrAChangeOfFolder) {
  MainFixture f;
  f.drives.writeFile("C:\\r\\old.txt", "o");
  FrmMain& window = f.create("C:\\r");
  window.show();
  // Both entries are created behind the program's back, after the lists were read.
  f.drives.writeFile("C:\\r\\new.txt", "n");
  f.drives.makeFolder("C:\\r\\newsub");
  EXPECT_EQ(window.filLB()->names(), QStringList{"old.txt"});
  // Pressing the button must reread both lists: the new file is checked in the file list, the new
  // folder in the folder list.
  QTest::mouseClick(window.button(MenuArray::Viw, 0), Qt::LeftButton);
  EXPECT_EQ(window.filLB()->names(), (QStringList{"new.txt", "old.txt"}));
  EXPECT_EQ(entries(*window.dirLB()).last(), QStringLiteral("newsub"));
}

TEST(BrowseLists, RefreshOfARemovedCurrentFolderIsReportedNotFatal) {
  MainFixture f;
  f.drives.writeFile("C:\\vanish\\a.txt", "a");
  FrmMain& window = f.create("C:\\vanish");
  QDir(f.drives.host("C:\\vanish")).removeRecursively();
  f.dialogs.answerMessage();
  // Index 0 is the refresh, called directly here without a mouse click. The suffix of the message
  // names this handler and not the folder list's.
  window.mnuViw_Click(0);
  EXPECT_EQ(f.dialogs.messages(), QStringList{errorDescription(ErrorCode::PathNotFound) + "(in mnuViw_Click)"});
  EXPECT_EQ(window.currentFolder(), QStringLiteral("C:\\vanish"));
}

TEST(BrowseLists, FolderThatCannotBeReadGivesTheClickTrap) {
  // Permission bits do not stop root from reading, so the expected failure could not occur.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  MainFixture f;
  f.drives.makeFolder("C:\\locked");
  FrmMain& window = f.create("C:\\");
  // Mode 0311 takes away the read permission but keeps the execute one: the folder can be passed
  // through, yet its entries cannot be listed. The mode is put back before the checks, so the
  // folder is readable again even if one of them fails.
  ASSERT_EQ(::chmod(qPrintable(f.drives.host("C:\\locked")), 0311), 0);
  f.dialogs.answerMessage();
  window.show();
  clickEntry(*window.dirLB(), rowOf(*window.dirLB(), "locked"));
  ::chmod(qPrintable(f.drives.host("C:\\locked")), 0755);
  EXPECT_EQ(f.dialogs.messages(), QStringList{errorDescription(ErrorCode::PermissionDenied) + "(in dirLB_Click)"});
  EXPECT_EQ(window.currentFolder(), QStringLiteral("C:\\"));
}

TEST(BrowseLists, FileListThatCannotFollowTheFolderListGivesTheChangeTrap) {
  MainFixture f;
  f.drives.writeFile("C:\\short\\lived.txt", "x");
  FrmMain& window = f.create("C:\\short");
  // The folder goes between the folder list's read and the file list's.
  QDir(f.drives.host("C:\\short")).removeRecursively();
  f.dialogs.answerMessage();
  // Sending the signal by hand with the unchanged path runs only the file list's half of the
  // chain. The folder list is not asked to read again, so the failure must come from the handler
  // of pathChanged.
  Q_EMIT window.dirLB()->pathChanged(window.dirLB()->path());
  EXPECT_EQ(f.dialogs.messages(), QStringList{errorDescription(ErrorCode::PathNotFound) + "(in dirLB_Change)"});
  EXPECT_EQ(window.filLB()->names(), QStringList{"lived.txt"}) << "the file list keeps what it showed";
}

TEST(BrowseLists, NamesAreSortedCaseInsensitivelyWithStableTies) {
  QStringList names{"b", "B", "a", "C", "_x", "A"};
  sortNames(names);
  // Names that differ only in case come out capital first, although the input has b before B and a
  // before A. The underscore (0x5F) lies between the capitals and the small letters, so its place
  // in front fits a comparison of lower-case forms; upper-case forms would put it last.
  EXPECT_EQ(names, (QStringList{"_x", "A", "a", "B", "b", "C"}));
}

TEST(BrowseLists, ResolveFolderGivesTheDisksSpellingAndRefusesFiles) {
  kavrel::testing::DriveSandbox drives(QStringLiteral("C"));
  drives.makeFolder("C:\\Mixed\\Case");
  drives.writeFile("C:\\Mixed\\file.txt", "f");
  // The wrong case and the closing backslash must both vanish from the result, which takes its
  // spelling from the disk.
  auto resolved = resolveFolder(drives.map(), QStringLiteral("c:\\MIXED\\case\\"));
  ASSERT_TRUE(resolved.ok());
  EXPECT_EQ(resolved.value().windowsPath, QStringLiteral("C:\\Mixed\\Case"));
  // A file that exists is still no folder and gives the same code as a missing path, whereas a
  // drive letter without a mapping gives its own code.
  EXPECT_EQ(resolveFolder(drives.map(), QStringLiteral("C:\\Mixed\\file.txt")).status().code(),
            ErrorCode::PathNotFound);
  EXPECT_EQ(resolveFolder(drives.map(), QStringLiteral("Q:\\")).status().code(), ErrorCode::DeviceNotReady);
  // The third argument is the folder from which a relative path starts.
  auto relative = resolveFolder(drives.map(), QStringLiteral("Case"), QStringLiteral("C:\\Mixed"));
  ASSERT_TRUE(relative.ok());
  EXPECT_EQ(relative.value().windowsPath, QStringLiteral("C:\\Mixed\\Case"));
  // Two steps up from C:\Mixed\Case end exactly at the root, which keeps its backslash.
  auto up = resolveFolder(drives.map(), QStringLiteral("C:\\Mixed\\Case\\..\\.."));
  ASSERT_TRUE(up.ok());
  EXPECT_EQ(up.value().windowsPath, QStringLiteral("C:\\"));
}

TEST(BrowseLists, NamesThatAreNotUtf8AreShownReadablyAndSelectedAndEnteredUnderTheirOwnBytes) {
  MainFixture f;
  f.drives.makeFolder("C:\\data");
  // The entries are made with plain system calls, so that exactly these bytes reach the disk.
  const QByteArray data = toHostName(f.drives.host("C:\\data"));
  ::close(::open((data + "/caf\xe9.txt").constData(), O_WRONLY | O_CREAT, 0644));
  // The literal is split because a hex escape takes in every hex digit that follows; unsplit, the
  // d of "dir" would be read as part of \xa0.
  ASSERT_EQ(::mkdir((data + "/\x82\xa0" "dir").constData(), 0755), 0);
  ::close(::open((data + "/\x82\xa0" "dir/inner\xff").constData(), O_WRONLY | O_CREAT, 0644));
  FrmMain& window = f.create("C:\\data");
  window.show();
  const QString file = fromHostName(QByteArray("caf\xe9.txt"));
  ASSERT_EQ(window.filLB()->names(), QStringList{file});
  // names() returns the form that leads back to the file, while the model's display text replaces
  // each undecodable byte by its hex value in angle brackets.
  EXPECT_EQ(window.filLB()->model()->index(0, 0).data().toString(), QStringLiteral("caf<E9>.txt")) << "shown readably";
  window.filLB()->selectName(file);
  window.session().getSelFilNms();
  ASSERT_EQ(window.selection().selFilCnt(), 1);
  // The name must survive the way through list and snapshot and turn back into the same bytes;
  // otherwise the file could not be opened.
  EXPECT_EQ(toHostName(window.selection().selFilNms(0)), QByteArray("caf\xe9.txt"));
  EXPECT_TRUE(f.fs.fileExists(QStringLiteral("C:\\data\\") + window.selection().selFilNms(0)));

  // The row is found by its readable text, but entering it must lead to the folder with the
  // original bytes, as the next checks show.
  const int row = rowOf(*window.dirLB(), QStringLiteral("<82><A0>dir"));
  ASSERT_GE(row, 0) << entries(*window.dirLB()).join(QLatin1Char('|')).toStdString();
  clickEntry(*window.dirLB(), row);
  EXPECT_EQ(toHostName(window.currentFolder()), QByteArray("C:\\data\\\x82\xa0" "dir"));
  EXPECT_EQ(window.filLB()->names(), QStringList{fromHostName(QByteArray("inner\xff"))});
  EXPECT_TRUE(f.dialogs.messages().isEmpty());
}

}  // namespace
}  // namespace kavrel::ui
