// The archive commands and the start-up extraction, driven through the real
// handler over sandboxed drives. Command lines are read from the stand-in
// archivers; the real libraries are exercised in archive_real_test.cpp.
#include "archive/mnu_arc.h"

#include "archive/tests/archive_test_support.h"
#include "core/paths.h"

#include <gtest/gtest.h>

namespace kavrel::testing {
namespace {

const QString kPrevious = QStringLiteral("previous log\r\n");
const QString kNoDestination = QStringLiteral("転送先ﾃﾞｨﾚｸﾄﾘを指定してください");
const QString kExtractOne = QStringLiteral("解凍する圧縮ﾌｧｲﾙを1個指定してください");
const QString kListOne = QStringLiteral("一覧する圧縮ﾌｧｲﾙを1個指定してください");
const QString kNoLibrary = QStringLiteral("対応するdllがありません");

// Builds the expected text of a trap box: the error's description followed by the procedure that
// trapped it, for example "(in mnuArc_Click)".
QString trapText(ErrorCode code, const char* procedure) {
  return errorDescription(code) + QStringLiteral("(in ") + QLatin1String(procedure) + QLatin1Char(')');
}

// The hourglass was set first and the default pointer came back last, after
// every message box had been closed.
void expectPointerBackAfterBoxes(const ScriptedDialogs& dialogs) {
  const auto& calls = dialogs.calls();
  // Has to stop here when nothing was recorded, because front() and back() of an empty list are
  // undefined.
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front().kind, DialogCall::Kind::Busy);
  EXPECT_TRUE(calls.front().busy);
  EXPECT_EQ(calls.back().kind, DialogCall::Kind::Busy);
  EXPECT_FALSE(calls.back().busy);
  // One change switches the hourglass on and one switches it off. With the first and last calls
  // checked above, this rules out a switch between two boxes.
  EXPECT_EQ(dialogs.busyChanges(), 2);
  EXPECT_FALSE(dialogs.busy());
}

// Numbers are padded to three digits, so 501 names run from f000.txt to f500.txt and list order
// equals name order.
QStringList manyNames(int count) {
  QStringList names;
  for (int i = 0; i < count; ++i) names << QStringLiteral("f%1.txt").arg(i, 3, 10, QLatin1Char('0'));
  return names;
}

// Commands whose library cannot be loaded: the program folder is empty, so
// any library call shows up as a trap box.
class ArcNoLibrary : public ::testing::Test {
 protected:
  // The known text goes into the pane, and f.log.text() gives it back until a command writes a
  // report. Tests that expect an untouched log compare with kPrevious.
  void SetUp() override {
    installProgramFolder(f, QString());
    f.pane.setText(kPrevious);
    f.window.folder = QStringLiteral("C:\\in");
    f.window.dstDir = QStringLiteral("c:\\tmp");
  }
  SessionFixture f{QStringLiteral("ACD")};
};

// Commands over the stand-in archivers.
class ArcFake : public ArcNoLibrary {
 protected:
  void SetUp() override {
    ArcNoLibrary::SetUp();
    installProgramFolder(f, fakeArchiverFolder());
  }
  FakeArchiverCalls calls;
};

TEST(CompressArchiveName, FollowsTheNameRules) {
  struct Case {
    const char* box;
    const char* folder;
    QString expected;
  } cases[] = {
      {"", "C:\\work\\docs", QStringLiteral("docs.lzh")},
      {"", "C:\\work\\docs\\", QStringLiteral("docs.lzh")},
      {"data.LZH", "C:\\work", QStringLiteral("data.lzh")},
      {"data", "C:\\work", QStringLiteral("data.lzh")},
      {"data.zip", "C:\\work", QStringLiteral("data.zip.lzh")},
      {"data.lzh.lzh", "C:\\work", QStringLiteral("data.lzh.lzh")},
      {" ", "C:\\work", QStringLiteral(" .lzh")},
      {"", "C:\\", QStringLiteral("C:.lzh")},
      {".lzh", "C:\\work", QStringLiteral(".lzh")},
      {"lzh", "C:\\work", QStringLiteral("lzh.lzh")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    EXPECT_EQ(compressArchiveName(QString::fromUtf8(c.box), QString::fromUtf8(c.folder)), c.expected);
  }
}

// Runs the name rules through the whole command. The source folder is closed with a backslash
// unless it has one already, as "C:\" does.
TEST_F(ArcFake, CompressNamesTheArchiveByTheRulesOnTheCommandLine) {
  KAVREL_REQUIRE_LOADER();
  struct Case {
    const char* box;
    const char* folder;
    const char* line;
  } cases[] = {
      {"", "C:\\work\\docs", R"(a -d1 "c:\tmp\docs.lzh" "C:\work\docs\")"},
      {"data.LZH", "C:\\work", R"(a -d1 "c:\tmp\data.lzh" "C:\work\")"},
      {"data", "C:\\work", R"(a -d1 "c:\tmp\data.lzh" "C:\work\")"},
      {"data.zip", "C:\\work", R"(a -d1 "c:\tmp\data.zip.lzh" "C:\work\")"},
      {"data.lzh.lzh", "C:\\work", R"(a -d1 "c:\tmp\data.lzh.lzh" "C:\work\")"},
      {" ", "C:\\work", R"(a -d1 "c:\tmp\ .lzh" "C:\work\")"},
      {"", "C:\\", R"(a -d1 "c:\tmp\C:.lzh" "C:\")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    // Without this the lines of earlier rows would still be there, and the comparison with a
    // single line would fail from the second row on.
    calls.clear();
    f.window.cmpFil = QString::fromUtf8(c.box);
    f.window.folder = QString::fromUtf8(c.folder);
    mnuArc_Click(f.session, 0);
    const QString line = QString::fromUtf8(c.line);
    EXPECT_EQ(calls.lines(), QStringList{QStringLiteral("Unlha\t") + line});
    EXPECT_EQ(f.log.text(), fakeReport(QStringLiteral("Unlha"), line));
  }
  // Stands after the loop and so covers all rows: no box was shown in any of them.
  EXPECT_TRUE(f.dialogs.messages().isEmpty());
}

// Selected files switch the command from -d1 to -a1, and the names follow the folder in the order
// of the selection, unsorted and with their case kept. The quotes keep "a b.txt" one argument.
TEST_F(ArcFake, CompressListsTheSelectedFilesInListOrder) {
  KAVREL_REQUIRE_LOADER();
  f.window.folder = QStringLiteral("C:\\work\\docs");
  f.window.selected = {QStringLiteral("b.txt"), QStringLiteral("a b.txt"), QStringLiteral("c.TXT")};
  mnuArc_Click(f.session, 0);
  const QString line = QStringLiteral(R"(a -a1 "c:\tmp\docs.lzh" "C:\work\docs\" "b.txt" "a b.txt" "c.TXT")");
  EXPECT_EQ(calls.lines(), QStringList{QStringLiteral("Unlha\t") + line});
  EXPECT_EQ(f.log.text(), fakeReport(QStringLiteral("Unlha"), line));
  expectPointerBackAfterBoxes(f.dialogs);
}

// The counterpart with no selection: -d1 and the folder, with no file names after it.
TEST_F(ArcFake, CompressWithNothingSelectedNamesTheFolderAlone) {
  KAVREL_REQUIRE_LOADER();
  f.window.folder = QStringLiteral("C:\\work\\docs");
  f.window.cmpFil = QStringLiteral("backup");
  mnuArc_Click(f.session, 0);
  EXPECT_EQ(calls.lines(), QStringList{QStringLiteral(R"(Unlha	a -d1 "c:\tmp\backup.lzh" "C:\work\docs\")")});
}

// 501 is the largest selection accepted; one more is trapped, as
// FiveHundredTwoSelectedFilesAreTrapped shows.
TEST_F(ArcFake, FiveHundredOneSelectedFilesAreAllTaken) {
  KAVREL_REQUIRE_LOADER();
  f.window.selected = manyNames(501);
  mnuArc_Click(f.session, 0);
  const QStringList lines = calls.lines();
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral(R"( "f499.txt" "f500.txt")")));
  // Counts the closing quotes after .txt, one for each file. The archive is in.lzh, named after
  // C:\in, so it does not add to the count.
  EXPECT_EQ(lines[0].count(QStringLiteral(".txt\"")), 501);
}

// Result 3 brings up no box: the report is the only sign of a failure. A bare line feed in the
// answer reaches the log as CR LF.
TEST_F(ArcFake, TheReportReplacesTheLogWhateverTheResult) {
  KAVREL_REQUIRE_LOADER();
  calls.set("KAVREL_FAKE_RESULT", QStringLiteral("3"));
  calls.set("KAVREL_FAKE_ANSWER", QStringLiteral("broken\narchive"));
  mnuArc_Click(f.session, 0);
  EXPECT_EQ(f.log.text(), QStringLiteral("broken\r\narchive"));
  calls.set("KAVREL_FAKE_ANSWER", QString());
  f.window.selected = {QStringLiteral("a.lzh")};
  mnuArc_Click(f.session, 2);
  EXPECT_EQ(f.log.text(), QString());  // an empty report empties the log
  EXPECT_TRUE(f.dialogs.messages().isEmpty());
}

TEST_F(ArcFake, ExtractIntoAFolderNamedAfterTheArchive) {
  KAVREL_REQUIRE_LOADER();
  f.window.selected = {QStringLiteral("Photos.ZIP")};
  f.window.mkFol = true;
  mnuArc_Click(f.session, 1);
  const QString line = QStringLiteral(R"(-xs "C:\in\Photos.ZIP" "c:\tmp\Photos\")");
  EXPECT_EQ(calls.lines(), QStringList{QStringLiteral("UnZip\t") + line});
  EXPECT_EQ(f.log.text(), fakeReport(QStringLiteral("UnZip"), line));
  expectPointerBackAfterBoxes(f.dialogs);
}

// Without mkFol the destination is used as it stands, and its closing backslash is not doubled.
// The mixed case of .LzH still selects Unlha.
TEST_F(ArcFake, ExtractIntoTheDestinationItself) {
  KAVREL_REQUIRE_LOADER();
  f.window.selected = {QStringLiteral("data.LzH")};
  f.window.mkFol = false;
  f.window.dstDir = QStringLiteral("D:\\out\\");
  mnuArc_Click(f.session, 1);
  EXPECT_EQ(calls.lines(), QStringList{QStringLiteral(R"(Unlha	x -a1 "C:\in\data.LzH" "D:\out\")")});
}

// The recorded lines are not cleared between the two commands, so both are expected. The log, by
// contrast, holds only the second report.
TEST_F(ArcFake, ListDispatchesByExtension) {
  KAVREL_REQUIRE_LOADER();
  f.window.selected = {QStringLiteral("a.lzh")};
  mnuArc_Click(f.session, 2);
  f.window.selected = {QStringLiteral("b.Zip")};
  mnuArc_Click(f.session, 2);
  EXPECT_EQ(calls.lines(), (QStringList{QStringLiteral(R"(Unlha	l "C:\in\a.lzh")"),
                                        QStringLiteral(R"(UnZip	-l "C:\in\b.Zip")")}));
  EXPECT_EQ(f.log.text(), fakeReport(QStringLiteral("UnZip"), QStringLiteral(R"(-l "C:\in\b.Zip")")));
}

// Paths stand between double quotes on the command line, so a quote inside a name would end the
// argument early and " -x " would be read as an option. The command is trapped with BadFileName
// instead, and no library is called.
TEST_F(ArcFake, APathHoldingAQuoteIsRefusedBeforeTheLibrary) {
  KAVREL_REQUIRE_LOADER();
  f.window.selected = {QStringLiteral("a\" -x \"b.txt")};
  // Answers are queued before the command runs, because the box opens and closes inside the call.
  f.dialogs.answerMessage();
  mnuArc_Click(f.session, 0);
  EXPECT_TRUE(calls.lines().isEmpty());
  EXPECT_EQ(f.dialogs.messages(), QStringList{trapText(ErrorCode::BadFileName, "mnuArc_Click")});
  EXPECT_EQ(f.log.text(), kPrevious);
}

// Extract and list first want exactly one selected file; compress has no such test. Next comes the
// destination, which list skips, and last the extension. Rows that break two rules at once fix
// this order: an empty selection with an empty destination gives the selection message. The last
// extension decides, so a.lzh.txt and big.zip.000 have no library.
TEST_F(ArcNoLibrary, ValidationMessagesInTheirOrder) {
  struct Case {
    int index;
    QStringList selected;
    const char* dst;
    QString message;
  } cases[] = {
      {1, {}, "c:\\tmp", kExtractOne},
      {1, {QStringLiteral("a.lzh"), QStringLiteral("b.lzh")}, "c:\\tmp", kExtractOne},
      {1, {}, "", kExtractOne},  // the selection is checked first
      {2, {}, "c:\\tmp", kListOne},
      {2, {QStringLiteral("a.lzh"), QStringLiteral("b.zip")}, "c:\\tmp", kListOne},
      {0, {}, "", kNoDestination},
      {0, {QStringLiteral("a.txt")}, " ", kNoDestination},
      {0, {}, "c", kNoDestination},
      {1, {QStringLiteral("a.lzh")}, "", kNoDestination},
      {1, {QStringLiteral("notes.txt")}, "", kNoDestination},  // destination before extension
      {1, {QStringLiteral("notes.txt")}, "c:\\tmp", kNoLibrary},
      {1, {QStringLiteral("readme")}, "c:\\tmp", kNoLibrary},
      {1, {QStringLiteral("a.lzh.txt")}, "c:\\tmp", kNoLibrary},
      {2, {QStringLiteral("notes.txt")}, "", kNoLibrary},  // list has no destination test
      {2, {QStringLiteral("big.zip.000")}, "c:\\tmp", kNoLibrary},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(QStringLiteral("index %1, %2 selected, dst \"%3\"")
                     .arg(c.index)
                     .arg(c.selected.size())
                     .arg(QLatin1String(c.dst))
                     .toStdString());
    // A fresh session for a row keeps its messages and pointer changes apart from those of the
    // other rows.
    SessionFixture g{QStringLiteral("C")};
    installProgramFolder(g, QString());
    g.pane.setText(kPrevious);
    g.window.folder = QStringLiteral("C:\\in");
    g.window.selected = c.selected;
    g.window.dstDir = QString::fromUtf8(c.dst);
    g.dialogs.answerMessage();
    mnuArc_Click(g.session, c.index);
    EXPECT_EQ(g.dialogs.messages(), QStringList{c.message});
    EXPECT_EQ(g.log.text(), kPrevious);
    // Refused commands switch the hourglass on and off as well, so the pointer must come back here
    // too.
    expectPointerBackAfterBoxes(g.dialogs);
  }
}

// "c:" passes the destination test, while "c" alone is refused in the table above.
TEST_F(ArcNoLibrary, ABareDriveIsADestination) {
  f.window.dstDir = QStringLiteral("c:");
  f.dialogs.answerMessage();
  mnuArc_Click(f.session, 0);
  // It got as far as the library, which is not there.
  EXPECT_EQ(f.dialogs.messages(), QStringList{trapText(ErrorCode::CannotLoad, "mnuArc_Click")});
}

// Covers the three commands and both libraries, with extensions in either case. The destination is
// left as the fixture sets it.
TEST_F(ArcNoLibrary, ALibraryThatCannotBeLoadedIsTrappedAndLeavesTheLog) {
  const struct {
    int index;
    const char* selected;
  } cases[] = {{0, nullptr}, {0, "a.txt"}, {1, "a.lzh"}, {1, "a.ZIP"}, {2, "a.LZH"}, {2, "a.zip"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    SessionFixture g{QStringLiteral("C")};
    installProgramFolder(g, QString());
    g.pane.setText(kPrevious);
    // A null entry stands for compress with nothing selected; fromUtf8 would turn it into an empty
    // name, which is a selection of one.
    if (c.selected) g.window.selected = {QString::fromUtf8(c.selected)};
    g.dialogs.answerMessage();
    mnuArc_Click(g.session, c.index);
    EXPECT_EQ(g.dialogs.messages(), QStringList{trapText(ErrorCode::CannotLoad, "mnuArc_Click")});
    EXPECT_EQ(g.log.text(), kPrevious);
    expectPointerBackAfterBoxes(g.dialogs);
  }
}

// The limit comes before the other tests: extract and list would otherwise answer 502 files with
// their "one file" message.
TEST_F(ArcNoLibrary, FiveHundredTwoSelectedFilesAreTrapped) {
  for (int index = 0; index < 3; ++index) {
    SCOPED_TRACE(index);
    SessionFixture g{QStringLiteral("C")};
    installProgramFolder(g, QString());
    g.pane.setText(kPrevious);
    g.window.selected = manyNames(502);
    g.dialogs.answerMessage();
    mnuArc_Click(g.session, index);
    EXPECT_EQ(g.dialogs.messages(), QStringList{trapText(ErrorCode::SubscriptOutOfRange, "mnuArc_Click")});
    EXPECT_EQ(g.log.text(), kPrevious);
    expectPointerBackAfterBoxes(g.dialogs);
  }
}

// Not even the hourglass is recorded, so the index is tested before anything else happens.
TEST_F(ArcNoLibrary, AnIndexOutsideTheArrayDoesNothing) {
  mnuArc_Click(f.session, 3);
  mnuArc_Click(f.session, -1);
  EXPECT_TRUE(f.dialogs.calls().empty());
  EXPECT_EQ(f.log.text(), kPrevious);
}

// Start-up.

TEST_F(ArcNoLibrary, StartUpWithoutAnArgumentDoesNothing) {
  // A lone blank counts as no argument, just like the empty text.
  for (const char* argument : {"", " "}) {
    SCOPED_TRACE(argument);
    extractAtStartup(f.session, QString::fromUtf8(argument));
  }
  EXPECT_TRUE(f.dialogs.calls().empty());
  EXPECT_EQ(f.log.text(), kPrevious);
}

// The quotes count as part of the argument. The text then ends in .lzh" and not in .lzh, so no
// library matches; the same path without quotes gets as far as loading one.
TEST_F(ArcNoLibrary, StartUpWithAQuotedArgumentFindsNoLibrary) {
  f.dialogs.answerMessage();
  extractAtStartup(f.session, QStringLiteral(R"("C:\in\data.lzh")"));
  EXPECT_EQ(f.dialogs.messages(), QStringList{kNoLibrary});
  EXPECT_EQ(f.log.text(), kPrevious);
  EXPECT_FALSE(f.dialogs.busy());
}

// This argument gives the "no library" message when a destination is set. Getting the destination
// message instead shows which test comes first.
TEST_F(ArcNoLibrary, StartUpChecksTheDestinationFirst) {
  f.window.dstDir = QString();
  f.dialogs.answerMessage();
  extractAtStartup(f.session, QStringLiteral(R"("C:\in\data.lzh")"));
  EXPECT_EQ(f.dialogs.messages(), QStringList{kNoDestination});
}

// The trap names Form_Load, since the failure happens outside mnuArc_Click. The program has to
// stay usable, so no End call may be recorded.
TEST_F(ArcNoLibrary, AStartUpFailureIsShownAndDoesNotEndTheSystem) {
  f.dialogs.answerMessage();
  extractAtStartup(f.session, QStringLiteral(R"(C:\in\data.lzh)"));
  EXPECT_EQ(f.dialogs.messages(), QStringList{trapText(ErrorCode::CannotLoad, "Form_Load")});
  EXPECT_EQ(f.log.text(), kPrevious);
  EXPECT_FALSE(f.dialogs.busy());
  for (const DialogCall& call : f.dialogs.calls()) EXPECT_NE(call.kind, DialogCall::Kind::End);
}

// The archive's name without its extension becomes the target folder, as with the extract command;
// mkFol is left as the fixture sets it.
TEST_F(ArcFake, StartUpExtractsTheArgument) {
  KAVREL_REQUIRE_LOADER();
  extractAtStartup(f.session, QStringLiteral(R"(C:\in\data.lzh)"));
  const QString line = QStringLiteral(R"(x -a1 "C:\in\data.lzh" "c:\tmp\data\")");
  EXPECT_EQ(calls.lines(), QStringList{QStringLiteral("Unlha\t") + line});
  EXPECT_EQ(f.log.text(), fakeReport(QStringLiteral("Unlha"), line));
}

// Blanks do not split the argument. The whole text is taken as one path, so its last extension
// selects Unlha and its last part names the folder "data", although x.zip stands earlier in it.
TEST_F(ArcFake, StartUpTakesAnArgumentWithASpaceAsOneText) {
  KAVREL_REQUIRE_LOADER();
  extractAtStartup(f.session, QStringLiteral(R"(C:\in\a b\x.zip C:\in\data.lzh)"));
  EXPECT_EQ(calls.lines(),
            QStringList{QStringLiteral(R"(Unlha	x -a1 "C:\in\a b\x.zip C:\in\data.lzh" "c:\tmp\data\")")});
}

// A start-up argument may be a path of the host. It is turned back into its C: path before the
// library and the folder name are worked out, so the command line carries drive paths alone.
TEST_F(ArcFake, StartUpNamesAHostPathByItsDrive) {
  KAVREL_REQUIRE_LOADER();
  f.drives.writeFile(QStringLiteral("C:\\in\\Data.zip"), "x");
  extractAtStartup(f.session, f.drives.host(QStringLiteral("C:\\in\\Data.zip")));
  EXPECT_EQ(calls.lines(), QStringList{QStringLiteral(R"(UnZip	-xs "C:\in\Data.zip" "c:\tmp\Data\")")});
}

}  // namespace
}  // namespace kavrel::testing
