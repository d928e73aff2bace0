/*
 * Lets outside scripts picture or time the real program, as the environment asks. One path waits
 * for the window to settle, opens the other windows in turn, saves each as a PNG and quits. The
 * other puts an event filter on the main window, reports the time to its first paint and quits.
 * With neither variable set, nothing is installed.
 */
#include "ui/probes.h"

#include "ui/frm_dir.h"
#include "ui/frm_ini.h"
#include "ui/frm_main.h"
#include "ui/frm_ver.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QPixmap>
#include <QTimer>

#include <cstdio>

namespace kavrel::ui {

namespace {

// Fires once, at the first paint of the watched window.
class FirstPaint : public QObject {
 public:
  // The window is the parent and deletes this filter with itself, so installProbes need not keep
  // the pointer.
  FirstPaint(QWidget& window, std::chrono::steady_clock::time_point started)
      : QObject(&window), started_(started) {
    window.installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !done_) {
      done_ = true;
      const auto elapsed = std::chrono::steady_clock::now() - started_;
      std::fprintf(stderr, "kavrel: first window shown after %.1f ms\n",
                   std::chrono::duration<double, std::milli>(elapsed).count());
      // The zero timer quits from the event loop, after the current paint event has been
      // delivered.
      QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::chrono::steady_clock::time_point started_;
  bool done_ = false;
};

void save(QWidget& widget, const QString& folder, const char* name) {
  const QString path = folder + QLatin1Char('/') + QLatin1String(name);
  // A picture that cannot be written is reported and the run goes on with the next one.
  if (!widget.grab().save(path)) std::fprintf(stderr, "kavrel: cannot write %s\n", qPrintable(path));
}

void takeScreenshots(FrmMain& window, const QString& folder) {
  QDir().mkpath(folder);
  save(window, folder, "main.png");
  window.mnuViw_Click(1);
  if (FrmIni* settings = window.frmIni()) {
    save(*settings, folder, "settings.png");
    settings->tabs()->setCurrentIndex(1);
    save(*settings, folder, "settings_ftp.png");
    settings->tabs()->setCurrentIndex(2);
    save(*settings, folder, "settings_homepage.png");
  }
  window.mnuHlp_Click();
  if (FrmVer* version = window.frmVer()) save(*version, folder, "version.png");
  FrmDir chooser(window.session().fs.driveMap(), window.session().dialogs, window.currentFolder());
  chooser.setMessage(QStringLiteral("圧縮・解凍先を指定してください。"));
  // show() returns at once where exec() would block; processEvents then lets the chooser be laid
  // out and painted before it is grabbed.
  chooser.show();
  QApplication::processEvents();
  save(chooser, folder, "chooser.png");
  QApplication::quit();
}

}  // namespace

void installProbes(FrmMain& window, std::chrono::steady_clock::time_point mainStarted) {
  const QByteArray folder = qgetenv("KAVREL_SCREENSHOTS");
  if (!folder.isEmpty()) {
    // After the window has been laid out and painted once.
    QTimer::singleShot(500, &window, [&window, path = QString::fromLocal8Bit(folder)] { takeScreenshots(window, path); });
    // When both variables are set, only the screenshots run.
    return;
  }
  if (qEnvironmentVariableIsSet("KAVREL_QUIT_WHEN_SHOWN")) new FirstPaint(window, mainStarted);
}

}  // namespace kavrel::ui
