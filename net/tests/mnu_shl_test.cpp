// Tests of the program launchers: a stand-in program of ours as the
// configured program records what it was started with.
#include "net/mnu_int.h"
#include "net/mnu_shl.h"
#include "net/tests/recorder.h"
#include "tests/support/session_fixture.h"

#include <QDir>

#include <gtest/gtest.h>

namespace kavrel {
namespace {

using testing::Recorder;
using testing::ScriptedDialogs;
using testing::SessionFixture;

// Clicks the launcher menu items, and the home page item of mnuInt_Click, and checks the exact
// command each one starts. Recorder puts a copy of a small program at a Windows path in the
// sandbox; the click starts it, and the copy writes its argv and working folder to a file. wait()
// reads that file and deletes it, so every launch must be waited for before the next or the two
// records get mixed up. Failed launches show up as one scripted message box and no record. The
// program settings are read from the fixture at click time, so a test can change them between
// clicks.
class LauncherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // binEdt is not set here, and the failure test counts on it being empty.
    fixture_.appSet.txtEdt = defaults::kTxtEdt;
    fixture_.appSet.picEdt = defaults::kPicEdt;
    fixture_.appSet.brwNam = defaults::kBrwNam;
    // A marker text: a launcher that wrote to the log or cleared it would change this.
    fixture_.pane.setText(QStringLiteral("earlier log\r\n"));
    fixture_.drives.writeFile(QStringLiteral("C:\\docs\\a.txt"), "a");
    fixture_.drives.writeFile(QStringLiteral("C:\\docs\\b.txt"), "b");
    fixture_.drives.writeFile(QStringLiteral("C:\\docs\\my file.txt"), "m");
    fixture_.drives.writeFile(QStringLiteral("C:\\pic.bmp"), "p");
  }
  QString host(const QString& windowsPath) const { return fixture_.drives.host(windowsPath); }
  // Changes what the window reports and nothing else; the session takes its own snapshot of the
  // selection when an item needs one.
  void select(const QString& folder, const QStringList& names) {
    fixture_.window.folder = folder;
    fixture_.window.selected = names;
  }
  // Nothing but the start happened: no log, no pointer, no setting changed.
  void expectNoSideEffects(const AppSettings& before) {
    EXPECT_EQ(fixture_.pane.text(), QStringLiteral("earlier log\r\n"));
    EXPECT_EQ(fixture_.dialogs.busyChanges(), 0);
    EXPECT_EQ(fixture_.appSet.txtEdt, before.txtEdt);
    EXPECT_EQ(fixture_.appSet.brwNam, before.brwNam);
  }

  SessionFixture fixture_;
  // Must stay below fixture_: the recorder keeps a reference to the fixture's drives and takes its
  // record path from them while it is being built.
  Recorder recorder_{fixture_.drives};
};

TEST_F(LauncherTest, EditorAloneWhenNoFileIsSelected) {
  const QString notepad = recorder_.installAt(QStringLiteral("C:\\windows\\notepad.exe"));
  const AppSettings before = fixture_.appSet;
  select(QStringLiteral("C:\\docs"), {});
  mnuShl_Click(fixture_.session, 0);
  const auto record = recorder_.wait();
  ASSERT_TRUE(record);
  // The whole argv is compared, so an empty second argument in place of the missing file would
  // fail here.
  EXPECT_EQ(record->argv, QStringList{notepad});
  EXPECT_EQ(record->cwd, QDir::currentPath());  // the system's own, not C:\docs
  EXPECT_TRUE(fixture_.dialogs.calls().empty());
  expectNoSideEffects(before);
}

struct OpenCase {
  const char* trace;
  QString folder;
  QStringList selected;
  QStringList arguments;  // Windows paths, translated by the test
};

TEST_F(LauncherTest, OpensOnlyTheFirstSelectedFileWithoutQuotes) {
  const QString notepad = recorder_.installAt(QStringLiteral("C:\\windows\\notepad.exe"));
  const AppSettings before = fixture_.appSet;
  // The expected words are host paths because the started program sees translated arguments. The
  // folder with a trailing separator must not gain a second one, and in the last row just the
  // first word, C:\docs\my, is a drive path, so file.txt arrives as it was typed.
  const OpenCase cases[] = {
      {"two files", QStringLiteral("C:\\docs"), {"a.txt", "b.txt"}, {host("C:\\docs\\a.txt")}},
      {"folder with trailing separator", QStringLiteral("C:\\docs\\"), {"b.txt"}, {host("C:\\docs\\b.txt")}},
      {"drive root", QStringLiteral("C:\\"), {"pic.bmp"}, {host("C:\\pic.bmp")}},
      // No quotes are added, so the name splits into two words.
      {"name with a space", QStringLiteral("C:\\docs"), {"my file.txt"}, {host("C:\\docs\\my"), "file.txt"}},
  };
  for (const OpenCase& row : cases) {
    SCOPED_TRACE(row.trace);
    select(row.folder, row.selected);
    mnuShl_Click(fixture_.session, 0);
    const auto record = recorder_.wait();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->argv, QStringList{notepad} + row.arguments);
  }
  EXPECT_TRUE(fixture_.dialogs.calls().empty());
  expectNoSideEffects(before);
}

TEST_F(LauncherTest, EachItemUsesItsOwnSetting) {
  // The order is the menu's: position 0 to 3 is the index passed to mnuShl_Click.
  QString* settings[] = {&fixture_.appSet.txtEdt, &fixture_.appSet.picEdt, &fixture_.appSet.binEdt,
                         &fixture_.appSet.brwNam};
  select(QStringLiteral("C:\\docs"), {"a.txt"});
  for (int index = 0; index < 4; ++index) {
    SCOPED_TRACE(index);
    // Each item gets a program at a path of its own, so an item that read another's setting would
    // show the wrong argv[0] or start nothing.
    const QString windowsPath = QStringLiteral("C:\\bin\\program") + QString::number(index);
    const QString program = recorder_.installAt(windowsPath);
    *settings[index] = windowsPath;
    mnuShl_Click(fixture_.session, index);
    const auto record = recorder_.wait();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->argv, (QStringList{program, host("C:\\docs\\a.txt")}));
  }
}

TEST_F(LauncherTest, ProgramSettingsAsHostOrWindowsPathsWithTheirOwnArguments) {
  const QString inUsrBin = recorder_.installAt(QStringLiteral("C:\\usr\\bin\\gedit"));
  const QString spaced = recorder_.installAt(QStringLiteral("C:\\Program Files\\Editor\\ed.exe"));
  struct Row {
    QString setting;
    QStringList expected;
  };
  // The rows cover a host path, a Windows path, one in other letter case with an option, a quoted
  // path with an option, and an unquoted path with a space. The setting's own arguments come
  // before the selected file. In the last row the space in Program Files must not end the program
  // name.
  const Row rows[] = {
      {Recorder::builtProgram(), {Recorder::builtProgram(), host("C:\\docs\\a.txt")}},
      {QStringLiteral("C:\\usr\\bin\\gedit"), {inUsrBin, host("C:\\docs\\a.txt")}},
      {QStringLiteral("c:\\USR\\bin\\gedit --new-window"), {inUsrBin, "--new-window", host("C:\\docs\\a.txt")}},
      {QStringLiteral("\"C:\\Program Files\\Editor\\ed.exe\" -x"), {spaced, "-x", host("C:\\docs\\a.txt")}},
      {QStringLiteral("C:\\Program Files\\Editor\\ed.exe"), {spaced, host("C:\\docs\\a.txt")}},
  };
  select(QStringLiteral("C:\\docs"), {"a.txt"});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.setting.toStdString());
    fixture_.appSet.picEdt = row.setting;
    mnuShl_Click(fixture_.session, 1);
    const auto record = recorder_.wait();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->argv, row.expected);
    // Finding the program must not write the resolved path back into the setting.
    EXPECT_EQ(fixture_.appSet.picEdt, row.setting);
  }
  EXPECT_TRUE(fixture_.dialogs.calls().empty());
}

TEST_F(LauncherTest, ASystemProgramSettingOpensTheSelectedFile) {
  // /usr/bin/env runs the selected file: the host path arrives translated.
  const QString program = recorder_.installAt(QStringLiteral("C:\\bin\\rec"));
  fixture_.appSet.binEdt = QStringLiteral("/usr/bin/env");
  select(QStringLiteral("C:\\bin"), {"rec"});
  mnuShl_Click(fixture_.session, 2);
  const auto record = recorder_.wait();
  ASSERT_TRUE(record);
  // env replaces itself with the file it is given, so the record shows that file as argv[0] and no
  // trace of env. The path holds a slash, so env does not search PATH for it.
  EXPECT_EQ(record->argv, QStringList{program});
  EXPECT_TRUE(fixture_.dialogs.calls().empty());
}

TEST_F(LauncherTest, FailuresGoToTheTrap) {
  fixture_.drives.writeFile(QStringLiteral("C:\\bin\\notes.txt"), "not a program");
  struct Row {
    const char* trace;
    int index;
    QString folder;
    QStringList selected;
    QString expectedMessage;
  };
  // The trap's message is the error's description followed directly by the name of the handler
  // that failed.
  const QString tag = QStringLiteral("(in mnuShl_Click)");
  // Each row fails for a different reason. With no editor and no file the line has nothing to
  // start; notepad is not installed in this test; notes.txt exists but is not executable; gone.exe
  // was never written.
  const Row rows[] = {
      {"empty binary editor, nothing selected", 2, QStringLiteral("C:\\docs"), {},
       errorDescription(ErrorCode::InvalidArgument) + tag},
      {"missing text editor", 0, QStringLiteral("C:\\docs"), {"a.txt"},
       errorDescription(ErrorCode::FileNotFound) + tag},
      {"selected file is no program", 4, QStringLiteral("C:\\bin"), {"notes.txt"},
       errorDescription(ErrorCode::PermissionDenied) + tag},
      {"selected file is missing", 4, QStringLiteral("C:\\bin"), {"gone.exe"},
       errorDescription(ErrorCode::FileNotFound) + tag},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.trace);
    ScriptedDialogs& dialogs = fixture_.dialogs;
    // The dialog calls pile up over the rows, so each row compares against the count it started
    // with.
    const size_t callsBefore = dialogs.calls().size();
    dialogs.answerMessage();
    select(row.folder, row.selected);
    mnuShl_Click(fixture_.session, row.index);
    ASSERT_EQ(dialogs.calls().size(), callsBefore + 1);
    EXPECT_EQ(dialogs.calls().back().text, row.expectedMessage);
    EXPECT_EQ(dialogs.calls().back().buttons, Buttons::Ok);
  }
  EXPECT_EQ(fixture_.pane.text(), QStringLiteral("earlier log\r\n"));
  EXPECT_EQ(fixture_.dialogs.busyChanges(), 0);
  EXPECT_FALSE(recorder_.recorded());
}

TEST_F(LauncherTest, TooManySelectedFilesGoToTheTrap) {
  QStringList many;
  // Item 0 would open just the first name, yet the size of the whole selection decides. No editor
  // is installed here, so reaching the start would give FileNotFound in place of the subscript
  // error.
  for (int i = 0; i < 502; ++i) many << QStringLiteral("f%1.txt").arg(i);
  select(QStringLiteral("C:\\docs"), many);
  fixture_.dialogs.answerMessage();
  mnuShl_Click(fixture_.session, 0);
  EXPECT_EQ(fixture_.dialogs.messages(),
            QStringList{errorDescription(ErrorCode::SubscriptOutOfRange) + QStringLiteral("(in mnuShl_Click)")});
}

TEST_F(LauncherTest, RunsTheSelectedProgram) {
  const QString tool = recorder_.installAt(QStringLiteral("C:\\bin\\tool.exe"));
  // Two files are selected, but the second neither starts nor turns up as an argument of the
  // first.
  select(QStringLiteral("C:\\bin"), {"tool.exe", "other.exe"});
  mnuShl_Click(fixture_.session, 4);
  const auto record = recorder_.wait();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->argv, QStringList{tool});
  EXPECT_EQ(record->cwd, QDir::currentPath());
  EXPECT_TRUE(fixture_.dialogs.calls().empty());

  // A program whose name holds a space is still found, as the Windows
  // loader finds an unquoted program path.
  const QString spaced = recorder_.installAt(QStringLiteral("C:\\bin\\my tool.exe"));
  select(QStringLiteral("C:\\bin"), {"my tool.exe"});
  mnuShl_Click(fixture_.session, 4);
  const auto second = recorder_.wait();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->argv, QStringList{spaced});
}

TEST_F(LauncherTest, TheSelectedProgramIsStartedByItsExactPath) {
  // "tool" beside "tool with space.sh": the selected file is the program,
  // never a shorter prefix of its name with the rest as arguments.
  recorder_.installAt(QStringLiteral("C:\\bin\\tool"));
  // Both programs exist, so splitting at the first space would start C:\bin\tool with "with" and
  // "space.sh" as arguments. The single argv entry rules that out.
  const QString spaced = recorder_.installAt(QStringLiteral("C:\\bin\\tool with space.sh"));
  select(QStringLiteral("C:\\bin"), {"tool with space.sh"});
  mnuShl_Click(fixture_.session, 4);
  const auto record = recorder_.wait();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->argv, QStringList{spaced});

  // A selected file that is no program fails, even when a prefix of its
  // name is one.
  fixture_.drives.writeFile(QStringLiteral("C:\\bin\\tool notes.txt"), "not a program");
  select(QStringLiteral("C:\\bin"), {"tool notes.txt"});
  fixture_.dialogs.answerMessage();
  mnuShl_Click(fixture_.session, 4);
  EXPECT_EQ(fixture_.dialogs.messages(),
            QStringList{errorDescription(ErrorCode::PermissionDenied) + QStringLiteral("(in mnuShl_Click)")});
  // A started program runs on its own and writes its record a little later, so an immediate look
  // could miss a wrong start.
  QThread::msleep(200);
  EXPECT_FALSE(recorder_.recorded());
}

TEST_F(LauncherTest, AConfiguredProgramsExactPathWinsOverAShorterPrefix) {
  // A decoy: cutting the browser's path at its first space gives C:\Program, which now exists and
  // can be started.
  recorder_.installAt(QStringLiteral("C:\\Program"));
  const QString browser = recorder_.installAt(QStringLiteral("C:\\Program Files\\My Browser\\browse.exe"));
  fixture_.appSet.brwNam = QStringLiteral("C:\\Program Files\\My Browser\\browse.exe");
  fixture_.appSet.urlNam = QStringLiteral("http://127.0.0.1/");
  select(QStringLiteral("C:\\docs"), {"a.txt"});
  mnuShl_Click(fixture_.session, 3);
  const auto opened = recorder_.wait();
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->argv, (QStringList{browser, host(QStringLiteral("C:\\docs\\a.txt"))}));
  // The home page item builds its line from the same browser setting plus the URL, so it has to
  // pass over the decoy as well.
  mnuInt_Click(fixture_.session, 1);
  const auto home = recorder_.wait();
  ASSERT_TRUE(home);
  EXPECT_EQ(home->argv, (QStringList{browser, QStringLiteral("http://127.0.0.1/")}));
}

TEST_F(LauncherTest, RunTheSelectedProgramWithNothingSelectedSaysSo) {
  recorder_.installAt(QStringLiteral("C:\\bin\\tool.exe"));
  // An earlier snapshot left tool.exe in entry 0; it must not be started.
  select(QStringLiteral("C:\\bin"), {"tool.exe"});
  // Fills the snapshot with tool.exe, so a handler that skipped the count and used entry 0 would
  // start it.
  fixture_.session.getSelFilNms();
  select(QStringLiteral("C:\\bin"), {});
  fixture_.dialogs.answerMessage();
  mnuShl_Click(fixture_.session, 4);
  // A message of its own, without the error description and handler name that the trap would add.
  EXPECT_EQ(fixture_.dialogs.messages(), QStringList{QStringLiteral("ﾌｧｲﾙが選択されていません。")});
  // The click took a fresh snapshot, which replaced the earlier count of one with zero.
  EXPECT_EQ(fixture_.selection.selFilCnt(), 0);
  QThread::msleep(200);
  EXPECT_FALSE(recorder_.recorded());
  EXPECT_EQ(fixture_.dialogs.busyChanges(), 0);
}

TEST_F(LauncherTest, TypedCommand) {
  const QString tool = recorder_.installAt(QStringLiteral("C:\\bin\\tool.exe"));
  // The line has two spaces after the program, a Windows path, a quoted pair of words and an
  // option. It must give four argv entries: the double space adds no empty one, the quotes are
  // removed, and the path is translated. The selected b.txt must not be appended.
  fixture_.dialogs.answerPrompt(QStringLiteral("C:\\bin\\tool.exe  C:\\docs\\a.txt \"two words\" -v"));
  select(QStringLiteral("C:\\docs"), {"b.txt"});
  mnuShl_Click(fixture_.session, 5);
  const auto record = recorder_.wait();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->argv, (QStringList{tool, host("C:\\docs\\a.txt"), "two words", "-v"}));
  ASSERT_EQ(fixture_.dialogs.calls().size(), 1u);
  const auto& prompt = fixture_.dialogs.calls()[0];
  EXPECT_EQ(prompt.kind, testing::DialogCall::Kind::Prompt);
  EXPECT_EQ(prompt.text, QStringLiteral("ｺﾏﾝﾄﾞを入力してください"));
  EXPECT_EQ(prompt.title, QStringLiteral("ｺﾏﾝﾄﾞ入力"));
  EXPECT_EQ(prompt.defaultText, QString());
  // No snapshot is taken for a typed command.
  EXPECT_EQ(fixture_.selection.selFilCnt(), 0);
}

TEST_F(LauncherTest, CancelledTypedCommandStartsNothing) {
  // A null string is how the prompt reports Cancel. It ends as an empty command line and so raises
  // the trap's box, which needs the second answer.
  fixture_.dialogs.answerPrompt(QString()).answerMessage();
  mnuShl_Click(fixture_.session, 5);
  EXPECT_EQ(fixture_.dialogs.messages(),
            QStringList{errorDescription(ErrorCode::InvalidArgument) + QStringLiteral("(in mnuShl_Click)")});
  EXPECT_FALSE(recorder_.recorded());
  EXPECT_EQ(fixture_.pane.text(), QStringLiteral("earlier log\r\n"));
}

TEST_F(LauncherTest, IndexesOutsideTheMenuDoNothing) {
  // With the default editor in place, an index that fell through to item 0 would leave a record
  // instead of failing unnoticed.
  recorder_.installAt(QStringLiteral("C:\\windows\\notepad.exe"));
  // The launcher's items run from 0 to 5, so these are the nearest values outside on both sides
  // and one far off.
  for (const int index : {-1, 6, 100}) {
    mnuShl_Click(fixture_.session, index);
  }
  // mnuInt_Click has just items 0 and 1, so 2 and 3 already lie outside.
  for (const int index : {-1, 2, 3, 100}) {
    mnuInt_Click(fixture_.session, index);
  }
  EXPECT_TRUE(fixture_.dialogs.calls().empty());
  QThread::msleep(100);
  EXPECT_FALSE(recorder_.recorded());
}

TEST_F(LauncherTest, HomePageWithTheDefaultBrowser) {
  const QString browser = recorder_.installAt(QStringLiteral("C:\\Program Files\\Internet Explorer\\iExplore.exe"));
  // Taken before the URL is set below; the closing check compares the editor and browser settings,
  // so that change does not disturb it.
  const AppSettings before = fixture_.appSet;
  // An empty URL: the line is the browser followed by one space.
  select(QStringLiteral("C:\\docs"), {"a.txt"});
  mnuInt_Click(fixture_.session, 1);
  auto record = recorder_.wait();
  ASSERT_TRUE(record);
  // The space left after the browser's name must not become an empty argument.
  EXPECT_EQ(record->argv, QStringList{browser});
  EXPECT_EQ(fixture_.selection.selFilCnt(), 0);  // no snapshot

  // The tilde and slashes must reach the browser as written, with no home folder expansion and no
  // path translation.
  fixture_.appSet.urlNam = QStringLiteral("http://example.org/~me/index.html");
  mnuInt_Click(fixture_.session, 1);
  record = recorder_.wait();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->argv, (QStringList{browser, "http://example.org/~me/index.html"}));
  EXPECT_TRUE(fixture_.dialogs.calls().empty());
  expectNoSideEffects(before);
}

TEST_F(LauncherTest, HomePageFailureGoesToItsOwnTrap) {
  // With no browser and no URL just the joining space is left, which counts as an empty command.
  // The box names mnuInt_Click, since that handler has its own trap.
  fixture_.appSet.brwNam.clear();
  fixture_.dialogs.answerMessage();
  mnuInt_Click(fixture_.session, 1);
  // The line is a single space: nothing to start.
  EXPECT_EQ(fixture_.dialogs.messages(),
            QStringList{errorDescription(ErrorCode::InvalidArgument) + QStringLiteral("(in mnuInt_Click)")});
  EXPECT_EQ(fixture_.dialogs.busyChanges(), 0);
}

}  // namespace
}  // namespace kavrel
