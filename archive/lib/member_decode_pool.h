// member_decode_pool.h: decoding members on several threads, ahead of the
// one thread that writes them.
//
// Our own index gives every member's bytes in the archive (its header
// through its data); each such slice is a small archive of one member that
// a libarchive handle of its own decodes, so members are decoded in
// parallel while libarchive's checks (CRC, sizes) stay as they are. The
// decoded bytes wait in memory, within a budget, until the writer takes
// them in archive order; the writer alone decides where bytes may land
// (Extractor), so the safety rules and the report are those of one pass,
// for any number of threads.
#pragma once

#include <archive.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kavrel::arc {

struct MemberSlice {
  uint64_t begin = 0, end = 0;  // the member's header and data in the archive file
  uint64_t originalSize = 0;    // as our index read it
  bool inMemory = false;        // decoded by the pool; otherwise by the writer, streamed (decodeSlice)
};

// What decoding one slice gave.
struct DecodedMember {
  bool headerRead = false;  // false: headerError says why (or the slice held no member)
  std::string headerError;
  bool sizeKnown = false;
  int64_t size = 0;  // the size libarchive read from the header
  bool mtimeKnown = false;
  int64_t mtimeNs = 0;
  std::vector<uint8_t> data;  // the decoded bytes (in-memory slices), up to the first failure
  bool dataOk = false;        // false: dataError says why
  std::string dataError;
};

// Turns on the one format of the archive (archive_read_support_format_lha, ...).
using EnableFormat = int (*)(struct archive*);

// Receives decoded bytes; false stops the decoding (the sink failed).
using DataSink = std::function<bool(const void* data, size_t size)>;

// Decodes one slice on the calling thread: the header into result, the
// bytes into sink (nothing more once sink refused them). Never throws.
void decodeSlice(int fd, const MemberSlice& slice, EnableFormat format, DecodedMember& result, const DataSink& sink);

// Decoding threads for a requested count (0: the processors this process
// may use, at most 8).
int decodeThreads(int requested);

class MemberDecodePool {
 public:
  // Starts decoding at once; fd must stay open while the pool lives.
  MemberDecodePool(int fd, std::vector<MemberSlice> slices, EnableFormat format, int threads);
  ~MemberDecodePool();
  MemberDecodePool(const MemberDecodePool&) = delete;
  MemberDecodePool& operator=(const MemberDecodePool&) = delete;

  // The result of slice index (header only for a slice not in memory);
  // slices are taken in order, each once.
  DecodedMember take(size_t index);

  // The largest member decoded in memory, and the bytes all decoded members
  // waiting to be taken may hold: memory stays within a few times these.
  static constexpr uint64_t maxMemberInMemory = uint64_t{8} << 20;
  static constexpr uint64_t waitingBudget = uint64_t{48} << 20;

 private:
  void work();

  int fd_;
  std::vector<MemberSlice> slices_;
  EnableFormat format_;
  std::vector<std::unique_ptr<DecodedMember>> results_;
  std::vector<bool> done_;
  size_t nextToClaim_ = 0;
  size_t taken_ = 0;  // slices before this one were taken
  uint64_t waitingBytes_ = 0;
  bool stopping_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::thread> threads_;
};

}  // namespace kavrel::arc
