// lzh_piece_pool.h: compresses the pieces of the members to be written on a
// pool of threads and hands the results over in order. Pieces may be added
// while earlier ones are compressed, so that reading the list of files and
// compressing overlap. Only a bounded number of bytes is held ahead of the
// piece taken last (input being compressed, results not yet taken), so
// memory stays small for any number and size of files. A member of one
// piece whose bytes repeat a member's compressed lately takes that stream
// (lzh_repeat_cache.h); the output is the same as with every member
// compressed.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "archive/lib/lzh_encode/lzh_bit_writer.h"
#include "archive/lib/lzh_encode/lzh_repeat_cache.h"
#include "archive/lib/lzh_encode/lzh_writer.h"

namespace kavrel::lzh {

class SegmentEncoder;

struct Piece {
  std::string hostPath;
  uint64_t offset = 0;  // in the file
  size_t length = 0;
  bool endsMember = false;
};

struct PieceResult {
  BitWriter bits;
  uint16_t crc = 0;        // of the piece's input bytes
  uint8_t lastByte = 0;    // for the final block of a member
  int errorNumber = 0;     // errno of a failed read; -1 when the file was shorter
  std::string failure;     // set when the piece could not be compressed at all
};

class PiecePool {
 public:
  // Threads start as pieces are added, at most threads of them.
  PiecePool(Method method, int threads, bool highEffort = false);
  ~PiecePool();
  PiecePool(const PiecePool&) = delete;
  PiecePool& operator=(const PiecePool&) = delete;

  // Appends a piece; its index is the number of pieces added before it.
  void add(Piece piece);
  // The result of piece index (added already); pieces are taken in order,
  // each once.
  PieceResult take(size_t index);
  // How many threads work (fewer than asked when some could not start).
  size_t threadCount() const { return threads_.size(); }

 private:
  void work();
  // With mutex_ held: whether a worker may claim the next piece now.
  bool canClaim() const;
  // With mutex_ held: whether the writer, waiting, should be woken now.
  bool writerShouldWake() const;
  // Compresses one piece; its failures become the result's.
  std::unique_ptr<PieceResult> compress(const Piece& piece, std::unique_ptr<SegmentEncoder>& encoder,
                                        std::vector<uint8_t>& buffer);
  // For a member of one piece, read into bytes: true when an earlier member
  // of the same bytes gave result its stream. Otherwise own is the entry
  // that this piece's stream goes to, or nothing when none could be made.
  bool findTwin(const std::vector<uint8_t>& bytes, PieceResult& result, std::shared_ptr<RepeatCache::Entry>& own);
  // The stream of own, compressed from bytes, is result's (nothing or a
  // failure: none), kept for the twins that come later or wait for it.
  void settleTwin(const std::shared_ptr<RepeatCache::Entry>& own, const std::vector<uint8_t>& bytes,
                  const PieceResult* result) noexcept;

  Method method_;
  bool highEffort_;
  size_t maxThreads_;
  bool threadsExhausted_ = false;  // a thread could not be started: no more tries
  // Bytes held for pieces claimed and not yet taken: the input length while
  // a piece is compressed (its result is at most about that), then the
  // result's length. Text thus runs several times further ahead than
  // incompressible input, within the same memory.
  size_t heldBytes_ = 0;
  size_t maxHeldBytes_ = 0;
  std::deque<Piece> pieces_;  // a deque: workers keep references while pieces are added
  std::vector<std::unique_ptr<PieceResult>> results_;
  std::vector<size_t> heldFor_;  // what each claimed piece adds to heldBytes_
  std::vector<bool> done_;
  std::vector<bool> failed_;  // done, but no result could be held
  RepeatCache repeats_;  // under mutex_
  std::condition_variable twinSettled_;  // an entry of repeats_ is no longer compressing
  size_t nextToClaim_ = 0;
  size_t taken_ = 0;
  bool stopping_ = false;
  // The writer sleeps until its piece is done and either a run of pieces
  // is ready for it or the workers could go no further without it: one
  // wake-up per run of small members instead of one per member.
  bool writerWaiting_ = false;
  size_t writerWaitsFor_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;     // the workers wait on it
  std::condition_variable pieceReady_;  // the writer waits on it
  std::vector<std::thread> threads_;
};

// Threads used for a requested count (0 = as many as the machine has, within
// what keeps memory small).
int effectiveThreads(int requested);

}  // namespace kavrel::lzh
