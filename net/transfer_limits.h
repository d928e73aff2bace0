// transfer_limits.h: the time limits of the winInet layer. The defaults are
// what every connection uses; tests shorten them so that a stall or a slow
// greeting is proven in seconds rather than minutes.
#pragma once

#include <chrono>
#include <cstdint>

namespace kavrel::winInet {

struct TransferLimits {
  // Connect, greeting and login together.
  std::chrono::milliseconds login{30000};
  // A transfer is abandoned when it moves fewer than stallBytes within this
  // long; also the longest wait for a reply or an active data connection
  // once logged in.
  std::chrono::milliseconds stallWindow{60000};
  int64_t stallBytes = 1024;
};

TransferLimits transferLimits();
// For tests only: the limits of connections made from now on.
void setTransferLimits(const TransferLimits& limits);

}  // namespace kavrel::winInet
