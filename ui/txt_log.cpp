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

void TxtLog::setText(const QString& text) {
  written_ = text;
  edited_ = false;
  QString shown = text;
  shown.replace(kCrLf, QStringLiteral("\n"));
  shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  writing_ = true;
  setPlainText(shown);
  writing_ = false;
  moveCursor(QTextCursor::Start);
  verticalScrollBar()->setValue(0);
  horizontalScrollBar()->setValue(0);
}

}  // namespace kavrel::ui
