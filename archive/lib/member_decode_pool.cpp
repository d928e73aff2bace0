/*
 * Decodes archive members on worker threads, each through its own libarchive handle that sees only
 * that member's byte range. Workers claim slices in index order, decode without holding the lock,
 * and store the result under mutex_. take() waits for that result, moves it out and returns its
 * bytes to the budget, which may let a worker claim the next slice. decodeSlice touches no pool
 * state, so it can run on a worker or on the consuming thread alike.
 */
#include "archive/lib/member_decode_pool.h"

#include "archive/lib/utf8_locale.h"

#include <archive_entry.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kavrel::arc {
namespace {

// The slice as libarchive reads it, in blocks through pread, then one zero
// byte: the end mark of a one-member archive. (libarchive's LZH reader asks
// for a byte past a member's data before it lets the decoder finish.)
struct SliceSource {
  int fd;
  uint64_t offset, end;
  std::vector<uint8_t> buffer = std::vector<uint8_t>(size_t{1} << 16);
  bool endMarkGiven = false;
};

la_ssize_t readSlice(struct archive* a, void* user, const void** block) {
  auto* source = static_cast<SliceSource*>(user);
  *block = source->buffer.data();
  // The minimum is taken in 64 bits, before narrowing. For a slice of 100 to 350 the first call
  // asks for 250 bytes; once they are read, one call gives the zero byte and the next returns 0,
  // the end of input.
  const size_t want = static_cast<size_t>(std::min<uint64_t>(source->buffer.size(), source->end - source->offset));
  if (want == 0) {
    if (source->endMarkGiven) return 0;
    source->endMarkGiven = true;
    source->buffer[0] = 0;
    return 1;
  }
  for (;;) {
    // pread takes an explicit offset and leaves the descriptor's file position alone, so several
    // threads can read through the same fd.
    const ssize_t n = ::pread(source->fd, source->buffer.data(), want, static_cast<off_t>(source->offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      archive_set_error(a, errno, "the archive cannot be read");
      return -1;
    }
    // A short read just advances offset by what came, and the next call asks for the rest. If the
    // file ends before the slice does, n is 0 and libarchive sees the end of input.
    source->offset += static_cast<uint64_t>(n);
    return n;
  }
}

// Returns a copy, because libarchive's text belongs to the handle, which is freed when decodeSlice
// returns.
std::string reasonOf(struct archive* a, const char* otherwise) {
  const char* why = archive_error_string(a);
  return why ? why : otherwise;
}

}  // namespace

void decodeSlice(int fd, const MemberSlice& slice, EnableFormat format, DecodedMember& result, const DataSink& sink) {
  try {
    std::unique_ptr<struct archive, int (*)(struct archive*)> reader(archive_read_new(), archive_read_free);
    struct archive* a = reader.get();
    if (a == nullptr) {
      result.headerError = "out of memory";
      return;
    }
    format(a);
    // Names are ours (the index), as in the one-pass reader.
    archive_read_set_options(a, "hdrcharset=CP932");
    SliceSource source{fd, slice.begin, slice.end};
    if (archive_read_open(a, &source, nullptr, readSlice, nullptr) != ARCHIVE_OK) {
      result.headerError = reasonOf(a, "unreadable header");
      return;
    }
    struct archive_entry* entry = nullptr;
    const int r = archive_read_next_header(a, &entry);
    if (r == ARCHIVE_EOF) return;  // headerRead stays false with no reason: no member here
    // A header that only drew a warning is still used; anything worse ends the decoding here.
    if (r < ARCHIVE_WARN) {
      result.headerError = reasonOf(a, "unreadable header");
      return;
    }
    result.headerRead = true;
    result.sizeKnown = archive_entry_size_is_set(entry) != 0;
    result.size = archive_entry_size(entry);
    result.mtimeKnown = archive_entry_mtime_is_set(entry) != 0;
    if (result.mtimeKnown)
      result.mtimeNs = static_cast<int64_t>(archive_entry_mtime(entry)) * 1000000000LL + archive_entry_mtime_nsec(entry);
    // Without a sink only the header is wanted: dataOk stays false and dataError empty, which here
    // does not mean damage.
    if (!sink) return;
    for (;;) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      const int rd = archive_read_data_block(a, &block, &size, &offset);
      if (rd == ARCHIVE_EOF) {
        result.dataOk = true;
        return;
      }
      // Stricter than for the header: ARCHIVE_WARN is negative too, so even a warning makes the
      // data count as bad.
      if (rd < ARCHIVE_OK) {
        result.dataError = reasonOf(a, "unreadable data");
        return;
      }
      // A refusing sink leaves dataOk false, and the reason is the sink's to record.
      if (!sink(block, size)) return;
    }
  } catch (const std::exception&) {
    // Only allocation can throw here.
    if (result.headerRead) result.dataError = "out of memory";
    else result.headerError = "out of memory";
  }
}

int decodeThreads(int requested) {
  if (requested > 0) return std::min(requested, 64);
  unsigned available = std::thread::hardware_concurrency();
  cpu_set_t set;
  // The affinity mask wins over the hardware count: a process bound to 2 of 16 processors gets 2
  // threads. The clamp also turns a hardware count of 0, meaning unknown, into 1.
  if (sched_getaffinity(0, sizeof set, &set) == 0) available = static_cast<unsigned>(CPU_COUNT(&set));
  return static_cast<int>(std::clamp<unsigned>(available, 1, 8));
}

MemberDecodePool::MemberDecodePool(int fd, std::vector<MemberSlice> slices, EnableFormat format, int threads)
    : fd_(fd), slices_(std::move(slices)), format_(format) {
  // Both vectors get their full size before the first thread starts, since workers index into them
  // and they never grow afterwards.
  results_.resize(slices_.size());
  done_.assign(slices_.size(), false);
  const size_t count = std::min<size_t>(static_cast<size_t>(std::max(threads, 1)), slices_.size());
  try {
    for (size_t i = 0; i < count; ++i) threads_.emplace_back([this] { work(); });
  } catch (const std::exception&) {
    // Fewer threads than asked for (none at worst: take() decodes then).
  }
}

MemberDecodePool::~MemberDecodePool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock, so a worker that has just found nothing to do cannot miss the wake-up
    // before it sleeps. One that is decoding finishes its slice first, and join waits for it.
    stopping_ = true;
  }
  changed_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void MemberDecodePool::work() {
  const Utf8ThreadLocale utf8;
  for (;;) {
    size_t index;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // The next slice is claimed once its bytes fit the budget, or when the
      // writer waits for it.
      changed_.wait(lock, [&] {
        if (stopping_ || nextToClaim_ >= slices_.size()) return true;
        const MemberSlice& next = slices_[nextToClaim_];
        const uint64_t bytes = next.inMemory ? next.originalSize : 0;
        // The first test prevents a deadlock: the slice the writer needs next is claimed even when
        // it exceeds the budget. Otherwise, with 8 MiB members, six fill the 48 MiB and the
        // seventh waits for a take().
        return nextToClaim_ == taken_ || waitingBytes_ + bytes <= waitingBudget;
      });
      if (stopping_ || nextToClaim_ >= slices_.size()) return;
      index = nextToClaim_++;
      // Charged at the claim with the declared size, before any byte is decoded, so workers
      // claiming at the same time cannot overshoot together.
      if (slices_[index].inMemory) waitingBytes_ += slices_[index].originalSize;
    }
    auto result = std::make_unique<DecodedMember>();
    const MemberSlice& slice = slices_[index];
    if (slice.inMemory) {
      // A member never holds more than it declares, plus one byte to show
      // that it tried to (the writer then refuses it, as in one pass).
      const uint64_t cap = slice.originalSize + 1;
      // Reserving only saves regrowth. If it fails, the vector grows as data comes, and a failure
      // there is caught in decodeSlice.
      try {
        result->data.reserve(static_cast<size_t>(slice.originalSize));
      } catch (const std::exception&) {
      }
      decodeSlice(fd_, slice, format_, *result, [&](const void* data, size_t size) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        // With 10 bytes declared, cap is 11. If 8 are held and a block of 5 comes, room is 3:
        // three bytes are kept and the decoding stops.
        const size_t room = static_cast<size_t>(cap - std::min<uint64_t>(cap, result->data.size()));
        result->data.insert(result->data.end(), bytes, bytes + std::min(size, room));
        if (size <= room) return true;
        result->dataError = "the member holds more data than it declares";
        return false;
      });
    } else {
      decodeSlice(fd_, slice, format_, *result, {});
    }
    {
      // Needed for done_ as well: vector<bool> packs neighbouring flags into shared words, so
      // unlocked writes to different indexes would collide.
      std::lock_guard<std::mutex> lock(mutex_);
      results_[index] = std::move(result);
      done_[index] = true;
    }
    changed_.notify_all();
  }
}

DecodedMember MemberDecodePool::take(size_t index) {
  std::unique_lock<std::mutex> lock(mutex_);
  // threads_ does not change after construction, so this choice holds for the pool's whole life.
  if (threads_.empty()) {
    // No thread could be started: decode here, in order.
    lock.unlock();
    DecodedMember result;
    const MemberSlice& slice = slices_[index];
    std::vector<uint8_t>& data = result.data;
    decodeSlice(fd_, slice, format_, result,
                slice.inMemory ? DataSink([&](const void* block, size_t size) {
                  const auto* bytes = static_cast<const uint8_t*>(block);
                  data.insert(data.end(), bytes, bytes + size);
                  return data.size() <= slice.originalSize;
                })
                               : DataSink());
    return result;
  }
  changed_.wait(lock, [&] { return done_[index]; });
  DecodedMember result = std::move(*results_[index]);
  results_[index].reset();
  // Moves the claim exemption on to the next slice, which is why slices must be taken in order.
  taken_ = index + 1;
  if (slices_[index].inMemory) waitingBytes_ -= slices_[index].originalSize;
  lock.unlock();
  // Wakes all, as writer and workers share one condition variable.
  changed_.notify_all();
  return result;
}

}  // namespace kavrel::arc
