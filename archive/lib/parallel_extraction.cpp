#include "archive/lib/parallel_extraction.h"

#include "archive/lib/call_watch.h"
#include "archive/lib/entry_name.h"
#include "archive/lib/format/case_fold.h"
#include "platform/processors.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace kavrel::arc {
namespace {

// A big member's data decoded into memory before its turn, by a worker.
struct Early {
  std::vector<uint8_t> data;
  bool proven = false;
  // Under the run's lock:
  bool decoded = false;   // data and proven are final
  bool landHere = false;  // its slot became a job meanwhile: the decoding worker lands it
  std::atomic<bool> unwanted{false};  // its checks refused it: drop it
};

// One member between its preparation and its report.
struct Slot {
  Report lines;  // what preparing it reported
  bool job = false;
  FileTarget target;  // of a job; dirFd is the slot's own descriptor
  std::string path;   // a job's path, case-folded
  // Set by the worker, which then sets done (release).
  std::atomic<bool> done{false};
  bool retry = false;          // its data was not proven: extract it in one pass
  bool reachedCommit = false;  // its data came whole
  bool handOver = false;       // named by the calling thread (see land())
  bool notBegun = false;       // canceled before it began: no file, no line
  std::unique_ptr<FileLanding> unnamed;  // a handed-over file, whole
  Early* early = nullptr;                // its data, when decoded early
  LandingOutcome outcome;
  uint64_t written = 0;
};

// The case-folded paths a member's name passes through, shortest first:
// "a/b/c" gives "a", "a/b", "a/b/c".
std::vector<std::string> foldedPaths(const std::string& name) {
  std::vector<std::string> paths;
  std::string path;
  for (const std::string& part : checkEntryName(name).parts) {
    path += (path.empty() ? "" : "/") + foldCase(part);
    paths.push_back(path);
  }
  return paths;
}

void appendReport(Report& to, const Report& from) {
  const std::string& text = from.text();
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    to.line(text.substr(start, end - start));
    start = end + 1;
  }
  if (from.failed()) to.markFailed();
}

class Run {
 public:
  Run(ParallelSource& source, Extractor& extractor, Report& report, int threads)
      : source_(source), extractor_(extractor), report_(report), slots_(source.memberCount()),
        window_(watched_ ? 256 : 1024), watch_(&callWatch) {
    try {
      for (int t = 0; t < threads; ++t) workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // Fewer threads than asked for (none at all: the calling thread
      // writes; see run()).
    }
  }
  ~Run() {
    stopping_ = true;
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    workReady_.notify_all();
    for (std::thread& worker : workers_) worker.join();
    for (auto& [relative, held] : folders_) ::close(held.fd);
  }

  void run() {
    const size_t count = slots_.size();
    while (head_ < next_ || (!stopped_ && next_ < count)) {
      while (!stopped_ && next_ < count && next_ - head_ < window_ && folders_.size() < kHeldFolders &&
             !blocked(next_))
        prepare(next_++);
      bool emitted = false;
      while (head_ < next_) {
        if (!slots_[head_]->done.load(std::memory_order_acquire)) break;
        emit(head_++);
        emitted = true;
      }
      if (emitted || head_ == next_) continue;
      if (workers_.empty()) {
        const size_t job = jobs_.front();
        jobs_.pop_front();
        land(job, *slots_[job], *ownScratch());
        slots_[job]->done.store(true, std::memory_order_release);
        continue;
      }
      std::unique_lock lock(mutex_);
      waitingFor_ = head_;
      slotDone_.wait(lock, [this] { return slots_[head_]->done.load(std::memory_order_acquire); });
      waitingFor_ = kNobody;
    }
  }

 private:
  // Whether member i's path meets a file still being written before it.
  bool blocked(size_t i) const {
    if (pending_.empty()) return false;
    for (const std::string& path : foldedPaths(source_.memberName(i)))
      if (pending_.count(path) != 0) return true;
    return false;
  }

  // Big members far down the archive, biggest first, within the memory
  // budget: what a pass in order would reach last and then decode alone.
  void chooseEarly() {
    uint64_t total = 0;
    for (size_t i = 0; i < slots_.size(); ++i) total += source_.fileSize(i);
    std::vector<size_t> chosen;
    for (size_t i = kEarlyAfter; i < slots_.size(); ++i) {
      const uint64_t size = source_.fileSize(i);
      if (size >= heavyMemberFrom(total) && size <= kEarlyBytes) chosen.push_back(i);
    }
    std::stable_sort(chosen.begin(), chosen.end(),
                     [this](size_t a, size_t b) { return source_.fileSize(a) > source_.fileSize(b); });
    uint64_t held = 0;
    for (size_t i : chosen) {
      if (held + source_.fileSize(i) > kEarlyBytes) continue;
      held += source_.fileSize(i);
      early_.emplace(i, std::make_unique<Early>());
      earlyJobs_.push_back(i);
    }
  }

  void prepare(size_t i) {
    auto slot = std::make_unique<Slot>();
    extractor_.redirectReport(&slot->lines);
    MemberInfo info;
    if (!source_.checkHeader(i, slot->lines)) {
      stopped_ = true;
    } else if (!source_.placeWithoutData(i, extractor_, info)) {
      if (std::optional<FileTarget> target = extractor_.prepareFile(info)) {
        // The slot holds its own descriptor: the extractor's cache may
        // close its copy meanwhile.
        const int own = holdFolder(target->relative, target->dirFd);
        if (own < 0) {
          const std::string why = std::strerror(errno);
          extractor_.landed(*target, {false, "error: " + target->display + " (cannot be written: " + why + ")"}, 0);
        } else {
          slot->job = true;
          slot->target = std::move(*target);
          slot->target.dirFd = own;
          slot->path = foldedPaths(info.name).back();
          slot->handOver = watched_ && info.declaredSize >= kProgressStep;
          ++pending_[slot->path];
        }
      }
    }
    extractor_.redirectReport(nullptr);
    const bool job = slot->job;
    const bool big = job && slot->target.member.declaredSize >= kBigMember && !workers_.empty();
    // Early decoding starts once the first header was read on this thread
    // (readers fill shared tables at their first header).
    const bool startEarly = i == 0 && !workers_.empty() && !stopped_;
    std::lock_guard lock(mutex_);
    if (startEarly) chooseEarly();
    bool queue = job;
    if (const auto it = early_.find(i); it != early_.end()) {
      Early& early = *it->second;
      if (job) {
        slot->early = &early;
        // Still decoding: the worker that decodes it lands it.
        if (!early.decoded) early.landHere = true, queue = false;
      } else if (early.decoded) {
        early_.erase(it);
      } else {
        early.unwanted.store(true, std::memory_order_relaxed);
      }
    }
    if (!job) slot->done.store(true, std::memory_order_relaxed);
    slots_[i] = std::move(slot);
    if (queue) (big ? bigJobs_ : jobs_).push_back(i);
    queued_.store(queuedJobs(), std::memory_order_release);
    // Only when every worker sleeps: those awake wake the others.
    if ((queue || startEarly) && sleeping_ == static_cast<int>(workers_.size())) workReady_.notify_one();
  }

  size_t queuedJobs() const { return jobs_.size() + bigJobs_.size() + earlyJobs_.size(); }

  void emit(size_t i) {
    std::unique_ptr<Slot> slot = std::move(slots_[i]);
    appendReport(report_, slot->lines);
    if (!slot->job) return;
    if (slot->notBegun || (slot->unnamed && callWatch.stopAsked())) {
      // Not begun, or whole but not yet named, when the caller asked to
      // stop: as a member one pass had not reached (the first says so).
      slot->unnamed.reset();
      callWatch.stopAt(report_);
    } else if (slot->retry) {
      if (extractor_.resumeFile(slot->target)) {
        source_.extractInOnePass(i, extractor_);
        extractor_.abandonFile("the archive is damaged");  // when that left the file open
      }
    } else if (slot->unnamed) {
      // The caller hears of the data a megabyte at a time, as in one
      // pass, and may cancel before the file gets its name.
      bool canceled = false;
      for (uint64_t told = 0; told < slot->written && !canceled;) {
        const uint64_t piece = std::min<uint64_t>(kProgressStep, slot->written - told);
        callWatch.bytes(piece);
        told += piece;
        canceled = callWatch.stopAsked();
      }
      if (canceled) {
        slot->outcome = slot->unnamed->abandon("canceled");
      } else {
        callWatch.endMember();
        slot->outcome = slot->unnamed->commit(true);
      }
      slot->unnamed.reset();
      extractor_.landed(slot->target, slot->outcome, slot->written);
    } else {
      callWatch.bytes(slot->written);
      if (slot->reachedCommit) callWatch.endMember();
      extractor_.landed(slot->target, slot->outcome, slot->written);
    }
    releaseFolder(slot->target.relative);
    if (const auto it = pending_.find(slot->path); it != pending_.end() && --it->second == 0) pending_.erase(it);
  }

  // The job a worker takes next: big members first, so that the longest
  // ones start early rather than last; among the rest the first in order.
  // Preferably one at or after from, which the worker reaches cheaply.
  size_t takeJob(size_t from) {
    for (std::deque<size_t>* queue : {&bigJobs_, &jobs_}) {
      if (queue->empty()) continue;
      const auto ahead = std::find_if(queue->begin(), queue->end(), [from](size_t i) { return i >= from; });
      const auto taken = ahead != queue->end() ? ahead : queue->begin();
      const size_t i = *taken;
      queue->erase(taken);
      queued_.store(queuedJobs(), std::memory_order_release);
      return i;
    }
    return 0;
  }

  ParallelSource::Scratch* ownScratch() {
    if (!ownScratch_) ownScratch_ = source_.newScratch();
    return ownScratch_.get();
  }

  // A descriptor of the folder for the slots writing into it, shared by
  // them: the extractor's cache may close its own meanwhile.
  int holdFolder(const std::string& relative, int fd) {
    auto it = folders_.find(relative);
    if (it == folders_.end()) {
      const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
      if (own < 0) return -1;
      it = folders_.emplace(relative, HeldFolder{own, 0}).first;
    }
    ++it->second.users;
    return it->second.fd;
  }
  void releaseFolder(const std::string& relative) {
    const auto it = folders_.find(relative);
    if (it == folders_.end() || --it->second.users > 0) return;
    ::close(it->second.fd);
    folders_.erase(it);
  }

  void work() {
    std::unique_ptr<ParallelSource::Scratch> scratch;
    while (true) {
      // A worker out of work looks again often for a while, without the
      // lock (waking a sleeping thread costs more than preparing a member,
      // on a loaded machine many times more), then sleeps until woken.
      for (int looks = 0; looks < kLooksBeforeSleep && queued_.load(std::memory_order_acquire) == 0 &&
                          !stopping_.load(std::memory_order_relaxed);
           ++looks)
        std::this_thread::sleep_for(kLookAgain);
      size_t i = 0;
      Early* early = nullptr;
      {
        std::unique_lock lock(mutex_);
        while (!quit_ && queuedJobs() == 0) {
          ++sleeping_;
          workReady_.wait(lock);
          --sleeping_;
        }
        if (quit_) return;
        if (!earlyJobs_.empty()) {
          i = earlyJobs_.front();
          earlyJobs_.pop_front();
          queued_.store(queuedJobs(), std::memory_order_release);
          early = early_.at(i).get();
        } else {
          i = takeJob(scratch ? source_.nextCheap(*scratch) : 0);
        }
        if (sleeping_ > 0 && queuedJobs() > 0) workReady_.notify_one();
      }
      if (early && !decodeEarly(i, *early)) continue;
      // Made at the first job, after the calling thread read a header: a
      // reader's first header fills tables libarchive shares.
      if (!scratch) scratch = source_.newScratch();
      Slot& slot = *slots_[i];
      land(i, slot, *scratch);
      slot.done.store(true, std::memory_order_release);
      bool wake = false;
      {
        std::lock_guard lock(mutex_);
        wake = waitingFor_ == i;
      }
      if (wake) slotDone_.notify_one();
    }
  }

  // Decodes member i into memory, on a reader of its own (the worker's
  // stays in order). true when its slot became a job meanwhile, which this
  // worker then lands.
  bool decodeEarly(size_t i, Early& early) {
    const uint64_t size = source_.fileSize(i);
    bool proven = false;
    if (!early.unwanted.load(std::memory_order_relaxed)) {
      early.data.reserve(static_cast<size_t>(size));
      const std::unique_ptr<ParallelSource::Scratch> own = source_.newScratch();
      proven = source_.decode(
          i,
          [&](const uint8_t* data, size_t count) {
            if (stopping_.load(std::memory_order_relaxed) || early.unwanted.load(std::memory_order_relaxed) ||
                watch_->stopAsked() || count > size - early.data.size())
              return false;
            early.data.insert(early.data.end(), data, data + count);
            return true;
          },
          *own);
    }
    std::lock_guard lock(mutex_);
    early.proven = proven && early.data.size() == size;
    early.decoded = true;
    if (early.unwanted.load(std::memory_order_relaxed)) std::vector<uint8_t>().swap(early.data);
    return early.landHere;
  }

  void land(size_t i, Slot& slot, ParallelSource::Scratch& scratch) const {
    // One pass begins no member once the caller asked to stop.
    if (watch_->stopAsked()) {
      slot.notBegun = true;
      return;
    }
    auto file = std::make_unique<FileLanding>(slot.target);
    FileLanding& landing = *file;
    if (!landing.create()) {
      slot.outcome = landing.createFailure();
      return;
    }
    std::string failure;
    const ParallelSource::Write write = [&](const uint8_t* data, size_t size) {
      if (watch_->stopAsked()) failure = "canceled";
      else if (!landing.write(data, size)) failure = landing.failureReason();
      return failure.empty();
    };
    const bool proven = slot.early ? landEarly(*slot.early, write) : source_.decode(i, write, scratch);
    slot.written = landing.written();
    if (!failure.empty()) {
      slot.outcome = landing.abandon(failure);
    } else if (!proven) {
      landing.discard();
      slot.retry = true;
    } else if (slot.handOver) {
      slot.unnamed = std::move(file);
    } else {
      slot.reachedCommit = true;
      slot.outcome = landing.commit(true);
    }
  }

  // Writes what was decoded early, block by block as a decoder would, and
  // lets it go.
  static bool landEarly(Early& early, const ParallelSource::Write& write) {
    bool whole = early.proven;
    for (size_t at = 0; whole && at < early.data.size(); at += kEarlyBlock)
      whole = write(early.data.data() + at, std::min(kEarlyBlock, early.data.size() - at));
    std::vector<uint8_t>().swap(early.data);
    return whole;
  }

  ParallelSource& source_;
  Extractor& extractor_;
  Report& report_;
  // Calling thread only.
  size_t next_ = 0, head_ = 0;
  bool stopped_ = false;
  std::unordered_map<std::string, int> pending_;
  struct HeldFolder {
    int fd;
    int users;
  };
  std::unordered_map<std::string, HeldFolder> folders_;
  // Descriptors stay few: no member is prepared while this many folders
  // are held.
  static constexpr size_t kHeldFolders = 128;
  // A caller watches this call: files of a progress step or more are named
  // by the calling thread once it reported their bytes, so that a cancel
  // coming from that report still drops them, as in one pass. (They stay
  // open meanwhile: fewer members are prepared ahead.)
  const bool watched_ = callWatch.watch.progress != nullptr || callWatch.watch.cancel != nullptr;
  // Shared; slots_ entries are handed over under mutex_.
  std::vector<std::unique_ptr<Slot>> slots_;
  const size_t window_;
  const CallWatch* watch_;  // the calling thread's (its cancel flag)
  static constexpr uint64_t kProgressStep = uint64_t(1) << 20;  // CallWatch's
  std::mutex mutex_;
  std::condition_variable workReady_, slotDone_;
  std::deque<size_t> jobs_, bigJobs_, earlyJobs_;
  static constexpr uint64_t kBigMember = uint64_t(1) << 20;
  // Members decoded early: heavy ones (heavyMemberFrom) past the first
  // kEarlyAfter members (those come at once anyway), together at most
  // kEarlyBytes.
  std::unordered_map<size_t, std::unique_ptr<Early>> early_;
  static constexpr size_t kEarlyAfter = 32;
  static constexpr uint64_t kEarlyBytes = uint64_t(16) << 20;
  static constexpr size_t kEarlyBlock = size_t(1) << 20;
  static constexpr std::chrono::microseconds kLookAgain{200};
  static constexpr int kLooksBeforeSleep = 25;
  int sleeping_ = 0;  // workers waiting to be woken
  std::atomic<size_t> queued_{0};     // jobs waiting, to look at without the lock
  std::atomic<bool> stopping_{false};
  static constexpr size_t kNobody = SIZE_MAX;
  size_t waitingFor_ = kNobody;    // the member the calling thread waits for
  bool quit_ = false;
  std::vector<std::thread> workers_;
  std::unique_ptr<ParallelSource::Scratch> ownScratch_;
};

}  // namespace

int extractionThreads(const Limits& limits) {
  if (const char* forced = std::getenv("KAVREL_EXTRACT_THREADS"); forced != nullptr && *forced != '\0')
    return std::clamp(std::atoi(forced), 1, 64);
  if (limits.threads > 0) return std::min(limits.threads, 64);
  return std::min(usableProcessors(), 16);
}

void extractInParallel(ParallelSource& source, Extractor& extractor, Report& report, int threads) {
  Run run(source, extractor, report, std::max(1, threads));
  run.run();
}

}  // namespace kavrel::arc
