// Placeholder until the command is built.
#include "files/delete_engine.h"

namespace kavrel {
void delSelFil(Session&, const QString&) {}
int16_t delFol(Session&, const QString&) { return 0; }
}  // namespace kavrel
