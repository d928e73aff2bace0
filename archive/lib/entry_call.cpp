/*
 * Runs a command behind a C boundary, turning exceptions from it into report failures that the
 * result then reflects.
 */
#include "archive/lib/entry_call.h"

#include <exception>

namespace kavrel::arc {

int32_t callEntry(RunCommand run, const char* cmdLine, char* ansBuf, uint32_t size) {
  Report report;
  try {
    if (cmdLine == nullptr)
      report.failure("error: no command line was given");
    else
      run(cmdLine, report);
  } catch (const std::exception& e) {
    report.failure(std::string("error: the command stopped: ") + e.what());
  } catch (...) {
    report.failure("error: the command stopped on an unexpected failure");
  }
  try {
    writeAnswer(report.text(), ansBuf, size);
  } catch (...) {
    // An empty string replaces an answer that may be half written.
    if (ansBuf != nullptr && size > 0) ansBuf[0] = '\0';
  }
  return resultOf(report);
}

}  // namespace kavrel::arc
