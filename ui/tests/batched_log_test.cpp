// The worker's log: what the worker reads back is what it wrote; the pane
// gets the same text in order, in pieces of whole lines when a flush is
// bounded, and a Replace drops the appends before it.
#include "ui/batched_log.h"
#include "ui/tests/ui_test_support.h"
#include "ui/txt_log.h"

#include <gtest/gtest.h>

namespace kavrel::ui {
namespace {

TEST(BatchedLog, BoundedFlushesGiveThePaneTheSameTextInWholeLines) {
  testing::app();
  TxtLog pane;
  OperationLog window(pane);
  window.replace(QStringLiteral("before\r\n"));
  BatchedLogPane batched(window.text());
  OperationLog worker(batched);
  for (int i = 0; i < 500; ++i) worker.appendLine(QStringLiteral("Success to copy C:\\t\\%1.txt.").arg(i));
  EXPECT_EQ(pane.text(), QStringLiteral("before\r\n")) << "nothing reaches the pane before a flush";
  int flushes = 0;
  QString previous = pane.text();
  while (!batched.flush(window, 1000)) {
    ++flushes;
    EXPECT_TRUE(pane.text().endsWith(kCrLf)) << "a flush ended inside a line";
    EXPECT_TRUE(pane.text().startsWith(previous));
    previous = pane.text();
  }
  EXPECT_GT(flushes, 5);
  EXPECT_EQ(pane.text(), worker.text());
  EXPECT_EQ(pane.toPlainText().count(QLatin1Char('\n')), 501);
}

TEST(BatchedLog, AReplaceDropsWhatWasAppendedBeforeItAndTheClosingReadsTheWorkersText) {
  testing::app();
  TxtLog pane;
  OperationLog window(pane);
  window.replace(QStringLiteral("old report\r\n"));
  BatchedLogPane batched(window.text());
  OperationLog worker(batched);
  worker.appendLine(QStringLiteral("lost"));
  worker.startLine(QStringLiteral("Now copying ..."));
  worker.closing(QStringLiteral("Now copying ..."), QStringLiteral("No file was copied."));
  EXPECT_EQ(worker.text(), QStringLiteral("Now copying ...\r\nNo file was copied."));
  EXPECT_TRUE(batched.flush(window));
  EXPECT_EQ(pane.text(), QStringLiteral("Now copying ...\r\nNo file was copied."));
  EXPECT_TRUE(batched.flush(window)) << "nothing left";
  EXPECT_EQ(pane.text(), QStringLiteral("Now copying ...\r\nNo file was copied."));
}

}  // namespace
}  // namespace kavrel::ui
