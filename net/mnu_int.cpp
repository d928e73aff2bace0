// Placeholder until the command is built.
#include "net/mnu_int.h"

namespace kavrel {
void mnuInt_Click(Session&, int) {}
}  // namespace kavrel
