// txtLog: what the commands read back is exactly what they wrote, through
// Replace and Append alike, and the pane shows it from its first line.
#include "ui/txt_log.h"

#include "ui/tests/ui_test_support.h"

#include <gtest/gtest.h>

namespace kavrel::ui {
namespace {

TEST(TxtLog, AppendKeepsCrLfTextAndShowsLines) {
  testing::app();
  TxtLog pane;
  OperationLog log(pane);
  log.startLine(QStringLiteral("Now copying ..."));
  for (int i = 0; i < 3; ++i) log.appendLine(QStringLiteral("Success to copy D:\\bak\\%1.txt.").arg(i));
  log.closing(QStringLiteral("Now copying ..."), QStringLiteral("No file was copied."));
  const QString expected = QStringLiteral(
      "Now copying ...\r\nSuccess to copy D:\\bak\\0.txt.\r\nSuccess to copy D:\\bak\\1.txt.\r\n"
      "Success to copy D:\\bak\\2.txt.\r\n");
  EXPECT_EQ(log.text(), expected);
  EXPECT_EQ(pane.toPlainText(), QString(expected).replace(kCrLf, QStringLiteral("\n")));
  EXPECT_EQ(pane.textCursor().position(), 0) << "the caret stays at the start";

  // A CR LF split across two writes is still one line end.
  log.replace(QStringLiteral("a\r"));
  log.append(QStringLiteral("\nb"));
  EXPECT_EQ(log.text(), QStringLiteral("a\r\nb"));
  EXPECT_EQ(pane.toPlainText(), QStringLiteral("a\nb"));
}

TEST(TxtLog, AppendAfterTheUsersEditKeepsTheEdit) {
  testing::app();
  TxtLog pane;
  OperationLog log(pane);
  log.replace(QStringLiteral("one\r\n"));
  pane.setPlainText(QStringLiteral("edited\n"));
  log.appendLine(QStringLiteral("two"));
  EXPECT_EQ(log.text(), QStringLiteral("edited\r\ntwo\r\n"));
}

}  // namespace
}  // namespace kavrel::ui
