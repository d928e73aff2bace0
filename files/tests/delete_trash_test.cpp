// The delete command and the desktop's trash: what goes, goes into the home
// trash of the test's own home, with the log lines of a deletion for good;
// [Trash] use=0 in the settings deletes for good; a move never fills the
// trash.
#include "files/delete_engine.h"
#include "files/mnu_fil.h"
#include "files/tests/copy_test_support.h"
#include "platform/trash.h"
#include "platform/user_paths.h"
#include "tests/support/session_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace kavrel {
namespace {

using testing::crlfLines;

// Runs the delete and move commands through mnuFil_Click, and delFol directly, on a fixture with
// drives C and D, then reads the home trash to see what arrived there. at() sets the folder and
// selection a command works on, and the dialog answers have to be queued before the click. The
// expected log is the same with the trash on and off, so only the trash's contents tell the two
// apart.
constexpr int kMove = 1, kDelete = 2;

class DeleteTrashTest : public ::testing::Test {
 protected:
  testing::SessionFixture f{QStringLiteral("CD")};
  void write(const QString& path) { f.drives.writeFile(path, "x"); }
  void at(const QString& folder, const QStringList& selected = {}) {
    f.window.folder = folder;
    f.window.selected = selected;
  }
  // Appends, so settings already in the file stay. Nothing here switches the trash on again, which
  // is why the loop below runs the trash pass first.
  void switchTrashOff() {
    QFile ini(userSettingsPath());
    ASSERT_TRUE(ini.open(QIODevice::Append));
    ini.write("[Trash]\nuse=0\n");
  }
  // A folder that does not exist lists as empty, so a trash never used and one just emptied give
  // the same result.
  static QStringList trashed() {
    QStringList names = QDir(homeTrashFolder() + QStringLiteral("/files")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    names.sort();
    return names;
  }
  // An unreadable or absent record comes back as empty bytes, so the check for its Path line fails
  // instead of stopping the test.
  static QByteArray info(const QString& name) {
    QFile file(homeTrashFolder() + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
};

TEST_F(DeleteTrashTest, DeleteCommandPutsTheFolderOrTheFilesIntoTheTrash) {
  for (bool trashOn : {true, false}) {
    SCOPED_TRACE(trashOn ? "trash" : "for good");
    if (!trashOn) switchTrashOff();
    write(QStringLiteral("C:\\tmp\\old\\a.txt"));
    write(QStringLiteral("C:\\tmp\\old\\sub\\b.txt"));
    // With nothing selected the command takes the current folder itself; with names selected, as
    // further down, it takes only those files.
    at(QStringLiteral("C:\\tmp\\old"));
    f.dialogs.answerMessage(Answer::Yes);
    mnuFil_Click(f.session, kDelete);
    EXPECT_EQ(f.log.text(), crlfLines({QStringLiteral("Now deleting ..."), QStringLiteral("Success to delete C:\\tmp\\old\\a.txt."),
                                       QStringLiteral("Success to delete C:\\tmp\\old\\sub\\b.txt."),
                                       QStringLiteral("Success to remove C:\\tmp\\old\\sub\\."),
                                       QStringLiteral("Success to remove C:\\tmp\\old\\.")}));
    EXPECT_FALSE(f.drives.exists(QStringLiteral("C:\\tmp\\old")));

    write(QStringLiteral("C:\\d\\a.txt"));
    write(QStringLiteral("C:\\d\\b.txt"));
    at(QStringLiteral("C:\\d"), {QStringLiteral("a.txt"), QStringLiteral("b.txt")});
    f.dialogs.answerMessage(Answer::Yes);
    mnuFil_Click(f.session, kDelete);
    EXPECT_EQ(f.log.text(), crlfLines({QStringLiteral("Now deleting ..."), QStringLiteral("Success to delete C:\\d\\a.txt."),
                                       QStringLiteral("Success to delete C:\\d\\b.txt.")}));
    EXPECT_FALSE(f.drives.exists(QStringLiteral("C:\\d\\a.txt")));

    if (trashOn) {
      EXPECT_EQ(trashed(), (QStringList{QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("old")}));
      EXPECT_TRUE(QFileInfo::exists(homeTrashFolder() + QStringLiteral("/files/old/sub/b.txt"))) << "the folder whole";
      // The path is the host name's bytes percent-encoded with the slashes kept. The newlines on
      // both sides make the whole line match, not just a part of a longer path.
      EXPECT_TRUE(info(QStringLiteral("old")).contains("\nPath=" + QFile::encodeName(f.drives.host(QStringLiteral("C:\\tmp\\old"))).toPercentEncoding("/") + "\n"))
          << info(QStringLiteral("old")).constData();
      // Emptied here so that the second pass, with the trash off, can expect an empty one.
      QDir(homeTrashFolder()).removeRecursively();
    } else {
      EXPECT_TRUE(trashed().isEmpty());
    }
  }
}

TEST_F(DeleteTrashTest, AFolderOverTheSubFolderLimitIsRefusedBeforeAnythingMoves) {
  // f0 to f301 are 302 sub-folders. The one file beside them shows that the refusal comes before
  // the first deletion.
  for (int i = 0; i < 302; ++i) f.drives.makeFolder(QStringLiteral("C:\\big\\f%1").arg(i));
  write(QStringLiteral("C:\\big\\a.txt"));
  f.dialogs.answerMessage(Answer::Ok);
  EXPECT_EQ(delFol(f.session, QStringLiteral("C:\\big"), DeleteMode::Trash), 0);
  EXPECT_EQ(f.dialogs.messages().back(), errorDescription(ErrorCode::SubscriptOutOfRange) + QStringLiteral("(in delFol)"));
  EXPECT_TRUE(f.drives.exists(QStringLiteral("C:\\big\\a.txt")));
  EXPECT_TRUE(trashed().isEmpty());
}

TEST_F(DeleteTrashTest, MoveDeletesItsSourcesForGood) {
  write(QStringLiteral("C:\\src\\a.txt"));
  f.drives.makeFolder(QStringLiteral("D:\\dst"));
  at(QStringLiteral("C:\\src"), {QStringLiteral("a.txt")});
  f.dialogs.answerChooser(QStringLiteral("D:\\dst"));
  mnuFil_Click(f.session, kMove);
  EXPECT_TRUE(f.drives.exists(QStringLiteral("D:\\dst\\a.txt")));
  EXPECT_FALSE(f.drives.exists(QStringLiteral("C:\\src\\a.txt")));
  EXPECT_TRUE(trashed().isEmpty()) << "a moved file is not a deleted one";
}

}  // namespace
}  // namespace kavrel
