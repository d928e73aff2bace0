// job_check.h: the small jobs the fault and kill tests run through
// fault_job, laid out on disk, and what must hold after a run however it
// ended: no source lost, no half-written file under a final name, and a
// failure reported whenever the result is not complete.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kavrel::fault {

namespace fs = std::filesystem;

// Relative path -> bytes of every regular file below a folder (temporaries
// included); folders as entries ending in "/".
using Tree = std::map<std::string, std::string>;

Tree snapshot(const fs::path& folder);
bool isTemporary(const std::string& relativePath);
// The entries of tree that are temporaries.
std::vector<std::string> temporariesIn(const Tree& tree);
void writeFile(const fs::path& path, const std::string& bytes);
std::string readFile(const fs::path& path);

struct RunResult {
  bool exited = false;     // ended by itself (not killed)
  int exitCode = -1;
  bool killed = false;     // ended by SIGKILL
  int signal = 0;
  bool reportedFailure = false;
  std::string output;
};

// Knobs of fault_fs.c for one run; empty or zero fields are left unset.
struct Injection {
  std::string faultRoot;  // below which calls count
  std::string op;         // write, read, rename, fsync, unlink
  long at = 0;
  std::string errnoName;  // ENOSPC, EIO
  long killAt = 0;
  std::string countsFile;
  std::string durableBefore;   // a delete below it needs every change durable
  std::string durabilityLog;   // where deletes made too early are told
  std::string ignoredSuffix;   // calls on such paths are left alone
};

RunResult runJob(const std::string& command, const fs::path& root, const Injection& injection);
// The counts a run wrote to file (Injection::countsFile), which is then removed.
std::map<std::string, long> countsIn(const fs::path& file);
// Counts of a plain run: "write", "read", "rename", "fsync", "unlink", "steps".
std::map<std::string, long> countSteps(const std::string& command, const fs::path& root, const fs::path& faultRoot);

// One command's job: how it is laid out, where faults count, and the checks.
class Job {
 public:
  virtual ~Job() = default;
  virtual std::string command() const = 0;
  // Lays the job out below root/job (and root/home).
  virtual void layOut(const fs::path& root) const;
  virtual fs::path faultRoot(const fs::path& root) const { return root / "job"; }
  // Paths ending so are left out of faults and kills ("" for none).
  virtual std::string ignoredSuffix() const { return ""; }
  // Empty when everything holds; otherwise what broke. complete: whether
  // the command's whole result stands (for "reported success" checks).
  virtual std::vector<std::string> check(const fs::path& root, bool& complete) const = 0;
};

// Every job, one per command.
const std::vector<const Job*>& allJobs();
const Job& jobNamed(const std::string& command);

}  // namespace kavrel::fault
