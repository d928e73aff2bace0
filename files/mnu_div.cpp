// Placeholder until the command is built.
#include "files/mnu_div.h"

namespace kavrel {
void mnuDiv_Click(Session&, int) {}
QString numberedPiece(const QString& path, int index) { return path + QLatin1Char('.') + QString::number(index).rightJustified(3, QLatin1Char('0')); }
}  // namespace kavrel
