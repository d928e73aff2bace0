// Placeholder until the command is built.
#include "files/copy_engine.h"

namespace kavrel {
int16_t cpyFil(Session&, const QString&, const QString&) { return 0; }
int16_t cpySelFil(Session&, const QString&, const QString&) { return 0; }
int16_t cpyFol(Session&, const QString&, const QString&) { return 0; }
}  // namespace kavrel
