/*
 * Copies the selected names into a fixed table and lists them again. The count is stored last, so
 * a list that is too long leaves it alone.
 */
#include "core/selection.h"

namespace kavrel {

Status SelectionTable::getSelFilNms(const QStringList& selectedInListOrder) {
  int16_t count = 0;
  for (const QString& name : selectedInListOrder) {
    if (count >= kCapacity) return Status::error(ErrorCode::SubscriptOutOfRange);
    names_[count] = name;
    ++count;
  }
  count_ = count;
  return Status::success();
}

QStringList SelectionTable::selected() const {
  QStringList out;
  out.reserve(count_);
  for (int i = 0; i < count_; ++i) out << names_[i];
  return out;
}

}  // namespace kavrel
