// fault_job: runs one command of the program on a small job below a folder,
// the way the main window would, and says whether the command reported a
// failure. The fault and kill tests run it as a child process under the
// fault-injecting file system (fault_fs.c).
//
//   fault_job COMMAND ROOT
//
// ROOT holds home/ (HOME, whose settings map C: to ROOT/job/c, D: to
// ROOT/job/d and A: to ROOT/job/a) and the job the test laid out under job/.
// The tests fault only below job/ (below home/ for settings-save): a drive
// map that could not be read would fall back to the machine's own folders. COMMAND is one of copy, move,
// delete, split, join, lzh-add, lzh-extract, zip-extract, backup,
// settings-save. The last line printed is "REPORTED failure" when a message
// box showed a trapped error, the log holds an archiver's error line or the
// store returned a failure, and "REPORTED success" otherwise; the log and
// the messages come before it.
#include "archive/mnu_arc.h"
#include "archive/mnu_bup.h"
#include "core/session.h"
#include "core/settings.h"
#include "files/mnu_div.h"
#include "files/mnu_fil.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

namespace kavrel {
namespace {

class JobWindow : public WindowState {
 public:
  QString folder = QStringLiteral("C:\\data");
  QStringList selected;
  QString dstDir = QStringLiteral("D:\\bak");
  QString currentFolder() const override { return folder; }
  QStringList selectedFileNames() const override { return selected; }
  QString dstDirText() const override { return dstDir; }
  QString cmpFilText() const override { return QString(); }
  bool mkFolChecked() const override { return true; }
  bool cpyChecked() const override { return true; }
};

// Says yes to every question, gives the job's reply and folder, and keeps
// every message for the verdict.
class JobDialogs : public Dialogs {
 public:
  QString reply;
  QString folder;
  QStringList messages;
  bool ended = false;
  Answer message(const QString& text, Buttons buttons) override {
    messages << text;
    return buttons == Buttons::YesNo ? Answer::Yes : Answer::Ok;
  }
  QString prompt(const QString& text, const QString&, const QString&) override {
    messages << text;
    return reply;
  }
  QString chooseFolder(const QString&, const QString&) override { return folder; }
  void setBusy(bool) override {}
  [[noreturn]] void endSystem() override {
    ended = true;
    throw SystemEnded{};
  }
};

bool logHasArchiverError(const QString& log) {
  for (const QString& line : log.split(QStringLiteral("\r\n")))
    if (line.startsWith(QStringLiteral("error:")) || line.startsWith(QStringLiteral("refused:"))) return true;
  return false;
}

int run(const QString& command, const QString& root) {
  const QString settingsPath = root + QStringLiteral("/home/.config/Kavrel/Kavrel.ini");
  JobWindow window;
  JobDialogs dialogs;
  TextLog pane;
  OperationLog log(pane);
  AppSettings appSet;
  FileSystem fs(DriveMap::fromIniFile(settingsPath));
  SelectionTable selection;
  QString selDir;
  Session session{window, dialogs, log, appSet, fs, selection, selDir, root + QStringLiteral("/job/c/prog")};
  dialogs.folder = QStringLiteral("D:\\bak");
  bool storeFailed = false;

  const std::map<QString, std::function<void()>> commands = {
      {QStringLiteral("copy"), [&] { mnuFil_Click(session, 0); }},
      {QStringLiteral("move"), [&] { mnuFil_Click(session, 1); }},
      {QStringLiteral("delete"), [&] { mnuFil_Click(session, 2); }},
      {QStringLiteral("split"),
       [&] {
         window.selected = {QStringLiteral("big.bin")};
         dialogs.reply = QStringLiteral("1");
         mnuDiv_Click(session, 0);
       }},
      {QStringLiteral("join"),
       [&] {
         for (int i = 0; i < 5; ++i) window.selected << QStringLiteral("big.bin.00") + QString::number(i);
         mnuDiv_Click(session, 1);
       }},
      {QStringLiteral("lzh-add"), [&] { mnuArc_Click(session, 0); }},
      {QStringLiteral("lzh-extract"),
       [&] {
         window.folder = QStringLiteral("C:\\packed");
         window.selected = {QStringLiteral("data.lzh")};
         mnuArc_Click(session, 1);
       }},
      {QStringLiteral("zip-extract"),
       [&] {
         window.folder = QStringLiteral("C:\\packed");
         window.selected = {QStringLiteral("data.zip")};
         mnuArc_Click(session, 1);
       }},
      {QStringLiteral("backup"), [&] { mnuBup_Click(session, 0); }},
      {QStringLiteral("settings-save"),
       [&] {
         SettingsStore store(settingsPath);
         AppSettings s;
         s.txtEdt = QStringLiteral("C:\\new\\editor.exe");
         s.picEdt = QStringLiteral("C:\\new\\paint.exe");
         s.binEdt = QStringLiteral("C:\\new\\hex.exe");
         s.brwNam = QStringLiteral("C:\\new\\browser.exe");
         s.urlNam = QStringLiteral("http://127.0.0.1/new");
         s.ftpSvr = QStringLiteral("127.0.0.1:2121");
         s.ftpUsr = QStringLiteral("newuser");
         s.ftpPw = QStringLiteral("newpass");
         s.ftpRDir = QStringLiteral("/new");
         storeFailed = !store.saveAppSettings(s).ok() || !store.saveCheck(QStringLiteral("chkCpy"), 0).ok();
       }},
  };
  const auto found = commands.find(command);
  if (found == commands.end()) {
    std::fprintf(stderr, "unknown command %s\n", qPrintable(command));
    return 2;
  }
  try {
    found->second();
  } catch (const SystemEnded&) {
  }

  bool trapped = dialogs.ended;
  for (const QString& text : dialogs.messages) {
    std::printf("message: %s\n", qPrintable(text));
    if (text.contains(QStringLiteral("(in "))) trapped = true;
  }
  std::printf("log:\n%s\n", qPrintable(log.text()));
  const bool failed = trapped || storeFailed || logHasArchiverError(log.text());
  std::printf("REPORTED %s\n", failed ? "failure" : "success");
  return 0;
}

}  // namespace
}  // namespace kavrel

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: fault_job COMMAND ROOT\n");
    return 2;
  }
  const QString root = QString::fromLocal8Bit(argv[2]);
  // The libraries read the drive map from the user's settings.
  const QByteArray home = (root + QStringLiteral("/home")).toLocal8Bit();
  ::setenv("HOME", home.constData(), 1);
  ::setenv("XDG_CONFIG_HOME", (home + "/.config").constData(), 1);
  ::setenv("XDG_CACHE_HOME", (home + "/.cache").constData(), 1);
  ::setenv("XDG_DATA_HOME", (home + "/.local/share").constData(), 1);
  return kavrel::run(QString::fromLocal8Bit(argv[1]), root);
}
