// window_thread_dialogs.h: the dialog seam as a worker thread sees it.
//
// Every call is handed to the window thread's own Dialogs (QtDialogs in the
// program, ScriptedDialogs in tests) and the worker waits for the answer, so
// a command asks exactly what it asked before, in the same order relative
// to its work. Whatever the window side throws (SystemEnded from a scripted
// endSystem) is thrown again on the worker. In the program endSystem ends
// the process on the window thread while the worker still waits: no further
// file is touched.
#pragma once

#include "core/dialogs.h"

#include <QObject>

#include <functional>

namespace kavrel::ui {

class WindowThreadDialogs : public Dialogs {
 public:
  // Runs around each question on the window thread (not around pointer
  // changes): the runner flushes the log and holds back the progress window.
  struct Hooks {
    std::function<void()> beforeAsking;
    std::function<void()> afterAsking;
  };

  // windowThread: an object living on the window thread; target is called
  // there only.
  WindowThreadDialogs(QObject& windowThread, Dialogs& target, Hooks hooks);

  Answer message(const QString& text, Buttons buttons = Buttons::Ok) override;
  QString prompt(const QString& text, const QString& title, const QString& defaultText) override;
  QString chooseFolder(const QString& label, const QString& presetFolder) override;
  void setBusy(bool busy) override;
  [[noreturn]] void endSystem() override;

 private:
  // Runs call on the window thread and waits; rethrows what it threw.
  void onWindowThread(const std::function<void()>& call, bool asking);

  QObject& windowThread_;
  Dialogs& target_;
  Hooks hooks_;
};

}  // namespace kavrel::ui
