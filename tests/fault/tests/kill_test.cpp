// Every long command on a small job, killed with SIGKILL before its k-th
// file-system call below the job, for k over the whole job: afterwards no
// source is lost and no half-written file stands under a final name; the
// same command run again completes, reports success and leaves no
// temporary behind.
#include "tests/fault/tests/fault_support.h"

#include <gtest/gtest.h>

namespace kavrel::fault {
namespace {

class Kill : public ::testing::TestWithParam<std::string> {};

TEST_P(Kill, AKilledCommandLosesNothingAndTheNextRunCleansUp) {
  const Job& job = jobNamed(GetParam());
  JobRoot root(job);
  root.reset();
  const long steps = countSteps(job.command(), root.path(), root.faultRoot())["steps"];
  ASSERT_GT(steps, 0) << "the fault layer saw no call of the job";
  for (long k : pointsOf(steps)) {
    SCOPED_TRACE("killed before step " + std::to_string(k) + " of " + std::to_string(steps));
    root.reset();
    Injection injection;
    injection.faultRoot = root.faultRoot().string();
    injection.ignoredSuffix = job.ignoredSuffix();
    injection.killAt = k;
    injection.countsFile = (root.path() / "counts.txt").string();
    const RunResult killed = runJob(job.command(), root.path(), injection);
    if (!killed.killed) {
      // Work spread over threads (an extraction's readers) may take a few
      // calls fewer from run to run: a run that ended before its k-th call
      // must then have completed and said so.
      const long ran = countsIn(root.path() / "counts.txt")["steps"];
      EXPECT_TRUE(killed.exited && ran < k) << "not killed (signal " << killed.signal << ", " << ran
                                             << " steps):\n" << killed.output;
      bool complete = false;
      EXPECT_TRUE(job.check(root.path(), complete).empty() && complete && !killed.reportedFailure)
          << "a run that ended before the kill did not complete:\n" << killed.output;
    }
    bool complete = false;
    auto problems = job.check(root.path(), complete);
    EXPECT_TRUE(problems.empty()) << "after the kill:" << describe(problems);

    const RunResult again = runJob(job.command(), root.path(), {});
    problems = job.check(root.path(), complete);
    EXPECT_TRUE(problems.empty()) << "after the next run:" << describe(problems) << "\n" << again.output;
    EXPECT_TRUE(complete && !again.reportedFailure) << "the next run did not complete:\n" << again.output;
    std::vector<std::string> left = temporariesIn(snapshot(root.path() / "job"));
    for (const std::string& t : temporariesIn(snapshot(root.path() / "home"))) left.push_back("home/" + t);
    EXPECT_TRUE(left.empty()) << "temporaries left after the next run:" << describe(left);
    if (::testing::Test::HasFailure()) return;
  }
}

// Settings are saved in one short call, not a long command: no kill test.
std::vector<std::string> longCommands() {
  std::vector<std::string> names;
  for (const std::string& name : commandNames())
    if (name != "settings-save") names.push_back(name);
  return names;
}

INSTANTIATE_TEST_SUITE_P(Commands, Kill, ::testing::ValuesIn(longCommands()), testNameOf);

}  // namespace
}  // namespace kavrel::fault
