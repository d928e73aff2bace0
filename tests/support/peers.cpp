/*
 * Returns the first of two fixed candidate paths that this process may execute, or an empty
 * string.
 */
#include "tests/support/peers.h"

#include <unistd.h>

namespace kavrel::testing {

std::string peerCheckTool() {
  for (const char* candidate : {KAVREL_SOURCE_DIR "/../shared/tools/peer-check", "/work/shared/tools/peer-check"}) {
    if (::access(candidate, X_OK) == 0) return candidate;
  }
  return {};
}

}  // namespace kavrel::testing
