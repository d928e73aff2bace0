// mnu_div.h: split and join (menu array mnuDiv: 0 split one file into
// numbered pieces, 1 join numbered pieces), and the numbered-piece naming.
#pragma once

#include "core/session.h"

#include <QString>

namespace kavrel {

void mnuDiv_Click(Session& session, int index);
// Piece index of path: path + "." + index with at least three digits.
QString numberedPiece(const QString& path, int index);

}  // namespace kavrel
