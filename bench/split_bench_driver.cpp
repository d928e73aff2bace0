// split_bench_driver: runs the split or the join command of mnuDiv on a
// host folder mapped as C:, for bench/split_bench.sh.
//   split_bench_driver split FOLDER NAME KB      splits FOLDER/NAME into KB pieces
//   split_bench_driver join FOLDER STEM COUNT    joins STEM.000 .. into FOLDER/STEM
// Exit status 0 when the log holds the command's success line.
#include "core/session.h"
#include "files/mnu_div.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace kavrel;

class BenchWindow : public WindowState {
 public:
  QStringList selected;
  QString currentFolder() const override { return QStringLiteral("C:\\"); }
  QStringList selectedFileNames() const override { return selected; }
  QString dstDirText() const override { return {}; }
  QString cmpFilText() const override { return {}; }
  bool mkFolChecked() const override { return false; }
  bool cpyChecked() const override { return false; }
};

// Answers the size prompt; any message box is printed and fails the run.
class BenchDialogs : public Dialogs {
 public:
  QString reply;
  bool sawMessage = false;
  Answer message(const QString& text, Buttons) override {
    std::fprintf(stderr, "message: %s\n", qPrintable(text));
    sawMessage = true;
    return Answer::Ok;
  }
  QString prompt(const QString&, const QString&, const QString&) override { return reply; }
  QString chooseFolder(const QString&, const QString&) override { return {}; }
  void setBusy(bool) override {}
  [[noreturn]] void endSystem() override { std::exit(3); }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s split FOLDER NAME KB | join FOLDER STEM COUNT\n", argv[0]);
    return 2;
  }
  const QString command = QString::fromLocal8Bit(argv[1]);
  BenchWindow window;
  BenchDialogs dialogs;
  TextLog pane;
  OperationLog log(pane);
  AppSettings appSet;
  FileSystem fs(DriveMap(DriveMap::Table{{QLatin1Char('C'), QString::fromLocal8Bit(argv[2])}}));
  SelectionTable selection;
  QString selDir;
  Session session{window, dialogs, log, appSet, fs, selection, selDir, QString()};

  int index = 0;
  if (command == QLatin1String("split")) {
    window.selected = QStringList{QString::fromLocal8Bit(argv[3])};
    dialogs.reply = QString::fromLocal8Bit(argv[4]);
  } else if (command == QLatin1String("join")) {
    index = 1;
    const int count = std::atoi(argv[4]);
    for (int i = 0; i < count; ++i) window.selected << numberedPiece(QString::fromLocal8Bit(argv[3]), i);
  } else {
    return 2;
  }
  mnuDiv_Click(session, index);
  const bool ok = !dialogs.sawMessage && log.text().startsWith(QLatin1String("Success"));
  return ok ? 0 : 1;
}
