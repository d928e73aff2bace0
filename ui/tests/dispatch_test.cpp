// The command table: each button and each menu item runs the handler of its
// menu array with its own index; the handlers done by the window (refresh,
// settings, version, Quit); the space bar right after start-up.
#include "ui/frm_ini.h"
#include "ui/frm_ver.h"
#include "ui/tests/ui_test_support.h"

#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <utility>
#include <vector>

namespace kavrel::ui {
namespace {

using testing::MainFixture;
using Call = std::pair<MenuArray, int>;

// These tests press buttons, menu items and keys of a real main window and look at what comes out.
// Several of them first pass the window through record(), which swaps the handlers of the arrays
// listed here for ones that append an (array, index) pair to a shared list, and then compare that
// list with the command pressed. The others keep some or all of the window's own handlers and look
// at the scripted dialogs or at the window's dialog pointers. An array missing from this list
// would keep its real handler, so a press on it would leave no entry.
const MenuArray kArrays[] = {MenuArray::Arc, MenuArray::Bup, MenuArray::Fil, MenuArray::Div, MenuArray::Shl,
                             MenuArray::Int, MenuArray::Viw, MenuArray::Hlp, MenuArray::Qut};

// Replaces every handler by a recorder.
std::vector<Call>& record(FrmMain& window) {
  // Static because the handlers go on appending after this function has returned. There is one
  // list for all windows, so a new call drops what an earlier test left in it.
  static std::vector<Call> calls;
  calls.clear();
  // The array is captured by value because the loop variable is gone by the time a handler runs.
  for (MenuArray array : kArrays) window.setHandler(array, [array](int index) { calls.emplace_back(array, index); });
  return calls;
}

TEST(Dispatch, EveryButtonRunsItsMenuArrayWithItsOwnIndex) {
  MainFixture f;
  FrmMain& window = f.create();
  std::vector<Call>& calls = record(window);
  for (const CommandButton& entry : kCommandButtons) {
    SCOPED_TRACE(buttonName(entry).toStdString());
    calls.clear();
    QPushButton* button = window.button(entry.array, entry.index);
    // The lookup has to stop the test when it fails, since the next line clicks through the
    // pointer.
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    // No entry means the button is not connected, two mean it is connected twice. Stopping here
    // also keeps calls[0] from reading an empty list.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], Call(entry.array, entry.index));
  }
}

TEST(Dispatch, EveryMenuItemRunsTheSameHandlerAsItsButton) {
  MainFixture f;
  FrmMain& window = f.create();
  std::vector<Call>& calls = record(window);
  int items = 0;
  for (QAction* top : window.menuBar()->actions()) {
    for (QAction* action : top->menu()->actions()) {
      if (action->isSeparator()) continue;
      ++items;
      SCOPED_TRACE(action->objectName().toStdString());
      calls.clear();
      action->trigger();
      ASSERT_EQ(calls.size(), 1u);
      // The item's name is the button's with "mnu" for "cmd".
      QPushButton* button = window.button(calls[0].first, calls[0].second);
      ASSERT_NE(button, nullptr);
      // The button is found by the recorded pair, so a wrong index brings up a button with another
      // name. For (Fil, 2) the button is cmdFil(2), mid(3) leaves Fil(2), and the item must be
      // mnuFil(2).
      EXPECT_EQ(QStringLiteral("mnu") + button->objectName().mid(3), action->objectName());
    }
  }
  // The six menus hold 6 + 9 + 6 + 2 + 2 + 1 items. Without this count an empty menu bar would
  // pass, because the loops would check nothing.
  EXPECT_EQ(items, 26);
}

TEST(Dispatch, TopLevelMenusRunNothing) {
  MainFixture f;
  FrmMain& window = f.create();
  std::vector<Call>& calls = record(window);
  for (QAction* top : window.menuBar()->actions()) top->trigger();
  EXPECT_TRUE(calls.empty());
}

TEST(Dispatch, AFailureThatReachesTheWindowIsShownAsTheHandlersTrap) {
  MainFixture f;
  FrmMain& window = f.create();
  window.setHandler(MenuArray::Fil, [](int) { fail(ErrorCode::PathNotFound); });
  // Queued before the click, because the message is asked while mouseClick is still running.
  f.dialogs.answerMessage();
  QTest::mouseClick(window.button(MenuArray::Fil, 2), Qt::LeftButton);
  // The text names the handler of the array, not the index pressed. Comparing the whole list also
  // proves that only one message was shown.
  EXPECT_EQ(f.dialogs.messages(), QStringList{errorDescription(ErrorCode::PathNotFound) + "(in mnuFil_Click)"});
}

TEST(Dispatch, UnknownIndexOfTheWindowsOwnHandlersDoesNothing) {
  MainFixture f;
  FrmMain& window = f.create();
  // The array has the indexes 0 and 1, so 2 and -1 are the nearest values outside it on either
  // side.
  window.dispatch(MenuArray::Viw, 2);
  window.dispatch(MenuArray::Viw, -1);
  EXPECT_TRUE(f.dialogs.calls().empty());
  EXPECT_EQ(window.frmIni(), nullptr);
}

TEST(Dispatch, QuitEndsTheSystemFromTheButtonTheMenuAndCtrlQ) {
  MainFixture f;
  FrmMain& window = f.create();
  ASSERT_TRUE(testing::showActive(window));
  // Counts the End calls recorded since the fixture was made. They are not cleared between
  // presses, so the expected values climb from 1 to 3.
  auto ends = [&] {
    int count = 0;
    for (const auto& call : f.dialogs.calls()) count += call.kind == kavrel::testing::DialogCall::Kind::End;
    return count;
  };
  QTest::mouseClick(window.button(MenuArray::Qut, 0), Qt::LeftButton);
  EXPECT_EQ(ends(), 1);
  window.menuItem(MenuArray::Qut, 0)->trigger();
  EXPECT_EQ(ends(), 2);
  QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(ends(), 3);
  // Nothing is asked on the way out.
  EXPECT_TRUE(f.dialogs.messages().isEmpty());
}

TEST(Dispatch, FileShortcutsRunTheirCommandsFromTheListsAndButtons) {
  MainFixture f;
  FrmMain& window = f.create();
  std::vector<Call>& calls = record(window);
  ASSERT_TRUE(testing::showActive(window));
  const struct {
    Qt::Key key;
    int index;
  } rows[] = {{Qt::Key_C, 0}, {Qt::Key_X, 1}, {Qt::Key_D, 2}};
  // Qt offers a shortcut key to the focus widget first, and that widget may keep it for itself.
  // The keys are therefore tried with a button and with the file list in focus.
  for (QWidget* focus : {static_cast<QWidget*>(window.button(MenuArray::Qut, 0)),
                         static_cast<QWidget*>(window.findChild<QWidget*>(QStringLiteral("filLB")))}) {
    focus->setFocus();
    for (const auto& row : rows) {
      SCOPED_TRACE(focus->objectName().toStdString() + " " + std::to_string(row.index));
      calls.clear();
      QTest::keyClick(focus, row.key, Qt::ControlModifier);
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0], Call(MenuArray::Fil, row.index));
    }
  }
}

TEST(Dispatch, SpaceBarRightAfterStartUpPressesQuit) {
  MainFixture f;
  FrmMain& window = f.create();
  std::vector<Call>& calls = record(window);
  ASSERT_TRUE(testing::showActive(window));
  // Checked before the key is sent, because the space bar presses whichever button has the focus
  // and the test itself never sets it.
  EXPECT_EQ(QApplication::focusWidget(), window.button(MenuArray::Qut, 0));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], Call(MenuArray::Qut, 0));
}

TEST(Dispatch, SettingsAndVersionDialogsAreModelessAndShownOnce) {
  MainFixture f;
  FrmMain& window = f.create();
  window.show();
  QTest::mouseClick(window.button(MenuArray::Viw, 1), Qt::LeftButton);
  // A QPointer turns null when its dialog is deleted, which is what the last two checks of this
  // test rely on.
  QPointer<FrmIni> settings = window.frmIni();
  ASSERT_NE(settings, nullptr);
  EXPECT_TRUE(settings->isVisible());
  EXPECT_FALSE(settings->isModal());
  window.menuItem(MenuArray::Viw, 1)->trigger();
  EXPECT_EQ(window.frmIni(), settings.data()) << "a second showing only brings it to the front";

  QTest::mouseClick(window.button(MenuArray::Hlp, 0), Qt::LeftButton);
  QPointer<FrmVer> version = window.frmVer();
  ASSERT_NE(version, nullptr);
  EXPECT_TRUE(version->isVisible());
  EXPECT_FALSE(version->isModal());
  window.menuItem(MenuArray::Hlp, 0)->trigger();
  EXPECT_EQ(window.frmVer(), version.data());
  // The main window stays usable meanwhile.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);

  QTest::mouseClick(version->cmdOk(), Qt::LeftButton);
  QTest::mouseClick(settings->cmdCancel(), Qt::LeftButton);
  // A deferred delete is only a posted event, and no event loop runs here to deliver it. Without
  // this call both pointers would still be set.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(version.isNull()) << "OK discards the dialog";
  EXPECT_TRUE(settings.isNull()) << "Cancel discards the dialog";
}

TEST(Dispatch, ClosingTheMainWindowLeavesAnOpenDialogRunning) {
  MainFixture f;
  FrmMain& window = f.create();
  window.show();
  window.mnuViw_Click(1);
  QPointer<FrmIni> settings = window.frmIni();
  ASSERT_NE(settings, nullptr);
  bool openAfterMainClosed = false;
  // Both closes happen inside the event loop, where the system decides
  // whether to end.
  QTimer::singleShot(10, &window, [&window] { window.close(); });
  QTimer::singleShot(80, [&] {
    openAfterMainClosed = settings && settings->isVisible();
    if (settings) settings->close();
  });
  // Ends the loop if nothing else does. The code 7 tells this time limit apart from a normal end
  // with 0.
  QTimer::singleShot(3000, [] { QCoreApplication::exit(7); });
  const int code = QApplication::exec();
  EXPECT_TRUE(openAfterMainClosed) << "the system ended with the main window";
  EXPECT_EQ(code, 0) << "the system did not end when the last window closed";
}

}  // namespace
}  // namespace kavrel::ui
