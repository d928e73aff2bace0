// Placeholder until the command is built.
#include "archive/mnu_bup.h"

namespace kavrel {
void mnuBup_Click(Session&, int) {}
int16_t cpyToFd(Session&, const QString&) { return 0; }
int16_t cncFd(Session&, const QString&, const QString&) { return 0; }
}  // namespace kavrel
