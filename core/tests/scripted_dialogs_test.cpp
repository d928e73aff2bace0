// The scripted dialog seam itself: answers in order, calls recorded,
// unexpected calls fail the test.
#include "tests/support/scripted_dialogs.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace kavrel {
namespace {

using testing::DialogCall;
using testing::ScriptedDialogs;

// The answers are used up in the order they were queued. The pointer changes in between need no
// queued answer and do not disturb that order.
TEST(ScriptedDialogs, AnswersInOrderAndRecords) {
  ScriptedDialogs dialogs;
  int hookRuns = 0;
  // The hook receives the recorded call when the prompt is answered. Its runs are counted because
  // a check inside a hook that did not run could not fail.
  dialogs.answerMessage(Answer::No).answerPrompt(QStringLiteral("x"), [&](const DialogCall& call) {
    ++hookRuns;
    EXPECT_EQ(call.title, QStringLiteral("T"));
  });
  dialogs.answerChooser(QStringLiteral("D:\\bak"));
  EXPECT_EQ(dialogs.message(QStringLiteral("q?"), Buttons::YesNo), Answer::No);
  dialogs.setBusy(true);
  EXPECT_EQ(dialogs.prompt(QStringLiteral("p"), QStringLiteral("T"), QString()), QStringLiteral("x"));
  EXPECT_EQ(dialogs.chooseFolder(QStringLiteral("label"), QString()), QStringLiteral("D:\\bak"));
  dialogs.setBusy(false);
  EXPECT_EQ(hookRuns, 1);
  EXPECT_EQ(dialogs.messages(), QStringList{QStringLiteral("q?")});
  EXPECT_EQ(dialogs.busyChanges(), 2);
  EXPECT_FALSE(dialogs.busy());
  // The call is recorded before the exception leaves endSystem, so it is the last entry
  // afterwards.
  EXPECT_THROW(dialogs.endSystem(), SystemEnded);
  EXPECT_EQ(dialogs.calls().back().kind, DialogCall::Kind::End);
}

TEST(ScriptedDialogs, UnexpectedCallsFail) {
  EXPECT_NONFATAL_FAILURE(
      {
        ScriptedDialogs dialogs;
        dialogs.message(QStringLiteral("nobody expects this"), Buttons::Ok);
      },
      "unexpected message box");
  // The message box does not use up the answer queued for the prompt. The prompt then takes it, so
  // no leftover answer adds a second failure; the macro accepts exactly one.
  EXPECT_NONFATAL_FAILURE(
      {
        ScriptedDialogs dialogs;
        dialogs.answerPrompt(QStringLiteral("x"));
        dialogs.message(QStringLiteral("a box instead"), Buttons::Ok);
        dialogs.prompt(QStringLiteral("the prompt after all"), QString(), QString());
      },
      "next answer is for a prompt");
  // The failure comes when dialogs is destroyed with its answer still queued, so the object has to
  // live and die inside this block.
  EXPECT_NONFATAL_FAILURE(
      {
        ScriptedDialogs dialogs;
        dialogs.answerMessage();
      },
      "never asked for");
}

}  // namespace
}  // namespace kavrel
