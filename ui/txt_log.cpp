#include "ui/txt_log.h"

#include <QScrollBar>

namespace kavrel::ui {

TxtLog::TxtLog(QWidget* parent) : QPlainTextEdit(parent) {
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Tab moves on to the next control, as in every other box of the window.
  setTabChangesFocus(true);
  connect(this, &QPlainTextEdit::textChanged, this, [this] {
    if (!writing_) edited_ = true;
  });
}

QString TxtLog::text() const {
  if (!edited_) return written_;
  QString shown = toPlainText();
  shown.replace(QLatin1Char('\n'), kCrLf);
  return shown;
}

namespace {
QString shownForm(QString text) {
  text.replace(kCrLf, QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}
}  // namespace

void TxtLog::appendText(const QString& text) {
  // A CR LF split across two writes, or the user's edits, need the whole text.
  if (edited_ || (written_.endsWith(QLatin1Char('\r')) && text.startsWith(QLatin1Char('\n')))) {
    setText(this->text() + text);
    return;
  }
  written_ += text;
  QTextCursor end(document());
  end.movePosition(QTextCursor::End);
  writing_ = true;
  end.insertText(shownForm(text));
  writing_ = false;
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
}

void TxtLog::setText(const QString& text) {
  written_ = text;
  edited_ = false;
  const QString shown = shownForm(text);
  writing_ = true;
  setPlainText(shown);
  writing_ = false;
  moveCursor(QTextCursor::Start);
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
}

}  // namespace kavrel::ui
