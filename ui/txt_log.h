// txt_log.h: txtLog, the results pane: a multi-line text box with both
// scroll bars that the user may edit. As a LogPane it hands back exactly the
// text the system last wrote (CR LF line ends kept) until the user edits
// it; after an edit, the shown text with CR LF line ends.
#pragma once

#include "core/log.h"

#include <QPlainTextEdit>

namespace kavrel::ui {

class TxtLog : public QPlainTextEdit, public LogPane {
  Q_OBJECT
 public:
  explicit TxtLog(QWidget* parent = nullptr);

  QString text() const override;
  // Shows text from its first line; the caret is not moved past it.
  void setText(const QString& text) override;
  // Adds at the end without re-reading the whole text, so that a long copy's
  // lines cost the same each; the view stays at the first line.
  void appendText(const QString& text) override;

 private:
  QString written_;
  bool edited_ = false;
  bool writing_ = false;
};

}  // namespace kavrel::ui
