/*
 * Carries progress from the thread that works to the one that displays it. The counters are
 * relaxed atomics, so reporting takes no lock, while the item text needs the mutex because a
 * QString cannot be read during its assignment. Callers either add up through finishItem and
 * addBytes or overwrite the figures with setDone.
 */
#include "core/work_control.h"

namespace kavrel {

void WorkControl::setTotals(int64_t files, int64_t bytes) {
  filesTotal_.store(files, std::memory_order_relaxed);
  bytesTotal_.store(bytes, std::memory_order_relaxed);
}

void WorkControl::beginItem(const QString& item) {
  const std::lock_guard<std::mutex> lock(mutex_);
  item_ = item;
}

void WorkControl::finishItem(int64_t bytes) {
  filesDone_.fetch_add(1, std::memory_order_relaxed);
  // Bytes already reported through addBytes must not be passed again, or they count twice.
  if (bytes != 0) bytesDone_.fetch_add(bytes, std::memory_order_relaxed);
}

void WorkControl::addBytes(int64_t bytes) { bytesDone_.fetch_add(bytes, std::memory_order_relaxed); }

void WorkControl::setDone(const QString& item, int64_t filesDone, int64_t bytesDone) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    item_ = item;
  }
  filesDone_.store(filesDone, std::memory_order_relaxed);
  bytesDone_.store(bytesDone, std::memory_order_relaxed);
}

ProgressSnapshot WorkControl::snapshot() const {
  ProgressSnapshot out;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    out.item = item_;
  }
  // Each counter is loaded on its own, so the figures and the text may stem from slightly
  // different moments.
  out.filesDone = filesDone_.load(std::memory_order_relaxed);
  out.filesTotal = filesTotal_.load(std::memory_order_relaxed);
  out.bytesDone = bytesDone_.load(std::memory_order_relaxed);
  out.bytesTotal = bytesTotal_.load(std::memory_order_relaxed);
  return out;
}

}  // namespace kavrel
