// archive_file.h: an archive opened for reading.
//
// Both readers open the archive once, refuse anything that is not a
// regular file, and index it through pread on the one descriptor.
#pragma once

#include "archive/lib/report.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace kavrel::arc {

class ArchiveFile {
 public:
  ArchiveFile(int fd, uint64_t size) : fd_(fd), size_(size) {}
  ArchiveFile(ArchiveFile&& other) noexcept : fd_(other.fd_), size_(other.size_) { other.fd_ = -1; }
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;
  ArchiveFile& operator=(ArchiveFile&&) = delete;
  ~ArchiveFile();

  int fd() const { return fd_; }
  uint64_t size() const { return size_; }

 private:
  int fd_;
  uint64_t size_;
};

// The archive at host, or nullopt after reporting why it cannot be opened.
std::optional<ArchiveFile> openArchiveFile(const QString& host, Report& report);

}  // namespace kavrel::arc
