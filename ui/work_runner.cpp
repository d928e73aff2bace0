#include "ui/work_runner.h"

#include "platform/work_watch.h"
#include "ui/batched_log.h"
#include "ui/progress_window.h"
#include "ui/window_snapshot.h"
#include "ui/window_thread_dialogs.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include <exception>
#include <system_error>
#include <thread>

namespace kavrel::ui {

namespace {
constexpr int kProgressRefreshMs = 200;

bool isInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
      return true;
    default:
      return false;
  }
}
}  // namespace

WorkRunner::WorkRunner(QWidget& mainWindow) : QObject(&mainWindow), mainWindow_(mainWindow) {}

WorkRunner::~WorkRunner() = default;

void WorkRunner::cancel() {
  if (control_ != nullptr) control_->requestCancel();
}

bool WorkRunner::eventFilter(QObject* watched, QEvent* event) {
  if (!isInput(event->type()) || !watched->isWidgetType()) return false;
  if (static_cast<QWidget*>(watched)->window() != &mainWindow_) return false;
  // Accepting the override keeps a shortcut of the window from firing; the
  // key itself is then dropped like every other input.
  if (event->type() == QEvent::ShortcutOverride) event->accept();
  return true;
}

void WorkRunner::showProgress(const QString& commandName) {
  if (progress_ || control_ == nullptr) return;
  progress_ = new ProgressWindow(commandName, *control_, &mainWindow_);
  connect(progress_, &ProgressWindow::cancelPressed, this, &WorkRunner::cancel);
  auto* refresh = new QTimer(progress_);
  connect(refresh, &QTimer::timeout, progress_, [this] { progress_->refresh(clock_.elapsed()); });
  refresh->start(kProgressRefreshMs);
  progress_->refresh(clock_.elapsed());
  progress_->show();
}

bool WorkRunner::run(const QString& commandName, Session& windowSession,
                     const std::function<void(Session&)>& work) {
  if (running_) return false;
  running_ = true;
  WorkControl control;
  control_ = &control;
  clock_.start();

  WindowSnapshot window(windowSession.window);
  BatchedLogPane pane(windowSession.log.text());
  OperationLog log(pane);
  // The settings dialog is modeless: its OK must not change what a running
  // command reads.
  AppSettings appSet = windowSession.appSet;

  QTimer progressTimer;
  progressTimer.setSingleShot(true);
  // Never early: a coarse timer may fire 5 % before its time.
  progressTimer.setTimerType(Qt::PreciseTimer);
  connect(&progressTimer, &QTimer::timeout, this, [this, commandName] { showProgress(commandName); });
  WindowThreadDialogs::Hooks hooks;
  hooks.beforeAsking = [&] {
    pane.flush(windowSession.log);
    progressTimer.stop();
  };
  hooks.afterAsking = [&] {
    if (!progress_) progressTimer.start(progressDelayMs_);
  };
  WindowThreadDialogs dialogs(*this, windowSession.dialogs, hooks);
  Session session{window,       dialogs, log, appSet, windowSession.fs, windowSession.selection, windowSession.selDir,
                  windowSession.programFolder, &control};

  QTimer flushTimer;
  connect(&flushTimer, &QTimer::timeout, this,
          [&] { pane.flushFor(windowSession.log, kLogFlushChars, kLogFlushBudgetMs); });
  flushTimer.start(kLogFlushMs);

  qApp->installEventFilter(this);
  progressTimer.start(progressDelayMs_);

  QEventLoop loop;
  bool canceled = false;
  std::exception_ptr thrown;
  auto body = [&] {
    // A big file's copy or upload stops between its chunks, and its bytes
    // count.
    const WorkWatch watch{control.cancelFlag(), [&control](int64_t bytes) { control.addBytes(bytes); }};
    const WorkWatchScope watching(watch);
    try {
      work(session);
    } catch (const Canceled&) {
      canceled = true;
    } catch (...) {
      thrown = std::current_exception();
    }
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  };
  std::thread worker;
  try {
    worker = std::thread(body);
  } catch (const std::system_error&) {
    // No thread to be had: the work runs here, as it did before there
    // were workers, rather than not at all.
    body();
  }
  loop.exec();
  if (worker.joinable()) worker.join();

  flushTimer.stop();
  progressTimer.stop();
  // What the worker wrote last reaches the pane a bounded piece at a time,
  // the window painting in between (and still taking no input).
  while (!pane.flushFor(windowSession.log, kLogFlushChars, kLogFlushBudgetMs)) QCoreApplication::processEvents();
  qApp->removeEventFilter(this);
  if (canceled || control.stopped()) windowSession.log.appendLine(kCanceledLine);
  delete progress_.data();
  control_ = nullptr;
  running_ = false;
  if (clock_.elapsed() >= noticeAfterMs_ && !mainWindow_.isActiveWindow() && finishedUnseen_)
    finishedUnseen_(commandName);
  if (thrown) std::rethrow_exception(thrown);
  return true;
}

}  // namespace kavrel::ui
