// Placeholder until the command is built.
#include "net/mnu_shl.h"

namespace kavrel {
void mnuShl_Click(Session&, int) {}
}  // namespace kavrel
