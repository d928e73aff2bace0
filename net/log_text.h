// log_text.h: outside text (file names, a server's reply) as it goes into
// the operation log: control characters are shown escaped, so that a name
// holding CR or LF cannot end a log line or forge the next one.
#pragma once

#include <QString>

namespace kavrel {

// C0 and C1 controls, DEL and the Unicode line and paragraph separators as
// \r, \n, \t or \xHH / \uHHHH; everything else unchanged. (A name cannot
// hold a backslash of its own: it is the path separator.)
QString shownInLog(const QString& text);

}  // namespace kavrel
