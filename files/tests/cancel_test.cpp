// Cancel at chosen points of the file commands: what was done stays done,
// nothing half done stays behind (no temporary, no piece, no output), a
// move deletes no source whose copy is not complete, and the command ends
// by Canceled (the runner then logs "Canceled." after what was done).
#include "files/mnu_div.h"
#include "files/mnu_fil.h"
#include "files/tests/copy_test_support.h"
#include "platform/user_paths.h"
#include "platform/work_watch.h"
#include "tests/support/cancel_at.h"
#include "tests/support/session_fixture.h"

#include <QDirIterator>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <functional>

namespace kavrel {
namespace {

using testing::CancelAt;
using testing::crlfLines;

// These values go to mnuFil_Click as its index argument. They are not consecutive (3 has no name
// here), so an added entry needs its number written out.
enum Index { kCopy = 0, kMove = 1, kDelete = 2, kRename = 4, kExtensions = 5 };

// One command over fresh drives C: and D:, with C:\data holding a.txt,
// b.txt, c.txt and sub\d.txt, sub\e.txt.
struct Scene {
  testing::SessionFixture f{QStringLiteral("CD")};

  // Every file holds 5000 copies of its own letter, so a copy with the wrong content shows up in a
  // byte comparison. No file is selected, so a command works on the whole of C:\data unless a test
  // fills window.selected first. D:\bak exists and is empty.
  Scene() {
    for (const char* name : {"a", "b", "c"})
      f.drives.writeFile(QStringLiteral("C:\\data\\%1.txt").arg(QLatin1String(name)), QByteArray(5000, name[0]));
    for (const char* name : {"d", "e"})
      f.drives.writeFile(QStringLiteral("C:\\data\\sub\\%1.txt").arg(QLatin1String(name)), QByteArray(5000, name[0]));
    f.drives.makeFolder(QStringLiteral("D:\\bak"));
    f.window.folder = QStringLiteral("C:\\data");
  }
  // Deletes for good instead of into the trash ([Trash] use=0).
  void trashOff() const {
    // Append keeps the settings already in the file. A failed ASSERT leaves only this helper, not
    // the test that called it. Call it before the command runs.
    QFile ini(userSettingsPath());
    ASSERT_TRUE(ini.open(QIODevice::Append));
    ini.write("[Trash]\nuse=0\n");
  }
  // True when the command ended by Canceled.
  bool canceled(CancelAt& control, const std::function<void(Session&)>& command) {
    // The control is attached here, so the command must run through this method to be canceled at
    // all. Only Canceled is caught; another exception leaves the method and fails the test instead
    // of passing for a cancel.
    f.session.work = &control;
    try {
      command(f.session);
    } catch (const Canceled&) {
      return true;
    }
    return false;
  }
  // Every entry below a folder (files and folders, temporaries included),
  // relative with "/", sorted.
  QStringList below(const QString& windowsFolder) const {
    QStringList out;
    const QString root = f.drives.host(windowsFolder);
    // Without Hidden and System a temporary with a dot name or a broken link would go unseen, and
    // the checks for leftovers would pass wrongly. The cut of root.size() + 1 takes the folder and
    // its slash off each path, leaving for example "sub/d.txt".
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) out << it.next().mid(root.size() + 1);
    // QDirIterator promises no order, and the lists are compared element by element.
    out.sort();
    return out;
  }
};

// Kept in the sorted order that below() returns; an entry added to Scene needs its sorted place
// here too.
const QStringList kTree = {"a.txt", "b.txt", "c.txt", "sub", "sub/d.txt", "sub/e.txt"};

// The destination of a source below C:\data in a copy to D:\bak.
QString copyOf(const QString& source) { return QStringLiteral("D:\\bak\\data\\") + source.mid(8); }

// CancelAt(n) cancels as the n-th file is named, so n - 1 files are finished. A move first copies
// all five files and then deletes five, so both kMove rows, 2 and 5, still fall into the copying
// half and must leave every source.
TEST(Cancel, CopyAndMoveOfATreeStopBeforeTheNamedFileAndMoveDeletesNoSource) {
  const struct {
    int index;
    int cancelAt;  // the n-th file named
  } rows[] = {{kCopy, 1}, {kCopy, 3}, {kCopy, 5}, {kMove, 2}, {kMove, 5}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.index) + " canceled at file " + std::to_string(row.cancelAt));
    Scene scene;
    CancelAt control(row.cancelAt);
    scene.f.dialogs.answerChooser(QStringLiteral("D:\\bak"));
    EXPECT_TRUE(scene.canceled(control, [&](Session& s) { mnuFil_Click(s, row.index); }));
    // The canceled file is itself in the list: with cancelAt 3 there are three items, of which the
    // first two are done. ASSERT, because items.last() below needs a filled list.
    ASSERT_EQ(control.items.size(), row.cancelAt);
    const QStringList done = control.items.mid(0, row.cancelAt - 1);
    // The files before the named one are complete copies, the named one and
    // the rest are not there at all; nothing else (no temporary) is.
    for (const QString& source : done)
      EXPECT_EQ(scene.f.drives.readFile(copyOf(source)), scene.f.drives.readFile(source)) << source.toStdString();
    EXPECT_FALSE(scene.f.drives.exists(copyOf(control.items.last())));
    QStringList expected;
    // "C:\data\" is 8 characters long, so "C:\data\sub\d.txt" becomes "sub/d.txt", the form in
    // which below() reports it.
    for (const QString& source : done) expected << QString(source.mid(8)).replace(QLatin1Char('\\'), QLatin1Char('/'));
    for (const QString& entry : scene.below(QStringLiteral("D:\\bak\\data"))) {
      // The copy may have entered sub before the cancel, depending on the order of the files. A
      // folder made on the way counts as work done, not as a leftover.
      if (entry == QLatin1String("sub")) continue;
      EXPECT_TRUE(expected.contains(entry)) << entry.toStdString();
    }
    EXPECT_EQ(scene.below(QStringLiteral("C:\\data")), kTree) << "every source kept";
    // The log holds what was done and no closing text.
    EXPECT_TRUE(scene.f.log.text().startsWith(row.index == kMove ? QStringLiteral("Now moving ...\r\n")
                                                                  : QStringLiteral("Now copying ...\r\n")));
    EXPECT_FALSE(scene.f.log.text().contains(QStringLiteral("No file was")));
    // One success line for each finished copy and none for the canceled one.
    EXPECT_EQ(scene.f.log.text().count(QStringLiteral("Success to copy ")), done.size());
    EXPECT_FALSE(scene.f.dialogs.busy()) << "the pointer is back";
  }
}

TEST(Cancel, MoveOfSelectedFilesCanceledWhileDeletingKeepsTheRest) {
  // Items 1-3 are the copies, 4-6 the deletes: stop before the second delete.
  Scene scene;
  // Selected files land directly in D:\bak; a move of the whole folder makes D:\bak\data instead.
  scene.f.window.selected = {"a.txt", "b.txt", "c.txt"};
  // The fifth item is the delete of b.txt, after three copies and the delete of a.txt.
  CancelAt control(5);
  scene.f.dialogs.answerChooser(QStringLiteral("D:\\bak"));
  EXPECT_TRUE(scene.canceled(control, [](Session& s) { mnuFil_Click(s, kMove); }));
  EXPECT_EQ(scene.below(QStringLiteral("D:\\bak")), (QStringList{"a.txt", "b.txt", "c.txt"}));
  EXPECT_EQ(scene.below(QStringLiteral("C:\\data")), (QStringList{"b.txt", "c.txt", "sub", "sub/d.txt", "sub/e.txt"}))
      << "only a source whose copy is complete is gone";
  EXPECT_EQ(scene.f.log.text(), crlfLines({"Now moving ...", "Success to copy D:\\bak\\a.txt.",
                                           "Success to copy D:\\bak\\b.txt.", "Success to copy D:\\bak\\c.txt.",
                                           "Success to delete C:\\data\\a.txt."}));
}

TEST(Cancel, DeleteOfTheFolderForGoodStopsBeforeTheNamedEntry) {
  // Six entries lie below C:\data: five files and sub. Even at 6 only five of them are deleted, so
  // the folder cannot be empty yet and must still exist.
  for (int at : {1, 3, 6}) {
    SCOPED_TRACE(at);
    Scene scene;
    // With the trash on, the command would not delete entry by entry, and there would be no single
    // entry to stop before.
    scene.trashOff();
    CancelAt control(at);
    scene.f.dialogs.answerMessage(Answer::Yes);
    EXPECT_TRUE(scene.canceled(control, [](Session& s) { mnuFil_Click(s, kDelete); }));
    // What was deleted is logged, the rest is there.
    ASSERT_EQ(control.items.size(), at);
    // The entry at which the cancel came is named but not logged.
    EXPECT_EQ(scene.f.log.text().count(QStringLiteral("Success to delete ")), at - 1);
    for (const QString& name : control.items.mid(0, at - 1))
      EXPECT_FALSE(scene.f.drives.exists(name)) << name.toStdString();
    EXPECT_TRUE(scene.f.drives.exists(control.items.at(at - 1))) << "the named entry is kept";
    EXPECT_TRUE(scene.f.drives.exists(QStringLiteral("C:\\data")));
  }
}

TEST(Cancel, DeleteIntoTheTrashStoppedBeforeItsStepMovesNothing) {
  for (bool selected : {false, true}) {
    SCOPED_TRACE(selected ? "selected files" : "the folder");
    Scene scene;
    if (selected) scene.f.window.selected = {"a.txt", "b.txt"};
    // With 0 the control never cancels by its own count; the cancel comes from requestCancel
    // alone.
    CancelAt control(0);
    // The callback runs while the confirmation is being answered, so the cancel is already pending
    // when the command gets its Yes and reaches the step into the trash.
    scene.f.dialogs.answerMessage(Answer::Yes, [&](const testing::DialogCall&) { control.requestCancel(); });
    EXPECT_TRUE(scene.canceled(control, [](Session& s) { mnuFil_Click(s, kDelete); }));
    EXPECT_EQ(scene.below(QStringLiteral("C:\\data")), kTree);
    EXPECT_EQ(scene.f.log.text(), QStringLiteral("Now deleting ...\r\n"));
  }
}

TEST(Cancel, BatchRenameAndExtensionChangeStopBeforeTheNamedFile) {
  const struct {
    int index;
    const char* reply;
    QStringList names;  // of C:\data afterwards
    const char* renamed;
  } rows[] = {
      {kRename, "n", {"b.txt", "c.txt", "n000.txt", "sub"}, "Success to rename a.txt to n000.txt."},
      {kExtensions, "md", {"a.md", "b.txt", "c.txt", "sub"}, "Success to rename a.txt to a.md."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.reply);
    Scene scene;
    scene.f.window.selected = {"a.txt", "b.txt", "c.txt"};
    // The cancel at the second file leaves just a.txt renamed, so each row expects one new name
    // and one log line.
    CancelAt control(2);
    scene.f.dialogs.answerPrompt(QString::fromUtf8(row.reply));
    EXPECT_TRUE(scene.canceled(control, [&](Session& s) { mnuFil_Click(s, row.index); }));
    // The pattern keeps names without a slash, which drops sub/d.txt and sub/e.txt; the rows list
    // the top level only, in sorted order.
    QStringList names = scene.below(QStringLiteral("C:\\data")).filter(QRegularExpression("^[^/]*$"));
    EXPECT_EQ(names, row.names);
    EXPECT_EQ(scene.f.log.text(), crlfLines({"Now renaming ...", row.renamed}));
  }
}

TEST(Cancel, SplitAndJoinLeaveNoPieceOrOutputOfTheRun) {
  // 4196 bytes in pieces of 1 KB make five pieces, four of 1024 bytes and one of 100, so the stop
  // at 4 meets a run with work already behind it that has to be taken back.
  for (int at : {1, 2, 4}) {
    SCOPED_TRACE(at);
    Scene scene;
    scene.f.drives.writeFile(QStringLiteral("C:\\data\\big.bin"), QByteArray(4 * 1024 + 100, 'z'));
    scene.f.window.selected = {"big.bin"};
    // Taken after the source is written and before the split, so a difference afterwards can only
    // come from the run.
    const QStringList before = scene.below(QStringLiteral("C:\\data"));
    CancelAt split(at);
    scene.f.dialogs.answerPrompt(QStringLiteral("1"));
    EXPECT_TRUE(scene.canceled(split, [](Session& s) { mnuDiv_Click(s, 0); }));
    EXPECT_EQ(scene.below(QStringLiteral("C:\\data")), before) << "no piece, no temporary";
    // Pieces that are removed again must not stay in the log as successes.
    EXPECT_FALSE(scene.f.log.text().contains(QStringLiteral("Success")));
  }
  // The stops lie at the start and near the end of a join of three pieces.
  for (int at : {1, 3}) {
    SCOPED_TRACE(at);
    Scene scene;
    for (int i = 0; i < 3; ++i)
      scene.f.drives.writeFile(QStringLiteral("C:\\data\\j.bin.00%1").arg(i), QByteArray(1000, char('0' + i)));
    // The join has an output to replace. It may touch this file only once the new one is complete,
    // or a cancel would lose the old content.
    scene.f.drives.writeFile(QStringLiteral("C:\\data\\j.bin"), "the old output");
    scene.f.window.selected = {"j.bin.000", "j.bin.001", "j.bin.002"};
    const QStringList before = scene.below(QStringLiteral("C:\\data"));
    CancelAt join(at);
    EXPECT_TRUE(scene.canceled(join, [](Session& s) { mnuDiv_Click(s, 1); }));
    EXPECT_EQ(scene.below(QStringLiteral("C:\\data")), before) << "no temporary";
    EXPECT_EQ(scene.f.drives.readFile(QStringLiteral("C:\\data\\j.bin")), "the old output");
  }
}

TEST(Cancel, ABigFileStopsBetweenItsChunksAndLeavesNoTemporary) {
  for (bool intoExisting : {false, true}) {
    SCOPED_TRACE(intoExisting ? "over an older copy" : "a new file");
    Scene scene;
    scene.f.drives.writeFile(QStringLiteral("C:\\data\\huge.bin"), QByteArray(24 << 20, 'h'));
    if (intoExisting) scene.f.drives.writeFile(QStringLiteral("D:\\bak\\huge.bin"), "the old copy");
    scene.f.dialogs.answerChooser(QStringLiteral("D:\\bak"));
    scene.f.window.selected = {"a.txt", "huge.bin", "b.txt"};
    // The older copy is written after huge.bin and would count as newer; with the rule on,
    // huge.bin could be skipped and the cancel would never come.
    scene.f.window.cpy = false;
    CancelAt control(0);
    // The user presses 中止 once the first chunk of huge.bin is written.
    int chunks = 0;
    const WorkWatch watch{control.cancelFlag(), [&](int64_t bytes) {
                            // The bound of 1 MB passes over the 5000 bytes of a.txt, which is
                            // copied first, so the first chunk counted belongs to huge.bin. The
                            // cancel is requested only once, but counting goes on to show whether
                            // more chunks follow.
                            if (bytes >= (1 << 20) && ++chunks == 1) control.requestCancel();
                          }};
    // The watch refers to control and chunks, so both are declared before this scope and outlive
    // it.
    const WorkWatchScope watching(watch);
    EXPECT_TRUE(scene.canceled(control, [](Session& s) { mnuFil_Click(s, kMove); }));
    EXPECT_EQ(chunks, 1) << "the copy went on after the cancel";
    const QStringList left = scene.below(QStringLiteral("D:\\bak"));
    // In the second round huge.bin is listed because the old copy is still there; its content is
    // checked next. b.txt comes after the canceled file and must not appear.
    EXPECT_EQ(left, intoExisting ? (QStringList{"a.txt", "huge.bin"}) : (QStringList{"a.txt"}));
    if (intoExisting) {
      EXPECT_EQ(scene.f.drives.readFile(QStringLiteral("D:\\bak\\huge.bin")), "the old copy");
    }
    EXPECT_TRUE(scene.f.drives.exists(QStringLiteral("C:\\data\\huge.bin")));
    EXPECT_TRUE(scene.f.drives.exists(QStringLiteral("C:\\data\\a.txt"))) << "a move deletes nothing before all is copied";
    EXPECT_TRUE(scene.f.dialogs.messages().filter(QStringLiteral("(in ")).isEmpty()) << "no trap for a cancel";
  }
}

TEST(Cancel, SplitAndJoinStoppedInsideABigPieceLeaveNoPieceOrOutput) {
  for (int index : {0, 1}) {
    SCOPED_TRACE(index == 0 ? "split" : "join");
    Scene scene;
    if (index == 0) {
      // 20 MB in pieces of 8 MB gives 8, 8 and 4 MB.
      scene.f.drives.writeFile(QStringLiteral("C:\\data\\big.bin"), QByteArray(20 << 20, 'b'));
      scene.f.window.selected = {"big.bin"};
      scene.f.dialogs.answerPrompt(QStringLiteral("8192"));  // pieces of 8 MB
    } else {
      for (int i = 0; i < 2; ++i)
        scene.f.drives.writeFile(QStringLiteral("C:\\data\\j.bin.00%1").arg(i), QByteArray(12 << 20, char('0' + i)));
      scene.f.window.selected = {"j.bin.000", "j.bin.001"};
    }
    const QStringList before = scene.below(QStringLiteral("C:\\data"));
    CancelAt control(0);
    // The user presses 中止 once 3 MB of the second piece are written.
    int64_t moved = 0;
    const WorkWatch watch{control.cancelFlag(), [&](int64_t bytes) {
                            // The sum runs across the pieces. For the split, 11 MB is the first
                            // piece of 8 MB plus 3; for the join, 15 MB is the first piece of 12
                            // MB plus 3.
                            moved += bytes;
                            if (moved >= (index == 0 ? 11 : 15) << 20) control.requestCancel();
                          }};
    const WorkWatchScope watching(watch);
    EXPECT_TRUE(scene.canceled(control, [index](Session& s) { mnuDiv_Click(s, index); }));
    // A full split moves 20 MB and a full join 24 MB, so the bound catches a run that went to its
    // end, while a chunk already under way may still finish.
    EXPECT_LT(moved, 20 << 20) << "the copy went on after the cancel";
    EXPECT_EQ(scene.below(QStringLiteral("C:\\data")), before) << "no piece, no output, no temporary";
    EXPECT_TRUE(scene.f.dialogs.messages().isEmpty()) << "no trap for a cancel";
  }
}

TEST(Cancel, WithoutACancelEveryCommandRunsAsBefore) {
  Scene scene;
  // A control is attached as in the other tests, but 0 never triggers it, so this checks that
  // being watched does not change the result.
  CancelAt never(0);
  scene.f.dialogs.answerChooser(QStringLiteral("D:\\bak"));
  EXPECT_FALSE(scene.canceled(never, [](Session& s) { mnuFil_Click(s, kMove); }));
  // A completed move of the folder also removes the emptied folders, C:\data included.
  EXPECT_FALSE(scene.f.drives.exists(QStringLiteral("C:\\data")));
  EXPECT_EQ(scene.below(QStringLiteral("D:\\bak\\data")), kTree);
  EXPECT_EQ(never.snapshot().filesDone, 10) << "five copies and five deletes";
}

}  // namespace
}  // namespace kavrel
