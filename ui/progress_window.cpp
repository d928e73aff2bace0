/*
 * Shows the progress of a running command and passes on the wish to stop it. The window does no
 * work itself: refresh, called from outside with the elapsed time, copies a snapshot of the shared
 * control into the labels. The button, Escape and the window frame all end in one click of the
 * button, which emits cancelPressed.
 */
#include "ui/progress_window.h"

#include "core/dialogs.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace kavrel::ui {

// Picks the largest unit that gives at least 1, in steps of 1024: 1023 gives "1023 B", 1536 gives
// "1.5 KB".
QString byteText(int64_t bytes) {
  if (bytes < 1024) return QString::number(bytes) + QStringLiteral(" B");
  if (bytes < 1024 * 1024) return QString::number(double(bytes) / 1024, 'f', 1) + QStringLiteral(" KB");
  if (bytes < int64_t(1024) * 1024 * 1024)
    return QString::number(double(bytes) / (1024 * 1024), 'f', 1) + QStringLiteral(" MB");
  return QString::number(double(bytes) / (1024.0 * 1024 * 1024), 'f', 2) + QStringLiteral(" GB");
}

// Negative input counts as 0. For 3725 seconds hours is 1 and the minutes are 62 % 60 = 2, so
// "2:05" is padded to "02:05" and the result is "1:02:05".
QString durationText(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  const int64_t hours = seconds / 3600;
  const QString minutesSeconds = QStringLiteral("%1:%2").arg(hours > 0 ? (seconds / 60) % 60 : seconds / 60)
                                     .arg(seconds % 60, 2, 10, QLatin1Char('0'));
  if (hours == 0) return minutesSeconds;
  return QString::number(hours) + QLatin1Char(':') + minutesSeconds.rightJustified(5, QLatin1Char('0'));
}

ProgressWindow::ProgressWindow(const QString& commandName, const WorkControl& control, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      control_(control),
      lblItem_(new QLabel(this)),
      lblCounts_(new QLabel(this)),
      lblRate_(new QLabel(this)),
      cmdCancel_(new QPushButton(kCancelWorkCaption, this)) {
  setObjectName(QStringLiteral("frmProgress"));
  setWindowTitle(kAppTitle);
  setWindowModality(Qt::WindowModal);
  auto* name = new QLabel(commandName, this);
  name->setObjectName(QStringLiteral("lblCommand"));
  lblItem_->setObjectName(QStringLiteral("lblItem"));
  lblItem_->setTextFormat(Qt::PlainText);
  lblItem_->setMinimumWidth(360);
  lblCounts_->setObjectName(QStringLiteral("lblCounts"));
  lblRate_->setObjectName(QStringLiteral("lblRate"));
  cmdCancel_->setObjectName(QStringLiteral("cmdCancel"));
  // Enter must not stop the work by accident.
  cmdCancel_->setAutoDefault(false);
  cmdCancel_->setDefault(false);
  // Disabling the button first makes the request a single one; reject() tests the same state.
  connect(cmdCancel_, &QPushButton::clicked, this, [this] {
    cmdCancel_->setEnabled(false);
    Q_EMIT cancelPressed();
  });
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(name);
  layout->addWidget(lblItem_);
  layout->addWidget(lblCounts_);
  layout->addWidget(lblRate_);
  layout->addWidget(cmdCancel_, 0, Qt::AlignHCenter);
  // Zero elapsed time fills the item and the counts but leaves the rate blank.
  refresh(0);
}

// QDialog::reject is not called, so the window stays open. Once the button is disabled, a further
// Escape does nothing.
void ProgressWindow::reject() {
  if (cmdCancel_->isEnabled()) cmdCancel_->click();
}

// Ignoring the event means that close() does not dismiss this window either.
void ProgressWindow::closeEvent(QCloseEvent* event) {
  event->ignore();
  reject();
}

void ProgressWindow::refresh(qint64 elapsedMs) {
  // One snapshot serves all the labels, so they describe the same moment. A negative total means
  // that it is unknown and is left out.
  const ProgressSnapshot p = control_.snapshot();
  lblItem_->setText(p.item);
  QString counts = QStringLiteral("ﾌｧｲﾙ ") + QString::number(p.filesDone);
  if (p.filesTotal >= 0) counts += QStringLiteral(" / ") + QString::number(p.filesTotal);
  counts += QStringLiteral("   ") + byteText(p.bytesDone);
  if (p.bytesTotal >= 0) counts += QStringLiteral(" / ") + byteText(p.bytesTotal);
  lblCounts_->setText(counts);
  // The rate in bytes where bytes are counted, else in files (a delete).
  QString rate;
  if (elapsedMs > 0) {
    // With nothing done yet the rate is given in bytes.
    const bool inBytes = p.bytesDone > 0 || p.filesDone == 0;
    const double done = double(inBytes ? p.bytesDone : p.filesDone);
    const double total = double(inBytes ? p.bytesTotal : p.filesTotal);
    const double perSecond = done * 1000.0 / double(elapsedMs);
    rate = QStringLiteral("速度 ") +
           (inBytes ? byteText(int64_t(perSecond)) : QString::number(int64_t(perSecond + 0.5)) + QStringLiteral(" ﾌｧｲﾙ")) +
           QStringLiteral("/s");
    // An unknown or zero total, or no progress so far, gives no time left; this also avoids
    // dividing by zero. 5 MB of 20 MB after 2000 ms is 2.5 MB/s, and the remaining 15 MB take 6
    // seconds: "0:06".
    if (total > 0 && perSecond > 0) {
      // The amount done may pass the announced total; the time left then stays at zero.
      const double left = std::max(0.0, total - done);
      rate += QStringLiteral("   残り ") + durationText(int64_t(left / perSecond + 0.5));
    }
  }
  lblRate_->setText(rate);
}

}  // namespace kavrel::ui
