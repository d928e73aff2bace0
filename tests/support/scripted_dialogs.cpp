/*
 * Plays the user's part in dialogs from a queue of prepared answers. Each asking method builds a
 * DialogCall and passes it to take(), which records it and releases the front answer only if its
 * kind matches. On a mismatch the test is marked failed and the method returns a fallback, so the
 * work under test can carry on to its end. Pointer changes and the program's end go into the same
 * record without using up an answer.
 */
#include "tests/support/scripted_dialogs.h"

#include <gtest/gtest.h>

namespace kavrel::testing {

namespace {
const char* kindName(DialogCall::Kind kind) {
  switch (kind) {
    case DialogCall::Kind::Message: return "message box";
    case DialogCall::Kind::Prompt: return "prompt";
    case DialogCall::Kind::Chooser: return "folder chooser";
    case DialogCall::Kind::Busy: return "pointer";
    case DialogCall::Kind::End: return "end";
    case DialogCall::Kind::Password: return "password prompt";
  }
  return "?";
}
}  // namespace

// Skipped once expectAllUsed() has run, so leftover answers are not reported twice.
ScriptedDialogs::~ScriptedDialogs() {
  if (!checked_) expectAllUsed();
}

ScriptedDialogs& ScriptedDialogs::answerMessage(Answer answer, Hook hook) {
  answers_.push_back({DialogCall::Kind::Message, answer, {}, std::move(hook)});
  return *this;
}

ScriptedDialogs& ScriptedDialogs::answerPrompt(const QString& reply, Hook hook) {
  answers_.push_back({DialogCall::Kind::Prompt, Answer::Ok, reply, std::move(hook)});
  return *this;
}

ScriptedDialogs& ScriptedDialogs::answerChooser(const QString& selDir, Hook hook) {
  answers_.push_back({DialogCall::Kind::Chooser, Answer::Ok, selDir, std::move(hook)});
  return *this;
}

// The call is recorded before it is checked, so calls() holds unexpected ones too. A mismatch
// leaves the queue as it was: a prompt arriving while a message answer is in front fails, and that
// answer still serves the next message box.
bool ScriptedDialogs::take(DialogCall::Kind kind, const DialogCall& call, Queued& out) {
  calls_.push_back(call);
  if (answers_.empty() || answers_.front().kind != kind) {
    ADD_FAILURE() << "unexpected " << kindName(kind) << ": " << call.text.toStdString()
                  << (answers_.empty() ? " (no answer queued)"
                                       : std::string(" (next answer is for a ") + kindName(answers_.front().kind) + ")");
    return false;
  }
  // The answer leaves the queue before its hook runs, so a hook may queue further answers or open
  // another dialog without meeting this one again.
  out = std::move(answers_.front());
  answers_.pop_front();
  if (out.hook) out.hook(call);
  return true;
}

Answer ScriptedDialogs::message(const QString& text, Buttons buttons) {
  DialogCall call{DialogCall::Kind::Message, text, {}, {}, buttons, false};
  Queued answer;
  // With no usable answer, a yes/no question is declined and other boxes get Ok.
  if (!take(DialogCall::Kind::Message, call, answer))
    return buttons == Buttons::YesNo || buttons == Buttons::YesNoDefaultNo ? Answer::No : Answer::Ok;
  return answer.answer;
}

QString ScriptedDialogs::prompt(const QString& text, const QString& title, const QString& defaultText) {
  DialogCall call{DialogCall::Kind::Prompt, text, title, defaultText, Buttons::OkCancel, false};
  Queued answer;
  if (!take(DialogCall::Kind::Prompt, call, answer)) return QString();
  return answer.text;
}

ScriptedDialogs& ScriptedDialogs::answerPassword(const QString& reply, Hook hook) {
  answers_.push_back({DialogCall::Kind::Password, Answer::Ok, reply, std::move(hook)});
  return *this;
}

QString ScriptedDialogs::promptPassword(const QString& text, const QString& title) {
  DialogCall call{DialogCall::Kind::Password, text, title, {}, Buttons::OkCancel, false};
  Queued answer;
  if (!take(DialogCall::Kind::Password, call, answer)) return QString();
  return answer.text;
}

QString ScriptedDialogs::chooseFolder(const QString& label, const QString& presetFolder) {
  // The preset is only recorded, for a test to examine; the folder returned comes from the queued
  // answer.
  DialogCall call{DialogCall::Kind::Chooser, label, {}, presetFolder, Buttons::OkCancel, false};
  Queued answer;
  if (!take(DialogCall::Kind::Chooser, call, answer)) return QString();
  return answer.text;
}

void ScriptedDialogs::setBusy(bool busy) {
  // Recorded even when the state stays the same: setBusy(true) twice makes busyChanges() return 2.
  calls_.push_back({DialogCall::Kind::Busy, {}, {}, {}, Buttons::Ok, busy});
  busy_ = busy;
}

void ScriptedDialogs::endSystem() {
  // Recorded first, because nothing after the throw runs.
  calls_.push_back({DialogCall::Kind::End, {}, {}, {}, Buttons::Ok, false});
  throw SystemEnded{};
}

QStringList ScriptedDialogs::messages() const {
  QStringList out;
  for (const DialogCall& call : calls_)
    if (call.kind == DialogCall::Kind::Message) out << call.text;
  return out;
}

int ScriptedDialogs::busyChanges() const {
  int n = 0;
  for (const DialogCall& call : calls_)
    if (call.kind == DialogCall::Kind::Busy) ++n;
  return n;
}

void ScriptedDialogs::expectAllUsed() {
  // Set before the check, and it switches off the one at destruction, so call this after the last
  // answer is queued and used.
  checked_ = true;
  EXPECT_TRUE(answers_.empty()) << answers_.size() << " scripted answer(s) were never asked for";
}

}  // namespace kavrel::testing
