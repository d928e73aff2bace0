// copy_bench: runs cpyFol or delFol once on a host folder, for
// bench/copy_bench.sh, and prints the wall time, the peak memory and the
// number of log lines.
//   copy_bench copy SOURCE_FOLDER DESTINATION_FOLDER   (copy SOURCE into DESTINATION)
//   copy_bench move SOURCE_FOLDER DESTINATION_FOLDER   (the move command's steps:
//                                                       recorded copy, sync, delete)
//   copy_bench delete FOLDER
// The folders are host paths; the parent of SOURCE (or FOLDER) is mapped as
// S: and DESTINATION as T:. Every box is answered OK, and any box at all
// makes the run fail.
#include "core/dialogs.h"
#include "core/log.h"
#include "core/selection.h"
#include "core/session.h"
#include "core/settings.h"
#include "files/copy_engine.h"
#include "files/delete_engine.h"
#include "platform/drive_map.h"
#include "platform/file_system.h"

#include <QFileInfo>
#include <QString>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <sys/resource.h>

namespace {

using namespace kavrel;

class BenchWindow : public WindowState {
 public:
  QString currentFolder() const override { return {}; }
  QStringList selectedFileNames() const override { return {}; }
  QString dstDirText() const override { return {}; }
  QString cmpFilText() const override { return {}; }
  bool mkFolChecked() const override { return false; }
  bool cpyChecked() const override { return std::getenv("KAVREL_BENCH_CHKCPY") != nullptr; }
};

class BenchDialogs : public Dialogs {
 public:
  int boxes = 0;
  Answer message(const QString& text, Buttons) override {
    ++boxes;
    std::fprintf(stderr, "box: %s\n", qPrintable(text));
    return Answer::Ok;
  }
  QString prompt(const QString&, const QString&, const QString&) override { return {}; }
  QString chooseFolder(const QString&, const QString&) override { return {}; }
  void setBusy(bool) override {}
  [[noreturn]] void endSystem() override { std::exit(3); }
};

}  // namespace

int main(int argc, char** argv) {
  const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  const bool move = mode == QLatin1String("move");
  const bool copy = mode == QLatin1String("copy") || move;
  if (argc < 3 || (copy && argc < 4)) {
    std::fprintf(stderr, "usage: copy_bench copy|move SOURCE DESTINATION | copy_bench delete FOLDER\n");
    return 2;
  }
  const QFileInfo source(QString::fromLocal8Bit(argv[2]));
  DriveMap::Table table;
  table[QLatin1Char('S')] = source.absolutePath();
  if (copy) table[QLatin1Char('T')] = QFileInfo(QString::fromLocal8Bit(argv[3])).absoluteFilePath();
  FileSystem fs{DriveMap(table)};
  BenchWindow window;
  BenchDialogs dialogs;
  TextLog pane;
  OperationLog log(pane);
  AppSettings appSet;
  SelectionTable selection;
  QString selDir;
  Session session{window, dialogs, log, appSet, fs, selection, selDir, {}};

  const QString folder = QStringLiteral("S:\\") + source.fileName();
  const auto start = std::chrono::steady_clock::now();
  int16_t result = 0;
  if (move) {
    CopyRecord record;
    result = cpyFol(session, folder, QStringLiteral("T:\\"), &record);
    if (result != 0) result = syncCopies(record).ok() ? delMovedFol(session, folder, record) : 0;
  } else {
    result = copy ? cpyFol(session, folder, QStringLiteral("T:\\")) : delFol(session, folder);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  struct rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("%s result=%d seconds=%.3f maxrss_kb=%ld log_lines=%lld\n", move ? "move" : copy ? "cpyFol" : "delFol", result, seconds,
              usage.ru_maxrss, static_cast<long long>(pane.text().count(QStringLiteral("\r\n"))));
  return result == 1 && dialogs.boxes == 0 ? 0 : 1;
}
