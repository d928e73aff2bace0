// Outside text shown in the log: control characters escaped, nothing else
// changed.
#include "net/log_text.h"

#include <gtest/gtest.h>

namespace kavrel {
namespace {

TEST(LogTextTest, ControlCharactersAreShownEscaped) {
  const struct {
    QString text;
    QString shown;
  } rows[] = {
      {QStringLiteral("plain name.txt"), QStringLiteral("plain name.txt")},
      {QStringLiteral("日本語 ﾌｧｲﾙ.txt"), QStringLiteral("日本語 ﾌｧｲﾙ.txt")},
      {QStringLiteral("a\r\nSuccess to put b.txt"), QStringLiteral("a\\r\\nSuccess to put b.txt")},
      {QStringLiteral("tab\there"), QStringLiteral("tab\\there")},
      {QStringLiteral("esc\x1b[2J"), QStringLiteral("esc\\x1B[2J")},
      {QString(QChar(0)) + QStringLiteral("nul"), QStringLiteral("\\x00nul")},
      {QStringLiteral("del\x7f"), QStringLiteral("del\\x7F")},
      {QStringLiteral("c1\u0085next"), QStringLiteral("c1\\x85next")},
      {QStringLiteral("ls\u2028ps\u2029"), QStringLiteral("ls\\u2028ps\\u2029")},
  };
  for (const auto& row : rows) {
    // The escaped form keeps the trace itself on one line.
    SCOPED_TRACE(row.shown.toStdString());
    EXPECT_EQ(shownInLog(row.text), row.shown);
    // A raw line feed would let a file name forge a log line of its own, as the "Success to put
    // b.txt" row tries.
    EXPECT_FALSE(shownInLog(row.text).contains(QLatin1Char('\n')));
  }
}

}  // namespace
}  // namespace kavrel
