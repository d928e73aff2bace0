// log.h: the operation log (the results pane txtLog).
//
// LogPane is what holds the text: the main window's txtLog, or TextLog in
// tests. OperationLog writes to it the way every command does: Replace,
// Append (read the whole text, write it back), logAns for library reports,
// and the start-line protocol of the file commands. Lines end in CR LF.
#pragma once

#include "platform/host_name.h"

#include <QByteArray>
#include <QString>

namespace kavrel {

inline const QString kCrLf = QStringLiteral("\r\n");

class LogPane {
 public:
  virtual ~LogPane() = default;
  virtual QString text() const = 0;
  virtual void setText(const QString& text) = 0;
  // Adds text at the end; a pane that can append without rewriting its whole
  // text (a long copy logs thousands of lines) overrides this.
  virtual void appendText(const QString& text) { setText(this->text() + text); }
};

// A plain text standing in for txtLog.
class TextLog : public LogPane {
 public:
  QString text() const override { return text_; }
  void setText(const QString& text) override { text_ = text; }
  void appendText(const QString& text) override { text_ += text; }

 private:
  QString text_;
};

// Every bare LF (not preceded by CR) becomes CR LF.
QString LfToCrLf(const QString& text);

class OperationLog {
 public:
  explicit OperationLog(LogPane& pane) : pane_(pane) {}

  QString text() const { return pane_.text(); }
  // Names whose host bytes are not UTF-8 are written in their readable form
  // (platform/host_name.h), so the log is always valid text.
  void replace(const QString& text) { pane_.setText(readableName(text)); }
  void append(const QString& text) { pane_.appendText(readableName(text)); }
  // Appends text + CR LF.
  void appendLine(const QString& text) { append(text + kCrLf); }

  // A library report: up to the first NUL, LfToCrLf, the whole log.
  void logAns(const QString& answer);
  // The answer buffer as the library left it (UTF-8 bytes up to the first NUL).
  void logAns(const QByteArray& answerBuffer);

  // Start-line protocol: startLine replaces the log with line + CR LF;
  // closing appends closingText (no line end) when the log's whole text
  // equals line + CR LF case-insensitively.
  void startLine(const QString& line) { replace(line + kCrLf); }
  void closing(const QString& line, const QString& closingText);

 private:
  LogPane& pane_;
};

}  // namespace kavrel
