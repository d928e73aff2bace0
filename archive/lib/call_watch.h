// call_watch.h: inside the libraries, the watch of the call running on this
// thread (archiver_watch.h): whether the caller asked to stop, and progress
// sent back at most every megabyte or member.
#pragma once

#include "archive/lib/include/archiver_watch.h"

#include <cstdint>
#include <string>

namespace kavrel::arc {

inline constexpr uint64_t kUnknownTotal = UINT64_MAX;

// The line a call stopped by its caller reports (it marks the call failed).
inline const std::string kCanceledReport = "canceled: the caller asked to stop";

struct CallWatch {
  ArchiverWatch watch{nullptr, nullptr, nullptr};
  uint64_t membersDone = 0;
  uint64_t membersTotal = kUnknownTotal;
  uint64_t bytesDone = 0;
  uint64_t bytesTotal = kUnknownTotal;
  uint64_t bytesSent = 0;  // bytesDone when progress was last sent
  std::string member;
  bool stopReported = false;

  void set(const ArchiverWatch* given) {
    *this = CallWatch{};
    if (given != nullptr) watch = *given;
  }
  bool stopAsked() const { return watch.cancel != nullptr && __atomic_load_n(watch.cancel, __ATOMIC_RELAXED) != 0; }
  void send() {
    bytesSent = bytesDone;
    if (watch.progress != nullptr)
      watch.progress(watch.context, member.c_str(), membersDone, membersTotal, bytesDone, bytesTotal);
  }
  void totals(uint64_t members, uint64_t bytes) {
    membersTotal = members;
    bytesTotal = bytes;
  }
  void beginMember(const std::string& name) {
    member = name;
    send();
  }
  void endMember() { ++membersDone; }
  // At a member's start: true once the caller asked to stop; the first time
  // the report says so (and the call fails).
  template <typename Report>
  bool stopAt(Report& report) {
    if (!stopAsked()) return false;
    if (!stopReported) report.failure(kCanceledReport);
    stopReported = true;
    return true;
  }
  void bytes(uint64_t count) {
    bytesDone += count;
    if (bytesDone - bytesSent >= (uint64_t(1) << 20)) send();
  }
};

// The watch of this thread's calls.
inline thread_local CallWatch callWatch;

}  // namespace kavrel::arc
