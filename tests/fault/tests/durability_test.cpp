// A move deletes a source only once its copy is durable: every file written
// below the destination fsynced and every folder that got a new entry too
// (or the whole file system synced), so that a power cut right after the
// delete cannot lose both. The fault layer tells every delete made earlier.
#include "tests/fault/tests/fault_support.h"

#include <gtest/gtest.h>

namespace kavrel::fault {
namespace {

TEST(Durability, AMoveDeletesItsSourcesOnlyOnceTheCopiesAreDurable) {
  const Job& job = jobNamed("move");
  JobRoot root(job);
  root.reset();
  Injection injection;
  injection.faultRoot = root.faultRoot().string();
  injection.durableBefore = (root.path() / "job/c").string();
  injection.durabilityLog = (root.path() / "durability.txt").string();
  const RunResult run = runJob(job.command(), root.path(), injection);
  bool complete = false;
  const auto problems = job.check(root.path(), complete);
  ASSERT_TRUE(problems.empty() && complete && !run.reportedFailure) << describe(problems) << run.output;
  EXPECT_EQ(readFile(injection.durabilityLog), "") << "sources deleted before their copies were durable";
}

}  // namespace
}  // namespace kavrel::fault
