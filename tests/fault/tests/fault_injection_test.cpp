// Every command on a small job, with the k-th write, read, rename, fsync or
// unlink below the job failing (ENOSPC and EIO by turns), for every k the
// job has: afterwards no source is lost, no half-written file stands under
// a final name, and a result that is not complete was reported as a
// failure.
#include "tests/fault/tests/fault_support.h"

#include <gtest/gtest.h>

namespace kavrel::fault {
namespace {

class FaultInjection : public ::testing::TestWithParam<std::string> {};

TEST_P(FaultInjection, EveryFaultIsReportedAndLosesNothing) {
  const Job& job = jobNamed(GetParam());
  JobRoot root(job);
  root.reset();
  const auto counts = countSteps(job.command(), root.path(), root.faultRoot());
  {
    bool complete = false;
    const auto problems = job.check(root.path(), complete);
    ASSERT_TRUE(problems.empty() && complete) << "the job itself does not work:" << describe(problems);
  }
  int faults = 0;
  for (const char* op : {"write", "read", "rename", "fsync", "unlink"}) {
    const auto found = counts.find(op);
    for (long k : pointsOf(found == counts.end() ? 0 : found->second)) {
      SCOPED_TRACE(std::string(op) + " #" + std::to_string(k));
      root.reset();
      Injection injection;
      injection.faultRoot = root.faultRoot().string();
      injection.ignoredSuffix = job.ignoredSuffix();
      injection.op = op;
      injection.at = k;
      injection.errnoName = k % 2 ? "EIO" : "ENOSPC";
      const RunResult run = runJob(job.command(), root.path(), injection);
      ASSERT_TRUE(run.exited && run.exitCode == 0) << "the command crashed (signal " << run.signal << "):\n" << run.output;
      bool complete = false;
      const auto problems = job.check(root.path(), complete);
      EXPECT_TRUE(problems.empty()) << describe(problems) << "\n" << run.output;
      EXPECT_TRUE(complete || run.reportedFailure) << "an incomplete result reported as success:\n" << run.output;
      ++faults;
      if (::testing::Test::HasFailure()) return;
    }
  }
  RecordProperty("faults", faults);
}

INSTANTIATE_TEST_SUITE_P(Commands, FaultInjection, ::testing::ValuesIn(commandNames()), testNameOf);

}  // namespace
}  // namespace kavrel::fault
