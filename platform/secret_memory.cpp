/*
 * Turns the kernel's dumpable flag off and reads it back through prctl.
 */
#include "platform/secret_memory.h"

#include <sys/prctl.h>

namespace kavrel {

void keepSecretsOutOfCoreDumps() { ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }

bool processIsDumpable() { return ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 1; }

}  // namespace kavrel
