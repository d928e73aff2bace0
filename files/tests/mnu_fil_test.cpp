// The seven file-management commands over real folders mapped as C: and D:,
// driven through the scripted dialog seam.
#include "files/mnu_fil.h"

#include "core/paths.h"
#include "files/copy_engine.h"
#include "files/tests/copy_test_support.h"
#include "tests/support/session_fixture.h"

#include <gtest/gtest.h>

namespace kavrel {
namespace {

using testing::crlfLines;
using testing::DialogCall;
using testing::namesIn;

// These numbers are handed straight to mnuFil_Click, so they must keep matching the handler's own
// numbering. Values outside 0 to 6 are expected to do nothing, as the last test shows.
enum Index { kCopy = 0, kMove = 1, kDelete = 2, kMakeFolder = 3, kRename = 4, kExtensions = 5, kLowerCase = 6 };

const QString kChooserLabel = QStringLiteral("複写・移動先を指定してください。");
// Ends the message of an error that reaches the handler in mnuFil_Click itself. Errors stopped
// further down end with another name, such as (in cpyFil) or (in delSelFil), so the suffix tells
// where the command was halted.
const QString kTrap = QStringLiteral("(in mnuFil_Click)");
// Put in the log before each test. A log still equal to it afterwards proves that the command
// wrote nothing, which an empty starting log could not tell apart from a log that was cleared.
const QString kOldLog = QStringLiteral("earlier text\r\n");

// A test builds files on the mapped drives, sets folder and selection with at(), queues the
// replies on f.dialogs and then calls run(). After that it compares three results: the log text,
// the names and bytes on disk, and the record of dialog calls. Replies must be queued before
// run(), because the command asks for them while it is running.
class MnuFilTest : public ::testing::Test {
 protected:
  // Must stay declared before s: members are initialised in order of declaration, and s refers to
  // the session inside f.
  testing::SessionFixture f{QStringLiteral("CD")};
  Session& s = f.session;

  void SetUp() override { f.log.replace(kOldLog); }
  void write(const QString& path, const QByteArray& bytes = "x") { f.drives.writeFile(path, bytes); }
  QString host(const QString& path) { return f.drives.host(path); }
  QString log() { return f.log.text(); }
  void run(int index) { mnuFil_Click(s, index); }
  // Leaving out the selection also clears an earlier one. Copy, move, delete and rename then act
  // on the folder itself instead of on files in it.
  void at(const QString& folder, const QStringList& selected = {}) {
    f.window.folder = folder;
    f.window.selected = selected;
  }
  // The kinds of the calls made, for checking the order of boxes and pointer.
  std::vector<DialogCall::Kind> kinds() {
    std::vector<DialogCall::Kind> out;
    for (const DialogCall& call : f.dialogs.calls()) out.push_back(call.kind);
    return out;
  }
};

using K = DialogCall::Kind;

// -------------------------------------------------------------- copy, move

TEST_F(MnuFilTest, CopyWithTheChooserCancelledDoesNothing) {
  write(QStringLiteral("C:\\data\\a.txt"));
  at(QStringLiteral("C:\\data"));
  // A null string stands for a cancelled chooser.
  f.dialogs.answerChooser(QString());
  run(kCopy);
  // No Busy entry may follow: the pointer changes only once a destination is known. This is an
  // ASSERT because the next lines index into the calls.
  ASSERT_EQ(kinds(), std::vector<K>{K::Chooser});
  EXPECT_EQ(f.dialogs.calls()[0].text, kChooserLabel);
  EXPECT_EQ(f.dialogs.calls()[0].defaultText, QString()) << "no preset";
  EXPECT_EQ(log(), kOldLog);
  EXPECT_EQ(f.selDir, QString());
}

// Without a selection the folder is copied under its own name, so C:\data sent to D:\bak arrives
// as D:\bak\data, not as loose files in D:\bak.
TEST_F(MnuFilTest, CopyOfTheCurrentFolderWithItsTree) {
  write(QStringLiteral("C:\\data\\a.txt"), "a");
  write(QStringLiteral("C:\\data\\sub\\b.txt"), "b");
  f.drives.makeFolder(QStringLiteral("D:\\bak"));
  at(QStringLiteral("C:\\data"));
  f.dialogs.answerChooser(QStringLiteral("D:\\bak"));
  run(kCopy);
  // The two Busy entries are one pair, the first switching the busy pointer on and the second
  // switching it off again.
  EXPECT_EQ(kinds(), (std::vector<K>{K::Chooser, K::Busy, K::Busy}));
  EXPECT_TRUE(f.dialogs.calls()[1].busy);
  EXPECT_FALSE(f.dialogs.busy());
  // The start line replaces the old log rather than following it. Only the opening lines are fixed
  // here; the order of the later entries is left open.
  EXPECT_TRUE(log().startsWith(QStringLiteral("Now copying ...\r\nSuccess to make D:\\bak\\data\\.\r\n")));
  EXPECT_TRUE(log().contains(QStringLiteral("Success to copy D:\\bak\\data\\sub\\b.txt.\r\n")));
  EXPECT_EQ(f.drives.readFile(QStringLiteral("D:\\bak\\data\\sub\\b.txt")), "b");
  // The reply had no closing backslash; the stored folder has one.
  EXPECT_EQ(f.selDir, QStringLiteral("D:\\bak\\")) << "selDir normalised";
  EXPECT_TRUE(f.drives.exists(QStringLiteral("C:\\data\\a.txt"))) << "a copy keeps its source";
}

// The unreadable file is second of three, so the test sees both sides of the stop: one.txt is
// already copied and stays, and three.txt is never reached.
TEST_F(MnuFilTest, CopyOfSelectedFilesStopsAtTheUnreadableOne) {
  write(QStringLiteral("C:\\data\\one.txt"));
  testing::makeUnreadableFile(host(QStringLiteral("C:\\data")) + QStringLiteral("/two.txt"));
  write(QStringLiteral("C:\\data\\three.txt"));
  f.drives.makeFolder(QStringLiteral("D:\\bak"));
  at(QStringLiteral("C:\\data"), {QStringLiteral("one.txt"), QStringLiteral("two.txt"), QStringLiteral("three.txt")});
  f.dialogs.answerChooser(QStringLiteral("D:\\bak")).answerMessage(Answer::Ok);
  run(kCopy);
  // The closing text belongs to a log that holds nothing but the start line. One success line is
  // enough to keep it away, even though the run ended in an error.
  EXPECT_EQ(log(), crlfLines({QStringLiteral("Now copying ..."), QStringLiteral("Success to copy D:\\bak\\one.txt.")}))
      << "no closing text";
  ASSERT_EQ(f.dialogs.messages().size(), 1);
  EXPECT_TRUE(f.dialogs.messages()[0].endsWith(QStringLiteral("(in cpyFil)")));
  EXPECT_EQ(namesIn(host(QStringLiteral("D:\\bak"))), QStringList{QStringLiteral("one.txt")});
  EXPECT_FALSE(f.dialogs.busy());
}

TEST_F(MnuFilTest, CopyInWhichEveryFileIsSkipped) {
  for (const char* name : {"a.txt", "b.txt"}) {
    for (const char* folder : {"C:\\data\\", "D:\\bak\\"}) {
      // Each file holds the name of its own folder, so reading the destination later shows whether
      // it was replaced.
      write(QLatin1String(folder) + QLatin1String(name), folder);
      // Equal times on both sides mean that no source is newer, and both copies are skipped
      // without a question.
      f.drives.setTime(QLatin1String(folder) + QLatin1String(name), 1600000000);
    }
  }
  at(QStringLiteral("C:\\data"), {QStringLiteral("a.txt"), QStringLiteral("b.txt")});
  f.dialogs.answerChooser(QStringLiteral("D:\\bak\\"));
  run(kCopy);
  // The start line is still alone in the log at the end, so the closing text is added. It carries
  // no line end of its own.
  EXPECT_EQ(log(), QStringLiteral("Now copying ...\r\nNo file was copied."));
  EXPECT_EQ(f.drives.readFile(QStringLiteral("D:\\bak\\a.txt")), "D:\\bak\\");
}

// A drive root has no folder name of its own that could be made under D:\bak. For a move the
// failed copy must also hold back the delete step, or the whole drive would be emptied.
TEST_F(MnuFilTest, CopyOrMoveOfADriveRootStopsInTheFolderBox) {
  for (int index : {kCopy, kMove}) {
    SCOPED_TRACE(index);
    write(QStringLiteral("C:\\a.txt"));
    f.drives.makeFolder(QStringLiteral("D:\\bak"));
    at(QStringLiteral("C:\\"));
    f.dialogs.answerChooser(QStringLiteral("D:\\bak")).answerMessage(Answer::Ok);
    run(index);
    // The dialog record runs on through both passes of the loop, so the newest entry is taken with
    // back() and not by a fixed index.
    EXPECT_EQ(f.dialogs.messages().back(), errorDescription(ErrorCode::BadFileName) + QStringLiteral("(in cpyFol)"));
    EXPECT_EQ(f.dialogs.calls().back().kind, K::Busy) << "the pointer goes back after the box";
    EXPECT_TRUE(f.drives.exists(QStringLiteral("C:\\a.txt"))) << "a move deletes nothing";
    EXPECT_EQ(namesIn(host(QStringLiteral("D:\\bak"))), QStringList());
    EXPECT_TRUE(log().startsWith(index == kCopy ? QStringLiteral("Now copying ...\r\nNo file was copied.")
                                                : QStringLiteral("Now moving ...\r\nNo file was moved.")));
  }
}

// A move is the copy followed by a delete of the source, all under a single pair of pointer
// changes.
TEST_F(MnuFilTest, MoveOfTheCurrentFolderRemovesItAfterTheCopy) {
  write(QStringLiteral("C:\\data\\a.txt"), "a");
  write(QStringLiteral("C:\\data\\sub\\b.txt"), "b");
  f.drives.makeFolder(QStringLiteral("D:\\bak"));
  at(QStringLiteral("C:\\data"));
  f.dialogs.answerChooser(QStringLiteral("D:\\bak"));
  run(kMove);
  EXPECT_FALSE(f.drives.exists(QStringLiteral("C:\\data")));
  EXPECT_EQ(f.drives.readFile(QStringLiteral("D:\\bak\\data\\a.txt")), "a");
  EXPECT_EQ(f.drives.readFile(QStringLiteral("D:\\bak\\data\\sub\\b.txt")), "b");
  EXPECT_TRUE(log().startsWith(QStringLiteral("Now moving ...\r\nSuccess to make D:\\bak\\data\\.\r\n")));
  // Folders go from the inside out, because a folder has to be empty before it can be removed: sub
  // first, then data.
  EXPECT_TRUE(log().endsWith(QStringLiteral("Success to remove C:\\data\\sub\\.\r\nSuccess to remove C:\\data\\.\r\n")));
  EXPECT_EQ(kinds(), (std::vector<K>{K::Chooser, K::Busy, K::Busy}));
}

// D:\bak\data exists already, which brings up a question before anything is copied. No must stop
// the delete step as well as the copy, since the source is then the only place holding a.txt.
TEST_F(MnuFilTest, MoveRefusedWithNoAtTheExistingFolderQuestion) {
  write(QStringLiteral("C:\\data\\a.txt"));
  f.drives.makeFolder(QStringLiteral("D:\\bak\\data"));
  at(QStringLiteral("C:\\data"));
  f.dialogs.answerChooser(QStringLiteral("D:\\bak")).answerMessage(Answer::No);
  run(kMove);
  EXPECT_EQ(log(), QStringLiteral("Now moving ...\r\nNo file was moved."));
  EXPECT_TRUE(f.drives.exists(QStringLiteral("C:\\data\\a.txt")));
  EXPECT_EQ(namesIn(host(QStringLiteral("D:\\bak\\data"))), QStringList());
}

// A skipped file does not count as a failed one, so the delete step still runs. The sources go
// although nothing was copied, and the newer files at the destination stay as they were.
TEST_F(MnuFilTest, MoveWithEveryFileSkippedDeletesTheSourcesAndKeepsTheDestinations) {
  for (const char* name : {"a.txt", "b.txt"}) {
    write(QStringLiteral("C:\\data\\") + QLatin1String(name), "older source");
    f.drives.setTime(QStringLiteral("C:\\data\\") + QLatin1String(name), 1600000000);
    write(QStringLiteral("D:\\bak\\") + QLatin1String(name), "newer destination");
    // 1600000100 is 100 seconds later than the source's 1600000000, which makes the destination
    // the newer file.
    f.drives.setTime(QStringLiteral("D:\\bak\\") + QLatin1String(name), 1600000100);
  }
  at(QStringLiteral("C:\\data"), {QStringLiteral("a.txt"), QStringLiteral("b.txt")});
  f.dialogs.answerChooser(QStringLiteral("D:\\bak"));
  run(kMove);
  // There is no line for a skipped copy. The two delete lines follow the start line directly, and
  // they also keep the closing text away.
  EXPECT_EQ(log(), crlfLines({QStringLiteral("Now moving ..."), QStringLiteral("Success to delete C:\\data\\a.txt."),
                              QStringLiteral("Success to delete C:\\data\\b.txt.")}));
  EXPECT_EQ(namesIn(host(QStringLiteral("C:\\data"))), QStringList());
  EXPECT_EQ(f.drives.readFile(QStringLiteral("D:\\bak\\a.txt")), "newer destination");
  EXPECT_EQ(f.drives.readFile(QStringLiteral("D:\\bak\\b.txt")), "newer destination");
}

// Source and destination are the same file here. If the move went on to its delete step, the only
// copy would be gone, so it has to be refused before that.
TEST_F(MnuFilTest, MoveOfSelectedFilesIntoTheirOwnFolderLosesNothing) {
  write(QStringLiteral("C:\\data\\a.txt"), "only copy");
  for (bool checked : {true, false}) {
    // The second spelling differs in case and has a closing backslash. Both must be recognised as
    // the current folder, so comparing the raw strings would not be enough.
    for (const char* chosen : {"C:\\data", "c:\\DATA\\"}) {
      SCOPED_TRACE(std::string(chosen) + (checked ? " checked" : " unchecked"));
      // The refusal must come whichever way this setting stands.
      f.window.cpy = checked;
      at(QStringLiteral("C:\\data"), {QStringLiteral("a.txt")});
      f.dialogs.answerChooser(QString::fromLatin1(chosen)).answerMessage(Answer::Ok);
      run(kMove);
      EXPECT_EQ(f.dialogs.messages().back(), moveIntoItselfMessage(nrmDir(QString::fromLatin1(chosen))));
      EXPECT_EQ(f.drives.readFile(QStringLiteral("C:\\data\\a.txt")), "only copy");
      EXPECT_EQ(log(), QStringLiteral("Now moving ...\r\nNo file was moved."));
    }
  }
}

// The copy would land at C:\data itself, at C:\data\data or at C:\data\sub\data. Each of these
// lies in the tree that a move deletes afterwards, so the copy would be lost together with its
// source.
TEST_F(MnuFilTest, MoveOfTheCurrentFolderIntoItsParentOrItselfLosesNothing) {
  write(QStringLiteral("C:\\data\\a.txt"), "only copy");
  write(QStringLiteral("C:\\data\\sub\\b.txt"), "only copy too");
  for (const char* chosen : {"C:\\", "C:\\data", "C:\\data\\sub"}) {
    SCOPED_TRACE(chosen);
    at(QStringLiteral("C:\\data"));
    f.dialogs.answerChooser(QString::fromLatin1(chosen)).answerMessage(Answer::Ok);
    run(kMove);
    EXPECT_TRUE(f.dialogs.messages().back().startsWith(QStringLiteral("複写先"))) << "refused, not asked";
    EXPECT_EQ(f.drives.readFile(QStringLiteral("C:\\data\\a.txt")), "only copy");
    EXPECT_EQ(f.drives.readFile(QStringLiteral("C:\\data\\sub\\b.txt")), "only copy too");
    // Exactly the two old entries: no half-made data folder may be left inside the source.
    EXPECT_EQ(namesIn(host(QStringLiteral("C:\\data"))), (QStringList{QStringLiteral("a.txt"), QStringLiteral("sub")}));
    EXPECT_EQ(log(), QStringLiteral("Now moving ...\r\nNo file was moved."));
  }
}

// Cancel in a box raised by the copy ends the program by throwing SystemEnded. The exception has
// to pass through the move without being caught there, otherwise the delete step could still run.
TEST_F(MnuFilTest, CancelInACopyBoxDuringAMoveStopsEverything) {
  write(QStringLiteral("C:\\data\\a.txt"));
  // The 102 folders and a.txt make the 103 entries counted below. With this many the copy stops to
  // show a box.
  testing::makeManyFolders(f.drives, QStringLiteral("C:\\data"), 102);
  f.drives.makeFolder(QStringLiteral("D:\\bak"));
  at(QStringLiteral("C:\\data"));
  f.dialogs.answerChooser(QStringLiteral("D:\\bak")).answerMessage(Answer::Cancel);
  EXPECT_THROW(run(kMove), SystemEnded);
  EXPECT_EQ(namesIn(host(QStringLiteral("C:\\data"))).size(), 103) << "nothing deleted";
  // D:\bak\data was made before the box came up, so it exists but is empty.
  EXPECT_EQ(namesIn(host(QStringLiteral("D:\\bak\\data"))), QStringList()) << "nothing copied";
  EXPECT_EQ(log(), crlfLines({QStringLiteral("Now moving ..."), QStringLiteral("Success to make D:\\bak\\data\\.")}));
}

// ------------------------------------------------------------------ delete

TEST_F(MnuFilTest, DeleteAnsweredNoChangesNothing) {
  write(QStringLiteral("C:\\tmp\\old\\a.txt"));
  // Both forms of the question are tried, first for the folder and then for selected files.
  for (bool selected : {false, true}) {
    SCOPED_TRACE(selected);
    at(QStringLiteral("C:\\tmp\\old"), selected ? QStringList{QStringLiteral("a.txt")} : QStringList{});
    f.dialogs.answerMessage(Answer::No);
    run(kDelete);
    EXPECT_EQ(f.dialogs.calls().back().buttons, Buttons::YesNo);
    // The start line is written only after Yes, so No leaves even the old log in place.
    EXPECT_EQ(log(), kOldLog);
    EXPECT_TRUE(f.drives.exists(QStringLiteral("C:\\tmp\\old\\a.txt")));
  }
  EXPECT_EQ(f.dialogs.busyChanges(), 0);
}

TEST_F(MnuFilTest, DeleteTheCurrentFolder) {
  write(QStringLiteral("C:\\tmp\\old\\a.txt"));
  write(QStringLiteral("C:\\tmp\\old\\sub\\b.txt"));
  at(QStringLiteral("C:\\tmp\\old"));
  f.dialogs.answerMessage(Answer::Yes);
  run(kDelete);
  EXPECT_EQ(f.dialogs.messages(), QStringList{QStringLiteral("ﾌｫﾙﾀﾞC:\\tmp\\oldを削除します。いいですか？")});
  // The whole log is compared, which fixes the order: the folder's own files, then the sub-folder
  // with its contents, and the folder itself last.
  EXPECT_EQ(log(), crlfLines({QStringLiteral("Now deleting ..."), QStringLiteral("Success to delete C:\\tmp\\old\\a.txt."),
                              QStringLiteral("Success to delete C:\\tmp\\old\\sub\\b.txt."),
                              QStringLiteral("Success to remove C:\\tmp\\old\\sub\\."),
                              QStringLiteral("Success to remove C:\\tmp\\old\\.")}));
  EXPECT_FALSE(f.drives.exists(QStringLiteral("C:\\tmp\\old")));
  EXPECT_EQ(f.dialogs.busyChanges(), 0) << "delete never changes the pointer";
}

// With a selection the question speaks of the selected files instead of naming the folder, and the
// unselected a.txt must survive.
TEST_F(MnuFilTest, DeleteSelectedFiles) {
  write(QStringLiteral("C:\\d\\a.txt"));
  write(QStringLiteral("C:\\d\\b.txt"));
  at(QStringLiteral("C:\\d"), {QStringLiteral("b.txt")});
  f.dialogs.answerMessage(Answer::Yes);
  run(kDelete);
  EXPECT_EQ(f.dialogs.messages(), QStringList{QStringLiteral("選択されているﾌｧｲﾙを削除します。いいですか？")});
  EXPECT_EQ(log(), crlfLines({QStringLiteral("Now deleting ..."), QStringLiteral("Success to delete C:\\d\\b.txt.")}));
  EXPECT_EQ(namesIn(host(QStringLiteral("C:\\d"))), QStringList{QStringLiteral("a.txt")});
}

TEST_F(MnuFilTest, DeleteOfAGoneFileClosesWithNoFileDeleted) {
  f.drives.makeFolder(QStringLiteral("C:\\d"));
  at(QStringLiteral("C:\\d"), {QStringLiteral("gone.txt")});
  // Yes is for the question and Ok for the error box that follows it, in that order.
  f.dialogs.answerMessage(Answer::Yes).answerMessage(Answer::Ok);
  run(kDelete);
  EXPECT_TRUE(f.dialogs.messages().back().endsWith(QStringLiteral("(in delSelFil)")));
  // The error is dealt with inside delSelFil and control comes back to the command, so the closing
  // step still runs. An error that ends in kTrap skips that step.
  EXPECT_EQ(log(), QStringLiteral("Now deleting ...\r\nNo file was deleted."));
}

// ------------------------------------------------------------- make folder

TEST_F(MnuFilTest, MakeAFolder) {
  f.drives.makeFolder(QStringLiteral("C:\\d"));
  at(QStringLiteral("C:\\d"));
  f.dialogs.answerPrompt(QStringLiteral("新しい"));
  run(kMakeFolder);
  const DialogCall& call = f.dialogs.calls().front();
  EXPECT_EQ(call.text, QStringLiteral("ﾌｫﾙﾀﾞ名を入力してください"));
  EXPECT_EQ(call.title, QStringLiteral("ﾌｫﾙﾀﾞの作成"));
  EXPECT_EQ(call.defaultText, QString());
  // Looked up on the host directly, to show that the Japanese name reached the disk unchanged.
  EXPECT_TRUE(QFileInfo(host(QStringLiteral("C:\\d")) + QStringLiteral("/新しい")).isDir());
  // This command writes no start line; its one success line replaces the old log.
  EXPECT_EQ(log(), QStringLiteral("Success to make a folder.\r\n"));
}

TEST_F(MnuFilTest, MakeAFolderWithAnAbsentReplyDoesNothing) {
  f.drives.makeFolder(QStringLiteral("C:\\d"));
  // An empty reply and a blank one both count as no reply. Neither makes a folder, shows an error
  // or touches the log.
  for (const char* reply : {"", " "}) {
    at(QStringLiteral("C:\\d"));
    f.dialogs.answerPrompt(QString::fromLatin1(reply));
    run(kMakeFolder);
  }
  EXPECT_EQ(namesIn(host(QStringLiteral("C:\\d"))), QStringList());
  EXPECT_EQ(log(), kOldLog);
}

TEST_F(MnuFilTest, MakeAFolderThatExistsFailsInTheTrap) {
  f.drives.makeFolder(QStringLiteral("C:\\d\\there"));
  at(QStringLiteral("C:\\d"));
  // The reply differs from the existing folder only in case and must still count as taken, as
  // names on these drives are compared without regard to case.
  f.dialogs.answerPrompt(QStringLiteral("THERE")).answerMessage(Answer::Ok);
  run(kMakeFolder);
  EXPECT_EQ(f.dialogs.messages(), QStringList{errorDescription(ErrorCode::AlreadyExists) + kTrap});
  EXPECT_EQ(log(), kOldLog);
}

// ------------------------------------------------------------------ rename

TEST_F(MnuFilTest, RenameTheCurrentFolder) {
  write(QStringLiteral("C:\\tmp\\photos\\a.jpg"));
  at(QStringLiteral("C:\\tmp\\photos"));
  f.dialogs.answerPrompt(QStringLiteral("pics"));
  run(kRename);
  const DialogCall& call = f.dialogs.calls().front();
  EXPECT_EQ(call.text, QStringLiteral("新しい名前を入力してください"));
  EXPECT_EQ(call.title, QStringLiteral("ファルダ名変更"));
  // The last part of the current path is offered as the default, so the user edits the old name.
  EXPECT_EQ(call.defaultText, QStringLiteral("photos"));
  EXPECT_EQ(namesIn(host(QStringLiteral("C:\\tmp"))), QStringList{QStringLiteral("pics")});
  EXPECT_EQ(log(), crlfLines({QStringLiteral("Now renaming ..."), QStringLiteral("Success to rename photos to pics.")}));
}

TEST_F(MnuFilTest, RenameAtADrivesRootFailsInTheTrap) {
  write(QStringLiteral("C:\\a.txt"));
  const QString driveFolder = f.drives.folderOf(QLatin1Char('C'));
  at(QStringLiteral("C:\\"));
  f.dialogs.answerPrompt(QStringLiteral("x")).answerMessage(Answer::Ok);
  run(kRename);
  EXPECT_EQ(f.dialogs.calls().front().defaultText, QStringLiteral("C:"));
  ASSERT_EQ(f.dialogs.messages().size(), 1);
  EXPECT_TRUE(f.dialogs.messages()[0].endsWith(kTrap));
  // Rename writes its start line before it prompts, so the line is there already when the error
  // jumps past the closing step.
  EXPECT_EQ(log(), QStringLiteral("Now renaming ...\r\n")) << "start line kept, no closing text";
  EXPECT_EQ(namesIn(driveFolder), QStringList{QStringLiteral("a.txt")}) << "the drive's folder stays where it is";
}

TEST_F(MnuFilTest, RenamePromptCancelled) {
  write(QStringLiteral("C:\\d\\a.txt"));
  at(QStringLiteral("C:\\d"), {QStringLiteral("a.txt")});
  f.dialogs.answerPrompt(QString());
  run(kRename);
  // Cancelling is not an error. The closing step runs, finds only the start line and adds its
  // text, whereas a cancelled make-folder leaves the old log untouched.
  EXPECT_EQ(log(), QStringLiteral("Now renaming ...\r\nNo file was renamed."));
  EXPECT_EQ(namesIn(host(QStringLiteral("C:\\d"))), QStringList{QStringLiteral("a.txt")});
}

TEST_F(MnuFilTest, RenameOneFile) {
  write(QStringLiteral("C:\\d\\a.txt"), "a");
  write(QStringLiteral("C:\\d\\taken.txt"), "taken");
  at(QStringLiteral("C:\\d"), {QStringLiteral("a.txt")});
  f.dialogs.answerPrompt(QStringLiteral("b.txt"));
  run(kRename);
  EXPECT_EQ(f.dialogs.calls().front().title, QStringLiteral("ファイル名変更"));
  EXPECT_EQ(f.dialogs.calls().front().defaultText, QStringLiteral("a.txt"));
  EXPECT_EQ(log(), crlfLines({QStringLiteral("Now renaming ..."), QStringLiteral("Success to rename a.txt to b.txt.")}));

  // A name that exists already is never replaced.
  at(QStringLiteral("C:\\d"), {QStringLiteral("b.txt")});
  // TAKEN.TXT must collide with taken.txt although the case differs. Both files are read
  // afterwards, because a plain host rename could have replaced one with the other or put two
  // names side by side.
  f.dialogs.answerPrompt(QStringLiteral("TAKEN.TXT")).answerMessage(Answer::Ok);
  run(kRename);
  EXPECT_EQ(f.dialogs.messages(), QStringList{errorDescription(ErrorCode::AlreadyExists) + kTrap});
  EXPECT_EQ(f.drives.readFile(QStringLiteral("C:\\d\\taken.txt")), "taken");
  EXPECT_EQ(f.drives.readFile(QStringLiteral("C:\\d\\b.txt")), "a");
}

// Each new name is the stem, a three-digit number counted from 000 in order of selection, a dot
// and the old extension.
TEST_F(MnuFilTest, BatchRenameWithANumberedStem) {
  for (const char* name : {"a.txt", "b.doc", "readme"}) write(QStringLiteral("C:\\d\\") + QLatin1String(name), name);
  at(QStringLiteral("C:\\d"), {QStringLiteral("a.txt"), QStringLiteral("b.doc"), QStringLiteral("readme")});
  f.dialogs.answerPrompt(QStringLiteral("x"));
  run(kRename);
  const DialogCall& call = f.dialogs.calls().front();
  EXPECT_EQ(call.text, QStringLiteral("名前の共通部分(追番、拡張子除く)を入力してください"));
  EXPECT_EQ(call.title, QStringLiteral("ファイル名一括変換"));
  EXPECT_EQ(call.defaultText, QString());
  // readme has no extension, so its new name is built as x002. with a bare dot, and the full stop
  // of the log line makes it two. On disk the closing dot is dropped and the file is called x002.
  EXPECT_EQ(log(), crlfLines({QStringLiteral("Now renaming ..."), QStringLiteral("Success to rename a.txt to x000.txt."),
                              QStringLiteral("Success to rename b.doc to x001.doc."),
                              QStringLiteral("Success to rename readme to x002..")}));
  EXPECT_EQ(namesIn(host(QStringLiteral("C:\\d"))),
            (QStringList{QStringLiteral("x000.txt"), QStringLiteral("x001.doc"), QStringLiteral("x002")}));
  EXPECT_EQ(f.drives.readFile(QStringLiteral("C:\\d\\x002")), "readme");
}

// a.txt becomes y000.txt, then b.txt should become y001.txt, which is taken. The batch stops
// there: c.txt is not tried, and the rename already done is not undone.
TEST_F(MnuFilTest, BatchRenameStopsAtANameThatExists) {
  for (const char* name : {"a.txt", "b.txt", "c.txt", "y001.txt"}) write(QStringLiteral("C:\\d\\") + QLatin1String(name), name);
  at(QStringLiteral("C:\\d"), {QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")});
  f.dialogs.answerPrompt(QStringLiteral("y")).answerMessage(Answer::Ok);
  run(kRename);
  EXPECT_EQ(f.dialogs.messages(), QStringList{errorDescription(ErrorCode::AlreadyExists) + kTrap});
  EXPECT_EQ(log(), crlfLines({QStringLiteral("Now renaming ..."), QStringLiteral("Success to rename a.txt to y000.txt.")}));
  EXPECT_EQ(namesIn(host(QStringLiteral("C:\\d"))),
            (QStringList{QStringLiteral("b.txt"), QStringLiteral("c.txt"), QStringLiteral("y000.txt"), QStringLiteral("y001.txt")}));
  EXPECT_EQ(f.drives.readFile(QStringLiteral("C:\\d\\y001.txt")), "y001.txt");
}

// ------------------------------------------------------- change extensions

TEST_F(MnuFilTest, ChangeExtensions) {
  // Only the part after the last dot is replaced, so a.tar.gz keeps a.tar. A name without a dot
  // gets one, and .profile has nothing before its dot, which leaves .txt. A dot typed in the reply
  // is kept as part of the extension, giving a..txt.
  const struct {
    const char* reply;
    QStringList before;
    QStringList after;
  } cases[] = {{"txt",
                {QStringLiteral("a.tar.gz"), QStringLiteral("readme"), QStringLiteral(".profile")},
                {QStringLiteral("a.tar.txt"), QStringLiteral("readme.txt"), QStringLiteral(".txt")}},
               {".txt", {QStringLiteral("a.doc")}, {QStringLiteral("a..txt")}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    // Files left from the previous case would show up in the listing, so the folder is emptied
    // first.
    QDir(host(QStringLiteral("C:\\e"))).removeRecursively();
    for (const QString& name : c.before) write(QStringLiteral("C:\\e\\") + name);
    at(QStringLiteral("C:\\e"), c.before);
    f.dialogs.answerPrompt(QString::fromLatin1(c.reply));
    run(kExtensions);
    EXPECT_EQ(f.dialogs.calls().back().text, QStringLiteral("新しい拡張子を入力してください"));
    EXPECT_EQ(f.dialogs.calls().back().title, QStringLiteral("拡張子変更"));
    QStringList expected{QStringLiteral("Now renaming ...")};
    for (int i = 0; i < c.before.size(); ++i)
      expected << QStringLiteral("Success to rename %1 to %2.").arg(c.before[i], c.after[i]);
    EXPECT_EQ(log(), crlfLines(expected));
    // The log follows the order of selection while the listing is compared in sorted order, so a
    // sorted copy is needed.
    QStringList after = c.after;
    after.sort();
    EXPECT_EQ(namesIn(host(QStringLiteral("C:\\e"))), after);
  }
}

TEST_F(MnuFilTest, ChangeExtensionsWithoutASelection) {
  f.drives.makeFolder(QStringLiteral("C:\\e"));
  // The log is set to the bare start line on purpose. The closing step would add its text to
  // exactly this log, so an unchanged log proves that the step was not reached.
  f.log.replace(QStringLiteral("Now renaming ...\r\n"));
  at(QStringLiteral("C:\\e"));
  f.dialogs.answerMessage(Answer::Ok);
  run(kExtensions);
  EXPECT_EQ(f.dialogs.messages(), QStringList{QStringLiteral("拡張子を変更するﾌｧｲﾙを指定して下さい")});
  EXPECT_EQ(f.dialogs.calls().front().buttons, Buttons::Ok);
  EXPECT_EQ(log(), QStringLiteral("Now renaming ...\r\n")) << "no closing step";
}

TEST_F(MnuFilTest, ChangeExtensionsPromptCancelledRunsTheClosingStepOnTheOldLog) {
  write(QStringLiteral("C:\\e\\a.doc"));
  // Here the start line is not yet written when the prompt is cancelled, so the closing step
  // judges whatever the log held before. It adds its text only when the log is the start line
  // alone, compared without regard to case.
  const struct {
    QString before;
    QString after;
  } cases[] = {{kOldLog, kOldLog},
               {QStringLiteral("Now renaming ...\r\n"), QStringLiteral("Now renaming ...\r\nNo file was renamed.")},
               {QStringLiteral("NOW RENAMING ...\r\n"), QStringLiteral("NOW RENAMING ...\r\nNo file was renamed.")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before.toStdString());
    f.log.replace(c.before);
    at(QStringLiteral("C:\\e"), {QStringLiteral("a.doc")});
    f.dialogs.answerPrompt(QString());
    run(kExtensions);
    EXPECT_EQ(log(), c.after);
  }
  EXPECT_TRUE(f.drives.exists(QStringLiteral("C:\\e\\a.doc")));
}

// -------------------------------------------------------------- lower case

TEST_F(MnuFilTest, LowerCaseEveryEntryWhateverIsSelected) {
  // Each file holds its own old name, so reading readme.txt later shows that the content moved
  // along with the name. The names mix ASCII, full-width and accented capitals, because only the
  // first two kinds are lowered.
  for (const char* name : {"README.TXT", "x.txt", "ＡＢＣ.TXT", "Ärger.DOC", ".HIDDEN"}) write(QStringLiteral("C:\\l\\") + QString::fromUtf8(name), name);
  write(QStringLiteral("C:\\l\\Sub\\INNER.TXT"));
  at(QStringLiteral("C:\\l"), {QStringLiteral("x.txt")});
  run(kLowerCase);
  EXPECT_TRUE(f.dialogs.calls().empty()) << "no question";
  QStringList expected{QStringLiteral(".hidden"), QStringLiteral("readme.txt"), QStringLiteral("sub"), QStringLiteral("x.txt"),
                       QStringLiteral("ａｂｃ.txt"), QStringLiteral("Ärger.doc")};
  expected.sort();
  EXPECT_EQ(namesIn(host(QStringLiteral("C:\\l"))), expected);
  EXPECT_EQ(namesIn(host(QStringLiteral("C:\\l")) + QStringLiteral("/sub")), QStringList{QStringLiteral("INNER.TXT")})
      << "sub-folders are not entered";
  // One line stands for the whole run, without file names and without a start line.
  EXPECT_EQ(log(), QStringLiteral("Success to rename \r\n"));
  EXPECT_EQ(f.drives.readFile(QStringLiteral("C:\\l\\readme.txt")), "README.TXT");
}

TEST_F(MnuFilTest, LowerCaseNameTakenByAnotherEntryIsAFailureNotAReplacement) {
  write(QStringLiteral("C:\\l\\a.txt"), "lower");
  // Made on the host directly, so that a.txt and A.TXT lie side by side. This needs a host file
  // system that tells upper from lower case; on another one this write would overwrite a.txt.
  QFile upper(host(QStringLiteral("C:\\l")) + QStringLiteral("/A.TXT"));
  ASSERT_TRUE(upper.open(QIODevice::WriteOnly));
  upper.write("upper");
  upper.close();
  at(QStringLiteral("C:\\l"));
  f.dialogs.answerMessage(Answer::Ok);
  run(kLowerCase);
  EXPECT_EQ(f.dialogs.messages(), QStringList{errorDescription(ErrorCode::AlreadyExists) + kTrap});
  QFile lower(host(QStringLiteral("C:\\l")) + QStringLiteral("/a.txt"));
  ASSERT_TRUE(lower.open(QIODevice::ReadOnly));
  EXPECT_EQ(lower.readAll(), "lower");
  EXPECT_TRUE(QFileInfo::exists(host(QStringLiteral("C:\\l")) + QStringLiteral("/A.TXT")));
  // The success line comes only after all the renames, so a failure leaves the old log.
  EXPECT_EQ(log(), kOldLog);
}

TEST(LowerCaseName, LowersAsciiAndFullWidthLettersOnly) {
  // The characters @ [ ` and { sit directly before and after the ASCII letter ranges, so they
  // catch a range that is one too wide. Accented, Greek and half-width letters must come back as
  // they were.
  const struct {
    const char* in;
    const char* out;
  } rows[] = {{"ABCXYZ", "abcxyz"}, {"ＡＺａｚ", "ａｚａｚ"}, {"Ä É Ω", "Ä É Ω"}, {"ﾌｧｲﾙ1@[`{", "ﾌｧｲﾙ1@[`{"}, {"", ""}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.in);
    EXPECT_EQ(lowerCaseName(QString::fromUtf8(row.in)), QString::fromUtf8(row.out));
  }
}

// ------------------------------------------------- more than 501 selected

TEST_F(MnuFilTest, MoreThan501SelectedEndsInTheTrap) {
  QStringList many;
  // 502 names is one more than the limit, while only three files exist. The error must therefore
  // come from the size of the selection, before any of the files is looked for.
  for (int i = 0; i < 502; ++i) many << QStringLiteral("f%1.txt").arg(i);
  testing::writeManyFiles(f.drives, QStringLiteral("C:\\m"), 3);
  // Lower case is left out because it ignores the selection. Rename comes last and is the only one
  // here that changes the log.
  for (int index : {kCopy, kMove, kDelete, kExtensions, kRename}) {
    SCOPED_TRACE(index);
    f.log.replace(kOldLog);
    at(QStringLiteral("C:\\m"), many);
    f.dialogs.answerMessage(Answer::Ok);
    run(index);
    ASSERT_EQ(f.dialogs.calls().back().kind, K::Message) << "no chooser, question or prompt";
    EXPECT_EQ(f.dialogs.calls().back().text, errorDescription(ErrorCode::SubscriptOutOfRange) + kTrap);
    // Rename writes its start line before it takes in the selection; the other four take in the
    // selection first and so leave the old log.
    EXPECT_EQ(log(), index == kRename ? QStringLiteral("Now renaming ...\r\n") : kOldLog);
  }
  // One error box for each of the five commands and nothing else, not even a change of pointer.
  EXPECT_EQ(f.dialogs.calls().size(), 5u);
  EXPECT_EQ(namesIn(host(QStringLiteral("C:\\m"))).size(), 3);
}

TEST_F(MnuFilTest, OtherIndexesDoNothing) {
  // -1 and 7 lie directly outside the valid range.
  for (int index : {-1, 7, 100}) run(index);
  EXPECT_TRUE(f.dialogs.calls().empty());
  EXPECT_EQ(log(), kOldLog);
}

}  // namespace
}  // namespace kavrel
