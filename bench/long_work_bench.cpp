// long_work_bench: long commands pressed in the real main window (offscreen,
// or under Xvfb with QT_QPA_PLATFORM=xcb), each beside its yardstick in the
// same round, and the longest gap between two ticks of a 5 ms timer on the
// window thread while the command runs:
//  - copy of a tree (WORK/tree) through 複写, beside `cp -a`;
//  - delete of that copy through 削除, beside `rm -rf` of cp's copy;
//  - compress of WORK/corpus through 圧縮, beside the library call alone
//    (Unlha in this process, the same command line).
// Usage: long_work_bench WORK [ROUNDS]   (bench/long_work_bench.sh makes WORK)
// Prints the median of the rounds for each and their ratio.
//        long_work_bench once copy FOLDER DESTINATION | once delete FOLDER
// presses one command and exits, for timing whole processes from outside.
#include "archive/lib/include/unlha32.h"
#include "core/dialogs.h"
#include "core/session.h"
#include "core/settings.h"
#include "files/copy_engine.h"
#include "files/delete_engine.h"
#include "platform/file_system.h"
#include "ui/command_table.h"
#include "ui/frm_main.h"
#include "ui/start_up.h"
#include "ui/batched_log.h"
#include "ui/txt_log.h"
#include "ui/work_runner.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <dlfcn.h>
#include <unistd.h>

namespace {

using namespace kavrel;

// The boxes the commands ask, answered as a user would.
class BenchDialogs : public Dialogs {
 public:
  QString chosen;
  Answer message(const QString& text, Buttons buttons) override {
    if (buttons == Buttons::Ok) std::fprintf(stderr, "box: %s\n", qPrintable(text));
    return buttons == Buttons::YesNo ? Answer::Yes : Answer::Ok;
  }
  QString prompt(const QString&, const QString&, const QString&) override { return {}; }
  QString chooseFolder(const QString&, const QString&) override { return chosen; }
  void setBusy(bool) override {}
  [[noreturn]] void endSystem() override { std::exit(3); }
};

// Windows form of a host path under the default C: = "/".
QString windows(const QString& host) { return QStringLiteral("C:") + QString(host).replace('/', '\\'); }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct Timed {
  double ms = 0;
  double longestGapMs = 0;
};

// Runs a command pressed in a window opened at folder, with a 5 ms timer
// ticking on the window thread meanwhile.
Timed pressInWindow(const ui::FrmMain::Parts& parts, const QString& folder, ui::MenuArray array, int index,
                    const std::function<void(ui::FrmMain&)>& prepare = {}) {
  ui::FrmMain::Parts at = parts;
  at.workingFolder = windows(folder);
  ui::FrmMain window(at);
  window.loadSettings();
  if (prepare) prepare(window);
  window.show();
  QCoreApplication::processEvents();
  QElapsedTimer clock;
  qint64 last = 0, longest = 0;
  QTimer ticks;
  ticks.setTimerType(Qt::PreciseTimer);
  QObject::connect(&ticks, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    longest = std::max(longest, now - last);
    last = now;
  });
  ticks.start(5);
  clock.start();
  window.dispatch(array, index);
  const qint64 end = clock.nsecsElapsed();
  longest = std::max(longest, end - last);
  if (std::getenv("LONG_WORK_BENCH_VERBOSE"))
    std::fprintf(stderr, "%s %d: %.1f ms, longest gap %.1f ms\n", qPrintable(ui::menuArrayName(array)), index,
                 double(end) / 1e6, double(longest) / 1e6);
  return {double(end) / 1e6, double(longest) / 1e6};
}

// The same engine called directly on this thread, with a plain text log:
// what the window adds is the difference.
class PlainWindow : public WindowState {
 public:
  QString currentFolder() const override { return {}; }
  QStringList selectedFileNames() const override { return {}; }
  QString dstDirText() const override { return {}; }
  QString cmpFilText() const override { return {}; }
  bool mkFolChecked() const override { return false; }
  bool cpyChecked() const override { return true; }
};

double engineAlone(BenchDialogs& dialogs, FileSystem& fs, const std::function<void(Session&)>& work) {
  PlainWindow window;
  TextLog pane;
  OperationLog log(pane);
  AppSettings appSet;
  SelectionTable selection;
  QString selDir;
  Session session{window, dialogs, log, appSet, fs, selection, selDir, {}};
  QElapsedTimer clock;
  clock.start();
  work(session);
  return double(clock.nsecsElapsed()) / 1e6;
}

double runPeer(const QString& program, const QStringList& arguments) {
  QElapsedTimer clock;
  clock.start();
  if (QProcess::execute(program, arguments) != 0) std::fprintf(stderr, "%s failed\n", qPrintable(program));
  return double(clock.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: long_work_bench WORK [ROUNDS]\n");
    return 2;
  }
  QApplication app(argc, argv);
  ui::applyApplicationLook();
  BenchDialogs dialogs;
  SettingsStore store;
  FileSystem fs{DriveMap()};
  AppSettings appSet;
  QString selDir;
  const ui::FrmMain::Parts parts{dialogs, store, fs, appSet, selDir, QCoreApplication::applicationDirPath(), {}};

  const QString first = QString::fromLocal8Bit(argv[1]);
  if (first == QLatin1String("once") && argc >= 4) {
    const QString what = QString::fromLocal8Bit(argv[2]);
    const QString folder = QDir(QString::fromLocal8Bit(argv[3])).absolutePath();
    if (what == QLatin1String("copy") && argc >= 5) {
      dialogs.chosen = windows(QDir(QString::fromLocal8Bit(argv[4])).absolutePath());
      pressInWindow(parts, folder, ui::MenuArray::Fil, 0);
      return 0;
    }
    if (what == QLatin1String("delete")) {
      pressInWindow(parts, folder, ui::MenuArray::Fil, 2);
      return 0;
    }
    std::fprintf(stderr, "usage: long_work_bench once copy FOLDER DESTINATION | once delete FOLDER\n");
    return 2;
  }
  const QString work = QDir(first).absolutePath();
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;

  void* library = ::dlopen(QFile::encodeName(QCoreApplication::applicationDirPath() + "/libunlha32.so").constData(),
                           RTLD_NOW);
  auto* unlha = library ? reinterpret_cast<UnlhaEntry>(::dlsym(library, "Unlha")) : nullptr;
  if (unlha == nullptr) {
    std::fprintf(stderr, "cannot load libunlha32.so\n");
    return 2;
  }

  std::vector<double> cp, ourCopy, rm, ourDelete, alone, ourCompress, gaps, engineCopy, engineDelete;
  for (int round = 0; round < rounds; ++round) {
    const QString peerCopy = work + "/peer", ourFolder = work + "/ours", out = work + "/out";
    QDir().mkpath(ourFolder);
    QDir().mkpath(out);

    // The two take turns going first, each after a sync, so that neither
    // pays for the other's write-back.
    const bool peerFirst = round % 2 == 0;
    dialogs.chosen = windows(ourFolder);
    auto peerCp = [&] {
      ::sync();
      cp.push_back(runPeer("cp", {"-a", work + "/tree", peerCopy}));
    };
    auto windowCopy = [&] {
      ::sync();
      const Timed copy = pressInWindow(parts, work + "/tree", ui::MenuArray::Fil, 0);
      ourCopy.push_back(copy.ms);
      gaps.push_back(copy.longestGapMs);
    };
    if (peerFirst) peerCp(), windowCopy();
    else windowCopy(), peerCp();

    auto peerRm = [&] {
      ::sync();
      rm.push_back(runPeer("rm", {"-rf", peerCopy}));
    };
    auto windowDelete = [&] {
      ::sync();
      const Timed removal = pressInWindow(parts, ourFolder + "/tree", ui::MenuArray::Fil, 2);
      ourDelete.push_back(removal.ms);
      gaps.push_back(removal.longestGapMs);
    };
    if (peerFirst) peerRm(), windowDelete();
    else windowDelete(), peerRm();

    // The engines alone, for the window's own share.
    const QString engineFolder = work + "/engine";
    QDir().mkpath(engineFolder);
    ::sync();
    engineCopy.push_back(engineAlone(dialogs, fs, [&](Session& s) { cpyFol(s, windows(work + "/tree"), windows(engineFolder)); }));
    ::sync();
    engineDelete.push_back(engineAlone(dialogs, fs, [&](Session& s) { delFol(s, windows(engineFolder + "/tree")); }));

    const QByteArray line =
        ("a -d1 \"" + windows(out + "/alone.lzh") + "\" \"" + windows(work + "/corpus") + "\\\"").toUtf8();
    auto libraryAlone = [&] {
      static char answer[30000];
      QElapsedTimer clock;
      clock.start();
      unlha(0, line.constData(), answer, sizeof answer);
      alone.push_back(double(clock.nsecsElapsed()) / 1e6);
    };
    auto windowCompress = [&] {
      const Timed compress = pressInWindow(parts, work + "/corpus", ui::MenuArray::Arc, 0, [&](ui::FrmMain& window) {
        window.txtDstDir()->setText(windows(out));
        window.txtCmpFil()->setText(QStringLiteral("window"));
      });
      ourCompress.push_back(compress.ms);
      gaps.push_back(compress.longestGapMs);
    };
    ::sync();
    if (peerFirst) libraryAlone(), windowCompress();
    else windowCompress(), libraryAlone();
    if (QFileInfo(out + "/window.lzh").size() != QFileInfo(out + "/alone.lzh").size())
      std::fprintf(stderr, "the two archives differ in size\n");
    QDir(out).removeRecursively();
    QDir(ourFolder).removeRecursively();
  }
  // The log: 100,000 lines written by a worker as fast as it can, flushed
  // into the pane every 50 ms; the longest flush is time the window thread
  // cannot paint.
  double longestFlush = 0, allFlushes = 0;
  {
    ui::TxtLog pane;
    pane.show();
    OperationLog windowLog(pane);
    ui::BatchedLogPane batched(windowLog.text());
    OperationLog workerLog(batched);
    std::atomic<bool> done{false};
    std::thread writer([&] {
      workerLog.startLine(QStringLiteral("Now copying ..."));
      for (int i = 0; i < 100000; ++i)
        workerLog.appendLine(QStringLiteral("Success to copy C:\\tmp\\bench\\a%1\\file_%2.txt.").arg(i / 500).arg(i));
      done = true;
    });
    // As the runner does: a bounded flush every 50 ms while the writer
    // runs, then bounded pieces with the events in between.
    bool allFlushed = false;
    while (!done || !allFlushed) {
      if (!done) std::this_thread::sleep_for(std::chrono::milliseconds(ui::kLogFlushMs));
      QElapsedTimer flush;
      flush.start();
      allFlushed = batched.flushFor(windowLog, ui::kLogFlushChars, ui::kLogFlushBudgetMs);
      QCoreApplication::processEvents();
      const double ms = double(flush.nsecsElapsed()) / 1e6;
      longestFlush = std::max(longestFlush, ms);
      allFlushes += ms;
    }
    writer.join();
    batched.flush(windowLog);
    if (windowLog.text().count(QLatin1Char('\n')) != 100001) std::fprintf(stderr, "the log lost lines\n");
  }

  std::printf("median of %d rounds, ms       ours   yardstick  ratio\n", rounds);
  auto row = [](const char* name, const std::vector<double>& ours, const std::vector<double>& peer) {
    std::printf("%-28s %8.1f %8.1f %7.3f\n", name, median(ours), median(peer), median(ours) / median(peer));
  };
  row("copy (cp -a)", ourCopy, cp);
  row("delete (rm -rf)", ourDelete, rm);
  row("compress (library alone)", ourCompress, alone);
  row("copy (the engine alone)", ourCopy, engineCopy);
  row("delete (the engine alone)", ourDelete, engineDelete);
  std::printf("longest gap between window-thread ticks: %.1f ms (of every run)\n", *std::max_element(gaps.begin(), gaps.end()));
  std::printf("log of 100,000 lines in 50 ms batches: longest flush %.1f ms, all flushes %.1f ms\n", longestFlush,
              allFlushes);
  return 0;
}
