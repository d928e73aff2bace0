// Cancel in the archive commands: a backup stopped before a disk keeps the
// volumes already written and deletes its temporary archive, a restore
// stopped before a disk extracts nothing and leaves no gathered archive,
// and a library call asked to stop before it starts is not made.
#include "archive/mnu_arc.h"
#include "archive/mnu_bup.h"
#include "archive/tests/archive_test_support.h"
#include "archive/tests/floppy_support.h"
#include "tests/support/cancel_at.h"

#include <QDir>

#include <gtest/gtest.h>

namespace kavrel::testing {
namespace {

// The archive that backup and restore keep in the program folder while they work.
const QString kTemporary = QStringLiteral("C:\\prog\\lhtemp.lzh");

class ArchiveCancel : public ::testing::Test {
 protected:
  void SetUp() override {
    installProgramFolder(f, fakeArchiverFolder());
    f.pane.setText(QStringLiteral("previous log\r\n"));
    f.window.folder = QStringLiteral("C:\\work");
    f.window.dstDir = QStringLiteral("c:\\tmp");
    f.drives.makeFolder(QStringLiteral("C:\\work"));
  }
  // Runs one menu entry, from the archive menu for 0 and otherwise from the backup menu, and tells
  // whether it ended by throwing Canceled. The session keeps the pointer to control afterwards, so
  // control must outlive any later click.
  bool canceled(WorkControl& control, int menu, int index) {
    f.session.work = &control;
    try {
      if (menu == 0) mnuArc_Click(f.session, index);
      else mnuBup_Click(f.session, index);
    } catch (const Canceled&) {
      return true;
    }
    return false;
  }
  SessionFixture f{QStringLiteral("ACD")};
  // Holds on to f, so it has to be declared after it.
  Floppies floppies{f};
  FakeArchiverCalls calls;
};

TEST_F(ArchiveCancel, BackupStoppedBeforeTheSecondDiskKeepsTheFirstAndDeletesTheArchive) {
  KAVREL_REQUIRE_LOADER();
  // 2867201 is 2 * 1433600 + 1, so the third volume would hold a single byte.
  calls.set("KAVREL_FAKE_ARCHIVE_SIZE", QStringLiteral("2867201"));  // three volumes
  CancelAt control(2);  // the second volume
  f.dialogs.answerMessage(Answer::Ok).answerMessage(Answer::Ok, floppies.backupSwap(0));
  EXPECT_TRUE(canceled(control, 1, 0));
  // The first disk is still in the drive when the backup stops, and ejecting it adds it to
  // disks().
  floppies.eject(0);
  // The second disk is never asked for: the stop comes before its message.
  EXPECT_EQ(f.dialogs.messages(), (QStringList{disksNeeded(3), setDiskNumber(1)}));
  ASSERT_EQ(floppies.disks().size(), 1u);
  EXPECT_EQ(floppies.disks()[0].at(QStringLiteral("lhtemp.lzh.000")), archivePattern(2867201).left(1433600));
  EXPECT_EQ(floppies.disks()[0].size(), 1u) << "no part of the second volume";
  EXPECT_FALSE(f.drives.exists(kTemporary));
  EXPECT_TRUE(f.log.text().startsWith(QStringLiteral("fake Unlha report"))) << "no success line";
  EXPECT_FALSE(f.dialogs.busy());
}

TEST_F(ArchiveCancel, RestoreStoppedBeforeTheSecondDiskExtractsNothing) {
  KAVREL_REQUIRE_LOADER();
  // One byte over a full disk, so two volumes are needed and the second is never supplied.
  const QByteArray archive = archivePattern(1433601);
  CancelAt control(2);
  f.dialogs.answerPrompt(QStringLiteral("2"))
      .answerMessage(Answer::Ok, floppies.restoreSwap({{QStringLiteral("lhtemp.lzh.000"), archive.left(1433600)}}));
  EXPECT_TRUE(canceled(control, 1, 1));
  EXPECT_TRUE(calls.lines().isEmpty()) << "the library was called";
  EXPECT_FALSE(f.drives.exists(kTemporary));
  EXPECT_EQ(f.log.text(), QStringLiteral("previous log\r\n"));
  EXPECT_FALSE(f.dialogs.busy());
}

TEST_F(ArchiveCancel, ALibraryCallAskedToStopBeforeItStartsIsNotMade) {
  KAVREL_REQUIRE_LOADER();
  CancelAt control(0);
  // The request is made before any click and the same control serves all three turns, so
  // compressing, extracting and listing must each stop before calling the library.
  control.requestCancel();
  for (int index : {0, 1, 2}) {
    SCOPED_TRACE(index);
    f.drives.writeFile(QStringLiteral("C:\\work\\a.lzh"), "x");
    f.window.selected = {QStringLiteral("a.lzh")};
    EXPECT_TRUE(canceled(control, 0, index));
    EXPECT_TRUE(calls.lines().isEmpty());
    EXPECT_EQ(f.log.text(), QStringLiteral("previous log\r\n"));
    EXPECT_FALSE(f.dialogs.busy());
  }
}

}  // namespace
}  // namespace kavrel::testing
