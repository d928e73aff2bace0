// Long work through the main window: the command runs on a worker thread
// while the window thread keeps running its timers; the progress window
// comes after half a second and not before; 中止, Escape and closing the
// main window stop the work at a safe point and the log ends "Canceled.";
// boxes the work asks are answered through the seam in order; presses
// made during work start nothing.
#include "tests/support/session_fixture.h"
#include "ui/browse_lists.h"
#include "ui/progress_window.h"
#include "ui/tests/ui_test_support.h"
#include "ui/txt_log.h"
#include "ui/work_runner.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace kavrel::ui {
namespace {

using namespace std::chrono_literals;
using testing::MainFixture;

// Work of the file commands' array that runs until released (or canceled),
// reaching a safe point every few milliseconds.
struct SlowWork {
  // The members are atomic because the window thread and the worker share them: release is set on
  // the one and read on the other.
  std::atomic<bool> release{false};
  std::atomic<bool> onWindowThread{false};
  std::atomic<int> points{0};

  // The handler keeps this object and the window by reference, so both must live until the work
  // has ended. It ignores the index, so every command of the array runs the same work.
  void install(FrmMain& window) {
    window.setHandler(MenuArray::Fil, [this, &window](int) {
      Session& s = window.commandSession();
      // Compared inside the handler, because only there is the current thread the one that does
      // the work.
      onWindowThread = QThread::currentThread() == window.thread();
      s.log.replace(QStringLiteral("Now working ...\r\n"));
      s.log.appendLine(QStringLiteral("first"));
      // A limit for a release or cancel that never comes: the loop then ends by itself and the
      // test fails on its checks instead of hanging.
      const auto until = std::chrono::steady_clock::now() + 20s;
      while (!release && std::chrono::steady_clock::now() < until) {
        // This call is the safe point. A cancel leaves the handler from here, so the line "last"
        // below is missing from the log of canceled work.
        s.nextItem(QStringLiteral("C:\\item%1").arg(points.load()));
        ++points;
        // Keeps the loop from spinning and still lets a cancel be noticed within a few
        // milliseconds.
        std::this_thread::sleep_for(2ms);
      }
      s.log.appendLine(QStringLiteral("last"));
    });
  }
};

// Runs check every 5 ms on the window thread while the work runs.
template <typename Check>
QTimer* every5ms(FrmMain& window, Check check) {
  // The window owns the timer as its parent. It goes on firing after the work has ended, so a
  // check must also cope with a later command of the same test.
  auto* timer = new QTimer(&window);
  QObject::connect(timer, &QTimer::timeout, &window, check);
  timer->start(5);
  return timer;
}

TEST(LongWork, TheWindowThreadKeepsRunningItsTimersWhileACommandRuns) {
  MainFixture f;
  FrmMain& window = f.create();
  SlowWork work;
  work.install(window);
  int ticks = 0;
  QElapsedTimer clock;
  clock.start();
  every5ms(window, [&] {
    ++ticks;
    if (clock.elapsed() > 400) work.release = true;
  });
  // The call returns only when the work is over, and timers fire while it waits. Everything that
  // releases or watches the work must therefore be set up before it.
  window.dispatch(MenuArray::Fil, 0);
  EXPECT_FALSE(work.onWindowThread) << "the work ran on the window thread";
  // A 5 ms timer could tick about 80 times in 400 ms. Asking for 20 leaves room for a slow machine
  // but still catches a blocked thread.
  EXPECT_GE(ticks, 20) << "the window thread stood still while the work ran";
  EXPECT_EQ(window.txtLog()->text(), QStringLiteral("Now working ...\r\nfirst\r\nlast\r\n"));
}

TEST(LongWork, ProgressWindowComesAfterHalfASecondAndNotBefore) {
  MainFixture f;
  FrmMain& window = f.create();
  window.show();
  SlowWork work;
  work.install(window);
  QElapsedTimer clock;
  qint64 firstSeen = -1;
  bool modalToTheMainWindow = false;
  QString caption, command;
  every5ms(window, [&] {
    ProgressWindow* progress = window.workRunner()->progressWindow();
    // Only the first sighting counts. Later ticks return here, so the release below is scheduled
    // once and firstSeen is not overwritten.
    if (progress == nullptr || !progress->isVisible() || firstSeen >= 0) return;
    firstSeen = clock.elapsed();
    // These values are copied while the progress window exists, because it is gone by the time
    // dispatch returns.
    modalToTheMainWindow = progress->windowModality() == Qt::WindowModal && progress->parentWidget() == &window;
    caption = progress->cmdCancel()->text();
    command = progress->findChild<QLabel*>(QStringLiteral("lblCommand"))->text();
    // The release hangs on the progress window having been seen. If it never comes, the work runs
    // to its 20 s limit and firstSeen stays at -1, which fails the check.
    QTimer::singleShot(300, &window, [&] { work.release = true; });
  });
  // Started last, so the set-up above is not measured. The timer cannot fire earlier, since no
  // events run before dispatch.
  clock.start();
  window.dispatch(MenuArray::Fil, 0);
  EXPECT_GE(firstSeen, kProgressDelayMs);
  EXPECT_TRUE(modalToTheMainWindow);
  EXPECT_EQ(caption, QStringLiteral("中止"));
  EXPECT_EQ(command, QStringLiteral("複写"));
  EXPECT_EQ(window.workRunner()->progressWindow(), nullptr) << "gone with the work";

  // Work shorter than the delay shows nothing at all.
  bool seen = false;
  // A second object is needed because release stays true in the first one, whose loop would end at
  // once.
  SlowWork quick;
  quick.install(window);
  clock.restart();
  every5ms(window, [&] {
    // Remembers any sighting, even a short one. It looks at the pointer alone, so a progress
    // window that was created but not yet shown counts too.
    seen = seen || window.workRunner()->progressWindow() != nullptr;
    if (clock.elapsed() > 200) quick.release = true;
  });
  window.dispatch(MenuArray::Fil, 1);
  EXPECT_FALSE(seen);
}

TEST(LongWork, EscapePressesCancelEnterDoesNotAndTheLogEndsCanceled) {
  MainFixture f;
  FrmMain& window = f.create();
  window.show();
  // A short delay brings the progress window up soon, so the keys have something to go to.
  window.workRunner()->setProgressDelay(20);
  SlowWork work;
  work.install(window);
  // Starts as true so that the test fails if the delayed check below never runs.
  bool enterCanceled = true;
  int step = 0;
  every5ms(window, [&] {
    ProgressWindow* progress = window.workRunner()->progressWindow();
    if (progress == nullptr || !progress->isVisible()) return;
    // The check comes round every 5 ms, and this step lets the keys be sent only once.
    if (step == 0) {
      // Both Enter keys are tried, one on the window and one on the button itself, because a
      // default button and a focused button are reached in different ways.
      QTest::keyClick(progress, Qt::Key_Return);
      QTest::keyClick(progress->cmdCancel(), Qt::Key_Enter);
      step = 1;
      // progress by value: this lambda has returned when the timer fires.
      QTimer::singleShot(100, &window, [&, progress] {
        // A disabled button is taken as the sign that a cancel is under way, so it is read before
        // Escape is sent.
        enterCanceled = !progress->cmdCancel()->isEnabled();
        QTest::keyClick(progress, Qt::Key_Escape);
      });
    }
  });
  window.dispatch(MenuArray::Fil, 0);
  EXPECT_FALSE(enterCanceled) << "Enter pressed 中止";
  EXPECT_FALSE(work.release) << "the work ran to its end";
  EXPECT_EQ(window.txtLog()->text(), QStringLiteral("Now working ...\r\nfirst\r\nCanceled.\r\n"));
  EXPECT_TRUE(f.dialogs.calls().empty()) << "nothing was asked";
}

TEST(LongWork, ClosingTheMainWindowCancelsWaitsForTheSafePointThenCloses) {
  MainFixture f;
  FrmMain& window = f.create();
  window.show();
  SlowWork work;
  work.install(window);
  bool stillOpenRightAfterClose = false;
  // Nothing releases this work, so only the cancel caused by closing can end it before its time
  // limit.
  QTimer::singleShot(100, &window, [&] {
    window.close();
    // Read as soon as close() returns: the window must still be there, because its closing is put
    // off until the work has stopped.
    stillOpenRightAfterClose = window.isVisible();
  });
  window.dispatch(MenuArray::Fil, 0);
  EXPECT_TRUE(stillOpenRightAfterClose) << "the window closed under running work";
  EXPECT_FALSE(window.isVisible()) << "the window stayed open after the work stopped";
  EXPECT_TRUE(window.txtLog()->text().endsWith(QStringLiteral("first\r\nCanceled.\r\n")));
  EXPECT_TRUE(f.dialogs.calls().empty()) << "closing asks nothing";
}

TEST(LongWork, PressesDuringWorkStartNothing) {
  MainFixture f;
  FrmMain& window = f.create();
  ASSERT_TRUE(testing::showActive(window));
  SlowWork work;
  work.install(window);
  int runs = 0;
  window.setHandler(MenuArray::Arc, [&](int) { ++runs; });
  QTimer::singleShot(50, &window, [&] {
    // Three ways to start a command are tried. click() sends no mouse event, so holding back mouse
    // input alone would not be enough to stop it.
    QTest::mouseClick(window.button(MenuArray::Arc, 0), Qt::LeftButton);
    window.button(MenuArray::Arc, 0)->click();
    QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
    work.release = true;
  });
  window.dispatch(MenuArray::Fil, 0);
  // Delivers whatever was queued during the work, so a press that was only delayed would show up
  // in the count.
  QCoreApplication::processEvents();
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(f.dialogs.calls().empty()) << "Ctrl+Q reached Quit";
  // Once the work is done the button works again.
  window.button(MenuArray::Arc, 0)->click();
  EXPECT_EQ(runs, 1);
}

// The tests on this fixture run the real commands instead of SlowWork, with the source folder on C
// and the destination on D.
struct LongWorkWithCommands : ::testing::Test {
  MainFixture f{QStringLiteral("CD")};

  FrmMain& open(const QString& folder) { return f.create(folder, kavrel::testing::binFolder()); }
};

TEST_F(LongWorkWithCommands, PressingCompressTwiceDuringACompressGivesOneCompress) {
  f.drives.writeFile(QStringLiteral("C:\\work\\a.txt"), "alpha");
  QByteArray noise(8 << 20, '\0');
  // Fills the file with changing bytes, so that packing 8,388,608 of them takes some time. The low
  // byte of the shifted product is kept: index 0 gives 0, index 1 gives 187 and index 2 gives 119.
  for (qsizetype i = 0; i < noise.size(); ++i) noise[i] = char((i * 2654435761u) >> 13);
  f.drives.writeFile(QStringLiteral("C:\\work\\noise.bin"), noise);
  f.drives.makeFolder(QStringLiteral("D:\\out"));
  FrmMain& window = open(QStringLiteral("C:\\work"));
  ASSERT_TRUE(testing::showActive(window));
  window.txtDstDir()->setText(QStringLiteral("D:\\out"));
  bool pressedWhileRunning = false;
  // A zero timer fires when events next run, which is inside the click below, while the compress
  // is going on. The flag proves that; without it the test could pass with presses that came too
  // late.
  QTimer::singleShot(0, &window, [&] {
    pressedWhileRunning = window.workRunner()->running();
    QTest::mouseClick(window.button(MenuArray::Arc, 0), Qt::LeftButton);
    window.button(MenuArray::Arc, 0)->click();
  });
  QTest::mouseClick(window.button(MenuArray::Arc, 0), Qt::LeftButton);
  QCoreApplication::processEvents();
  ASSERT_TRUE(pressedWhileRunning);
  const QString log = window.txtLog()->text();
  EXPECT_TRUE(log.contains(QStringLiteral("added: noise.bin"))) << log.toStdString();
  // A second run would find the files already in the archive and log them as replaced.
  EXPECT_FALSE(log.contains(QStringLiteral("replaced:"))) << "a second compress ran";
  // The archive name field was left empty, so the name comes from the source folder: C:\work gives
  // work.lzh.
  EXPECT_TRUE(f.drives.exists(QStringLiteral("D:\\out\\work.lzh")));
  EXPECT_FALSE(f.dialogs.busy());
}

TEST_F(LongWorkWithCommands, ABoxTheWorkAsksComesAfterTheLinesWrittenBeforeIt) {
  f.drives.writeFile(QStringLiteral("C:\\data\\a.txt"), "alpha");
  // Puts a data folder into the destination beforehand, which is what makes the copy ask its
  // question.
  f.drives.writeFile(QStringLiteral("D:\\bak\\data\\old.txt"), "old");
  FrmMain& window = open(QStringLiteral("C:\\data"));
  QString logWhenAsked;
  f.dialogs.answerChooser(QStringLiteral("D:\\bak"));
  f.dialogs.answerMessage(Answer::Yes, [&](const kavrel::testing::DialogCall&) {
    // Runs while the question is open, so it sees just the lines that had reached the log pane by
    // then.
    logWhenAsked = window.txtLog()->text();
  });
  window.button(MenuArray::Fil, 0)->click();
  EXPECT_EQ(logWhenAsked, QStringLiteral("Now copying ...\r\n"));
  ASSERT_EQ(f.dialogs.messages().size(), 1);
  EXPECT_EQ(f.dialogs.messages()[0],
            QStringLiteral("複写先に同名ﾌｫﾙﾀﾞD:\\bak\\data\\があります。上書きしますか？"));
  EXPECT_EQ(window.txtLog()->text(), QStringLiteral("Now copying ...\r\nSuccess to copy D:\\bak\\data\\a.txt.\r\n"));
}

TEST_F(LongWorkWithCommands, CancelAtTheFirstSafePointOfEachFileCommandChangesNothing) {
  // The user presses 中止 while the command's question is open; the work
  // stops before its first file.
  const struct {
    MenuArray array;
    int index;
    const char* startLine;  // "" when the command has none
    // A plain function pointer, so the lambdas below capture nothing and get the cancel action as
    // an argument. The inner lambda copies it, because it runs after the script has returned.
    void (*script)(kavrel::testing::ScriptedDialogs&, const std::function<void()>&);
  } rows[] = {
      {MenuArray::Fil, 0, "Now copying ...",
       [](auto& d, const auto& cancel) { d.answerChooser(QStringLiteral("D:\\bak"), [cancel](auto&) { cancel(); }); }},
      {MenuArray::Fil, 1, "Now moving ...",
       [](auto& d, const auto& cancel) { d.answerChooser(QStringLiteral("D:\\bak"), [cancel](auto&) { cancel(); }); }},
      {MenuArray::Fil, 2, "Now deleting ...",
       [](auto& d, const auto& cancel) { d.answerMessage(Answer::Yes, [cancel](auto&) { cancel(); }); }},
      {MenuArray::Div, 0, "",
       [](auto& d, const auto& cancel) { d.answerPrompt(QStringLiteral("1"), [cancel](auto&) { cancel(); }); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(clickHandlerName(row.array).toStdString() + std::to_string(row.index));
    // Each row gets its own drives and window, so no row sees files or log lines left by the one
    // before.
    MainFixture scene{QStringLiteral("CD")};
    scene.drives.writeFile(QStringLiteral("C:\\data\\a.txt"), QByteArray(3000, 'a'));
    scene.drives.writeFile(QStringLiteral("C:\\data\\b.txt"), QByteArray(3000, 'b'));
    scene.drives.makeFolder(QStringLiteral("D:\\bak"));
    FrmMain& window = scene.create(QStringLiteral("C:\\data"));
    // The split works on a selected file. The other rows run with no selection and take the
    // folder.
    if (row.array == MenuArray::Div) window.filLB()->selectName(QStringLiteral("a.txt"));
    window.txtLog()->setText(QStringLiteral("before\r\n"));
    row.script(scene.dialogs, [&window] { window.workRunner()->cancel(); });
    window.dispatch(row.array, row.index);
    // A start line replaces the old log, and a command without one adds to it. The copy thus ends
    // as "Now copying ..." and "Canceled.", the split as "before" and "Canceled.".
    const QString start = *row.startLine ? QString::fromUtf8(row.startLine) + QStringLiteral("\r\n")
                                         : QStringLiteral("before\r\n");
    EXPECT_EQ(window.txtLog()->text(), start + QStringLiteral("Canceled.\r\n"));
    // The checks from here on serve all rows together: intact sources for move and delete, no data
    // folder for copy and move, no .000 part for the split.
    EXPECT_EQ(scene.drives.readFile(QStringLiteral("C:\\data\\a.txt")), QByteArray(3000, 'a'));
    EXPECT_TRUE(scene.drives.exists(QStringLiteral("C:\\data\\b.txt")));
    EXPECT_FALSE(scene.drives.exists(QStringLiteral("D:\\bak\\data")));
    EXPECT_FALSE(scene.drives.exists(QStringLiteral("C:\\data\\a.txt.000")));
    EXPECT_FALSE(scene.dialogs.busy());
  }
}

}  // namespace
}  // namespace kavrel::ui
