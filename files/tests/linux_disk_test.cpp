// Copy, move and delete over the things a Linux disk holds that a Windows
// one does not: names differing only in letter case, links, pipes, names
// that are not UTF-8, exact times. Each move must leave every file somewhere.
#include "files/copy_engine.h"
#include "files/delete_engine.h"
#include "files/mnu_fil.h"

#include "files/tests/copy_test_support.h"
#include "platform/host_name.h"
#include "tests/support/session_fixture.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <utility>

#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrel {
namespace {

using testing::crlfLines;
using testing::namesIn;

// Runs copies, moves and deletions over real host folders that stand for drives C and D, and
// checks the files left on both sides and the log. A test builds its source, sets folder and
// selection with at(), queues the dialog answers and then clicks, or calls cpyFol and delFol
// directly. Where a Windows path would be ambiguous or could not carry a name, the files are
// reached by their host names instead. Two tests use a session with a HookedPane, which changes
// the disk in the middle of a move when a certain log line arrives. The moves share one rule: a
// source goes only once its copy has arrived, and what stays behind is logged as kept.
enum Index { kCopy = 0, kMove = 1, kDelete = 2 };
constexpr qint64 kBase = 1600000000;  // an even second

class LinuxDiskTest : public ::testing::Test {
 protected:
  testing::SessionFixture f{QStringLiteral("CD")};
  // Refers into f, so it has to be declared after it: members are initialised in the order of
  // their declaration.
  Session& s = f.session;

  void write(const QString& path, const QByteArray& bytes = "x") { f.drives.writeFile(path, bytes); }
  QByteArray read(const QString& path) { return f.drives.readFile(path); }
  QString host(const QString& path) { return f.drives.host(path); }
  // The host path as raw bytes, for system calls that are handed names no valid UTF-8 string could
  // hold.
  QByteArray hostBytes(const QString& path) { return toHostName(host(path)); }
  QString log() { return f.log.text(); }
  void at(const QString& folder, const QStringList& selected = {}) {
    f.window.folder = folder;
    f.window.selected = selected;
  }
  // Puts the name on the host folder as it stands, without a lookup, so that a.txt and A.txt
  // become two files. A failed ASSERT leaves only this helper and the test goes on.
  void writeExactly(const QString& folder, const QString& name, const QByteArray& bytes) {
    f.drives.makeFolder(folder);
    QFile file(host(folder) + QLatin1Char('/') + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
  QByteArray readExactly(const QString& folder, const QString& name) {
    QFile file(host(folder) + QLatin1Char('/') + name);
    // A marker, not empty bytes, so that a missing file is not mistaken for an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
  }
  void moveTo(const QString& destination) {
    // The answer is queued first because the command asks for the destination while it runs.
    f.dialogs.answerChooser(destination);
    mnuFil_Click(s, kMove);
  }
  void link(const QString& target, const QString& linkPath) {
    // symlink() does not look at its target, so dangling links and links to each other can be made
    // with this as well.
    ASSERT_EQ(::symlink(toHostName(target).constData(), toHostName(linkPath).constData()), 0) << linkPath.toStdString();
  }
};

// ---------------------------------------------------------------- letter case

TEST_F(LinuxDiskTest, NamesDifferingOnlyInCaseAllArriveAndAllSourcesGoOnlyThen) {
  for (bool selected : {false, true}) {
    SCOPED_TRACE(selected ? "selected files" : "current folder");
    // Written by their exact host names: a Windows path finds either.
    writeExactly(QStringLiteral("C:\\data"), QStringLiteral("a.txt"), "lower");
    writeExactly(QStringLiteral("C:\\data"), QStringLiteral("A.txt"), "upper");
    f.drives.makeFolder(QStringLiteral("D:\\bak"));
    if (selected) at(QStringLiteral("C:\\data"), {QStringLiteral("A.txt"), QStringLiteral("a.txt")});
    else at(QStringLiteral("C:\\data"));
    moveTo(QStringLiteral("D:\\bak"));
    // A moved folder arrives under its own name, in D:\bak\data, while selected files go straight
    // into D:\bak.
    const QString arrived = selected ? QStringLiteral("D:\\bak\\") : QStringLiteral("D:\\bak\\data\\");
    EXPECT_EQ(readExactly(arrived, QStringLiteral("a.txt")), "lower");
    EXPECT_EQ(readExactly(arrived, QStringLiteral("A.txt")), "upper");
    if (selected) {
      // Moving selected files leaves their folder in place, empty; moving the current folder takes
      // the folder away too.
      EXPECT_EQ(namesIn(host(QStringLiteral("C:\\data"))), QStringList());
    } else {
      EXPECT_FALSE(f.drives.exists(QStringLiteral("C:\\data")));
    }
    // The second pass needs an empty drive D, so its folder is cleared and then made again, as
    // removeRecursively removes the folder itself as well.
    ASSERT_TRUE(QDir(f.drives.folderOf(QLatin1Char('D'))).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(f.drives.folderOf(QLatin1Char('D'))));
  }
}

// ---------------------------------------------------------------- the source itself

TEST_F(LinuxDiskTest, ALinkToTheSourceIsNeverTakenForItsCopy) {
  const struct {
    const char* name;
    bool folderMove;
    bool newerOnly;
  } rows[] = {{"selected file, newer-only", false, true},
              {"selected file, every file", false, false},
              {"folder into a tree of links, newer-only", true, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    write(QStringLiteral("C:\\data\\a.txt"), "the only copy");
    const QString destinationFolder = row.folderMove ? QStringLiteral("D:\\bak\\data") : QStringLiteral("D:\\bak");
    f.drives.makeFolder(destinationFolder);
    // The destination's a.txt is a link back to the source. Writing through it would overwrite the
    // source with itself, and a comparison of times would find both equal and call the copy up to
    // date. Either way the move would then delete the only real file.
    link(host(QStringLiteral("C:\\data\\a.txt")), host(destinationFolder) + QStringLiteral("/a.txt"));
    f.window.cpy = row.newerOnly;
    if (row.folderMove) {
      at(QStringLiteral("C:\\data"));
      // The extra Yes answers the question that comes because D:\bak\data is already there.
      f.dialogs.answerChooser(QStringLiteral("D:\\bak")).answerMessage(Answer::Yes);
      mnuFil_Click(s, kMove);
    } else {
      at(QStringLiteral("C:\\data"), {QStringLiteral("a.txt")});
      moveTo(QStringLiteral("D:\\bak"));
    }
    EXPECT_EQ(read(QStringLiteral("C:\\data\\a.txt")), "the only copy");
    EXPECT_TRUE(log().contains(QStringLiteral("Skipped C:\\data\\a.txt: the destination ") + destinationFolder +
                               QStringLiteral("\\a.txt is this file itself.")))
        << log().toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("Kept C:\\data\\a.txt: it was not moved."))) << log().toStdString();
    // Links are removed here as links, not followed, so the source in C is left alone.
    ASSERT_TRUE(QDir(f.drives.folderOf(QLatin1Char('D'))).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(f.drives.folderOf(QLatin1Char('D'))));
  }
}

// ---------------------------------------------------------------- what the copy did not see

TEST_F(LinuxDiskTest, AFolderMoveKeepsWhatAppearedInTheSourceDuringTheCopy) {
  write(QStringLiteral("C:\\data\\a.txt"), "a");
  write(QStringLiteral("C:\\data\\sub\\b.txt"), "b");
  // Both destination folders exist beforehand, so that a question comes for the top folder and
  // another for sub. The second one is the moment at which late.txt is slipped in.
  f.drives.makeFolder(QStringLiteral("D:\\bak\\data\\sub"));
  at(QStringLiteral("C:\\data"));
  // The top folder is copied already when the sub-folder's question comes.
  f.dialogs.answerChooser(QStringLiteral("D:\\bak"))
      .answerMessage(Answer::Yes)
      .answerMessage(Answer::Yes, [&](const testing::DialogCall&) { write(QStringLiteral("C:\\data\\late.txt"), "late"); });
  mnuFil_Click(s, kMove);
  EXPECT_EQ(read(QStringLiteral("C:\\data\\late.txt")), "late");
  // Deleting goes by what was copied, not by a new listing of the source. A fresh listing would
  // have found late.txt and deleted it without a copy.
  EXPECT_EQ(namesIn(host(QStringLiteral("C:\\data"))), QStringList{QStringLiteral("late.txt")});
  EXPECT_EQ(read(QStringLiteral("D:\\bak\\data\\a.txt")), "a");
  EXPECT_EQ(read(QStringLiteral("D:\\bak\\data\\sub\\b.txt")), "b");
  EXPECT_TRUE(log().contains(QStringLiteral("Kept C:\\data\\late.txt: it was not moved.\r\n")));
  EXPECT_TRUE(log().contains(QStringLiteral("Success to remove C:\\data\\sub\\.\r\n")));
  EXPECT_TRUE(log().endsWith(QStringLiteral("Kept C:\\data\\: it holds what was not moved.\r\n"))) << log().toStdString();
}

// ---------------------------------------------------------------- times

TEST_F(LinuxDiskTest, OnADiskWithExactTimesASecondNewerSourceIsCopiedBeforeTheMoveDeletesIt) {
  write(QStringLiteral("C:\\data\\a.txt"), "newer source");
  // kBase is even, so kBase + 1 falls into the same two-second step. A comparison that rounded to
  // such steps would call the files equal and skip the copy, and the move would then delete the
  // newer one. The time is set after the write, which would otherwise change it.
  f.drives.setTime(QStringLiteral("C:\\data\\a.txt"), kBase + 1);
  write(QStringLiteral("D:\\bak\\a.txt"), "older destination");
  f.drives.setTime(QStringLiteral("D:\\bak\\a.txt"), kBase);
  f.window.cpy = true;
  at(QStringLiteral("C:\\data"), {QStringLiteral("a.txt")});
  moveTo(QStringLiteral("D:\\bak"));
  EXPECT_EQ(read(QStringLiteral("D:\\bak\\a.txt")), "newer source");
  EXPECT_EQ(log(), crlfLines({QStringLiteral("Now moving ..."), QStringLiteral("Success to copy D:\\bak\\a.txt."),
                              QStringLiteral("Success to delete C:\\data\\a.txt.")}));
}

// ---------------------------------------------------------------- what is no file

TEST_F(LinuxDiskTest, PipesSocketsAndBrokenLinksAreSkippedWithAReasonAndKeptByAMove) {
  write(QStringLiteral("C:\\data\\a.txt"), "a");
  const QString data = host(QStringLiteral("C:\\data"));
  ASSERT_EQ(::mkfifo(toHostName(data + QStringLiteral("/fifo")).constData(), 0644), 0);
  testing::makeSocket(data + QStringLiteral("/sock"));
  link(QStringLiteral("/nonexistent/target"), data + QStringLiteral("/dangling"));
  // loop1 leads to loop2 and loop2 back to loop1, so following either never reaches a file.
  link(data + QStringLiteral("/loop2"), data + QStringLiteral("/loop1"));
  link(data + QStringLiteral("/loop1"), data + QStringLiteral("/loop2"));
  // This name sorts after all the skipped ones, so its arrival shows that a skipped entry does not
  // end the copy.
  write(QStringLiteral("C:\\data\\z.txt"), "z");
  f.drives.makeFolder(QStringLiteral("D:\\bak"));
  // A pipe would block the copy for good: a watchdog ends a hung test.
  ::alarm(60);
  at(QStringLiteral("C:\\data"));
  moveTo(QStringLiteral("D:\\bak"));
  ::alarm(0);
  const struct {
    const char* name;
    const char* reason;
  } skipped[] = {{"fifo", "a named pipe, never opened"},
                 {"sock", "a socket, never opened"},
                 {"dangling", "a link that leads nowhere"},
                 {"loop1", "a link loop"},
                 {"loop2", "a link loop"}};
  for (const auto& entry : skipped) {
    SCOPED_TRACE(entry.name);
    EXPECT_TRUE(log().contains(QStringLiteral("Skipped C:\\data\\%1: %2.\r\n").arg(QLatin1String(entry.name), QLatin1String(entry.reason))))
        << log().toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("Kept C:\\data\\%1: it was not moved.\r\n").arg(QLatin1String(entry.name))));
  }
  EXPECT_EQ(namesIn(host(QStringLiteral("D:\\bak\\data"))), (QStringList{QStringLiteral("a.txt"), QStringLiteral("z.txt")}));
  EXPECT_EQ(namesIn(data), (QStringList{QStringLiteral("dangling"), QStringLiteral("fifo"), QStringLiteral("loop1"),
                                        QStringLiteral("loop2"), QStringLiteral("sock")}));
  // Skipped entries are reported in the log alone; an unexpected question or error would show up
  // here.
  EXPECT_TRUE(f.dialogs.messages().isEmpty()) << f.dialogs.messages().join(QLatin1Char('|')).toStdString();
}

TEST_F(LinuxDiskTest, LinksToFoldersAreFollowedOnlyWithinTheTreeAndNeverBackUp) {
  write(QStringLiteral("C:\\data\\a.txt"), "a");
  write(QStringLiteral("C:\\data\\sub\\b.txt"), "b");
  write(QStringLiteral("D:\\elsewhere\\big.bin"), "outside");
  // "up" leads from sub back to the folder that contains it. Followed, it would copy data into
  // itself without end.
  link(host(QStringLiteral("C:\\data")), host(QStringLiteral("C:\\data\\sub")) + QStringLiteral("/up"));
  // "side" leads to a folder in the same tree, so it is followed and its content arrives twice,
  // under sub and under side.
  link(host(QStringLiteral("C:\\data\\sub")), host(QStringLiteral("C:\\data")) + QStringLiteral("/side"));
  link(host(QStringLiteral("D:\\elsewhere")), host(QStringLiteral("C:\\data")) + QStringLiteral("/out"));
  f.drives.makeFolder(QStringLiteral("D:\\bak"));
  // The result is 1 although two links are skipped: a skipped link is not a failed copy.
  EXPECT_EQ(cpyFol(s, QStringLiteral("C:\\data"), QStringLiteral("D:\\bak")), 1);
  EXPECT_EQ(namesIn(host(QStringLiteral("D:\\bak\\data"))), (QStringList{QStringLiteral("a.txt"), QStringLiteral("side"), QStringLiteral("sub")}));
  EXPECT_EQ(namesIn(host(QStringLiteral("D:\\bak\\data\\sub"))), QStringList{QStringLiteral("b.txt")});
  // The link "up" is also met by way of side and has to be recognised as a loop on that path too,
  // so b.txt stands alone here as well.
  EXPECT_EQ(namesIn(host(QStringLiteral("D:\\bak\\data\\side"))), QStringList{QStringLiteral("b.txt")}) << "a link within the tree is copied as its folder";
  EXPECT_TRUE(log().contains(QStringLiteral("Skipped C:\\data\\sub\\up: a link loop.\r\n"))) << log().toStdString();
  EXPECT_TRUE(log().contains(QStringLiteral("Skipped C:\\data\\out: a link to a folder outside the copied tree, not followed.\r\n")));
  EXPECT_TRUE(f.dialogs.messages().isEmpty());
}

TEST_F(LinuxDiskTest, DeletingACurrentFolderThatIsALinkDeletesTheLinkOnly) {
  write(QStringLiteral("D:\\elsewhere\\precious.txt"), "precious");
  // Makes sure that the host folder behind the drive's root is there to hold the link.
  f.drives.makeFolder(QStringLiteral("C:\\"));
  link(host(QStringLiteral("D:\\elsewhere")), host(QStringLiteral("C:\\")) + QStringLiteral("/shortcut"));
  at(QStringLiteral("C:\\shortcut"));
  f.dialogs.answerMessage(Answer::Yes);
  mnuFil_Click(s, kDelete);
  // One line, for the link itself. Had the link been followed, there would be a line for
  // precious.txt and one for a removed folder.
  EXPECT_EQ(log(), crlfLines({QStringLiteral("Now deleting ..."), QStringLiteral("Success to delete C:\\shortcut.")}));
  EXPECT_EQ(namesIn(f.drives.folderOf(QLatin1Char('C'))), QStringList());
  EXPECT_EQ(read(QStringLiteral("D:\\elsewhere\\precious.txt")), "precious");
}

// ---------------------------------------------------------------- names that are not UTF-8

TEST_F(LinuxDiskTest, NamesThatAreNotUtf8AreListedCopiedMovedAndDeletedUnderTheirOwnBytes) {
  f.drives.makeFolder(QStringLiteral("C:\\data"));
  const QByteArray data = hostBytes(QStringLiteral("C:\\data"));
  // A lone E9 followed by a full stop is not valid UTF-8, nor are the bytes 82 A0 without a lead
  // byte before them, and FF never occurs in UTF-8.
  const QByteArray rawFile = "caf\xe9.txt";
  // The literal is in two parts because a hex escape takes every hex digit that follows: written
  // in one, the "d" of "dir" would become part of \xa0.
  const QByteArray rawFolder = "\x82\xa0" "dir";
  ASSERT_TRUE(QDir().mkpath(QString::fromUtf8(data)));
  ::close(::open((data + '/' + rawFile).constData(), O_WRONLY | O_CREAT, 0644));
  ASSERT_EQ(::mkdir((data + '/' + rawFolder).constData(), 0755), 0);
  const int fd = ::open((data + '/' + rawFolder + "/inner\xff").constData(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "inner", 5), 5);
  ::close(fd);
  ASSERT_EQ(::symlink("/nonexistent", (data + "/dangling").constData()), 0);

  // Listed under names that lead back to the same bytes.
  const QStringList names = f.fs.entries(QStringLiteral("C:\\data")).value();
  const QString fileName = fromHostName(rawFile);
  const QString folderName = fromHostName(rawFolder);
  ASSERT_TRUE(names.contains(fileName));
  ASSERT_TRUE(names.contains(folderName));
  EXPECT_TRUE(f.fs.folderExists(QStringLiteral("C:\\data\\") + folderName)) << "the folder can be entered";

  // A folder copy goes past the dangling link, with these names.
  f.drives.makeFolder(QStringLiteral("D:\\bak"));
  EXPECT_EQ(cpyFol(s, QStringLiteral("C:\\data"), QStringLiteral("D:\\bak")), 1);
  const QByteArray copy = hostBytes(QStringLiteral("D:\\bak\\data"));
  struct stat st;
  // Checked by raw bytes, as a name converted on the way would produce a file that looks right in
  // a listing but is another one.
  EXPECT_EQ(::stat((copy + '/' + rawFile).constData(), &st), 0);
  EXPECT_EQ(::stat((copy + '/' + rawFolder + "/inner\xff").constData(), &st), 0);
  // The log shows each undecodable byte as hex in angle brackets; that is for display only, and
  // the file itself keeps its bytes.
  EXPECT_TRUE(log().contains(QStringLiteral("Success to copy D:\\bak\\data\\caf<E9>.txt.\r\n"))) << log().toStdString();
  EXPECT_TRUE(log().contains(QStringLiteral("Success to copy D:\\bak\\data\\<82><A0>dir\\inner<FF>.\r\n")));

  // The selected file moves and the moved copy is deleted again.
  f.drives.makeFolder(QStringLiteral("D:\\moved"));
  at(QStringLiteral("C:\\data"), {fileName});
  moveTo(QStringLiteral("D:\\moved"));
  // lstat looks at the entry itself, so anything left under this name would count, even a link
  // that leads nowhere.
  EXPECT_NE(::lstat((data + '/' + rawFile).constData(), &st), 0) << "moved away";
  EXPECT_EQ(::stat((hostBytes(QStringLiteral("D:\\moved")) + '/' + rawFile).constData(), &st), 0);
  at(QStringLiteral("D:\\moved"), {fileName});
  f.dialogs.answerMessage(Answer::Yes);
  mnuFil_Click(s, kDelete);
  EXPECT_EQ(namesIn(host(QStringLiteral("D:\\moved"))), QStringList());

  // The folder of such a name is deleted whole.
  EXPECT_EQ(delFol(s, QStringLiteral("C:\\data\\") + folderName), 1);
  EXPECT_NE(::lstat((data + '/' + rawFolder).constData(), &st), 0);
}

// A log pane that runs an action when a line holding a given text comes.
class HookedPane : public TextLog {
 public:
  QString trigger;
  std::function<void()> action;
  void appendText(const QString& text) override {
    TextLog::appendText(text);
    // The action is taken out of the member before it runs, so it fires only once. It may also put
    // a new action into the member while it is running, as the function being executed is no
    // longer stored there.
    if (action && text.contains(trigger)) std::exchange(action, nullptr)();
  }
};

TEST_F(LinuxDiskTest, AMoveWhoseCopiesCannotBeMadeDurableDeletesNothing) {
  write(QStringLiteral("C:\\data\\a.txt"), "a");
  write(QStringLiteral("C:\\data\\b.txt"), "b");
  f.drives.makeFolder(QStringLiteral("D:\\bak"));
  HookedPane pane;
  OperationLog hookedLog(pane);
  // Shares the window, dialogs, file system and selection with the fixture and replaces only the
  // log. What the command writes is therefore found in pane, not in f.log.
  Session session{f.window, f.dialogs, hookedLog, f.appSet, f.fs, f.selection, f.selDir, {}};
  // Once both files are copied, their folder goes away before it is synced.
  pane.trigger = QStringLiteral("Success to copy D:\\bak\\data\\");
  int copies = 0;
  // Renames the destination folder away as soon as the second copy is logged. Both copies are
  // complete by then, but the folder that should be synced is no longer at its path.
  std::function<void()> second = [&] {
    ASSERT_EQ(::rename(toHostName(host(QStringLiteral("D:\\bak\\data"))).constData(),
                       toHostName(host(QStringLiteral("D:\\bak")) + QStringLiteral("/gone")).constData()),
              0);
  };
  // The first copy only counts and arms the second action, so the folder does not vanish while a
  // file is still to be copied into it.
  pane.action = [&] {
    ++copies;
    pane.action = second;
  };
  at(QStringLiteral("C:\\data"));
  f.dialogs.answerChooser(QStringLiteral("D:\\bak")).answerMessage(Answer::Ok);
  mnuFil_Click(session, kMove);
  // Shows that the first hook fired, and that it did so just once; otherwise the checks below
  // could hold without anything having gone wrong.
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(read(QStringLiteral("C:\\data\\a.txt")), "a");
  EXPECT_EQ(read(QStringLiteral("C:\\data\\b.txt")), "b");
  // Copies that may not survive a crash do not count as arrived, so not even a file whose own copy
  // succeeded is deleted.
  EXPECT_FALSE(pane.text().contains(QStringLiteral("Success to delete"))) << pane.text().toStdString();
  ASSERT_EQ(f.dialogs.messages().size(), 1);
  EXPECT_TRUE(f.dialogs.messages()[0].endsWith(QStringLiteral("(in mnuFil_Click)")));
}

TEST_F(LinuxDiskTest, AFileChangedAfterItsCopyIsNotDeletedByTheMove) {
  write(QStringLiteral("C:\\data\\a.txt"), "first");
  write(QStringLiteral("C:\\data\\b.txt"), "b");
  f.drives.makeFolder(QStringLiteral("D:\\bak"));
  HookedPane pane;
  OperationLog hookedLog(pane);
  Session session{f.window, f.dialogs, hookedLog, f.appSet, f.fs, f.selection, f.selDir, {}};
  // The whole file name is in the trigger, so the edit comes after a.txt was copied and not after
  // b.txt.
  pane.trigger = QStringLiteral("Success to copy D:\\bak\\data\\a.txt.");
  pane.action = [&] {
    QFile file(host(QStringLiteral("C:\\data\\a.txt")));
    ASSERT_TRUE(file.open(QIODevice::Append));
    // The source grows from 5 to 22 bytes, so the change shows in its size even where the clock is
    // too coarse to show it in the time.
    file.write(" and a later edit");
  };
  at(QStringLiteral("C:\\data"));
  f.dialogs.answerChooser(QStringLiteral("D:\\bak"));
  mnuFil_Click(session, kMove);
  EXPECT_EQ(read(QStringLiteral("C:\\data\\a.txt")), "first and a later edit");
  EXPECT_EQ(read(QStringLiteral("D:\\bak\\data\\a.txt")), "first");
  // One file that has to stay does not hold back the others: b.txt was copied unchanged and is
  // deleted.
  EXPECT_FALSE(f.drives.exists(QStringLiteral("C:\\data\\b.txt")));
  EXPECT_TRUE(pane.text().contains(QStringLiteral("Kept C:\\data\\a.txt: it changed after it was copied.\r\n")))
      << pane.text().toStdString();
  EXPECT_TRUE(pane.text().endsWith(QStringLiteral("Kept C:\\data\\: it holds what was not moved.\r\n")));
}

// ---------------------------------------------------------------- a full disk

// A small tmpfs mounted for the test (root), or nothing.
class SmallDisk {
 public:
  // Mounting needs root and may fail even then, for example in a container. In both cases
  // mounted() stays false and the caller has to limit the space in another way.
  explicit SmallDisk(const QString& mountPoint) : path_(mountPoint) {
    if (::geteuid() != 0) return;
    mounted_ = ::mount("tmpfs", QFile::encodeName(path_).constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k") == 0;
  }
  ~SmallDisk() {
    // MNT_DETACH takes the mount out of the tree at once, even if something in it is still open,
    // so the folder below can be removed afterwards.
    if (mounted_) ::umount2(QFile::encodeName(path_).constData(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  QString path_;
  bool mounted_ = false;
};

TEST_F(LinuxDiskTest, AMoveOntoAFullDiskDeletesNothing) {
  write(QStringLiteral("C:\\data\\small.txt"), "small");
  // One MiB fits neither the 256k disk nor the 256 KiB file limit, while small.txt and c.txt fit
  // both.
  write(QStringLiteral("C:\\data\\big.bin"), QByteArray(1024 * 1024, 'b'));
  write(QStringLiteral("C:\\data\\sub\\c.txt"), "c");
  f.drives.makeFolder(QStringLiteral("D:\\full"));
  // A local of the test, so it is unmounted before the fixture and its drives are torn down.
  SmallDisk disk(host(QStringLiteral("D:\\full")));
  // Without a mount, a file-size limit stands in for the full disk.
  struct rlimit saved {};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  struct sigaction ignore {}, previous {};
  // Without this, the first write beyond the limit would end the test process by signal and the
  // move would never see an error.
  ignore.sa_handler = SIG_IGN;
  if (!disk.mounted()) {
    ::sigaction(SIGXFSZ, &ignore, &previous);
    struct rlimit limited = saved;
    // The limit counts for each file, not for the disk as a whole, so the small files are still
    // copied and only big.bin fails.
    limited.rlim_cur = 256 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  }
  for (bool selected : {false, true}) {
    SCOPED_TRACE(selected ? "selected files" : "current folder");
    if (selected) at(QStringLiteral("C:\\data"), {QStringLiteral("small.txt"), QStringLiteral("big.bin")});
    else at(QStringLiteral("C:\\data"));
    f.dialogs.answerChooser(QStringLiteral("D:\\full")).answerMessage(Answer::Ok);
    mnuFil_Click(s, kMove);
    EXPECT_EQ(read(QStringLiteral("C:\\data\\small.txt")), "small");
    EXPECT_EQ(read(QStringLiteral("C:\\data\\big.bin")).size(), 1024 * 1024);
    EXPECT_EQ(read(QStringLiteral("C:\\data\\sub\\c.txt")), "c");
    // Copying and deleting are separate stages for the whole move: small.txt may have arrived
    // complete, but it stays in the source because big.bin failed.
    EXPECT_FALSE(log().contains(QStringLiteral("Success to delete"))) << log().toStdString();
    // The two passes write to different places, D:\full\data and D:\full, so the second does not
    // meet the files the first one left.
    const QString big = host(selected ? QStringLiteral("D:\\full\\big.bin") : QStringLiteral("D:\\full\\data\\big.bin"));
    EXPECT_FALSE(QFileInfo::exists(big)) << "no half-written file";
  }
  if (!disk.mounted()) {
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::sigaction(SIGXFSZ, &previous, nullptr);
  }
  // Nothing of ours is left on the disk but what was complete.
  for (const QString& name : namesIn(host(QStringLiteral("D:\\full"))))
    EXPECT_FALSE(name.contains(QStringLiteral(".kvtmp-"))) << name.toStdString();
}

}  // namespace
}  // namespace kavrel
