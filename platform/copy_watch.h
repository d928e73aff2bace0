// copy_watch.h: what a whole-file copy (FileSystem::copyFile and its host
// form) made on this thread asks between its chunks: a cancel flag
// (non-zero = stop: the copy fails, its temporary goes, the destination
// stays as it was) and a sink for the bytes copied. Set for a scope by
// CopyWatchScope; none by default, and then a copy runs in one piece.
#pragma once

#include <cstdint>
#include <functional>

namespace kavrel {

struct CopyWatch {
  const int32_t* cancel = nullptr;
  std::function<void(int64_t bytes)> copied;  // bytes since the last call

  bool stopAsked() const { return cancel != nullptr && __atomic_load_n(cancel, __ATOMIC_RELAXED) != 0; }
};

inline thread_local const CopyWatch* copyWatch = nullptr;

class CopyWatchScope {
 public:
  explicit CopyWatchScope(const CopyWatch& watch) : previous_(copyWatch) { copyWatch = &watch; }
  ~CopyWatchScope() { copyWatch = previous_; }
  CopyWatchScope(const CopyWatchScope&) = delete;
  CopyWatchScope& operator=(const CopyWatchScope&) = delete;

 private:
  const CopyWatch* previous_;
};

}  // namespace kavrel
