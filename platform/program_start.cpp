// Placeholder until the launchers are built.
#include "platform/program_start.h"

namespace kavrel {

QStringList splitWindowsCommandLine(const QString& line) { return line.split(QLatin1Char(' '), Qt::SkipEmptyParts); }

Result<qint64> startProgram(const QString&, const DriveMap&) {
  return Status::error(ErrorCode::InvalidArgument);
}

}  // namespace kavrel
