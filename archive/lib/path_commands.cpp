#include "archive/lib/path_commands.h"

#include "archive/lib/host_path.h"

namespace kavrel::arc {

void reportBadCommand(const BadCommand& command, Report& report) {
  report.failure("error: the command line is not understood: " + command.reason);
}

void runExtract(const ExtractCommand& command, ExtractArchive extract, Report& report) {
  const auto archive = toHostPath(command.archive, "archive", report);
  const auto target = toHostPath(command.target, "target folder", report);
  if (archive && target) extract(*archive, *target, report, Limits{});
}

void runList(const ListCommand& command, ListArchive list, Report& report) {
  const auto archive = toHostPath(command.archive, "archive", report);
  if (archive) list(*archive, command.archive, report);
}

}  // namespace kavrel::arc
