// parallel_extraction.h: extracting members on several threads at once,
// with the outcome of a one-pass extraction.
//
// The calling thread keeps everything that is ordered: each member's header
// checks, the name and path checks, folders and refusals (Extractor's
// prepareFile), and, in archive order, the report lines, the progress and
// the bookkeeping of what was made. Worker threads decode and write the
// files: each makes its member's unnamed file, fills it straight from the
// archive's bytes, and gives it its name.
// What makes the outcome that of one pass:
//  - a member is prepared only once no member before it is still being
//    written under a name (ignoring case) on its path, so every check sees
//    the disk one pass would have seen;
//  - a member whose data a worker cannot prove whole (damage, a CRC
//    mismatch) leaves nothing, and is then extracted again on the calling
//    thread by the one-pass code, which reports it as one pass does;
//  - the report of each member is held until the members before it are
//    reported;
//  - a big member far down the archive is decoded into memory as soon as
//    the extraction starts, so that its decoding does not wait for the
//    members before it. Those bytes only go to disk once its own checks
//    passed, through the same landing as any file; when the checks refuse
//    it, they are dropped and nothing is written.
// Memory stays bounded: at most 1024 members (256 when a caller watches),
// in at most 128 folders, are prepared ahead, at most 16 MiB are decoded
// early, and other data goes from the archive to the file in blocks.
#pragma once

#include "archive/lib/extractor.h"
#include "archive/lib/report.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kavrel::arc {

// A format's side of a parallel extraction.
class ParallelSource {
 public:
  virtual ~ParallelSource() = default;
  virtual size_t memberCount() const = 0;
  virtual const std::string& memberName(size_t i) const = 0;
  // Calling thread, in archive order, before member i is placed: the
  // checks one pass makes of its header; false ends the extraction (after
  // reporting why).
  virtual bool checkHeader(size_t i, Report& report) = 0;
  // Calling thread: places member i when it takes no data (a folder, a
  // link) and returns true; else fills the file's facts.
  virtual bool placeWithoutData(size_t i, Extractor& extractor, MemberInfo& info) = 0;
  // The size member i declares for its data when it is a file, 0 for a
  // folder or a link: known before its header is checked, to pick the
  // members worth decoding early.
  virtual uint64_t fileSize(size_t i) const = 0;

  // Per worker thread: its buffers and decoder state.
  struct Scratch {
    virtual ~Scratch() = default;
  };
  virtual std::unique_ptr<Scratch> newScratch() const = 0;
  // The first member the worker owning scratch reaches without going back
  // (readers that only step forward).
  virtual size_t nextCheap(const Scratch& scratch) const {
    (void)scratch;
    return 0;
  }
  using Write = std::function<bool(const uint8_t* data, size_t size)>;
  // Worker thread: decodes member i's data into write. true when every
  // byte came and its check (size, CRC) proved them right; false when the
  // data is not proven or write failed. May run before member i's header
  // was checked (a big member decoded early), but never before the first
  // member's.
  virtual bool decode(size_t i, const Write& write, Scratch& scratch) const = 0;
  // Calling thread, in archive order: writes member i's data into the file
  // extractor has begun, the way one pass does, and ends it.
  virtual void extractInOnePass(size_t i, Extractor& extractor) = 0;
};

// The threads an extraction uses: KAVREL_EXTRACT_THREADS, else
// limits.threads, else the processors this process may run on.
int extractionThreads(const Limits& limits);

// Every member of source through extractor (whose target is open and whose
// totals were checked), on threads workers; Extractor::finish is left to the
// caller.
// The size from which a file is a heavy member of an archive whose files
// hold fileData bytes in all: 1 MiB and an eighth of the data. Such a
// member is worth memory of its own (decoded early, or inflated whole):
// for lighter ones the fresh pages cost more than they save.
constexpr uint64_t heavyMemberFrom(uint64_t fileData) {
  return fileData / 8 > (uint64_t(1) << 20) ? fileData / 8 : uint64_t(1) << 20;
}

void extractInParallel(ParallelSource& source, Extractor& extractor, Report& report, int threads);

}  // namespace kavrel::arc
