// lzh_output_file.h: the archive's temporary file: buffered appends, and
// rewriting a header already written once its sizes are known.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kavrel::lzh {

class OutputFile {
 public:
  explicit OutputFile(int fd) : fd_(fd) { buffer_.reserve(bufferSize); }

  uint64_t position() const { return position_; }
  // Each call returns false with errno kept in errorNumber() after a failure.
  bool write(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (buffer_.size() + size > bufferSize && !flush()) return false;
    if (size >= bufferSize) {
      if (!writeAll(bytes, size, position_)) return false;
    } else {
      buffer_.insert(buffer_.end(), bytes, bytes + size);
    }
    position_ += size;
    return true;
  }
  bool write(const std::vector<uint8_t>& bytes) { return write(bytes.data(), bytes.size()); }
  // Overwrites bytes already written at offset: in the buffer while they
  // are still there (a member's header, rewritten once its data is known,
  // usually is), on disk otherwise.
  bool writeAt(uint64_t offset, const std::vector<uint8_t>& bytes) {
    if (offset >= flushed_ && offset + bytes.size() <= position_) {
      std::memcpy(buffer_.data() + (offset - flushed_), bytes.data(), bytes.size());
      return true;
    }
    return flush() && writeAll(bytes.data(), bytes.size(), offset);
  }
  // Moves the end back to offset (later writes go there).
  bool rewind(uint64_t offset) {
    if (!flush()) return false;
    position_ = offset;
    flushed_ = offset;
    writebackStart_ = std::min(writebackStart_, offset);
    return true;
  }
  bool flush() {
    if (buffer_.empty()) return true;
    if (!writeAll(buffer_.data(), buffer_.size(), flushed_)) return false;
    buffer_.clear();
    startWriteback();
    return true;
  }
  // Flushes, cuts the file at the current position and syncs it to disk.
  bool finish() {
    if (!flush()) return false;
    if (ftruncate(fd_, static_cast<off_t>(position_)) != 0) return fail();
    if (fsync(fd_) != 0) return fail();
    return true;
  }
  int errorNumber() const { return errorNumber_; }

 private:
  static constexpr size_t bufferSize = size_t{256} * 1024;
  // Bytes written between two starts of their writeback.
  static constexpr uint64_t writebackStep = uint64_t{4} << 20;

  // Sends what was written since the last call to the disk without waiting
  // for it, so that the sync at the end (the archive is durable before it
  // takes its name) waits for the last few megabytes only, not the whole
  // archive, while the compressing threads are idle. A file system that
  // cannot do this simply leaves it to the sync.
  void startWriteback() {
    if (flushed_ < writebackStart_ + writebackStep) return;
    ::sync_file_range(fd_, static_cast<off_t>(writebackStart_), static_cast<off_t>(flushed_ - writebackStart_),
                      SYNC_FILE_RANGE_WRITE);
    writebackStart_ = flushed_;
  }

  bool fail() {
    errorNumber_ = errno;
    return false;
  }
  bool writeAll(const uint8_t* data, size_t size, uint64_t offset) {
    size_t done = 0;
    while (done < size) {
      const ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(offset + done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail();
      }
      done += static_cast<size_t>(n);
    }
    if (offset + size > flushed_ && offset == flushed_) flushed_ = offset + size;
    return true;
  }

  int fd_;
  std::vector<uint8_t> buffer_;
  uint64_t position_ = 0;  // logical end, buffer included: flushed_ + buffer_.size()
  uint64_t flushed_ = 0;   // where the buffer goes
  uint64_t writebackStart_ = 0;  // the first byte whose writeback was not started
  int errorNumber_ = 0;
};

}  // namespace kavrel::lzh
