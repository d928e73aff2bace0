// Start-up: the argument text, host paths in Windows form, the working
// folder, and the order of the steps (settings loaded and the archive
// extracted before the window is first shown).
#include "ui/browse_lists.h"
#include "ui/tests/ui_test_support.h"

#include <QDir>
#include <QLineEdit>

#include "ui/txt_log.h"

namespace kavrel::ui {
namespace {

using testing::MainFixture;

// A quoted path with a space arrives as two words, and the single space puts it together again.
// Quotes stay in the text, and two paths become one string, not a list.
TEST(StartUp, ArgumentIsTheWholeTextAfterTheProgramJoinedBySingleSpaces) {
  const struct {
    QStringList words;
    QString text;
  } rows[] = {
      {{}, ""},
      {{"C:\\in\\data.lzh"}, "C:\\in\\data.lzh"},
      {{"\"C:\\in\\my", "data.lzh\""}, "\"C:\\in\\my data.lzh\""},
      {{"C:\\a.lzh", "C:\\b.zip"}, "C:\\a.lzh C:\\b.zip"},
      {{" "}, " "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text.toStdString());
    EXPECT_EQ(commandLineArgument(row.words), row.text);
  }
}

TEST(StartUp, HostPathArgumentIsTurnedIntoItsWindowsForm) {
  kavrel::testing::DriveSandbox drives(QStringLiteral("CD"));
  // The host folder that stands for drive D, so d + "/in/data.lzh" has to come back as
  // D:\in\data.lzh.
  const QString d = drives.folderOf('D');
  EXPECT_EQ(windowsArgument(d + "/in/data.lzh", drives.map()), QStringLiteral("D:\\in\\data.lzh"));
  EXPECT_EQ(windowsArgument("C:\\in\\data.lzh", drives.map()), QStringLiteral("C:\\in\\data.lzh"));
  // The text begins with a quote, not with the host folder, and comes back unchanged, slashes
  // included.
  EXPECT_EQ(windowsArgument("\"" + d + "/a.lzh\"", drives.map()), "\"" + d + "/a.lzh\"") << "quotes are kept";
  EXPECT_EQ(windowsArgument(" ", drives.map()), QStringLiteral(" "));
  // Outside every mapped folder: left as it is.
  EXPECT_EQ(windowsArgument("/nowhere/x.lzh", drives.map()), QStringLiteral("/nowhere/x.lzh"));
}

TEST(StartUp, WorkingFolderIsTheProcesssFolderInWindowsForm) {
  kavrel::testing::DriveSandbox drives(QStringLiteral("CD"));
  drives.makeFolder("D:\\work\\here");
  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(drives.host("D:\\work\\here")));
  const QString folder = workingFolder(drives.map());
  // The current folder belongs to the whole process, so it is put back before the check; later
  // tests and the removal of the temporary folder do not depend on this one. If setCurrent()
  // failed above, nothing had changed.
  QDir::setCurrent(before);
  EXPECT_EQ(folder, QStringLiteral("D:\\work\\here"));
}

TEST(StartUp, SettingsAreLoadedAndTheArchiveExtractedBeforeTheWindowIsShown) {
  MainFixture f;
  f.drives.makeFolder("C:\\start");
  f.store.save("dstDir", "path", "C:\\out");
  // The expectations inside extract count only if it runs, so the flag is checked afterwards.
  bool called = false;
  auto extract = [&](Session& session, const QString& argument) {
    called = true;
    EXPECT_EQ(argument, QStringLiteral("C:\\in\\data.lzh"));
    EXPECT_EQ(session.window.dstDirText(), QStringLiteral("C:\\out")) << "settings come first";
    EXPECT_EQ(session.window.currentFolder(), QStringLiteral("C:\\start"));
    // topLevelWidgets() lists hidden windows too, so the main window is covered even though it is
    // not shown yet.
    for (QWidget* top : QApplication::topLevelWidgets())
      EXPECT_FALSE(top->isVisible()) << "no window is shown before the extraction";
    session.log.logAns(QStringLiteral("report\n"));
  };
  // startUp() creates the window and loads the settings itself, so the fixture's create() is not
  // used.
  auto window = startUp(FrmMain::Parts{f.dialogs, f.store, f.fs, f.appSet, f.selDir, QString(), "C:\\start"},
                        QStringLiteral("C:\\in\\data.lzh"), extract);
  EXPECT_TRUE(called);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->session().log.text(), QStringLiteral("report\r\n")) << "the report is the log";
  // 6480 twips are 432 pixels at 96 DPI, measured with the window frame.
  EXPECT_EQ(window->frameGeometry().height(), twipsToPixels(6480));
}

TEST(StartUp, AStartFolderThatCannotBeReadFallsBackToAReadyRoot) {
  MainFixture f;
  FrmMain& window = f.create(QStringLiteral("C:\\does\\not\\exist"));
  // C is the only drive the fixture maps by default, so its root is the one to fall back to.
  EXPECT_EQ(window.currentFolder(), QStringLiteral("C:\\"));
}

TEST(StartUp, LogKeepsExactlyWhatWasWrittenUntilTheUserEditsIt) {
  MainFixture f;
  FrmMain& window = f.create();
  OperationLog& log = window.session().log;
  log.startLine(QStringLiteral("Now copying ..."));
  log.closing(QStringLiteral("Now copying ..."), QStringLiteral("No file was copied."));
  EXPECT_EQ(log.text(), QStringLiteral("Now copying ...\r\nNo file was copied."));
  log.replace(QStringLiteral("a\rb\r\n"));
  // The pane draws a lone CR as a line break, so reading the shown text back would give CR LF;
  // text() returns the written string instead.
  EXPECT_EQ(log.text(), QStringLiteral("a\rb\r\n")) << "a lone CR is kept";
  // The user's edits are what commands then work on.
  window.txtLog()->setPlainText(QStringLiteral("mine\nline"));
  // An edit makes text() rebuild its answer from the pane, where line ends are plain LF, and turn
  // each into CR LF.
  EXPECT_EQ(log.text(), QStringLiteral("mine\r\nline"));
}

}  // namespace
}  // namespace kavrel::ui
