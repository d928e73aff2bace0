/*
 * Opens an archive read-only, refuses anything but a regular file, and hands over the descriptor
 * with the size taken at opening.
 */
#include "archive/lib/archive_file.h"

#include "platform/host_name.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrel::arc {

ArchiveFile::~ArchiveFile() {
  // A moved-from object holds -1, so just the last owner closes the descriptor.
  if (fd_ >= 0) ::close(fd_);
}

std::optional<ArchiveFile> openArchiveFile(const QString& host, Report& report) {
  const int fd = ::open(toHostName(host).constData(), O_RDONLY | O_CLOEXEC);
  struct stat st{};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    report.failure("error: the archive " + host.toStdString() + " cannot be opened (" +
                   (fd < 0 ? std::strerror(errno) : "not a file") + ")");
    if (fd >= 0) ::close(fd);
    return std::nullopt;
  }
  return std::optional<ArchiveFile>(std::in_place, fd, static_cast<uint64_t>(st.st_size));
}

}  // namespace kavrel::arc
