// cancel_at.h: the user who presses 中止 at a chosen point of the work.
// CancelAt is a real WorkControl whose cancel is asked the moment the work
// names its n-th item (file, piece, volume, name; counted from 1), so that
// a test stops a command exactly before that item is touched.
#pragma once

#include "core/work_control.h"

#include <QStringList>

namespace kavrel::testing {

class CancelAt : public WorkControl {
 public:
  // 0: never.
  explicit CancelAt(int itemNumber) : itemNumber_(itemNumber) {}

  void beginItem(const QString& item) override {
    WorkControl::beginItem(item);
    items << item;
    if (items.size() == itemNumber_) requestCancel();
  }

  // Every item the work named, in order.
  QStringList items;

 private:
  int itemNumber_;
};

}  // namespace kavrel::testing
