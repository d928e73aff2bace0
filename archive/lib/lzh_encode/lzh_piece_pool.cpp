// lzh_piece_pool.cpp: the worker threads. Each piece is read with pread
// together with the window of input before it, so pieces are independent.
#include "archive/lib/lzh_encode/lzh_piece_pool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "archive/lib/lzh_encode/lzh_segment_encoder.h"
#include "platform/processors.h"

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

// Bytes held for the pieces being compressed or waiting to be taken, per
// thread: enough to keep every thread busy while the writer waits for a
// slow piece, and little enough that incompressible input (whose results
// are as large as the input) stays a few MiB.
constexpr size_t inFlightBytesPerThread = size_t{2} * segmentSize + size_t{64} * 1024;

// Pieces done in a row ahead of the writer before it is woken.
constexpr size_t writerRun = 8;

// Members kept for their twins: their bytes and streams. Twins in trees of
// headers are mostly within a few MiB of each other.
constexpr size_t repeatCacheBytes = size_t{2} << 20;

}  // namespace

int effectiveThreads(int requested) {
  if (requested > 0) return std::min(requested, 64);
  // More threads than the processors this process may run on only evict
  // each other's match tables from the caches.
  return std::min(usableProcessors(), 12);
}

PiecePool::PiecePool(Method method, int threads, bool highEffort)
    : method_(method),
      highEffort_(highEffort),
      maxThreads_(static_cast<size_t>(std::max(1, threads))),
      repeats_(repeatCacheBytes) {
  maxHeldBytes_ = inFlightBytesPerThread * maxThreads_;
  threads_.reserve(maxThreads_);
}

PiecePool::~PiecePool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (auto& thread : threads_) thread.join();
}

void PiecePool::add(Piece piece) {
  size_t count;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pieces_.push_back(std::move(piece));
    results_.emplace_back();
    heldFor_.push_back(0);
    done_.push_back(false);
    failed_.push_back(false);
    count = pieces_.size();
  }
  changed_.notify_one();
  // One thread per piece, up to the most asked for.
  if (threads_.size() < std::min(maxThreads_, count) && !threadsExhausted_) {
    try {
      threads_.emplace_back([this] { work(); });
    } catch (...) {
      // No memory or no thread left: the ones started do the work.
      threadsExhausted_ = true;
    }
  }
}

PieceResult PiecePool::take(size_t index) {
  PieceResult result;
  if (threads_.empty()) {
    result.failure = "no thread could be started to compress (out of memory)";
    return result;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  if (!done_[index]) {
    writerWaitsFor_ = index;
    writerWaiting_ = true;
    pieceReady_.wait(lock, [&] { return done_[index]; });
    writerWaiting_ = false;
  }
  if (failed_[index]) result.failure = "out of memory while compressing";
  else result = std::move(*results_[index]);
  results_[index].reset();
  taken_ = index + 1;
  heldBytes_ -= heldFor_[index];
  lock.unlock();
  changed_.notify_all();
  return result;
}

std::unique_ptr<PieceResult> PiecePool::compress(const Piece& piece, std::unique_ptr<SegmentEncoder>& encoder,
                                                 std::vector<uint8_t>& buffer) {
  std::shared_ptr<RepeatCache::Entry> own;
  std::unique_ptr<PieceResult> result;
  try {
    result = std::make_unique<PieceResult>();
    try {
      if (!encoder) encoder = std::make_unique<SegmentEncoder>(method_, highEffort_ ? Effort::High : Effort::Normal);
      const size_t history = historyFor(method_, piece.offset);
      buffer.resize(history + piece.length);
      const int fd = open(piece.hostPath.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        result->errorNumber = errno;
      } else {
        const bool read = readFully(fd, piece.offset - history, buffer.data(), buffer.size(), result->errorNumber);
        close(fd);
        if (read) {
          result->crc = crc16(buffer.data() + history, piece.length);
          result->lastByte = buffer.back();
          // A member of one piece has no history: its bytes are the buffer.
          const bool repeated = piece.offset == 0 && piece.endsMember && findTwin(buffer, *result, own);
          if (!repeated) encoder->encode(buffer.data(), history, buffer.size(), result->bits, piece.endsMember);
        }
      }
    } catch (...) {
      // The encoder's tables or the piece's buffers could not be had; this
      // thread tries afresh for the next piece. Its entry no longer points
      // at the buffer.
      if (own) settleTwin(own, buffer, nullptr);
      own.reset();
      encoder.reset();
      std::vector<uint8_t>().swap(buffer);
      result->bits = BitWriter();
      result->failure = "out of memory while compressing";
    }
  } catch (...) {
    result.reset();  // not even the result: take() says why
  }
  if (own) settleTwin(own, buffer, result.get());
  return result;
}

bool PiecePool::findTwin(const std::vector<uint8_t>& bytes, PieceResult& result,
                         std::shared_ptr<RepeatCache::Entry>& own) {
  // Entries done are compared outside the lock, then the cache is looked
  // at again: one done meanwhile is compared too before this piece's own
  // goes in. An entry being compressed is compared under the lock (its
  // input is its worker's); it is mostly a twin, and rare.
  std::vector<std::shared_ptr<RepeatCache::Entry>> compared;
  std::shared_ptr<RepeatCache::Entry> same;
  for (;;) {
    std::vector<std::shared_ptr<RepeatCache::Entry>> unseen;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!same) {
        for (auto& candidate : repeats_.candidates(bytes.size(), result.crc)) {
          if (std::find(compared.begin(), compared.end(), candidate) != compared.end()) continue;
          if (candidate->state == RepeatCache::State::Compressing) {
            if (std::memcmp(candidate->compressing, bytes.data(), bytes.size()) == 0) {
              same = std::move(candidate);
              break;
            }
            compared.push_back(std::move(candidate));
          } else {
            unseen.push_back(std::move(candidate));
          }
        }
      }
      if (same) {
        // A twin being compressed is waited for: it is done in about the
        // time this piece would take, and no processor does the work twice.
        twinSettled_.wait(lock, [&] { return same->state != RepeatCache::State::Compressing; });
        if (same->state == RepeatCache::State::Done) {
          repeats_.touch(same);
          break;
        }
        compared.push_back(std::move(same));  // it failed: this piece is compressed
        same.reset();
        continue;
      }
      if (unseen.empty()) {
        own = repeats_.start(bytes.data(), bytes.size(), result.crc);
        return false;
      }
    }
    for (auto& candidate : unseen) {
      if (!same && candidate->bytes == bytes) same = candidate;
      compared.push_back(std::move(candidate));
    }
  }
  // A done entry's stream never changes: copied without the lock.
  result.bits = same->bits;
  return true;
}

void PiecePool::settleTwin(const std::shared_ptr<RepeatCache::Entry>& own, const std::vector<uint8_t>& bytes,
                           const PieceResult* result) noexcept {
  std::vector<uint8_t> keptBytes;
  BitWriter keptBits;
  bool kept = false;
  if (result && result->failure.empty() && result->errorNumber == 0) {
    try {
      keptBytes = bytes;
      keptBits = result->bits;
      kept = true;
    } catch (...) {
      // Not kept: its twins are compressed.
    }
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (kept) repeats_.finish(own, std::move(keptBytes), std::move(keptBits), result->lastByte);
    else repeats_.fail(own);
  }
  twinSettled_.notify_all();
}

// The piece the writer waits for is always claimed; others while the bytes
// held stay within the bound.
bool PiecePool::canClaim() const {
  return nextToClaim_ < pieces_.size() &&
         (nextToClaim_ == taken_ || heldBytes_ + pieces_[nextToClaim_].length <= maxHeldBytes_);
}

bool PiecePool::writerShouldWake() const {
  if (!writerWaiting_ || !done_[writerWaitsFor_]) return false;
  if (!canClaim()) return true;  // the workers may wait for the writer
  size_t run = 0;
  while (run < writerRun && writerWaitsFor_ + run < done_.size() && done_[writerWaitsFor_ + run]) ++run;
  return run == writerRun;
}

void PiecePool::work() {
  std::unique_ptr<SegmentEncoder> encoder;
  std::vector<uint8_t> buffer;
  for (;;) {
    size_t index;
    const Piece* piece;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      // Before this worker sleeps, the writer takes what is ready: every
      // worker could otherwise wait for it while it waits for them.
      if (!stopping_ && !canClaim() && writerShouldWake()) pieceReady_.notify_one();
      changed_.wait(lock, [&] { return stopping_ || canClaim(); });
      if (stopping_) return;
      index = nextToClaim_++;
      piece = &pieces_[index];
      heldFor_[index] = piece->length;
      heldBytes_ += piece->length;
    }
    std::unique_ptr<PieceResult> result = compress(*piece, encoder, buffer);
    bool wakeWriter;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // From now on the result is what is held.
      const size_t held = result ? static_cast<size_t>(result->bits.bitCount() / 8 + 1) : 0;
      heldBytes_ = heldBytes_ - heldFor_[index] + held;
      heldFor_[index] = held;
      failed_[index] = result == nullptr;
      results_[index] = std::move(result);
      done_[index] = true;
      wakeWriter = writerShouldWake();
    }
    if (wakeWriter) pieceReady_.notify_one();
    changed_.notify_all();
  }
}

}  // namespace kavrel::lzh
