#include "core/work_control.h"

namespace kavrel {

void WorkControl::setTotals(int64_t files, int64_t bytes) {
  const std::lock_guard<std::mutex> lock(mutex_);
  progress_.filesTotal = files;
  progress_.bytesTotal = bytes;
}

void WorkControl::beginItem(const QString& item) {
  const std::lock_guard<std::mutex> lock(mutex_);
  progress_.item = item;
}

void WorkControl::finishItem(int64_t bytes) {
  const std::lock_guard<std::mutex> lock(mutex_);
  ++progress_.filesDone;
  progress_.bytesDone += bytes;
}

void WorkControl::addBytes(int64_t bytes) {
  const std::lock_guard<std::mutex> lock(mutex_);
  progress_.bytesDone += bytes;
}

void WorkControl::setDone(const QString& item, int64_t filesDone, int64_t bytesDone) {
  const std::lock_guard<std::mutex> lock(mutex_);
  progress_.item = item;
  progress_.filesDone = filesDone;
  progress_.bytesDone = bytesDone;
}

ProgressSnapshot WorkControl::snapshot() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return progress_;
}

}  // namespace kavrel
