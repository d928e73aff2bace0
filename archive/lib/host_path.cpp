/*
 * Translates a Windows path through the user's drive map; when that fails, the reason is already
 * in the report, so a caller only has to stop on nullopt.
 */
#include "archive/lib/host_path.h"

#include "platform/drive_map.h"
#include "platform/host_name.h"

namespace kavrel::arc {

std::optional<QString> toHostPath(const std::string& windowsPath, const char* what, Report& report) {
  const DriveMap map = DriveMap::fromUserSettings();
  const Result<QString> host = map.toHost(fromHostName(windowsPath));
  if (!host.ok()) {
    report.failure(std::string("error: the ") + what + " " + windowsPath + " cannot be reached (" +
                   host.status().description().toStdString() + ")");
    return std::nullopt;
  }
  return host.value();
}

}  // namespace kavrel::arc
