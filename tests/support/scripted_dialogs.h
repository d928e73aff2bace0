// scripted_dialogs.h: the dialog seam for tests. Answers come from a queue
// in order; every call is recorded; a call with no answer queued, or of
// another kind than the next answer, fails the running test. Pointer changes
// need no answer and are only recorded. endSystem records and throws
// SystemEnded.
#pragma once

#include "core/dialogs.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <vector>

namespace kavrel::testing {

struct DialogCall {
  enum class Kind { Message, Prompt, Chooser, Busy, End, Password };
  Kind kind;
  QString text;         // message text, prompt text or chooser label
  QString title;        // prompt title ("" = Kavrel)
  QString defaultText;  // prompt default, chooser preset
  Buttons buttons = Buttons::Ok;
  bool busy = false;    // for Busy calls
};

class ScriptedDialogs : public Dialogs {
 public:
  using Hook = std::function<void(const DialogCall&)>;

  ~ScriptedDialogs() override;

  // Queue answers. A hook runs when the answer is taken (before it is
  // returned), for example to swap a floppy volume.
  ScriptedDialogs& answerMessage(Answer answer = Answer::Ok, Hook hook = {});
  ScriptedDialogs& answerPrompt(const QString& reply, Hook hook = {});
  ScriptedDialogs& answerChooser(const QString& selDir, Hook hook = {});
  // The password prompt's reply; the reply is not recorded with the call.
  ScriptedDialogs& answerPassword(const QString& reply, Hook hook = {});

  Answer message(const QString& text, Buttons buttons) override;
  QString prompt(const QString& text, const QString& title, const QString& defaultText) override;
  QString chooseFolder(const QString& label, const QString& presetFolder) override;
  QString promptPassword(const QString& text, const QString& title) override;
  void setBusy(bool busy) override;
  [[noreturn]] void endSystem() override;

  const std::vector<DialogCall>& calls() const { return calls_; }
  // Texts of the message boxes shown, in order.
  QStringList messages() const;
  bool busy() const { return busy_; }
  // Number of hourglass/default changes recorded.
  int busyChanges() const;
  size_t pendingAnswers() const { return answers_.size(); }
  // Fails the test when answers are left unused (also checked at
  // destruction).
  void expectAllUsed();

 private:
  struct Queued {
    DialogCall::Kind kind;
    Answer answer = Answer::Ok;
    QString text;
    Hook hook;
  };
  bool take(DialogCall::Kind kind, const DialogCall& call, Queued& out);

  std::deque<Queued> answers_;
  std::vector<DialogCall> calls_;
  bool busy_ = false;
  bool checked_ = false;
};

}  // namespace kavrel::testing
