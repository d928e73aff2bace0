#include "ui/batched_log.h"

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

void BatchedLogPane::flush(OperationLog& target) {
  std::optional<QString> replace;
  QString append;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    replace.swap(pendingReplace_);
    append.swap(pendingAppend_);
  }
  if (replace) target.replace(*replace + append);
  else if (!append.isEmpty()) target.append(append);
}

}  // namespace kavrel::ui
