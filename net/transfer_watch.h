// transfer_watch.h: what a transfer of winInet made on this thread asks
// between its chunks: a cancel flag (non-zero = stop: the transfer fails as
// aborted, the connection stays usable for closing) and a progress sink.
// Set for a scope by TransferWatchScope; none by default.
#pragma once

#include <cstdint>
#include <functional>

namespace kavrel::winInet {

struct TransferWatch {
  const int32_t* cancel = nullptr;
  // Bytes of the current file sent so far, and its size.
  std::function<void(int64_t sent, int64_t size)> progress;
};

inline thread_local const TransferWatch* transferWatch = nullptr;

class TransferWatchScope {
 public:
  explicit TransferWatchScope(const TransferWatch& watch) : previous_(transferWatch) { transferWatch = &watch; }
  ~TransferWatchScope() { transferWatch = previous_; }
  TransferWatchScope(const TransferWatchScope&) = delete;
  TransferWatchScope& operator=(const TransferWatchScope&) = delete;

 private:
  const TransferWatch* previous_;
};

}  // namespace kavrel::winInet
