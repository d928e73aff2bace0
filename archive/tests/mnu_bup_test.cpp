// Floppy backup and restore with A: mapped to a temporary folder and the disk
// changes made by the prompts' answer hooks.
#include "archive/mnu_bup.h"

#include "archive/backup_temp.h"
#include "archive/tests/archive_test_support.h"
#include "archive/tests/floppy_support.h"
#include "files/copy_engine.h"
#include "platform/user_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kavrel::testing {
namespace {

// Tests the splitting of an archive over disks (cpyToFd), the gathering of the volumes (cncFd),
// and the backup and restore commands built on them. Backup runs the archiver into a temporary
// archive, which cpyToFd writes to A: disk by disk; restore runs cncFd to rebuild that archive and
// then extracts it. The answers must be queued in the order in which the boxes open, because their
// hooks change the disk while a prompt is up. The tests then compare the messages, the files on
// the disks and the log, and whether the temporary archive is still there.
const QString kPrevious = QStringLiteral("previous log\r\n");
// Backup and restore share this one path in the program folder, so a file left by one command is
// in the way of the next. Several tests below check when it is deleted and when it is kept.
const QString kTemporary = QStringLiteral("C:\\prog\\lhtemp.lzh");
const QString kNoDestination = QStringLiteral("転送先ﾃﾞｨﾚｸﾄﾘを指定してください");

// Expected text of a trap box. The procedure name tells which layer caught the error: cpyToFd and
// cncFd trap their own failures, and mnuBup_Click traps those of the library call and of the
// set-up.
QString trapText(ErrorCode code, const char* procedure) {
  return errorDescription(code) + QStringLiteral("(in ") + QLatin1String(procedure) + QLatin1Char(')');
}

// A Disk is a std::map, so the names come out sorted whatever order the files were written in.
QStringList namesOf(const Disk& disk) {
  QStringList names;
  for (const auto& entry : disk) names << entry.first;
  return names;
}

// Base of the tests that need no archiver: the program folder is empty, so a call to the library
// ends in a CannotLoad box.
class Bup : public ::testing::Test {
 protected:
  void SetUp() override {
    installProgramFolder(f, QString());
    f.pane.setText(kPrevious);
    f.window.folder = QStringLiteral("C:\\work");
    f.window.dstDir = QStringLiteral("c:\\tmp");
    f.drives.makeFolder(QStringLiteral("C:\\work"));
  }
  SessionFixture f{QStringLiteral("ACD")};
  // Must stay below f: its constructor reads the folder of drive A: from f, and members are built
  // in the order of their declaration.
  Floppies floppies{f};
};

class BupFake : public Bup {
 protected:
  void SetUp() override {
    Bup::SetUp();
    installProgramFolder(f, fakeArchiverFolder());
  }
  FakeArchiverCalls calls;
};

// cpyToFd on archives of given lengths.

TEST_F(Bup, VolumesOfAnArchive) {
  // A volume holds 1433600 bytes. An archive that fits on one disk keeps its plain name; a longer
  // one gets numbered volumes from .000. 1433601 bytes give a full volume and one of a single
  // byte, 2867200 give exactly two with no empty third, and 2867301 give three, the last of 101
  // bytes.
  const struct {
    qsizetype length;
    QStringList names;
  } cases[] = {
      {1433600, {QStringLiteral("lhtemp.lzh")}},
      {1433601, {QStringLiteral("lhtemp.lzh.000"), QStringLiteral("lhtemp.lzh.001")}},
      {1, {QStringLiteral("lhtemp.lzh")}},
      {2867200, {QStringLiteral("lhtemp.lzh.000"), QStringLiteral("lhtemp.lzh.001")}},
      {2867201 + 100,
       {QStringLiteral("lhtemp.lzh.000"), QStringLiteral("lhtemp.lzh.001"), QStringLiteral("lhtemp.lzh.002")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    SessionFixture g{QStringLiteral("AC")};
    Floppies disks{g};
    const QByteArray archive = archivePattern(c.length);
    g.drives.writeFile(kTemporary, archive);
    const int count = static_cast<int>(c.names.size());
    // Answers the box that says how many disks are needed; the answers after it belong to the disk
    // prompts.
    g.dialogs.answerMessage(Answer::Ok);
    if (count == 1) {
      g.dialogs.answerMessage(Answer::Ok, disks.backupSwap(0));
    } else {
      // The hook for prompt i takes out volume i - 1, which has just been written. For i = 0 it
      // does nothing, since no volume exists yet.
      for (int i = 0; i < count; ++i) g.dialogs.answerMessage(Answer::Ok, disks.backupSwap(i));
    }
    EXPECT_EQ(cpyToFd(g.session, kTemporary), count);
    // No prompt follows the last volume, so its disk is still in the drive and has to be taken out
    // by hand.
    disks.eject(count - 1);

    QStringList expected{disksNeeded(count)};
    // A single disk is asked for without a number, several as number 1, 2 and so on.
    if (count == 1) expected << kSetDisk;
    for (int i = 0; count > 1 && i < count; ++i) expected << setDiskNumber(i + 1);
    EXPECT_EQ(g.dialogs.messages(), expected);
    EXPECT_EQ(g.dialogs.calls().front().buttons, Buttons::OkCancel);

    // One volume a disk, each full but the last, together the archive.
    ASSERT_EQ(disks.disks().size(), size_t(count));
    QByteArray joined;
    for (int i = 0; i < count; ++i) {
      const Disk& disk = disks.disks()[i];
      // Exactly one file per disk: a leftover of the previous volume or a temporary file would
      // show up here.
      ASSERT_EQ(namesOf(disk), QStringList{c.names[i]});
      const QByteArray& volume = disk.begin()->second;
      if (i + 1 < count) {
        EXPECT_EQ(volume.size(), 1433600);
      }
      joined += volume;
    }
    // The pattern changes along the archive, so volumes that were swapped or cut at the wrong
    // place would not join to the same bytes.
    EXPECT_EQ(joined, archive);
    // The hourglass only while writing, the default pointer at the end.
    EXPECT_EQ(g.dialogs.calls()[1].kind, DialogCall::Kind::Busy);
    // Call 0 is the disk count box, so the hourglass is set right after its OK and before the
    // first disk is asked for.
    EXPECT_TRUE(g.dialogs.calls()[1].busy);
    EXPECT_FALSE(g.dialogs.busy());
    EXPECT_TRUE(g.drives.exists(kTemporary));  // cpyToFd leaves its source alone
  }
}

TEST_F(Bup, EachVolumeIsCompleteBeforeTheNextDiskIsAskedFor) {
  // 2867207 bytes make three volumes, the last of 7 bytes.
  f.drives.writeFile(kTemporary, archivePattern(1433600 * 2 + 7));
  // Stays at -1 if the hook never runs, so the final check fails in that case as well.
  qint64 seen = -1;
  f.dialogs.answerMessage(Answer::Ok)
      .answerMessage(Answer::Ok)
      .answerMessage(Answer::Ok, [&](const DialogCall&) {
        // Runs while the prompt for disk 2 is open. This is the moment at which the user takes out
        // disk 1, so the volume must be finished and under its final name by now.
        QDir a(floppies.folder());
        // Only the volume under its own name, no temporary beside it.
        EXPECT_EQ(a.entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("lhtemp.lzh.000")});
        seen = QFileInfo(a.filePath(QStringLiteral("lhtemp.lzh.000"))).size();
        floppies.eject(0);
      })
      .answerMessage(Answer::Ok, floppies.backupSwap(2));
  EXPECT_EQ(cpyToFd(f.session, kTemporary), 3);
  EXPECT_EQ(seen, 1433600);
}

// Backup depends on this silence: when the archiver made no archive, cpyToFd shows nothing and the
// archiver's report stays in the log.
TEST_F(Bup, CpyToFdOfAMissingFileReturnsZeroInSilence) {
  EXPECT_EQ(cpyToFd(f.session, kTemporary), 0);
  EXPECT_TRUE(f.dialogs.calls().empty());
}

// The count box is the one place where the user can back out before a disk is touched. The
// hourglass comes only after OK, hence no pointer change.
TEST_F(Bup, CancelAtTheDiskCountWritesNothing) {
  f.drives.writeFile(kTemporary, archivePattern(1433601));
  f.dialogs.answerMessage(Answer::Cancel);
  EXPECT_EQ(cpyToFd(f.session, kTemporary), 0);
  EXPECT_EQ(f.dialogs.messages(), QStringList{disksNeeded(2)});
  EXPECT_EQ(f.dialogs.busyChanges(), 0);
  EXPECT_TRUE(QDir(floppies.folder()).isEmpty());
}

// The trap is the only message: an empty archive is refused before any disk count is shown.
TEST_F(Bup, AZeroByteArchiveIsRefusedByTheVolumeWriter) {
  f.drives.writeFile(kTemporary, QByteArray());
  f.dialogs.answerMessage();
  EXPECT_EQ(cpyToFd(f.session, kTemporary), 0);
  EXPECT_EQ(f.dialogs.messages(), QStringList{trapText(ErrorCode::IoError, "cpyToFd")});
  EXPECT_TRUE(QDir(floppies.folder()).isEmpty());
  EXPECT_FALSE(f.dialogs.busy());
}

TEST_F(Bup, DriveANotReadyWhileWriting) {
  f.drives.writeFile(kTemporary, archivePattern(1433601));
  // The first volume goes out; then the drive's folder is gone.
  f.dialogs.answerMessage(Answer::Ok)
      .answerMessage(Answer::Ok)
      .answerMessage(Answer::Ok,
                     [&](const DialogCall&) {
                       // The first volume is taken out before the folder is deleted; otherwise it
                       // would be lost with the folder and could not be checked below.
                       floppies.eject(0);
                       ASSERT_TRUE(QDir(floppies.folder()).removeRecursively());
                     })
      .answerMessage();
  // Zero even though one volume was written: the result is the disk count of a complete run and
  // not a progress figure.
  EXPECT_EQ(cpyToFd(f.session, kTemporary), 0);
  EXPECT_EQ(f.dialogs.messages().last(), trapText(ErrorCode::DeviceNotReady, "cpyToFd"));
  ASSERT_EQ(floppies.disks().size(), 1u);
  EXPECT_EQ(namesOf(floppies.disks()[0]), QStringList{QStringLiteral("lhtemp.lzh.000")});
  // The default pointer after the box has been closed.
  const auto& calls = f.dialogs.calls();
  EXPECT_EQ(calls.back().kind, DialogCall::Kind::Busy);
  EXPECT_FALSE(calls.back().busy);
  // Together with the last call this fixes the order: first the box, then the default pointer.
  EXPECT_EQ(calls[calls.size() - 2].kind, DialogCall::Kind::Message);
}

// The missing drive is noticed only when it is used, after the prompts. The user has had the
// chance to put a disk in by then.
TEST_F(Bup, AMissingDriveAFolderIsNotReady) {
  ASSERT_TRUE(QDir(floppies.folder()).removeRecursively());
  f.drives.writeFile(kTemporary, archivePattern(10));
  f.dialogs.answerMessage().answerMessage().answerMessage();
  EXPECT_EQ(cpyToFd(f.session, kTemporary), 0);
  EXPECT_EQ(f.dialogs.messages(),
            (QStringList{disksNeeded(1), kSetDisk, trapText(ErrorCode::DeviceNotReady, "cpyToFd")}));

  SessionFixture g{QStringLiteral("AC")};
  ASSERT_TRUE(QDir(g.drives.folderOf(QLatin1Char('A'))).removeRecursively());
  // With the reply "2" the first disk is asked for by number, and the trap follows at once; disk 2
  // is never asked for.
  g.dialogs.answerPrompt(QStringLiteral("2")).answerMessage().answerMessage();
  EXPECT_EQ(cncFd(g.session, QStringLiteral("lhtemp.lzh"), QStringLiteral("C:\\prog")), 0);
  EXPECT_EQ(g.dialogs.messages(),
            (QStringList{setDiskNumber(1), trapText(ErrorCode::DeviceNotReady, "cncFd")}));
  EXPECT_FALSE(g.dialogs.busy());
}

// The settings map no A: and there is no /media/floppy0: A: is the
// desktop's one removable disk, and the log says how to map A: when there is
// none.
TEST_F(Bup, DriveAIsTheDesktopsRemovableDisk) {
  // Such a folder would be taken as A: and hide the search for removable disks that is tested
  // here.
  if (QFileInfo::exists(QStringLiteral("/media/floppy0"))) GTEST_SKIP() << "this machine has /media/floppy0";
  QTemporaryDir desktop;
  const QString media = desktop.filePath(QStringLiteral("media/me"));
  QDir().mkpath(media);
  const QString mountTable = desktop.filePath(QStringLiteral("mountinfo"));
  // Writes a table in the layout of Linux's mountinfo, with one line for each mount point, and
  // replaces the previous one. The file is closed when the lambda returns, so the search reads a
  // complete table.
  auto mount = [&](const QStringList& points) {
    QFile table(mountTable);
    ASSERT_TRUE(table.open(QIODevice::WriteOnly | QIODevice::Truncate));
    for (const QString& point : points) {
      QDir().mkpath(point);
      table.write("40 28 8:17 / " + QFile::encodeName(point) + " rw - vfat /dev/sdb1 rw\n");
    }
  };
  const QString ini = desktop.filePath(QStringLiteral("Kavrel.ini"));
  QFile settings(ini);
  ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
  // Maps C: alone. With A: absent from the settings, the search for a removable disk has to supply
  // it.
  settings.write("[Drives]\nC=" + QFile::encodeName(f.drives.folderOf(QLatin1Char('C'))) + "\n");
  settings.close();
  DriveMap drives = DriveMap::fromIniFile(ini);
  // Points the search at the temporary folder and table, so disks really mounted on the machine
  // play no part.
  drives.setRemovableSearch({{media}, mountTable});
  f.fs = FileSystem(drives);
  f.drives.writeFile(kTemporary, archivePattern(10));

  // First run: nothing is mounted, so the prompts appear and the write ends in DeviceNotReady.
  mount({});
  f.dialogs.answerMessage().answerMessage().answerMessage();
  EXPECT_EQ(cpyToFd(f.session, kTemporary), 0);
  EXPECT_EQ(f.dialogs.messages(),
            (QStringList{disksNeeded(1), kSetDisk, trapText(ErrorCode::DeviceNotReady, "cpyToFd")}));
  EXPECT_TRUE(f.pane.text().contains(QStringLiteral("[Drives]"))) << f.pane.text().toStdString();
  // One run adds one hint to the log, although the drive may be looked up more than once.
  EXPECT_EQ(f.pane.text().count(QStringLiteral("[Drives]")), 1) << "one line";

  // The drive map is not rebuilt after this, yet the next run finds the disk. The mount table is
  // thus read when A: is used, and a disk plugged in later is noticed.
  mount({media + QStringLiteral("/STICK")});
  f.dialogs.answerMessage().answerMessage();
  EXPECT_EQ(cpyToFd(f.session, kTemporary), 1);
  EXPECT_TRUE(QFileInfo::exists(media + QStringLiteral("/STICK/lhtemp.lzh")));
}

// The old file is longer than the new one (5000 bytes against 100), so bytes left behind its end
// would spoil the comparison.
TEST_F(Bup, AnExistingVolumeIsReplaced) {
  f.drives.writeFile(QStringLiteral("A:\\lhtemp.lzh"), QByteArray(5000, 'o'));
  f.drives.writeFile(kTemporary, archivePattern(100));
  f.dialogs.answerMessage().answerMessage();
  EXPECT_EQ(cpyToFd(f.session, kTemporary), 1);
  EXPECT_EQ(f.drives.readFile(QStringLiteral("A:\\lhtemp.lzh")), archivePattern(100));
}

// cncFd.

TEST_F(Bup, DiskCountRepliesBelowOneReadNothing) {
  // Covers zero, a cancelled or empty reply, text that is no number, a negative count, and 0.5,
  // which rounds to 0. None of them brings up an error box.
  for (const char* reply : {"0", "", "abc", "-3", "0.5"}) {
    SCOPED_TRACE(reply);
    SessionFixture g{QStringLiteral("AC")};
    // A volume is lying ready in A:, so it is the reply and not a missing disk that keeps the
    // archive from being written.
    g.drives.writeFile(QStringLiteral("A:\\lhtemp.lzh.000"), "x");
    g.dialogs.answerPrompt(QString::fromUtf8(reply));
    EXPECT_EQ(cncFd(g.session, QStringLiteral("lhtemp.lzh"), QStringLiteral("C:\\prog\\")), 0);
    // The question is the only call: no disk prompt and no hourglass.
    ASSERT_EQ(g.dialogs.calls().size(), 1u);
    EXPECT_EQ(g.dialogs.calls()[0].text, kDiskCountQuestion);
    EXPECT_EQ(g.dialogs.calls()[0].title, QString());
    EXPECT_EQ(g.dialogs.calls()[0].defaultText, QString());
    EXPECT_FALSE(g.drives.exists(QStringLiteral("C:\\prog\\lhtemp.lzh")));
  }
}

TEST_F(Bup, GatheringJoinsTheVolumesDiskAfterDisk) {
  const QByteArray archive = archivePattern(1433600 * 2 + 33);
  const Disk disks[] = {{{QStringLiteral("lhtemp.lzh.000"), archive.left(1433600)}},
                        {{QStringLiteral("lhtemp.lzh.001"), archive.mid(1433600, 1433600)}},
                        {{QStringLiteral("lhtemp.lzh.002"), archive.mid(2 * 1433600)}}};
  // Halves are rounded to the even number: 2.5 becomes 2 here and 3.5 becomes 4 further down.
  f.dialogs.answerPrompt(QStringLiteral("2.5"));  // two disks: the third is never asked for
  f.dialogs.answerMessage(Answer::Ok, floppies.restoreSwap(disks[0]))
      .answerMessage(Answer::Ok, floppies.restoreSwap(disks[1]));
  f.drives.makeFolder(QStringLiteral("C:\\prog"));
  // The target folder is given without a closing backslash here and with one in the second half;
  // both lead to the same file.
  EXPECT_EQ(cncFd(f.session, QStringLiteral("lhtemp.lzh"), QStringLiteral("C:\\prog")), 1);
  EXPECT_EQ(f.dialogs.messages(), (QStringList{setDiskNumber(1), setDiskNumber(2)}));
  // The result is the first two volumes. Nothing in the volumes tells cncFd that a third exists,
  // so the reply alone sets the length.
  EXPECT_EQ(f.drives.readFile(kTemporary), archive.left(2 * 1433600));
  EXPECT_FALSE(f.dialogs.busy());

  SessionFixture g{QStringLiteral("AC")};
  Floppies three{g};
  g.dialogs.answerPrompt(QStringLiteral("3.5")).answerMessage(Answer::Ok, three.restoreSwap(disks[0]));
  g.dialogs.answerMessage(Answer::Ok, three.restoreSwap(disks[1]))
      .answerMessage(Answer::Ok, three.restoreSwap(disks[2]))
      .answerMessage(Answer::Ok, three.restoreSwap({}))
      .answerMessage();
  // Four disks asked for: the fourth is empty, so nothing is written.
  g.drives.writeFile(kTemporary, "old");
  EXPECT_EQ(cncFd(g.session, QStringLiteral("lhtemp.lzh"), QStringLiteral("C:\\prog\\")), 0);
  EXPECT_EQ(g.dialogs.messages().last(), trapText(ErrorCode::FileNotFound, "cncFd"));
  // The target is left alone until all volumes have been read. A gathering that fails at the
  // fourth disk keeps the old file whole instead of leaving half an archive.
  EXPECT_EQ(g.drives.readFile(kTemporary), QByteArray("old"));
}

// A signed 16-bit number ends at 32767, so 40000 overflows. The trap comes before the first disk
// prompt and before the hourglass.
TEST_F(Bup, ADiskCountBeyondSixteenBitsIsTrapped) {
  f.dialogs.answerPrompt(QStringLiteral("40000")).answerMessage();
  EXPECT_EQ(cncFd(f.session, QStringLiteral("lhtemp.lzh"), QStringLiteral("C:\\prog\\")), 0);
  EXPECT_EQ(f.dialogs.messages(), QStringList{trapText(ErrorCode::Overflow, "cncFd")});
  EXPECT_EQ(f.dialogs.busyChanges(), 0);
}

TEST_F(Bup, AZeroByteVolumeIsRefusedByTheGatherer) {
  // The reply selects the file: "1" reads lhtemp.lzh and "2" starts with lhtemp.lzh.000. Both are
  // empty, so the copying path and the joining path are each tested for the refusal.
  for (const char* reply : {"1", "2"}) {
    SCOPED_TRACE(reply);
    SessionFixture g{QStringLiteral("AC")};
    g.drives.writeFile(QStringLiteral("A:\\lhtemp.lzh"), QByteArray());
    g.drives.writeFile(QStringLiteral("A:\\lhtemp.lzh.000"), QByteArray());
    g.drives.makeFolder(QStringLiteral("C:\\prog"));
    g.dialogs.answerPrompt(QString::fromUtf8(reply)).answerMessage().answerMessage();
    EXPECT_EQ(cncFd(g.session, QStringLiteral("lhtemp.lzh"), QStringLiteral("C:\\prog\\")), 0);
    EXPECT_EQ(g.dialogs.messages().last(), trapText(ErrorCode::IoError, "cncFd"));
    EXPECT_FALSE(g.drives.exists(kTemporary));
  }
}

// A count of one takes another path than several: the prompt has no number, the plain name is
// read, and the copy engine adds its own success line to the log.
TEST_F(Bup, OneDiskIsCopiedWithTheCopyEngine) {
  f.drives.makeFolder(QStringLiteral("C:\\prog"));
  const QByteArray archive = archivePattern(777);
  f.dialogs.answerPrompt(QStringLiteral("1"))
      .answerMessage(Answer::Ok, floppies.restoreSwap({{QStringLiteral("lhtemp.lzh"), archive}}));
  EXPECT_EQ(cncFd(f.session, QStringLiteral("lhtemp.lzh"), QStringLiteral("C:\\prog\\")), 1);
  EXPECT_EQ(f.dialogs.messages(), QStringList{kSetDisk});
  EXPECT_EQ(f.drives.readFile(kTemporary), archive);
  EXPECT_TRUE(f.log.text().contains(QStringLiteral("Success to copy ")));
}

// The commands.

TEST_F(Bup, RestoreWithoutADestinationAsksForNoDisk) {
  f.drives.writeFile(kTemporary, "stale");
  for (const char* dst : {"", " ", "c"}) {
    SCOPED_TRACE(dst);
    f.window.dstDir = QString::fromUtf8(dst);
    f.dialogs.answerMessage();
    mnuBup_Click(f.session, 1);
  }
  EXPECT_EQ(f.dialogs.messages(), (QStringList{kNoDestination, kNoDestination, kNoDestination}));
  // Three calls for three attempts: the message boxes alone, with no disk count question and no
  // pointer change.
  EXPECT_EQ(f.dialogs.calls().size(), 3u);
  EXPECT_TRUE(f.drives.exists(kTemporary));  // nothing deleted
  EXPECT_EQ(f.log.text(), kPrevious);
}

// A cancelled question gives an empty reply, which counts as zero disks. The stale archive is
// already gone by then, so it cannot be extracted in place of a gathered one.
TEST_F(Bup, RestoreCancelledAtTheDiskCountEndsQuietly) {
  f.drives.writeFile(kTemporary, "stale");
  f.dialogs.answerPrompt(QString());
  mnuBup_Click(f.session, 1);
  EXPECT_EQ(f.dialogs.calls().size(), 1u);
  EXPECT_FALSE(f.drives.exists(kTemporary));
  EXPECT_EQ(f.log.text(), kPrevious);
}

// With two disks stated, cncFd looks for lhtemp.lzh.000, but a one-disk backup holds lhtemp.lzh.
// The restore must then end without extracting anything.
TEST_F(Bup, RestoreAnsweredTwoForAOneDiskBackup) {
  f.drives.writeFile(QStringLiteral("A:\\lhtemp.lzh"), archivePattern(50));
  f.dialogs.answerPrompt(QStringLiteral("2")).answerMessage().answerMessage();
  mnuBup_Click(f.session, 1);
  // No library is called (the program folder has none: that would be a
  // third box).
  EXPECT_EQ(f.dialogs.messages(),
            (QStringList{setDiskNumber(1), trapText(ErrorCode::FileNotFound, "cncFd")}));
  EXPECT_FALSE(f.drives.exists(kTemporary));
  EXPECT_EQ(f.log.text(), kPrevious);
}

// Gathering succeeds and the library fails to load afterwards. The archive stays, so the work of
// feeding in the disks is not lost.
TEST_F(Bup, RestoreWhoseLibraryCannotBeLoadedKeepsTheGatheredArchive) {
  const QByteArray archive = archivePattern(1433601);
  f.dialogs.answerPrompt(QStringLiteral("2"))
      .answerMessage(Answer::Ok, floppies.restoreSwap({{QStringLiteral("lhtemp.lzh.000"), archive.left(1433600)}}))
      .answerMessage(Answer::Ok, floppies.restoreSwap({{QStringLiteral("lhtemp.lzh.001"), archive.mid(1433600)}}))
      .answerMessage();
  mnuBup_Click(f.session, 1);
  EXPECT_EQ(f.dialogs.messages().last(), trapText(ErrorCode::CannotLoad, "mnuBup_Click"));
  EXPECT_EQ(f.drives.readFile(kTemporary), archive);  // the trap deletes nothing
}

// The single trap box shows that the archiver comes first: no disk is asked for before an archive
// has been made.
TEST_F(Bup, BackupWhoseLibraryCannotBeLoadedIsTrapped) {
  f.dialogs.answerMessage();
  mnuBup_Click(f.session, 0);
  EXPECT_EQ(f.dialogs.messages(), QStringList{trapText(ErrorCode::CannotLoad, "mnuBup_Click")});
  EXPECT_EQ(f.log.text(), kPrevious);
}

// The same limit as for the compress command: 501 selected files pass and 502 are trapped.
TEST_F(Bup, BackupOfFiveHundredTwoFilesIsTrapped) {
  QStringList names;
  for (int i = 0; i < 502; ++i) names << QStringLiteral("f%1").arg(i);
  f.window.selected = names;
  f.dialogs.answerMessage();
  mnuBup_Click(f.session, 0);
  EXPECT_EQ(f.dialogs.messages(), QStringList{trapText(ErrorCode::SubscriptOutOfRange, "mnuBup_Click")});
}

// The archivers are given drive paths such as C:\prog\lhtemp.lzh. A program folder that no drive
// maps has no such path, hence PathNotFound.
TEST_F(Bup, AProgramFolderNoDriveReachesIsTrapped) {
  f.session.programFolder = QDir::tempPath();  // outside every sandboxed drive
  f.dialogs.answerMessage();
  mnuBup_Click(f.session, 0);
  EXPECT_EQ(f.dialogs.messages(), QStringList{trapText(ErrorCode::PathNotFound, "mnuBup_Click")});
}

TEST_F(Bup, TheTemporaryArchiveMovesToTheCacheWhenTheProgramFolderCannotBeWritten) {
  EXPECT_EQ(temporaryArchiveHostFolder(f.session), f.session.programFolder);
  // A folder that does not exist stands in for one that cannot be written.
  f.session.programFolder = f.drives.host(QStringLiteral("C:\\not\\there"));
  // The cache folder must be absent at first, or the test would not show that the call creates it.
  ASSERT_FALSE(QFileInfo::exists(userCacheFolder()));
  EXPECT_EQ(temporaryArchiveHostFolder(f.session), userCacheFolder());
  EXPECT_TRUE(QFileInfo(userCacheFolder()).isDir());
  // The folder holds a copy of the user's files while a backup runs, so neither the group nor
  // others may read it.
  EXPECT_EQ(QFileInfo(userCacheFolder()).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
  EXPECT_EQ(temporaryArchiveHostFolder(f.session), userCacheFolder());  // and again, now that it exists
}

TEST_F(BupFake, BackupWritesTheVolumesAndEndsWithItsSuccessLine) {
  KAVREL_REQUIRE_LOADER();
  // One byte more than a volume, so two disks are needed and the second holds a single byte.
  calls.set("KAVREL_FAKE_ARCHIVE_SIZE", QStringLiteral("1433601"));
  f.dialogs.answerMessage(Answer::Ok)
      .answerMessage(Answer::Ok, floppies.backupSwap(0))
      .answerMessage(Answer::Ok, floppies.backupSwap(1));
  mnuBup_Click(f.session, 0);
  // The disk of the last volume is still in the drive when the command returns.
  floppies.eject(1);
  EXPECT_EQ(calls.lines(), QStringList{QStringLiteral(R"(Unlha	a -d1 "C:\prog\lhtemp.lzh" "C:\work\")")});
  EXPECT_EQ(f.dialogs.messages(), (QStringList{disksNeeded(2), setDiskNumber(1), setDiskNumber(2)}));
  ASSERT_EQ(floppies.disks().size(), 2u);
  EXPECT_EQ(floppies.disks()[0].at(QStringLiteral("lhtemp.lzh.000")).size(), 1433600);
  // Compares the last byte of the pattern, which shows that the second volume continues where the
  // first one ended.
  EXPECT_EQ(floppies.disks()[1].at(QStringLiteral("lhtemp.lzh.001")), archivePattern(1433601).right(1));
  // On success this line replaces the archiver's report. On the other ways out below, the report
  // stays.
  EXPECT_EQ(f.log.text(), QStringLiteral("Success to Backup files.\r\n"));
  EXPECT_FALSE(f.drives.exists(kTemporary));
  EXPECT_FALSE(f.dialogs.busy());
}

// Selected files give -a1 and their names, as in the compress command. No archive size is set, so
// no archive appears, cpyToFd returns 0 in silence, and the log keeps the report.
TEST_F(BupFake, BackupOfSelectedFilesNamesThemInListOrder) {
  KAVREL_REQUIRE_LOADER();
  f.window.selected = {QStringLiteral("z.txt"), QStringLiteral("a b.doc")};
  mnuBup_Click(f.session, 0);  // no archive made: no disk asked for
  EXPECT_EQ(calls.lines(),
            QStringList{QStringLiteral(R"(Unlha	a -a1 "C:\prog\lhtemp.lzh" "C:\work\" "z.txt" "a b.doc")")});
  EXPECT_EQ(f.log.text(), fakeReport(QStringLiteral("Unlha"),
                                     QStringLiteral(R"(a -a1 "C:\prog\lhtemp.lzh" "C:\work\" "z.txt" "a b.doc")")));
}

TEST_F(BupFake, ALibraryFailureEndsTheBackupBeforeAnyDisk) {
  KAVREL_REQUIRE_LOADER();
  calls.set("KAVREL_FAKE_ARCHIVE_SIZE", QStringLiteral("100"));
  calls.set("KAVREL_FAKE_RESULT", QStringLiteral("1"));
  calls.set("KAVREL_FAKE_ANSWER", QStringLiteral("no space"));
  mnuBup_Click(f.session, 0);
  EXPECT_TRUE(f.dialogs.calls().empty());
  EXPECT_EQ(f.log.text(), QStringLiteral("no space"));
  EXPECT_FALSE(f.drives.exists(kTemporary));
}

TEST_F(BupFake, CancelAtTheDiskCountKeepsTheReportAndDeletesTheArchive) {
  KAVREL_REQUIRE_LOADER();
  // Exactly one full volume, so the box speaks of one disk.
  calls.set("KAVREL_FAKE_ARCHIVE_SIZE", QStringLiteral("1433600"));
  f.dialogs.answerMessage(Answer::Cancel);
  mnuBup_Click(f.session, 0);
  EXPECT_EQ(f.dialogs.messages(), QStringList{disksNeeded(1)});
  EXPECT_TRUE(QDir(floppies.folder()).isEmpty());
  EXPECT_TRUE(f.log.text().startsWith(QStringLiteral("fake Unlha report")));
  EXPECT_FALSE(f.drives.exists(kTemporary));
}

// The old file is deleted before the archiver runs. If it were not, cpyToFd would find it after a
// run that made no archive and write old data to the disks.
TEST_F(BupFake, AStaleTemporaryArchiveIsNotBackedUp) {
  KAVREL_REQUIRE_LOADER();
  f.drives.writeFile(kTemporary, "left by an earlier failure");
  mnuBup_Click(f.session, 0);  // the stand-in makes no archive this time
  EXPECT_TRUE(f.dialogs.calls().empty());
  EXPECT_TRUE(QDir(floppies.folder()).isEmpty());
  EXPECT_FALSE(f.drives.exists(kTemporary));
}

TEST_F(BupFake, RestoreExtractsIntoTheRestoreFolder) {
  KAVREL_REQUIRE_LOADER();
  const QByteArray archive = archivePattern(1433601);
  const QString kept = calls.folder() + QStringLiteral("/kept.lzh");
  calls.set("KAVREL_FAKE_KEEP", kept);
  f.window.mkFol = true;
  f.dialogs.answerPrompt(QStringLiteral("2"))
      .answerMessage(Answer::Ok, floppies.restoreSwap({{QStringLiteral("lhtemp.lzh.000"), archive.left(1433600)}}))
      .answerMessage(Answer::Ok, floppies.restoreSwap({{QStringLiteral("lhtemp.lzh.001"), archive.mid(1433600)}}));
  mnuBup_Click(f.session, 1);
  // With mkFol set, the folder is the fixed name "restore". Naming it after the archive, as the
  // extract command does, would give "lhtemp".
  EXPECT_EQ(calls.lines(), QStringList{QStringLiteral(R"(Unlha	x -a1 "C:\prog\lhtemp.lzh" "c:\tmp\restore\")")});
  QFile file(kept);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), archive);
  EXPECT_EQ(f.log.text(), QStringLiteral("Success to restore files.\r\n"));
  EXPECT_FALSE(f.drives.exists(kTemporary));

  // Without the check box, into the destination itself; a failing
  // extraction leaves its report instead of the success line.
  calls.clear();
  calls.set("KAVREL_FAKE_RESULT", QStringLiteral("2"));
  f.window.mkFol = false;
  f.dialogs.answerPrompt(QStringLiteral("2"))
      .answerMessage(Answer::Ok, floppies.restoreSwap({{QStringLiteral("lhtemp.lzh.000"), archive.left(1433600)}}))
      .answerMessage(Answer::Ok, floppies.restoreSwap({{QStringLiteral("lhtemp.lzh.001"), archive.mid(1433600)}}));
  mnuBup_Click(f.session, 1);
  const QString line = QStringLiteral(R"(x -a1 "C:\prog\lhtemp.lzh" "c:\tmp\")");
  EXPECT_EQ(calls.lines(), QStringList{QStringLiteral("Unlha\t") + line});
  // Result 2 keeps the report in the log, so the user sees the reason for the failure.
  EXPECT_EQ(f.log.text(), fakeReport(QStringLiteral("Unlha"), line));
  // An archiver that ran and failed still has the temporary archive deleted, unlike one that could
  // not be loaded.
  EXPECT_FALSE(f.drives.exists(kTemporary));
}

}  // namespace
}  // namespace kavrel::testing
