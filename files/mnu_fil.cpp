// Placeholder until the command is built.
#include "files/mnu_fil.h"

namespace kavrel {
void mnuFil_Click(Session&, int) {}
}  // namespace kavrel
