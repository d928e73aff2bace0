// ui_bench: the main window's two speed targets, measured in one process on
// the offscreen platform, beside the floor a plain readdir sets:
//  - start-up: create frmMain, load the settings, show it and paint it once
//    (target < 0.3 s; the whole process is timed by ui_bench.sh);
//  - entering a folder of 10,000 files: the folder list's click handler
//    re-reads both lists and the window paints (target < 0.2 s).
// Usage: ui_bench [files]   (default 10000)
#include "core/dialogs.h"
#include "core/settings.h"
#include "platform/file_system.h"
#include "ui/browse_lists.h"
#include "ui/frm_main.h"
#include "ui/start_up.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include <dirent.h>

namespace {

using Clock = std::chrono::steady_clock;

// Answers every question with OK; nothing in the bench should ask.
class QuietDialogs : public kavrel::Dialogs {
 public:
  kavrel::Answer message(const QString& text, kavrel::Buttons) override {
    std::fprintf(stderr, "unexpected message: %s\n", qPrintable(text));
    return kavrel::Answer::Ok;
  }
  QString prompt(const QString&, const QString&, const QString&) override { return {}; }
  QString chooseFolder(const QString&, const QString&) override { return {}; }
  void setBusy(bool) override {}
  [[noreturn]] void endSystem() override { std::exit(0); }
};

double medianMs(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 10000;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  qputenv("HOME", home.path().toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit());
  qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toLocal8Bit());
  QApplication app(argc, argv);
  kavrel::ui::applyApplicationLook();

  QTemporaryDir drive;
  QDir(drive.path()).mkpath("big");
  QDir(drive.path()).mkpath("small");
  for (int i = 0; i < files; ++i) {
    // Mixed case, so that the case-insensitive order has work to do.
    QFile file(drive.path() + QStringLiteral("/big/%1File_%2.txt").arg(i % 2 ? "a" : "B").arg(i, 5, 10, QLatin1Char('0')));
    if (!file.open(QIODevice::WriteOnly)) return 1;
  }
  QFile(drive.path() + "/small/one.txt").open(QIODevice::WriteOnly);

  kavrel::DriveMap map(kavrel::DriveMap::Table{{QLatin1Char('C'), drive.path()}});
  kavrel::FileSystem fs(map);
  kavrel::SettingsStore store;
  kavrel::AppSettings appSet;
  QString selDir;
  QuietDialogs dialogs;
  const kavrel::ui::FrmMain::Parts parts{dialogs, store, fs, appSet, selDir, QString(), QStringLiteral("C:\\small")};

  const double startUp = medianMs(9, [&] {
    kavrel::ui::FrmMain window(parts);
    window.applyOuterHeight();
    window.placeOnScreen();
    window.loadSettings();
    window.show();
    window.repaint();
  });

  kavrel::ui::FrmMain window(parts);
  window.loadSettings();
  window.show();
  window.repaint();
  const QByteArray host = QFile::encodeName(drive.path() + "/big");
  const double floor = medianMs(21, [&] {
    DIR* dir = ::opendir(host.constData());
    int count = 0;
    while (::readdir(dir) != nullptr) ++count;
    ::closedir(dir);
  });
  const double fillOnly = medianMs(21, [&] {
    window.filLB()->setHostFolder(QString::fromLocal8Bit(host));
    window.repaint();
  });
  // Entering: from C:\ a click on "big" (dirLB_Click -> dirLB_Change -> filLB).
  std::vector<double> times;
  for (int i = 0; i < 21; ++i) {
    window.dirLB()->setPath(QStringLiteral("C:\\"));
    int row = -1;
    for (int r = 0; r < window.dirLB()->count(); ++r)
      if (window.dirLB()->item(r)->text() == QLatin1String("big")) row = r;
    window.repaint();
    const auto start = Clock::now();
    Q_EMIT window.dirLB()->entryClicked(row);
    window.repaint();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  if (window.filLB()->names().size() != files) {
    std::fprintf(stderr, "the file list shows %lld files, not %d\n",
                 static_cast<long long>(window.filLB()->names().size()), files);
    return 1;
  }

  std::printf("ui_bench (offscreen, median)\n");
  std::printf("  start-up, window created, settings loaded, shown, painted: %8.2f ms  (target < 300)\n", startUp);
  std::printf("  enter a folder of %d files (click, both lists, paint):  %8.2f ms  (target < 200)\n", files,
              times[times.size() / 2]);
  std::printf("  fill the file list alone (read, sort, model, paint):       %8.2f ms\n", fillOnly);
  std::printf("  floor: one plain readdir pass of the folder:                %8.2f ms\n", floor);
  return 0;
}
