// archiver_library.h: calling the archiver libraries unlha32 (entry Unlha,
// LZH) and unzip32 (entry UnZip, ZIP).
//
// Each library is loaded from the program's own folder (Session::
// programFolder, libunlha32.so / libunzip32.so) at the first call of its
// entry and stays loaded. A library or entry that cannot be loaded is a
// CannotLoad failure for the caller's trap. The command line crosses the
// entry as UTF-8 with a NUL appended; the answer buffer is 30000 bytes, all
// NUL, fresh for each call.
#pragma once

#include "core/session.h"
#include "platform/status.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace kavrel {

enum class Archiver { Unlha, UnZip };

inline constexpr uint32_t kAnswerBufferSize = 30000;

struct ArchiverCall {
  int32_t result = -1;  // the entry's result, 0 for success
  QByteArray answer;    // the whole answer buffer (kAnswerBufferSize bytes)
};

// Calls the entry with commandLine; throws nothing.
Result<ArchiverCall> callArchiver(const QString& programFolder, Archiver which, uint32_t windowHandle,
                                  const QString& commandLine);

// The same with the session's program folder and window handle; throws
// Failure when the library or entry cannot be loaded. With a WorkControl
// in the session the call is a safe point before it starts (Canceled), and
// the library gets the cancel flag and reports progress through its second
// entry (archiver_watch.h) where it has one; a call it stopped counts as
// stopped by the user.
ArchiverCall runArchiver(Session& session, Archiver which, const QString& commandLine);

}  // namespace kavrel
