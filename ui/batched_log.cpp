#include "ui/batched_log.h"

#include <QElapsedTimer>

namespace kavrel::ui {

void BatchedLogPane::setText(const QString& text) {
  text_ = text;
  const std::lock_guard<std::mutex> lock(mutex_);
  pendingReplace_ = text;
  pendingAppend_.clear();
}

void BatchedLogPane::appendText(const QString& text) {
  text_ += text;
  const std::lock_guard<std::mutex> lock(mutex_);
  pendingAppend_ += text;
}

bool BatchedLogPane::flush(OperationLog& target, qsizetype maxChars) {
  std::optional<QString> replace;
  QString append;
  bool left = false;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    replace.swap(pendingReplace_);
    if (maxChars < 0 || pendingAppend_.size() <= maxChars) {
      append.swap(pendingAppend_);
    } else {
      // Whole lines only: a CR LF must not be split between two flushes.
      qsizetype cut = pendingAppend_.lastIndexOf(QLatin1Char('\n'), maxChars - 1) + 1;
      if (cut <= 0) cut = pendingAppend_.indexOf(QLatin1Char('\n'), maxChars) + 1;
      if (cut <= 0) cut = pendingAppend_.size();
      append = pendingAppend_.left(cut);
      pendingAppend_.remove(0, cut);
      left = !pendingAppend_.isEmpty();
    }
  }
  if (replace) target.replace(*replace + append);
  else if (!append.isEmpty()) target.append(append);
  return !left;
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
