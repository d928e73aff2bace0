// The operation log: LfToCrLf, logAns and the start-line protocol.
#include "core/log.h"

#include <gtest/gtest.h>

namespace kavrel {
namespace {

// The rows put a bare LF at the start, in the middle and at the end, and show that a lone CR is
// kept. In "a\r\n\nb" the first LF follows a CR and stays, while the second follows an LF and
// gains a CR.
TEST(LfToCrLf, Table) {
  const struct {
    const char* in;
    const char* out;
  } rows[] = {
      {"a\nb", "a\r\nb"},       {"a\r\nb", "a\r\nb"}, {"\na", "\r\na"},
      {"a\n\nb", "a\r\n\r\nb"}, {"a\rb", "a\rb"},     {"a\n", "a\r\n"},
      {"", ""},                 {"a\r\n\nb", "a\r\n\r\nb"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.in);
    EXPECT_EQ(LfToCrLf(QString::fromUtf8(row.in)), QString::fromUtf8(row.out));
  }
}

TEST(OperationLog, LogAnsKeepsTextBeforeFirstNul) {
  TextLog pane;
  OperationLog log(pane);
  log.replace(QStringLiteral("old"));
  // Much larger than the report, so everything behind the text is NUL until the stray byte is set.
  QByteArray buffer(30000, '\0');
  // The second name is not ASCII, so the test also fails if the bytes are not decoded as UTF-8.
  const QByteArray report = "added: a.txt\nadded: 日本.txt\n";
  buffer.replace(0, report.size(), report);
  buffer[report.size() + 5] = 'x';  // leftovers after the NUL
  log.logAns(buffer);
  EXPECT_EQ(log.text(), QStringLiteral("added: a.txt\r\nadded: 日本.txt\r\n"));

  // The first NUL is at index 0, so the text before it is empty and replaces the previous report.
  log.logAns(QByteArray(30000, '\0'));
  EXPECT_EQ(log.text(), QString()) << "an answer that starts with NUL empties the log";

  // Without a NUL the search gives -1 and the whole array is taken.
  log.logAns(QByteArray("no nul at all\n"));
  EXPECT_EQ(log.text(), QStringLiteral("no nul at all\r\n"));
}

TEST(OperationLog, StartLineProtocol) {
  TextLog pane;
  OperationLog log(pane);
  log.startLine(QStringLiteral("Now copying ..."));
  // The log holds just the start line, so the closing text is added, with no line end after it.
  log.closing(QStringLiteral("Now copying ..."), QStringLiteral("No file was copied."));
  EXPECT_EQ(log.text(), QStringLiteral("Now copying ...\r\nNo file was copied."));

  log.startLine(QStringLiteral("Now copying ..."));
  // One result line makes the log differ from the start line, so closing then adds nothing.
  log.appendLine(QStringLiteral("Success to copy D:\\bak\\a.txt."));
  log.closing(QStringLiteral("Now copying ..."), QStringLiteral("No file was copied."));
  EXPECT_EQ(log.text(), QStringLiteral("Now copying ...\r\nSuccess to copy D:\\bak\\a.txt.\r\n"));

  // The comparison ignores case, and also runs when no start line was written.
  pane.setText(QStringLiteral("NOW RENAMING ...\r\n"));
  log.closing(QStringLiteral("Now renaming ..."), QStringLiteral("No file was renamed."));
  EXPECT_EQ(log.text(), QStringLiteral("NOW RENAMING ...\r\nNo file was renamed."));
  pane.setText(QStringLiteral("something else"));
  log.closing(QStringLiteral("Now renaming ..."), QStringLiteral("No file was renamed."));
  EXPECT_EQ(log.text(), QStringLiteral("something else"));
}

}  // namespace
}  // namespace kavrel
