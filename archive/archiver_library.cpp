// Placeholder until the loader is built.
#include "archive/archiver_library.h"

namespace kavrel {

Result<ArchiverCall> callArchiver(const QString&, Archiver, uint32_t, const QString&) {
  return Status::error(ErrorCode::CannotLoad);
}

ArchiverCall runArchiver(Session& session, Archiver which, const QString& commandLine) {
  return callArchiver(session.programFolder, which, session.window.windowHandle(), commandLine).orThrow();
}

}  // namespace kavrel
