/*
 * Turns text into CR LF lines and hands it to the log pane. A byte report is cut at its first NUL,
 * decoded as UTF-8 and passed to the text overload, which replaces the log.
 */
#include "core/log.h"

namespace kavrel {

QString LfToCrLf(const QString& text) {
  QString out;
  out.reserve(text.size() + text.count(QLatin1Char('\n')));
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text.at(i);
    // Only the character before is looked at: "\r\n" passes unchanged, "\n\n" becomes two CR LF.
    if (c == QLatin1Char('\n') && (i == 0 || text.at(i - 1) != QLatin1Char('\r'))) {
      out += kCrLf;
    } else {
      out += c;
    }
  }
  return out;
}

void OperationLog::logAns(const QString& answer) {
  const qsizetype nul = answer.indexOf(QChar(0));
  replace(LfToCrLf(nul < 0 ? answer : answer.left(nul)));
}

void OperationLog::logAns(const QByteArray& answerBuffer) {
  const qsizetype nul = answerBuffer.indexOf('\0');
  logAns(QString::fromUtf8(nul < 0 ? answerBuffer : answerBuffer.left(nul)));
}

void OperationLog::closing(const QString& line, const QString& closingText) {
  if (QString::compare(text(), line + kCrLf, Qt::CaseInsensitive) == 0) append(closingText);
}

}  // namespace kavrel
