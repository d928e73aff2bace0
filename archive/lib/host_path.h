// host_path.h: the Windows paths of a command line, as host paths.
//
// The libraries translate through the same drive map as the program
// (DriveMap::fromUserSettings, read afresh for each call, so that a test's
// or the user's "Drives" section applies at once).
#pragma once

#include "archive/lib/report.h"

#include <QString>

#include <optional>
#include <string>

namespace kavrel::arc {

// nullopt after reporting why (what: "archive", "target folder", ...).
std::optional<QString> toHostPath(const std::string& windowsPath, const char* what, Report& report);

}  // namespace kavrel::arc
