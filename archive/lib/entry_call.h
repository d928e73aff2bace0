// entry_call.h: what every C entry of the archiver libraries does around
// its command.
//
// callEntry runs one command line through the library's own run function
// and turns the outcome into the C answer: no command line is a failure,
// no exception gets past it, the report goes into the caller's buffer
// (emptied if even that fails) and the result says whether anything failed.
#pragma once

#include "archive/lib/report.h"

#include <cstdint>
#include <string>

namespace kavrel::arc {

using RunCommand = void (*)(const std::string& line, Report& report);

int32_t callEntry(RunCommand run, const char* cmdLine, char* ansBuf, uint32_t size);

}  // namespace kavrel::arc
