// work_control.h: cancel and progress of the command that is running.
//
// A command runs on a worker thread while the window thread keeps painting
// (ui/work_runner.h). WorkControl is what the two share: a cancel flag the
// window sets and the engines read at their safe points (between files,
// pieces, library members, transfer chunks), and the progress the engines
// report and the progress window shows. Every member is safe to call from
// either thread.
//
// A command without one (Session::work is null: tests, start-up) is never
// cancelled and reports to no one, so the engines keep their shape.
#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace kavrel {

// Thrown at a safe point once the user asked to stop. Not a Failure: the
// commands' traps let it pass, and the runner logs "Canceled." for it.
struct Canceled {};

// What the progress window shows; -1 = not known.
struct ProgressSnapshot {
  QString item;  // the file being worked on
  int64_t filesDone = 0;
  int64_t filesTotal = -1;
  int64_t bytesDone = 0;
  int64_t bytesTotal = -1;
};

class WorkControl {
 public:
  virtual ~WorkControl() = default;

  // Window thread: asks the work to stop at its next safe point.
  void requestCancel() { std::atomic_ref<int32_t>(cancelFlag_).store(1, std::memory_order_relaxed); }
  bool cancelRequested() const { return std::atomic_ref<int32_t>(cancelFlag_).load(std::memory_order_relaxed) != 0; }
  // A safe point: throws Canceled when a stop was asked for.
  void checkpoint() const {
    if (cancelRequested()) {
      noteStopped();
      throw Canceled{};
    }
  }
  // The work stopped short because of the flag (a library that returned
  // at its next member says so through this).
  void noteStopped() const { stopped_.store(true, std::memory_order_relaxed); }
  bool stopped() const { return stopped_.load(std::memory_order_relaxed); }
  // The flag as the archiver libraries read it (non-zero = stop).
  const int32_t* cancelFlag() const { return &cancelFlag_; }

  // Progress. Totals may be given at any time, or never.
  void setTotals(int64_t files, int64_t bytes);
  // A new current file. Virtual so that a test can play the user who
  // presses Cancel at a chosen file.
  virtual void beginItem(const QString& item);
  void finishItem(int64_t bytes = 0);
  // Bytes of the current item done so far (a big file, a library member).
  virtual void addBytes(int64_t bytes);
  // Sets what the libraries and transfers report as a whole.
  virtual void setDone(const QString& item, int64_t filesDone, int64_t bytesDone);
  ProgressSnapshot snapshot() const;

 private:
  alignas(std::atomic_ref<int32_t>::required_alignment) mutable int32_t cancelFlag_ = 0;
  mutable std::atomic<bool> stopped_{false};
  // Counted per file without a lock; the texts under the mutex.
  std::atomic<int64_t> filesDone_{0}, bytesDone_{0};
  std::atomic<int64_t> filesTotal_{-1}, bytesTotal_{-1};
  mutable std::mutex mutex_;
  QString item_;  // guarded by mutex_
};

}  // namespace kavrel
