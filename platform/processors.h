// processors.h: how many processors this process may run on.
#pragma once

namespace kavrel {

// The processors of this process's CPU set (taskset, a container's CPU
// set), not all of the machine's; at least 1.
int usableProcessors();

}  // namespace kavrel
