// fault_support.h: a fresh folder per run of a job, and the points of a job
// at which a fault or a kill is placed.
#pragma once

#include "tests/fault/job_check.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <string>
#include <vector>

namespace kavrel::fault {

// Every step 1 .. count when there are few; otherwise KAVREL_FAULT_POINTS
// (default 40) spread evenly, the first and the last included.
inline std::vector<long> pointsOf(long count) {
  const char* wanted = std::getenv("KAVREL_FAULT_POINTS");
  const long most = wanted ? std::max(2L, std::atol(wanted)) : 40;
  std::vector<long> points;
  if (count <= most) {
    for (long k = 1; k <= count; ++k) points.push_back(k);
    return points;
  }
  for (long i = 0; i < most; ++i) {
    const long k = 1 + i * (count - 1) / (most - 1);
    if (points.empty() || points.back() != k) points.push_back(k);
  }
  return points;
}

// A temporary root, laid out afresh for each run and removed at the end
// (kept when the test failed).
class JobRoot {
 public:
  // In memory where the machine has it: every job fsyncs, and a disk's
  // fsync would make the thousands of short runs slow.
  explicit JobRoot(const Job& job) : job_(job) {
    const char* wanted = std::getenv("KAVREL_FAULT_TMP");
    std::string base = wanted ? wanted : ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = base + "/kavrel-fault-XXXXXX";
    root_ = ::mkdtemp(pattern.data());
  }
  ~JobRoot() {
    if (::testing::Test::HasFailure()) std::fprintf(stderr, "kept for inspection: %s\n", root_.c_str());
    else fs::remove_all(root_);
  }
  const fs::path& path() const { return root_; }
  fs::path faultRoot() const { return job_.faultRoot(root_); }
  void reset() const {
    for (const char* part : {"job", "home", "scratch"}) fs::remove_all(root_ / part);
    job_.layOut(root_);
  }

 private:
  const Job& job_;
  fs::path root_;
};

inline std::string describe(const std::vector<std::string>& problems) {
  std::string out;
  for (const std::string& p : problems) out += "\n  " + p;
  return out;
}

inline std::vector<std::string> commandNames() {
  std::vector<std::string> names;
  for (const Job* job : allJobs()) names.push_back(job->command());
  return names;
}

inline std::string testNameOf(const ::testing::TestParamInfo<std::string>& info) {
  std::string name;
  for (char c : info.param) name += (c == '-') ? '_' : c;
  return name;
}

}  // namespace kavrel::fault
