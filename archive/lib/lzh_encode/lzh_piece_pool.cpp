// lzh_piece_pool.cpp: the worker threads. Each piece is read with pread
// together with the window of input before it, so pieces are independent.
#include "archive/lib/lzh_encode/lzh_piece_pool.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "archive/lib/lzh_encode/lzh_segment_encoder.h"

namespace kavrel::lzh {
namespace {

// Reads exactly size bytes at offset; false with errno (or -1 for a file
// that ended early).
bool readFully(int fd, uint64_t offset, uint8_t* buffer, size_t size, int& errorNumber) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      errorNumber = errno;
      return false;
    }
    if (n == 0) {
      errorNumber = -1;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Input bytes of the pieces being compressed or waiting to be taken, per
// thread: enough to keep every thread busy while the writer waits for a
// slow piece, and little enough that incompressible input (whose results
// are as large as the input) stays a few MiB.
constexpr size_t inFlightBytesPerThread = size_t{2} * segmentSize + size_t{64} * 1024;

}  // namespace

int effectiveThreads(int requested) {
  if (requested > 0) return std::min(requested, 64);
  // The processors this process may run on (taskset, a container's CPU
  // set), not all of the machine's: more threads than those only evict
  // each other's match tables from the caches.
  unsigned available = std::thread::hardware_concurrency();
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) available = static_cast<unsigned>(CPU_COUNT(&set));
  return static_cast<int>(std::clamp<unsigned>(available, 1, 12));
}

PiecePool::PiecePool(std::vector<Piece> pieces, Method method, int threads, bool highEffort)
    : pieces_(std::move(pieces)), method_(method), highEffort_(highEffort) {
  const int count = std::max(1, std::min<int>(threads, static_cast<int>(std::max<size_t>(pieces_.size(), 1))));
  maxInFlightBytes_ = inFlightBytesPerThread * static_cast<size_t>(count);
  results_.resize(pieces_.size());
  done_.assign(pieces_.size(), false);
  failed_.assign(pieces_.size(), false);
  threads_.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count && !pieces_.empty(); ++i) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (...) {
      // No memory or no thread left: the ones started do the work.
      break;
    }
  }
}

PiecePool::~PiecePool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (auto& thread : threads_) thread.join();
}

PieceResult PiecePool::take(size_t index) {
  PieceResult result;
  if (threads_.empty()) {
    result.failure = "no thread could be started to compress (out of memory)";
    return result;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return done_[index]; });
  if (failed_[index]) result.failure = "out of memory while compressing";
  else result = std::move(*results_[index]);
  results_[index].reset();
  taken_ = index + 1;
  inFlightBytes_ -= pieces_[index].length;
  lock.unlock();
  changed_.notify_all();
  return result;
}

std::unique_ptr<PieceResult> PiecePool::compress(const Piece& piece, std::unique_ptr<SegmentEncoder>& encoder,
                                                 std::vector<uint8_t>& buffer) {
  try {
    auto result = std::make_unique<PieceResult>();
    try {
      if (!encoder) encoder = std::make_unique<SegmentEncoder>(method_, highEffort_ ? Effort::High : Effort::Normal);
      const size_t history = historyFor(method_, piece.offset);
      buffer.resize(history + piece.length);
      const int fd = open(piece.hostPath.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        result->errorNumber = errno;
      } else {
        if (readFully(fd, piece.offset - history, buffer.data(), buffer.size(), result->errorNumber)) {
          result->crc = crc16(buffer.data() + history, piece.length);
          result->lastByte = buffer.back();
          encoder->encode(buffer.data(), history, buffer.size(), result->bits, piece.endsMember);
        }
        close(fd);
      }
    } catch (...) {
      // The encoder's tables or the piece's buffers could not be had; this
      // thread tries afresh for the next piece.
      encoder.reset();
      std::vector<uint8_t>().swap(buffer);
      result->bits = BitWriter();
      result->failure = "out of memory while compressing";
    }
    return result;
  } catch (...) {
    return nullptr;  // not even the result: take() says why
  }
}

void PiecePool::work() {
  std::unique_ptr<SegmentEncoder> encoder;
  std::vector<uint8_t> buffer;
  for (;;) {
    size_t index;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [&] {
        return stopping_ || nextToClaim_ >= pieces_.size() || nextToClaim_ == taken_ ||
               inFlightBytes_ + pieces_[nextToClaim_].length <= maxInFlightBytes_;
      });
      if (stopping_ || nextToClaim_ >= pieces_.size()) return;
      index = nextToClaim_++;
      inFlightBytes_ += pieces_[index].length;
    }
    std::unique_ptr<PieceResult> result = compress(pieces_[index], encoder, buffer);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      failed_[index] = result == nullptr;
      results_[index] = std::move(result);
      done_[index] = true;
    }
    changed_.notify_all();
  }
}

}  // namespace kavrel::lzh
