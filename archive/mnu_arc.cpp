// Placeholder until the command is built.
#include "archive/mnu_arc.h"

namespace kavrel {
void mnuArc_Click(Session&, int) {}
void unpFil(Session&, const QString&) {}
void extractAtStartup(Session&, const QString&) {}
}  // namespace kavrel
