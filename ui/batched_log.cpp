/*
 * Moves log text from the worker to the window in three stages: pending text, backlog, pane. The
 * mutex is held only while pending text changes hands, not while the pane is updated.
 */
#include "ui/batched_log.h"

#include <QElapsedTimer>

namespace kavrel::ui {

void BatchedLogPane::setText(const QString& text) {
  text_ = text;
  const std::lock_guard<std::mutex> lock(mutex_);
  pendingReplace_ = text;
  // Text appended before the replace is superseded; later appends follow it.
  pendingAppend_.clear();
}

void BatchedLogPane::appendText(const QString& text) {
  text_ += text;
  const std::lock_guard<std::mutex> lock(mutex_);
  pendingAppend_ += text;
}

bool BatchedLogPane::flush(OperationLog& target, qsizetype maxChars) {
  std::optional<QString> replace;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    replace.swap(pendingReplace_);
    if (replace) {
      // A replace makes every earlier line void, those not yet shown too.
      backlog_.clear();
      backlogAt_ = 0;
    }
    if (backlogAt_ == backlog_.size()) {
      backlog_.clear();
      backlogAt_ = 0;
      backlog_.swap(pendingAppend_);
    } else {
      backlog_ += pendingAppend_;
      pendingAppend_.clear();
    }
  }
  qsizetype end = backlog_.size();
  if (maxChars >= 0 && end - backlogAt_ > maxChars) {
    // Whole lines only: a CR LF must not be split between two flushes.
    const qsizetype limit = backlogAt_ + maxChars;
    // With "ab\r\ncdef\r\n" and maxChars 6, the last line end before the limit gives a cut at 4.
    // With maxChars 2 there is none, so the search goes forward and also gives 4.
    qsizetype cut = backlog_.lastIndexOf(QLatin1Char('\n'), limit - 1) + 1;
    if (cut <= backlogAt_) cut = backlog_.indexOf(QLatin1Char('\n'), limit) + 1;
    if (cut > backlogAt_) end = cut;
  }
  const QString piece = backlog_.mid(backlogAt_, end - backlogAt_);
  backlogAt_ = end;
  if (replace) target.replace(*replace + piece);
  else if (!piece.isEmpty()) target.append(piece);
  if (backlogAt_ < backlog_.size()) return false;
  // The worker may have written since the first lock was released, so the pending text is checked
  // again.
  const std::lock_guard<std::mutex> lock(mutex_);
  return pendingAppend_.isEmpty() && !pendingReplace_;
}

bool BatchedLogPane::flushFor(OperationLog& target, qsizetype chunkChars, int budgetMs) {
  QElapsedTimer clock;
  clock.start();
  while (!flush(target, chunkChars)) {
    if (clock.elapsed() >= budgetMs) return false;
  }
  return true;
}

}  // namespace kavrel::ui
