// work_runner.h: runs a command's work on a worker thread while the window
// thread keeps painting and answering.
//
// run() returns when the work is done, as the direct call did, so callers
// and tests keep their shape; meanwhile the window thread runs its events
// in a local loop. The work gets a Session of its own: the window's state as
// it was at the start, the seam through the window thread, the log
// batched, and a WorkControl for cancel and progress. While work runs the
// main window takes no input (a click or key queued for it is dropped, so
// two presses of a button start one command); after 0.5 s of work the
// progress window, modal to the main window, shows how far it is and offers
// "中止". A box the work asks holds the progress window back, and the half
// second starts again when it is answered.
//
// Cancel (the button, Escape, or cancel() as the main window does when it
// is closed) sets the flag; the engines stop at their next safe point and
// the log gets "Canceled." after what was done.
#pragma once

#include "core/session.h"
#include "core/work_control.h"
#include "ui/progress_window.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QWidget;

namespace kavrel::ui {

inline const QString kCanceledLine = QStringLiteral("Canceled.");

// How long work runs before the progress window appears, and how often the
// worker's log lines reach the pane.
inline constexpr int kProgressDelayMs = 500;
inline constexpr int kLogFlushMs = 50;
// A timed flush gives the pane pieces of this many characters (whole lines,
// a few milliseconds of its work each) for at most this long, so that it
// keeps up with the fastest command while the window thread stays free.
inline constexpr qsizetype kLogFlushChars = 64 * 1024;
inline constexpr int kLogFlushBudgetMs = 25;

class WorkRunner : public QObject {
  Q_OBJECT
 public:
  // Told when work that ran at least this long ends while the main window
  // is not the active one.
  using FinishedUnseen = std::function<void(const QString& commandName)>;
  static constexpr qint64 kNoticeAfterMs = 10000;

  // mainWindow: the window the work blocks; it outlives the runner.
  explicit WorkRunner(QWidget& mainWindow);
  ~WorkRunner() override;

  void setFinishedUnseen(FinishedUnseen notice) { finishedUnseen_ = std::move(notice); }

  // Runs work(session) on a worker thread with a session made from
  // windowSession; returns when it is done. False (nothing run) when work
  // is already running.
  bool run(const QString& commandName, Session& windowSession, const std::function<void(Session&)>& work);

  bool running() const { return running_; }
  // Asks the running work to stop at its next safe point.
  void cancel();

  ProgressWindow* progressWindow() const { return progress_; }
  // Milliseconds of work before the progress window shows (tests may
  // shorten it; the program keeps kProgressDelayMs).
  void setProgressDelay(int ms) { progressDelayMs_ = ms; }
  // How long work must run for the notice (kNoticeAfterMs in the program).
  void setNoticeAfter(qint64 ms) { noticeAfterMs_ = ms; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showProgress(const QString& commandName);

  QWidget& mainWindow_;
  FinishedUnseen finishedUnseen_;
  bool running_ = false;
  int progressDelayMs_ = kProgressDelayMs;
  qint64 noticeAfterMs_ = kNoticeAfterMs;
  WorkControl* control_ = nullptr;
  QPointer<ProgressWindow> progress_;
  QElapsedTimer clock_;
};

}  // namespace kavrel::ui
