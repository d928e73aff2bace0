// progress_window.h: the window a long command shows after half a second,
// modal to the main window: the command's name, the current file, files and
// bytes done of the total when known, the rate, the time left, and one
// button "中止". Escape presses it; Enter does not (it is no default
// button). Closing the window by its frame presses it too.
#pragma once

#include "core/work_control.h"

#include <QDialog>
#include <QElapsedTimer>

class QLabel;
class QPushButton;

namespace kavrel::ui {

inline const QString kCancelWorkCaption = QStringLiteral("中止");

// "12.3 MB" and the like.
QString byteText(int64_t bytes);
// "1:05" for 65 seconds; hours when needed.
QString durationText(int64_t seconds);

class ProgressWindow : public QDialog {
  Q_OBJECT
 public:
  // parent: the main window, the one this window blocks. control outlives
  // the window.
  ProgressWindow(const QString& commandName, const WorkControl& control, QWidget* parent);

  // Reads the control's progress; elapsedMs: how long the command has run.
  void refresh(qint64 elapsedMs);

  QPushButton* cmdCancel() const { return cmdCancel_; }
  QLabel* lblItem() const { return lblItem_; }
  QLabel* lblCounts() const { return lblCounts_; }
  QLabel* lblRate() const { return lblRate_; }

 Q_SIGNALS:
  void cancelPressed();

 public Q_SLOTS:
  // Escape comes here: it presses the button; the window stays until the
  // command has stopped.
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  const WorkControl& control_;
  QLabel* lblItem_;
  QLabel* lblCounts_;
  QLabel* lblRate_;
  QPushButton* cmdCancel_;
};

}  // namespace kavrel::ui
