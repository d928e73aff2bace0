// unlha32.cpp: the Unlha entry: parse, run, report.
#include "archive/lib/unlha32.h"

#include "archive/lib/command_line.h"
#include "archive/lib/entry_call.h"
#include "archive/lib/host_path.h"
#include "archive/lib/lzh_add.h"
#include "archive/lib/lzh_read.h"
#include "archive/lib/report.h"

#include <type_traits>

namespace kavrel::arc {
namespace {

void run(const std::string& line, Report& report) {
  const UnlhaCommand command = parseUnlha(line);
  std::visit(
      [&report](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, BadCommand>) {
          report.failure("error: the command line is not understood: " + c.reason);
        } else if constexpr (std::is_same_v<T, AddCommand>) {
          addLzh(c, report);
        } else if constexpr (std::is_same_v<T, ExtractCommand>) {
          const auto archive = toHostPath(c.archive, "archive", report);
          const auto target = toHostPath(c.target, "target folder", report);
          if (archive && target) extractLzh(*archive, *target, report);
        } else {
          const auto archive = toHostPath(c.archive, "archive", report);
          if (archive) listLzh(*archive, c.archive, report);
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
