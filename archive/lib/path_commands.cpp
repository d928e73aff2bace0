/*
 * Turns the Windows paths of a parsed command into host paths and hands those to the reader
 * function passed in, so both libraries share these checks. When a path has no host form, or the
 * target folder holds an impossible name, the reader is not called.
 */
#include "archive/lib/path_commands.h"

#include "archive/lib/host_path.h"
#include "platform/drive_map.h"

namespace kavrel::arc {

void reportBadCommand(const BadCommand& command, Report& report) {
  report.failure("error: the command line is not understood: " + command.reason);
}

bool namesCanBeMade(const std::string& windowsPath, const char* what, Report& report) {
  const Status status = DriveMap::checkPath(QString::fromStdString(windowsPath));
  if (status.ok()) return true;
  report.failure("error: the " + std::string(what) + " " + windowsPath + " holds a name Windows cannot hold (" +
                 status.description().toStdString() + "); nothing was written");
  return false;
}

void runExtract(const ExtractCommand& command, ExtractArchive extract, Report& report) {
  if (!namesCanBeMade(command.target, "target folder", report)) return;
  const auto archive = toHostPath(command.archive, "archive", report);
  const auto target = toHostPath(command.target, "target folder", report);
  // Both conversions have run by now, so a failed archive path does not keep the target path from
  // being tried.
  if (archive && target) extract(*archive, *target, report, Limits{});
}

void runList(const ListCommand& command, ListArchive list, Report& report) {
  const auto archive = toHostPath(command.archive, "archive", report);
  if (archive) list(*archive, command.archive, report);
}

}  // namespace kavrel::arc
