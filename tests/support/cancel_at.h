// cancel_at.h: the user who presses 中止 at a chosen point of the work.
// CancelAt is a real WorkControl whose cancel is asked the moment the work
// names its n-th item (file, piece, volume, name; counted from 1), so that
// a test stops a command exactly before that item is touched; or, with
// afterBytes, once the work reports that many bytes done (inside a big file
// or transfer).
#pragma once

#include "core/work_control.h"

#include <QStringList>

namespace kavrel::testing {

class CancelAt : public WorkControl {
 public:
  // 0: never.
  explicit CancelAt(int itemNumber, int64_t afterBytes = -1) : itemNumber_(itemNumber), afterBytes_(afterBytes) {}

  void beginItem(const QString& item) override {
    WorkControl::beginItem(item);
    items << item;
    if (items.size() == itemNumber_) requestCancel();
  }

  void addBytes(int64_t bytes) override {
    WorkControl::addBytes(bytes);
    cancelOnBytes();
  }
  void setDone(const QString& item, int64_t filesDone, int64_t bytesDone) override {
    WorkControl::setDone(item, filesDone, bytesDone);
    cancelOnBytes();
  }

  // Every item the work named, in order.
  QStringList items;

 private:
  void cancelOnBytes() {
    if (afterBytes_ >= 0 && snapshot().bytesDone >= afterBytes_) requestCancel();
  }
  int itemNumber_;
  int64_t afterBytes_;
};

}  // namespace kavrel::testing
