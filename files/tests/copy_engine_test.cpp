// The copy workers over real folders mapped as C: and D:.
#include "files/copy_engine.h"

#include "core/paths.h"
#include "files/tests/copy_test_support.h"
#include "tests/support/session_fixture.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

namespace kavrel {
namespace {

using testing::crlfLines;
using testing::DialogCall;
using testing::namesIn;

// A message box ends with the name of the worker that reported the error. The tests use these
// endings to tell whether the file or the folder worker caught a failure.
const QString kTrapCpyFil = QStringLiteral("(in cpyFil)");
const QString kTrapCpyFol = QStringLiteral("(in cpyFol)");
// In seconds, as setTime takes it. The value must stay even: the table of two-second steps below
// builds on that.
constexpr qint64 kBase = 1600000000;

class CopyEngineTest : public ::testing::Test {
 protected:
  testing::SessionFixture f{QStringLiteral("CD")};
  // Bound to a member of f, so it must stay declared after f; members are initialized in the order
  // of their declaration.
  Session& s = f.session;

  // Source and destination written without a time get the same one, so the newer-only rule keeps
  // the destination. A test that wants a replacement passes a later time or turns the rule off.
  // The time is set last because writing would change it.
  void write(const QString& path, const QByteArray& bytes = "x", qint64 time = kBase) {
    f.drives.writeFile(path, bytes);
    f.drives.setTime(path, time);
  }
  QByteArray read(const QString& path) { return f.drives.readFile(path); }
  QString log() { return f.log.text(); }
  // The one message box shown, or a failure.
  QString onlyMessage() {
    // ASSERT cannot be used in a function that returns a value, so the count is only an EXPECT.
    // With no message at all, value(0) yields an empty string instead of reading past the end.
    const QStringList messages = f.dialogs.messages();
    EXPECT_EQ(messages.size(), 1) << messages.join(QLatin1Char('|')).toStdString();
    return messages.value(0);
  }
};

// ------------------------------------------------------------------ cpyFil

struct NewerOnlyCase {
  // Becomes the test's suffix, so it must be unique and made of letters and digits.
  const char* name;
  // Goes into window.cpy: true copies only sources later than an existing destination, false
  // replaces in every case.
  bool checked;
  bool destinationExists;
  qint64 sourceTime;
  // Not used when destinationExists is false.
  qint64 destinationTime;
  bool copied;
};

// CopyEngineTest already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class NewerOnlyRule : public CopyEngineTest, public ::testing::WithParamInterface<NewerOnlyCase> {};

TEST_P(NewerOnlyRule, CopiesOrKeeps) {
  const NewerOnlyCase& c = GetParam();
  f.window.cpy = c.checked;
  write(QStringLiteral("C:\\data\\a.txt"), "source", c.sourceTime);
  f.drives.makeFolder(QStringLiteral("D:\\bak"));
  if (c.destinationExists) write(QStringLiteral("D:\\bak\\a.txt"), "destination", c.destinationTime);

  // The result is 1 for a skipped file too: it says that nothing failed, not that something was
  // copied. The log and the content tell the two apart.
  EXPECT_EQ(cpyFil(s, QStringLiteral("C:\\data\\a.txt"), QStringLiteral("D:\\bak")), 1);
  if (c.copied) {
    EXPECT_EQ(read(QStringLiteral("D:\\bak\\a.txt")), "source");
    EXPECT_EQ(log(), crlfLines({QStringLiteral("Success to copy D:\\bak\\a.txt.")}));
    // modificationTime counts in nanoseconds, the case in seconds. Keeping the time matters for
    // the rule itself: with the time of copying, the destination would look newer than its source.
    EXPECT_EQ(f.fs.modificationTime(QStringLiteral("D:\\bak\\a.txt")).value(), c.sourceTime * 1000000000)
        << "the copy keeps the source's time";
  } else {
    EXPECT_EQ(read(QStringLiteral("D:\\bak\\a.txt")), "destination");
    EXPECT_EQ(log(), QString()) << "a skipped file is not logged";
  }
  EXPECT_TRUE(f.dialogs.messages().isEmpty());
  // The one name also shows that no temporary stays beside the file.
  EXPECT_EQ(namesIn(f.drives.host(QStringLiteral("D:\\bak"))), QStringList{QStringLiteral("a.txt")});
}

// The cases lie on both sides of the limit: equal and earlier sources are kept, and a lead of one
// second is enough because the drives here keep exact times. The two remaining cases show that an
// unchecked rule or a missing destination makes the times irrelevant.
INSTANTIATE_TEST_SUITE_P(
    Cases, NewerOnlyRule,
    ::testing::Values(NewerOnlyCase{"SameTimeKept", true, true, kBase, kBase, false},
                      NewerOnlyCase{"LaterSourceCopied", true, true, kBase + 60, kBase, true},
                      NewerOnlyCase{"TwoSecondsLaterCopied", true, true, kBase + 2, kBase, true},
                      NewerOnlyCase{"OneSecondLaterOnAnExactDiskCopied", true, true, kBase + 1, kBase, true},
                      NewerOnlyCase{"EarlierSourceKept", true, true, kBase - 60, kBase, false},
                      NewerOnlyCase{"UncheckedReplacesNewer", false, true, kBase - 60, kBase, true},
                      NewerOnlyCase{"NoDestinationCopied", true, false, kBase, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

// sourceIsLater is tested on bare numbers, so the coarse steps are covered without such a disk.
TEST(NewerOnlyComparison, RoundingAllowedOnlyWhereADiskCanHaveRounded) {
  // File times are in nanoseconds, so this is one second.
  constexpr FileTime kSecond = 1000000000;
  const FileTime even = kBase * kSecond;  // kBase is even
  const struct {
    FileTime source;
    FileTime destination;
    // How coarsely the destination's disk may have stored the time.
    TimeStep step;
    // With TwoSeconds the allowance depends on the destination's time, not on the gap alone. A
    // source 1.7 s past an even second is not later than that even second, since a two-second disk
    // could have stored it so. A source only 1 s past an odd second is later, since an odd second
    // can come only from a whole-second disk, which rounds away less than 1 s. A destination with
    // a fraction was not rounded at all.
    bool later;
  } rows[] = {
      {even + kSecond + 700000000, even, TimeStep::TwoSeconds, false},  // FAT kept an even second
      {even + 2 * kSecond, even, TimeStep::TwoSeconds, true},           // two seconds later is newer
      {even + kSecond + 500000000, even + kSecond, TimeStep::TwoSeconds, false},  // a whole-second disk kept an odd second
      {even + 2 * kSecond, even + kSecond, TimeStep::TwoSeconds, true},
      {even + 500000001, even + 500000000, TimeStep::TwoSeconds, true},  // exact times: any later source is newer
      {even + 500000000, even + 500000000, TimeStep::TwoSeconds, false},
      {even, even + 1, TimeStep::TwoSeconds, false},
      // A disk that keeps exact times: one second (or one nanosecond) later is newer.
      {even + kSecond, even, TimeStep::Exact, true},
      {even + 1, even, TimeStep::Exact, true},
      {even, even, TimeStep::Exact, false},
      {even - 1, even, TimeStep::Exact, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.source) + " vs " + std::to_string(row.destination));
    EXPECT_EQ(sourceIsLater(row.source, row.destination, row.step), row.later);
  }
}

TEST_F(CopyEngineTest, ChkCpyIsReadAfreshForEveryFile) {
  // All four files get the same time, so the flag alone decides: equal times are kept while it is
  // on and replaced once it is off.
  write(QStringLiteral("C:\\data\\a.txt"), "new a");
  write(QStringLiteral("C:\\data\\b.txt"), "new b");
  write(QStringLiteral("D:\\bak\\a.txt"), "old a");
  write(QStringLiteral("D:\\bak\\b.txt"), "old b");
  f.window.cpy = true;
  EXPECT_EQ(cpyFil(s, QStringLiteral("C:\\data\\a.txt"), QStringLiteral("D:\\bak\\")), 1);
  // Changed between two calls on the same session; a value remembered from the first call would
  // leave b.txt old.
  f.window.cpy = false;
  EXPECT_EQ(cpyFil(s, QStringLiteral("C:\\data\\b.txt"), QStringLiteral("D:\\bak\\")), 1);
  EXPECT_EQ(read(QStringLiteral("D:\\bak\\a.txt")), "old a");
  EXPECT_EQ(read(QStringLiteral("D:\\bak\\b.txt")), "new b");
  EXPECT_EQ(log(), crlfLines({QStringLiteral("Success to copy D:\\bak\\b.txt.")}));
}

// window.cpy is left as the fixture sets it, which is on. With equal times a destination is kept
// only if the worker sees that it exists; one overlooked as hidden or read-only would be treated
// as missing and copied over.
TEST_F(CopyEngineTest, HiddenAndReadOnlyDestinationsCountAsExisting) {
  write(QStringLiteral("C:\\data\\.cfg"), "source");
  write(QStringLiteral("D:\\bak\\.cfg"), "hidden destination");
  write(QStringLiteral("C:\\data\\ro.txt"), "source");
  write(QStringLiteral("D:\\bak\\ro.txt"), "read-only destination");
  // Only the write permission goes away, so the file can still be found and its time read.
  ASSERT_EQ(::chmod(qPrintable(f.drives.host(QStringLiteral("D:\\bak\\ro.txt"))), 0444), 0);
  EXPECT_EQ(cpyFil(s, QStringLiteral("C:\\data\\.cfg"), QStringLiteral("D:\\bak")), 1);
  EXPECT_EQ(cpyFil(s, QStringLiteral("C:\\data\\ro.txt"), QStringLiteral("D:\\bak")), 1);
  EXPECT_EQ(read(QStringLiteral("D:\\bak\\.cfg")), "hidden destination");
  EXPECT_EQ(read(QStringLiteral("D:\\bak\\ro.txt")), "read-only destination");
  EXPECT_EQ(log(), QString());

  // A later source meets the read-only file: the copy is refused, nothing lost.
  f.drives.setTime(QStringLiteral("C:\\data\\ro.txt"), kBase + 100);
  f.dialogs.answerMessage(Answer::Ok);
  // The same file that gave 1 above now gives 0: the later time takes it past the rule, and the
  // copy itself fails.
  EXPECT_EQ(cpyFil(s, QStringLiteral("C:\\data\\ro.txt"), QStringLiteral("D:\\bak")), 0);
  EXPECT_EQ(onlyMessage(), errorDescription(ErrorCode::PermissionDenied) + kTrapCpyFil);
  // The file worker's box offers only OK; the folder worker's error box has OK and Cancel.
  EXPECT_EQ(f.dialogs.calls().back().buttons, Buttons::Ok);
  EXPECT_EQ(read(QStringLiteral("D:\\bak\\ro.txt")), "read-only destination");
  // A copy that is refused must also clear away what it prepared in the destination folder.
  EXPECT_EQ(namesIn(f.drives.host(QStringLiteral("D:\\bak"))), (QStringList{QStringLiteral(".cfg"), QStringLiteral("ro.txt")}));
}

TEST_F(CopyEngineTest, FolderOfTheFilesNameDoesNotCountAndTheCopyFails) {
  write(QStringLiteral("C:\\data\\a.txt"), "source");
  // If a folder counted as an existing destination, the file could be skipped with result 1. It
  // does not count, so the copy is tried, fails on the folder's name and leaves the folder as it
  // was.
  f.drives.makeFolder(QStringLiteral("D:\\bak\\a.txt"));
  f.dialogs.answerMessage(Answer::Ok);
  EXPECT_EQ(cpyFil(s, QStringLiteral("C:\\data\\a.txt"), QStringLiteral("D:\\bak")), 0);
  EXPECT_TRUE(onlyMessage().endsWith(kTrapCpyFil));
  EXPECT_EQ(log(), QString());
  EXPECT_TRUE(QFileInfo(f.drives.host(QStringLiteral("D:\\bak\\a.txt"))).isDir());
}

TEST_F(CopyEngineTest, UnreadableSourceFailsInItsBox) {
  f.drives.makeFolder(QStringLiteral("C:\\data"));
  testing::makeUnreadableFile(f.drives.host(QStringLiteral("C:\\data")) + QStringLiteral("/bad"));
  f.dialogs.answerMessage(Answer::Ok);
  EXPECT_EQ(cpyFil(s, QStringLiteral("C:\\data\\bad"), QStringLiteral("D:\\")), 0);
  EXPECT_TRUE(onlyMessage().endsWith(kTrapCpyFil));
  // D: was empty before, so a temporary would show up here as well as a partial file.
  EXPECT_EQ(namesIn(f.drives.folderOf(QLatin1Char('D'))), QStringList()) << "no half-written file";
}

// --------------------------------------------------------------- cpySelFil

TEST_F(CopyEngineTest, SelectedFilesStopAtTheFirstFailure) {
  write(QStringLiteral("C:\\data\\one.txt"), "1");
  testing::makeUnreadableFile(f.drives.host(QStringLiteral("C:\\data")) + QStringLiteral("/two.txt"));
  write(QStringLiteral("C:\\data\\three.txt"), "3");
  // cpySelFil receives no names, only the two folders; it takes the files from the selection
  // filled here. The unreadable file stands in the middle so that one file is done before it and
  // one is left after it.
  ASSERT_TRUE(f.selection.getSelFilNms({QStringLiteral("one.txt"), QStringLiteral("two.txt"), QStringLiteral("three.txt")}).ok());
  f.drives.makeFolder(QStringLiteral("D:\\bak"));
  f.dialogs.answerMessage(Answer::Ok);
  // The box comes from cpyFil; cpySelFil adds none of its own and passes the 0 on. three.txt is
  // never tried, although it could be read.
  EXPECT_EQ(cpySelFil(s, QStringLiteral("C:\\data"), QStringLiteral("D:\\bak")), 0);
  EXPECT_EQ(log(), crlfLines({QStringLiteral("Success to copy D:\\bak\\one.txt.")}));
  EXPECT_TRUE(onlyMessage().endsWith(kTrapCpyFil));
  EXPECT_EQ(namesIn(f.drives.host(QStringLiteral("D:\\bak"))), QStringList{QStringLiteral("one.txt")});
}

TEST_F(CopyEngineTest, EmptySelectionCopiesNothing) {
  f.drives.makeFolder(QStringLiteral("D:\\bak"));
  // C:\data is not even created here. An empty selection counts as success, with no box and no log
  // line.
  EXPECT_EQ(cpySelFil(s, QStringLiteral("C:\\data\\"), QStringLiteral("D:\\bak")), 1);
  EXPECT_EQ(log(), QString());
}

// ------------------------------------------------------------------ cpyFol

// The expected log of a copy of C:\data holding files and sub-folders with
// files, in the order the platform enumerates them.
QString expectedTreeLog(const FileSystem& fs, const QString& source, const QString& target) {
  // The target must end with a backslash, since names are appended to it directly. The order
  // mirrors cpyFol: the folder's own line, then its files, then each sub-folder with all that lies
  // below it.
  QString out = QStringLiteral("Success to make ") + target + QStringLiteral(".\r\n");
  QStringList subFolders;
  // The order of entries belongs to the disk, so the expectation asks for it instead of assuming
  // an alphabetical one.
  for (const QString& name : testing::platformOrder(fs, source)) {
    if (fs.attributes(nrmDir(source) + name).value().directory) subFolders << name;
    else out += QStringLiteral("Success to copy ") + target + name + QStringLiteral(".\r\n");
  }
  for (const QString& sub : subFolders) out += expectedTreeLog(fs, nrmDir(source) + sub, target + sub + QLatin1Char('\\'));
  return out;
}

TEST_F(CopyEngineTest, TreeCopyMakesTheTargetAndGoesDepthFirst) {
  write(QStringLiteral("C:\\data\\a.txt"), "a");
  write(QStringLiteral("C:\\data\\.hidden"), "h");
  write(QStringLiteral("C:\\data\\sub\\b.txt"), "b");
  write(QStringLiteral("C:\\data\\sub\\deeper\\c.txt"), "c");
  write(QStringLiteral("C:\\data\\.hiddendir\\d.txt"), "d");
  f.drives.makeFolder(QStringLiteral("C:\\data\\empty"));
  f.drives.makeFolder(QStringLiteral("D:\\bak"));
  // Worked out once from the source, which no round changes; all four spellings of the paths must
  // give this same log.
  const QString expected = expectedTreeLog(f.fs, QStringLiteral("C:\\data"), QStringLiteral("D:\\bak\\data\\"));

  const struct {
    const char* source;
    const char* destination;
  } spellings[] = {{"C:\\data", "D:\\bak"}, {"C:\\data\\", "D:\\bak\\"}, {"C:\\data", "D:\\bak\\"}, {"C:\\data\\", "D:\\bak"}};
  for (const auto& spelling : spellings) {
    SCOPED_TRACE(std::string(spelling.source) + " -> " + spelling.destination);
    // A target left from the round before would bring up the question about overwriting, for which
    // no answer is queued.
    QDir(f.drives.host(QStringLiteral("D:\\bak\\data"))).removeRecursively();
    f.log.replace(QString());
    EXPECT_EQ(cpyFol(s, QString::fromLatin1(spelling.source), QString::fromLatin1(spelling.destination)), 1);
    EXPECT_TRUE(log().startsWith(QStringLiteral("Success to make D:\\bak\\data\\.\r\n")));
    EXPECT_EQ(log(), expected);
    EXPECT_EQ(read(QStringLiteral("D:\\bak\\data\\sub\\deeper\\c.txt")), "c");
    EXPECT_EQ(read(QStringLiteral("D:\\bak\\data\\.hiddendir\\d.txt")), "d") << "hidden folders are copied";
    EXPECT_EQ(read(QStringLiteral("D:\\bak\\data\\.hidden")), "h");
    // An empty folder has no file that would cause it to be made, so it needs a check of its own.
    EXPECT_TRUE(QFileInfo(f.drives.host(QStringLiteral("D:\\bak\\data\\empty"))).isDir());
  }
  EXPECT_TRUE(f.dialogs.messages().isEmpty());
}

TEST_F(CopyEngineTest, EmptyFolderIsMade) {
  f.drives.makeFolder(QStringLiteral("C:\\e"));
  // The target takes its name from the last part of the source, here e, and a root as destination
  // gets no second backslash: D:\e\.
  EXPECT_EQ(cpyFol(s, QStringLiteral("C:\\e"), QStringLiteral("D:\\")), 1);
  EXPECT_EQ(log(), crlfLines({QStringLiteral("Success to make D:\\e\\.")}));
  EXPECT_TRUE(QFileInfo(f.drives.host(QStringLiteral("D:\\e"))).isDir());
}

TEST_F(CopyEngineTest, ExistingTargetAnsweredNoCopiesNothing) {
  write(QStringLiteral("C:\\data\\a.txt"));
  f.drives.makeFolder(QStringLiteral("D:\\bak\\data"));
  f.dialogs.answerMessage(Answer::No);
  // A refusal gives 0 just as a failure does, so a caller stops in both cases; only the messages
  // tell them apart.
  EXPECT_EQ(cpyFol(s, QStringLiteral("C:\\data"), QStringLiteral("D:\\bak")), 0);
  // The question names the full target with its closing backslash, not the destination that was
  // passed in.
  EXPECT_EQ(onlyMessage(), QStringLiteral("複写先に同名ﾌｫﾙﾀﾞD:\\bak\\data\\があります。上書きしますか？"));
  EXPECT_EQ(f.dialogs.calls().front().buttons, Buttons::YesNo);
  EXPECT_EQ(log(), QString());
  EXPECT_EQ(namesIn(f.drives.host(QStringLiteral("D:\\bak\\data"))), QStringList());
}

TEST_F(CopyEngineTest, ExistingTargetAnsweredYesCopiesUnderTheRuleAndAsksPerSubFolder) {
  write(QStringLiteral("C:\\data\\same.txt"), "source same");
  write(QStringLiteral("C:\\data\\newer.txt"), "source newer", kBase + 100);
  write(QStringLiteral("C:\\data\\sub\\b.txt"), "b");
  write(QStringLiteral("D:\\bak\\data\\same.txt"), "kept");
  write(QStringLiteral("D:\\bak\\data\\newer.txt"), "replaced");
  f.drives.makeFolder(QStringLiteral("D:\\bak\\data\\sub"));
  // One Yes for data and one for sub: the first answer does not cover the folders below. A third
  // question would find no answer queued.
  f.dialogs.answerMessage(Answer::Yes).answerMessage(Answer::Yes);
  EXPECT_EQ(cpyFol(s, QStringLiteral("C:\\data"), QStringLiteral("D:\\bak")), 1);
  EXPECT_EQ(f.dialogs.messages(),
            (QStringList{QStringLiteral("複写先に同名ﾌｫﾙﾀﾞD:\\bak\\data\\があります。上書きしますか？"),
                         QStringLiteral("複写先に同名ﾌｫﾙﾀﾞD:\\bak\\data\\sub\\があります。上書きしますか？")}));
  // Both folders existed, so there is no "Success to make" line. same.txt has equal times and is
  // skipped without a line, newer.txt is 100 s later and is replaced, and b.txt had no
  // destination.
  EXPECT_EQ(log(), crlfLines({QStringLiteral("Success to copy D:\\bak\\data\\newer.txt."),
                              QStringLiteral("Success to copy D:\\bak\\data\\sub\\b.txt.")}));
  EXPECT_EQ(read(QStringLiteral("D:\\bak\\data\\same.txt")), "kept");
  EXPECT_EQ(read(QStringLiteral("D:\\bak\\data\\newer.txt")), "source newer");
}

TEST_F(CopyEngineTest, FileOfTheTargetsNameFailsInTheFolderBox) {
  write(QStringLiteral("C:\\data\\a.txt"));
  write(QStringLiteral("D:\\bak\\data"), "a file, not a folder");
  f.dialogs.answerMessage(Answer::Ok);
  EXPECT_EQ(cpyFol(s, QStringLiteral("C:\\data"), QStringLiteral("D:\\bak")), 0);
  // The failure lies in making the folder, before any file is reached, so the folder worker
  // reports it and its box offers Cancel too.
  EXPECT_TRUE(onlyMessage().endsWith(kTrapCpyFol));
  EXPECT_EQ(f.dialogs.calls().front().buttons, Buttons::OkCancel);
  EXPECT_EQ(read(QStringLiteral("D:\\bak\\data")), "a file, not a folder");
  EXPECT_EQ(log(), QString());
}

struct CapacityCase {
  const char* name;
  int files;
  int subFolders;
  // True when the whole tree fits and is copied, false when one of the tables overflows.
  bool whole;
};

class CopyCapacity : public CopyEngineTest, public ::testing::WithParamInterface<CapacityCase> {};

TEST_P(CopyCapacity, TablesHold501FilesAnd101SubFolders) {
  const CapacityCase& c = GetParam();
  testing::writeManyFiles(f.drives, QStringLiteral("C:\\data"), c.files);
  testing::makeManyFolders(f.drives, QStringLiteral("C:\\data"), c.subFolders);
  f.drives.makeFolder(QStringLiteral("D:\\bak"));
  // An answer is queued only where a box is expected.
  if (!c.whole) f.dialogs.answerMessage(Answer::Ok);
  EXPECT_EQ(cpyFol(s, QStringLiteral("C:\\data"), QStringLiteral("D:\\bak")), c.whole ? 1 : 0);
  const QStringList copied = namesIn(f.drives.host(QStringLiteral("D:\\bak\\data")));
  if (c.whole) {
    EXPECT_EQ(copied.size(), c.files + c.subFolders);
    EXPECT_TRUE(f.dialogs.messages().isEmpty());
  } else {
    // onlyMessage also shows that the case with both tables too full reports one error, not two.
    EXPECT_EQ(onlyMessage(), errorDescription(ErrorCode::SubscriptOutOfRange) + kTrapCpyFol);
    EXPECT_EQ(f.dialogs.calls().front().buttons, Buttons::OkCancel);
    // The names are gathered before the first file is copied. An overflow at file 502 therefore
    // leaves an empty target, not one with 501 files in it.
    EXPECT_EQ(copied, QStringList()) << "the target is made, none of its files copied";
    EXPECT_EQ(log(), crlfLines({QStringLiteral("Success to make D:\\bak\\data\\.")}));
  }
}

// Each limit is tried exactly full and one over, separately for files and for sub-folders, then
// with both over.
INSTANTIATE_TEST_SUITE_P(Cases, CopyCapacity,
                         ::testing::Values(CapacityCase{"Exactly501And101", 501, 101, true},
                                           CapacityCase{"File502", 502, 0, false},
                                           CapacityCase{"SubFolder102", 0, 102, false},
                                           CapacityCase{"Both", 502, 102, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The sub-folders of a folder in the order the copy enters them.
QStringList subFoldersInOrder(const FileSystem& fs, const QString& folder) {
  // Lets a test pick "the first" or "the second" sub-folder by the real order of the copy, which
  // need not follow the names.
  QStringList out;
  for (const QString& name : testing::platformOrder(fs, folder))
    if (fs.attributes(nrmDir(folder) + name).value().directory) out << name;
  return out;
}

TEST_F(CopyEngineTest, UnreadableFileInTheSecondSubFolderEndsTheWholeCopy) {
  for (const char* sub : {"s1", "s2", "s3"}) write(QStringLiteral("C:\\data\\%1\\ok.txt").arg(QLatin1String(sub)), sub);
  const QStringList order = subFoldersInOrder(f.fs, QStringLiteral("C:\\data"));
  // ASSERT, because order is indexed up to 2 below.
  ASSERT_EQ(order.size(), 3);
  // Placed in the folder that is entered second, so one sub-folder is complete before the failure
  // and one is still to come.
  testing::makeUnreadableFile(f.drives.host(QStringLiteral("C:\\data\\") + order[1]) + QStringLiteral("/bad"));
  f.drives.makeFolder(QStringLiteral("D:\\bak"));
  f.dialogs.answerMessage(Answer::Ok);

  EXPECT_EQ(cpyFol(s, QStringLiteral("C:\\data"), QStringLiteral("D:\\bak")), 0);
  EXPECT_TRUE(onlyMessage().endsWith(kTrapCpyFil)) << "reported once, by cpyFil";
  // The buttons confirm it: with OK alone this is the file worker's box. The folder levels above
  // pass the 0 up without a box of their own.
  EXPECT_EQ(f.dialogs.calls().front().buttons, Buttons::Ok);
  QStringList expected{QStringLiteral("Success to make D:\\bak\\data\\."),
                       QStringLiteral("Success to make D:\\bak\\data\\%1\\.").arg(order[0]),
                       QStringLiteral("Success to copy D:\\bak\\data\\%1\\ok.txt.").arg(order[0]),
                       QStringLiteral("Success to make D:\\bak\\data\\%1\\.").arg(order[1])};
  const QStringList second = testing::platformOrder(f.fs, QStringLiteral("C:\\data\\") + order[1]);
  // Inside the second folder ok.txt is copied only if the disk lists it before bad, so its line is
  // expected only then.
  if (second.indexOf(QStringLiteral("ok.txt")) < second.indexOf(QStringLiteral("bad")))
    expected << QStringLiteral("Success to copy D:\\bak\\data\\%1\\ok.txt.").arg(order[1]);
  EXPECT_EQ(log(), crlfLines(expected));
  EXPECT_FALSE(f.drives.exists(QStringLiteral("D:\\bak\\data\\") + order[2])) << "nothing after the failure";
  EXPECT_FALSE(f.drives.exists(QStringLiteral("D:\\bak\\data\\") + order[1] + QStringLiteral("\\bad")));
}

TEST_F(CopyEngineTest, CancelInTheFolderBoxEndsTheSystemAtOnce) {
  write(QStringLiteral("C:\\data\\x\\a.txt"));
  write(QStringLiteral("C:\\data\\y\\a.txt"));
  const QStringList order = subFoldersInOrder(f.fs, QStringLiteral("C:\\data"));
  ASSERT_EQ(order.size(), 2);
  // 102 sub-folders are one more than the table holds. This makes the folder worker fail inside
  // the sub-folder entered first, which brings up the box with a Cancel button.
  testing::makeManyFolders(f.drives, QStringLiteral("C:\\data\\") + order[0], 102);
  f.drives.makeFolder(QStringLiteral("D:\\bak"));
  f.dialogs.answerMessage(Answer::Cancel);

  // With OK the call would return 0; Cancel leaves it by an exception instead, through all folder
  // levels at once.
  EXPECT_THROW(cpyFol(s, QStringLiteral("C:\\data"), QStringLiteral("D:\\bak")), SystemEnded);
  ASSERT_EQ(f.dialogs.calls().size(), 2u);
  // After the box the only further call is the end of the system. No level above shows another
  // message.
  EXPECT_EQ(f.dialogs.calls()[1].kind, DialogCall::Kind::End);
  EXPECT_FALSE(f.drives.exists(QStringLiteral("D:\\bak\\data\\") + order[1])) << "nothing copied after Cancel";
  EXPECT_EQ(namesIn(f.drives.host(QStringLiteral("D:\\bak\\data\\") + order[0])), QStringList());
}

TEST_F(CopyEngineTest, CopyIntoItsOwnTreeIsRefusedBeforeAnythingIsMade) {
  write(QStringLiteral("C:\\data\\a.txt"));
  write(QStringLiteral("C:\\data\\sub\\b.txt"));
  // Compared after each round, so a folder made before the refusal would be noticed.
  const QStringList before = namesIn(f.drives.host(QStringLiteral("C:\\data")));
  const struct {
    const char* destination;
    const char* target;
  } cases[] = {{"C:\\data", "C:\\data\\data\\"},
               {"c:\\DATA\\sub\\", "c:\\DATA\\sub\\data\\"},
               {"C:\\", "C:\\data\\"},  // the target is the folder itself
               {"C:\\data\\sub", "C:\\data\\sub\\data\\"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.destination);
    f.dialogs.answerMessage(Answer::Ok);
    EXPECT_EQ(cpyFol(s, QStringLiteral("C:\\data"), QString::fromLatin1(c.destination)), 0);
    // The messages of all rounds add up, so the latest one is taken. The target keeps the spelling
    // that was passed in, such as c:\DATA\sub\data\, while the comparison ignores case.
    EXPECT_EQ(f.dialogs.messages().back(), copyIntoItselfMessage(QString::fromLatin1(c.target), QStringLiteral("C:\\data\\")));
    EXPECT_EQ(f.dialogs.calls().back().buttons, Buttons::Ok);
    EXPECT_EQ(namesIn(f.drives.host(QStringLiteral("C:\\data"))), before);
    EXPECT_EQ(namesIn(f.drives.host(QStringLiteral("C:\\data\\sub"))), QStringList{QStringLiteral("b.txt")});
    EXPECT_EQ(log(), QString());
  }
}

TEST_F(CopyEngineTest, CopyThroughALinkIntoItsOwnTreeIsRefused) {
  write(QStringLiteral("C:\\data\\a.txt"));
  // D:\inside is the same folder as C:\data\sub.
  f.drives.makeFolder(QStringLiteral("C:\\data\\sub"));
  ASSERT_EQ(::symlink(qPrintable(f.drives.host(QStringLiteral("C:\\data\\sub"))),
                      qPrintable(f.drives.folderOf(QLatin1Char('D')) + QStringLiteral("/inside"))),
            0);
  f.dialogs.answerMessage(Answer::Ok);
  EXPECT_EQ(cpyFol(s, QStringLiteral("C:\\data"), QStringLiteral("D:\\inside")), 0);
  EXPECT_EQ(namesIn(f.drives.host(QStringLiteral("C:\\data\\sub"))), QStringList());
}

TEST_F(CopyEngineTest, DriveRootCannotBeATargetName) {
  write(QStringLiteral("C:\\a.txt"));
  f.drives.makeFolder(QStringLiteral("D:\\bak"));
  f.dialogs.answerMessage(Answer::Ok);
  // A root has no last part from which D:\bak\... could take a name, so the copy fails with
  // BadFileName before anything is made.
  EXPECT_EQ(cpyFol(s, QStringLiteral("C:\\"), QStringLiteral("D:\\bak")), 0);
  EXPECT_EQ(onlyMessage(), errorDescription(ErrorCode::BadFileName) + kTrapCpyFol);
  EXPECT_EQ(namesIn(f.drives.host(QStringLiteral("D:\\bak"))), QStringList());
}

TEST_F(CopyEngineTest, CopyingTwiceUnderTheRuleCopiesNothingNew) {
  // An odd second is the value a two-second disk could not keep, so the second run also shows that
  // the time came over unchanged.
  write(QStringLiteral("C:\\data\\a.txt"), "a", kBase + 1);  // an odd second
  write(QStringLiteral("C:\\data\\sub\\b.txt"), "b");
  f.drives.makeFolder(QStringLiteral("D:\\bak"));
  ASSERT_EQ(cpyFol(s, QStringLiteral("C:\\data"), QStringLiteral("D:\\bak")), 1);
  f.log.replace(QString());
  // Both folders exist by now, so the second run asks for data and for sub.
  f.dialogs.answerMessage(Answer::Yes).answerMessage(Answer::Yes);
  EXPECT_EQ(cpyFol(s, QStringLiteral("C:\\data"), QStringLiteral("D:\\bak")), 1);
  // Files with equal times are skipped without a line, and no folder is made, so the log stays
  // empty while the result is 1.
  EXPECT_EQ(log(), QString());
}

TEST_F(CopyEngineTest, NamesDifferingOnlyInCaseStayDistinctOnACaseSensitiveDisk) {
  // A case-sensitive source may hold both; so may the target: both arrive,
  // into a new target and into an existing one alike.
  f.drives.makeFolder(QStringLiteral("C:\\data"));
  for (const char* name : {"A.TXT", "a.txt"}) {
    // Opened by its exact path on the host, so each spelling makes its own file. The content is
    // the name itself, which shows if one file was written over the other.
    QFile file(f.drives.host(QStringLiteral("C:\\data")) + QLatin1Char('/') + QLatin1String(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(name);
  }
  f.drives.makeFolder(QStringLiteral("D:\\bak"));
  for (bool existingTarget : {false, true}) {
    SCOPED_TRACE(existingTarget ? "existing target" : "new target");
    // With the rule on, the second round would skip both files for their equal times and not test
    // the overwriting.
    f.window.cpy = false;
    if (existingTarget) f.dialogs.answerMessage(Answer::Yes);
    EXPECT_EQ(cpyFol(s, QStringLiteral("C:\\data"), QStringLiteral("D:\\bak")), 1);
    EXPECT_EQ(namesIn(f.drives.host(QStringLiteral("D:\\bak\\data"))),
              (QStringList{QStringLiteral("A.TXT"), QStringLiteral("a.txt")}));
    EXPECT_EQ(read(QStringLiteral("D:\\bak\\data\\A.TXT")), "A.TXT");
    EXPECT_EQ(read(QStringLiteral("D:\\bak\\data\\a.txt")), "a.txt");
  }
  // A typed destination is still found whatever its case: README.TXT alone
  // in the source replaces readme.txt in the target, keeping its spelling.
  f.drives.writeFile(QStringLiteral("C:\\one\\README.TXT"), "new");
  f.drives.writeFile(QStringLiteral("D:\\bak\\readme.txt"), "old");
  f.window.cpy = false;
  // Here no file has the exact spelling, so the one that differs in case is the destination. When
  // A.TXT and a.txt both exist, each exact name takes its own file.
  EXPECT_EQ(cpyFil(s, QStringLiteral("C:\\one\\README.TXT"), QStringLiteral("D:\\bak")), 1);
  EXPECT_EQ(read(QStringLiteral("D:\\bak\\readme.txt")), "new");
  EXPECT_FALSE(namesIn(f.drives.host(QStringLiteral("D:\\bak"))).contains(QStringLiteral("README.TXT")));
}

TEST_F(CopyEngineTest, DeepTreeIsCopiedWithoutADescriptorPerLevel) {
  // Deeper than a process may hold open descriptors at once (1024 here).
  struct rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
  // without special rights.
  const struct rlimit small{64, limit.rlim_max};
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &small), 0);
  QString path = QStringLiteral("C:\\deep");
  // 100 levels below C:\deep against 64 descriptors: holding one open for each level would run out
  // before the leaf.
  for (int i = 0; i < 100; ++i) path += QStringLiteral("\\d");
  write(path + QStringLiteral("\\leaf.txt"), "leaf");
  f.drives.makeFolder(QStringLiteral("D:\\bak"));
  // The result is stored and checked later, so the old limit is back before an expectation can
  // fail or another test starts.
  const int16_t result = cpyFol(s, QStringLiteral("C:\\deep"), QStringLiteral("D:\\bak"));
  ::setrlimit(RLIMIT_NOFILE, &limit);
  EXPECT_EQ(result, 1);
  // mid(3) takes off "C:\", so the path goes on as D:\bak\deep\d\d and so on down to the leaf.
  EXPECT_EQ(read(QStringLiteral("D:\\bak\\") + path.mid(3) + QStringLiteral("\\leaf.txt")), "leaf");
}

}  // namespace
}  // namespace kavrel
