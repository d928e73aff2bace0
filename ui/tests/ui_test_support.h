// ui_test_support.h: shared pieces of the widget tests: one QApplication per
// test program (created on first use, with the program's own look), and a
// main window over drive letters mapped to temporary folders, answering its
// questions from ScriptedDialogs.
#pragma once

#include "core/settings.h"
#include "platform/file_system.h"
#include "tests/support/sandbox.h"
#include "tests/support/session_fixture.h"
#include "tests/support/scripted_dialogs.h"
#include "ui/frm_main.h"
#include "ui/start_up.h"
#include "ui/twips.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace kavrel::ui::testing {

inline QApplication& app() {
  static int argc = 1;
  static char name[] = "ui_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* made = [] {
    auto* created = new QApplication(argc, argv);
    applyApplicationLook();
    return created;
  }();
  return *made;
}

// Shows window and makes it the active one (no window manager does that
// under a bare X server); false when it did not become active.
inline bool showActive(QWidget& window) {
  window.show();
  window.activateWindow();
  return QTest::qWaitForWindowActive(&window);
}

// The geometry of widget, in twips, equals the table's row.
inline void expectTwips(const QWidget* widget, int left, int top, int width, int height) {
  ASSERT_NE(widget, nullptr);
  SCOPED_TRACE(widget->objectName().toStdString());
  const QRect actual = widget->geometry();
  EXPECT_EQ(actual, twipsRect(left, top, width, height))
      << "at " << pixelsToTwips(actual.x()) << ", " << pixelsToTwips(actual.y()) << " size "
      << pixelsToTwips(actual.width()) << " x " << pixelsToTwips(actual.height()) << " twips";
}

// A main window over fresh drive folders; nothing is shown until asked.
struct MainFixture {
  explicit MainFixture(const QString& letters = QStringLiteral("C")) : drives(letters), fs(drives.map()) {
    app();
  }

  // Start-up steps 1 to 4 at folder (the lists' start). programFolder:
  // where the archiver libraries are (none by default).
  FrmMain& create(const QString& folder = QStringLiteral("C:\\"), const QString& programFolder = QString()) {
    window = std::make_unique<FrmMain>(FrmMain::Parts{dialogs, store, fs, appSet, selDir, programFolder, folder});
    window->loadSettings();
    return *window;
  }

  kavrel::testing::DriveSandbox drives;
  kavrel::testing::ScriptedDialogs dialogs;
  SettingsStore store;
  FileSystem fs;
  AppSettings appSet;
  QString selDir;
  std::unique_ptr<FrmMain> window;
};

}  // namespace kavrel::ui::testing
