// work_watch.h: what the long transfers made on this thread ask between
// their chunks: a whole-file copy (FileSystem::copyFile and its host form)
// and an FTP upload (winInet's FtpPutFileA). A cancel flag (non-zero = stop:
// the copy fails and its temporary goes; the upload ends its data, deletes
// what it sent and fails) and a sink for the bytes moved since its last
// call. Set for a scope by WorkWatchScope (a command's worker thread has
// one); none by default, and then a copy runs in one piece.
#pragma once

#include <cstdint>
#include <functional>

namespace kavrel {

struct WorkWatch {
  const int32_t* cancel = nullptr;
  std::function<void(int64_t bytes)> moved;

  bool stopAsked() const { return cancel != nullptr && __atomic_load_n(cancel, __ATOMIC_RELAXED) != 0; }
};

inline thread_local const WorkWatch* workWatch = nullptr;

class WorkWatchScope {
 public:
  explicit WorkWatchScope(const WorkWatch& watch) : previous_(workWatch) { workWatch = &watch; }
  ~WorkWatchScope() { workWatch = previous_; }
  WorkWatchScope(const WorkWatchScope&) = delete;
  WorkWatchScope& operator=(const WorkWatchScope&) = delete;

 private:
  const WorkWatch* previous_;
};

}  // namespace kavrel
