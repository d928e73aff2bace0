// The program's entry: the start-up steps of the main window, then the
// event loop until Quit or the last window closes.
#include "archive/mnu_arc.h"
#include "core/settings.h"
#include "platform/file_system.h"
#include "ui/probes.h"
#include "ui/qt_dialogs.h"
#include "ui/start_up.h"

#include <QApplication>

#include <chrono>

int main(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  // The argument text as given, before Qt takes its own options out of argv.
  QStringList words;
  for (int i = 1; i < argc; ++i) words << QString::fromLocal8Bit(argv[i]);

  QApplication app(argc, argv);
  kavrel::ui::applyApplicationLook();

  kavrel::SettingsStore store;
  kavrel::FileSystem fs(kavrel::DriveMap::fromUserSettings());
  kavrel::AppSettings appSet;
  QString selDir;
  const QString working = kavrel::ui::workingFolder(fs.driveMap());
  kavrel::ui::QtDialogs dialogs(fs.driveMap(), working);
  const kavrel::ui::FrmMain::Parts parts{dialogs, store, fs, appSet, selDir,
                                         QCoreApplication::applicationDirPath(), working};

  const QString argument =
      kavrel::ui::windowsArgument(kavrel::ui::commandLineArgument(words), fs.driveMap());
  auto window = kavrel::ui::startUp(parts, argument, kavrel::extractAtStartup);
  kavrel::ui::installProbes(*window, started);
  return app.exec();
}
