// unlha32.cpp: the Unlha entry: parse, run, report.
#include "archive/lib/include/unlha32.h"

#include "archive/lib/command_line.h"
#include "archive/lib/entry_call.h"
#include "archive/lib/lzh_add.h"
#include "archive/lib/lzh_read.h"
#include "archive/lib/path_commands.h"
#include "archive/lib/report.h"

#include <type_traits>

namespace kavrel::arc {
namespace {

// Parses the line into one alternative of the UnlhaCommand variant and hands it to the matching
// handler with the same report.
void run(const std::string& line, Report& report) {
  const UnlhaCommand command = parseUnlha(line);
  std::visit(
      [&report](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        // The branches are chosen at compile time because each handler takes only its own command
        // type.
        if constexpr (std::is_same_v<T, BadCommand>) {
          reportBadCommand(c, report);
        } else if constexpr (std::is_same_v<T, AddCommand>) {
          addLzh(c, report);
        } else if constexpr (std::is_same_v<T, ExtractCommand>) {
          runExtract(c, extractLzh, report);
        } else {
          // Whatever is not named above lands here, so a new alternative must compile with runList
          // or get its own branch.
          runList(c, listLzh, report);
        }
      },
      command);
}

}  // namespace
}  // namespace kavrel::arc

extern "C" int32_t Unlha(uint32_t hwnd, const char* cmdLine, char* ansBuf, uint32_t size) {
  (void)hwnd;
  return kavrel::arc::callEntry(kavrel::arc::run, cmdLine, ansBuf, size);
}
