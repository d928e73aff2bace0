// The main window under a real window manager: its own X server (Xvfb on a
// free display) with openbox, so that the frame the window manager adds is
// real. Skipped where Xvfb or openbox is missing.
#include "ui/tests/ui_test_support.h"

#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QScreen>
#include <QTemporaryFile>

#include <gtest/gtest.h>

namespace kavrel::ui {
namespace {

// Xvfb and openbox for the whole test program, started at the first use.
class FramedDisplay {
 public:
  static FramedDisplay& get() {
    static FramedDisplay display;
    return display;
  }
  bool ready() const { return ready_; }
  const QString& why() const { return why_; }

  ~FramedDisplay() {
    for (QProcess* process : {&windowManager_, &server_}) {
      process->kill();
      process->waitForFinished(3000);
    }
  }

 private:
  FramedDisplay() {
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty()) {
      why_ = QStringLiteral("Xvfb or openbox is not installed");
      return;
    }
    // -displayfd writes the display it found free; fd 1 is our pipe.
    server_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                           QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                                           QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QByteArray number;
    while (!number.contains('\n') && server_.waitForReadyRead(10000)) number += server_.readAllStandardOutput();
    if (!number.contains('\n')) {
      why_ = QStringLiteral("Xvfb did not start");
      return;
    }
    display_ = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display_);
    windowManager_.setProcessEnvironment(environment);
    windowManager_.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    // Ready once it has claimed the screen.
    for (int i = 0; i < 100 && !ready_; ++i) {
      QProcess probe;
      probe.setProcessEnvironment(environment);
      probe.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
      probe.waitForFinished(3000);
      ready_ = probe.readAllStandardOutput().contains("window id");
      if (!ready_) QThread::msleep(100);
    }
    if (!ready_) {
      why_ = QStringLiteral("openbox did not start");
      return;
    }
    qputenv("DISPLAY", display_.toLatin1());
    qputenv("QT_QPA_PLATFORM", "xcb");
  }

  QProcess server_;
  QProcess windowManager_;
  QString display_;
  QString why_;
  bool ready_ = false;
};

#define REQUIRE_FRAMED_DISPLAY()                                                            \
  do {                                                                                      \
    if (!FramedDisplay::get().ready()) GTEST_SKIP() << FramedDisplay::get().why().toStdString(); \
  } while (false)

// The frame's height, once the window manager has put one around window.
int waitForFrame(QWidget& window) {
  if (!QTest::qWaitFor([&] { return window.frameGeometry().height() > window.geometry().height(); }, 5000)) return 0;
  // Let the window settle after the frame's arrival.
  QTest::qWait(300);
  return window.frameGeometry().height() - window.geometry().height();
}

TEST(WindowFrame, OuterHeightCountsTheFrameAndPlacementUsesTheOuterSize) {
  REQUIRE_FRAMED_DISPLAY();
  testing::MainFixture f;
  auto window = startUp(FrmMain::Parts{f.dialogs, f.store, f.fs, f.appSet, f.selDir, QString(), QStringLiteral("C:\\")},
                        QString(), {});
  const int frame = waitForFrame(*window);
  ASSERT_GT(frame, 0) << "the window manager put no frame around the window";
  EXPECT_EQ(window->frameGeometry().height(), twipsToPixels(6480))
      << "outer " << pixelsToTwips(window->frameGeometry().height()) << " twips, frame " << frame << " px";
  EXPECT_GE(window->client()->height(), twipsToPixels(5745) - 1) << "the designed client area must fit";
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const QRect outer = window->frameGeometry();
  const QPoint twips = mainWindowPlace(QSize(pixelsToTwips(screen.width()), pixelsToTwips(screen.height())),
                                       QSize(pixelsToTwips(outer.width()), pixelsToTwips(outer.height())));
  const QPoint expected = screen.topLeft() + twipsPoint(twips.x(), twips.y());
  EXPECT_LE((outer.topLeft() - expected).manhattanLength(), 1)
      << "at " << outer.x() << "," << outer.y() << " instead of " << expected.x() << "," << expected.y();
}

}  // namespace
}  // namespace kavrel::ui
