// mnu_div.h: split and join (menu array mnuDiv, Div = divide: 0 split one
// file into numbered pieces, 1 join numbered pieces), and the numbered-piece
// naming that the floppy volumes follow too.
//
// The handler traps every failure in the "(in mnuDiv_Click)" box; the work
// itself is in split_join.h.
//
// Empty files: splitting one takes the ordinary path (one piece by the count
// rule, so "分割する必要はありません。", no piece, and the success line); an
// empty piece met by a join adds no bytes, the join being a plain
// concatenation. Lengths, offsets and the joined total are 64-bit, so files
// beyond 2 GiB split and join; the reply K, the piece size K x 1024 and the
// piece count keep their 32-bit and 16-bit limits.
#pragma once

#include "core/session.h"

#include <QString>

namespace kavrel {

// index 0 split, 1 join; any other index does nothing.
void mnuDiv_Click(Session& session, int index);
// Piece index of path: path + "." + index with at least three digits
// (P.000 ... P.999, P.1000).
QString numberedPiece(const QString& path, int index);

}  // namespace kavrel
