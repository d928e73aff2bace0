/*
 * Counts the CPUs in the affinity mask, falling back to the hardware thread count, then to 1.
 */
#include "platform/processors.h"

#include <sched.h>

#include <thread>

namespace kavrel {

int usableProcessors() {
  unsigned available = std::thread::hardware_concurrency();
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) available = static_cast<unsigned>(CPU_COUNT(&set));
  return available > 0 ? static_cast<int>(available) : 1;
}

}  // namespace kavrel
