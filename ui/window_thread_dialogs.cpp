/*
 * Passes each dialog call to the target on the window thread while the calling thread waits. Each
 * question's lambda writes the reply into a local of the waiting method. onWindowThread() runs it
 * with the hooks around it and brings back any exception.
 */
#include "ui/window_thread_dialogs.h"

#include <QThread>

#include <exception>

namespace kavrel::ui {

WindowThreadDialogs::WindowThreadDialogs(QObject& windowThread, Dialogs& target, Hooks hooks)
    : windowThread_(windowThread), target_(target), hooks_(std::move(hooks)) {}

void WindowThreadDialogs::onWindowThread(const std::function<void()>& call, bool asking) {
  std::exception_ptr thrown;
  auto run = [&] {
    // No exception may cross the event loop: it is carried to the worker.
    try {
      if (asking && hooks_.beforeAsking) hooks_.beforeAsking();
      call();
    } catch (...) {
      thrown = std::current_exception();
    }
    // Outside the try block, so it also runs after a question that threw.
    if (asking && hooks_.afterAsking) hooks_.afterAsking();
  };
  // A blocking queued call to one's own thread would deadlock, so there the call runs directly.
  // Blocking also keeps the captured locals alive until run has finished.
  if (QThread::currentThread() == windowThread_.thread())
    run();
  else
    QMetaObject::invokeMethod(&windowThread_, run, Qt::BlockingQueuedConnection);
  if (thrown) std::rethrow_exception(thrown);
}

Answer WindowThreadDialogs::message(const QString& text, Buttons buttons) {
  Answer answer = Answer::Ok;
  onWindowThread([&] { answer = target_.message(text, buttons); }, true);
  return answer;
}

QString WindowThreadDialogs::prompt(const QString& text, const QString& title, const QString& defaultText) {
  QString reply;
  onWindowThread([&] { reply = target_.prompt(text, title, defaultText); }, true);
  return reply;
}

QString WindowThreadDialogs::chooseFolder(const QString& label, const QString& presetFolder) {
  QString chosen;
  onWindowThread([&] { chosen = target_.chooseFolder(label, presetFolder); }, true);
  return chosen;
}

void WindowThreadDialogs::setBusy(bool busy) {
  // Not a question, so the hooks are skipped.
  onWindowThread([&] { target_.setBusy(busy); }, false);
}

void WindowThreadDialogs::endSystem() {
  onWindowThread([&] { target_.endSystem(); }, true);
  // Only a seam that cannot end the process returns; it throws instead.
  throw SystemEnded{};
}

}  // namespace kavrel::ui
