#include "files/folder_walk.h"

#include "platform/host_name.h"

#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrel {

Result<std::unique_ptr<HostFolder>> HostFolder::open(const FileSystem& fs, const QString& windowsFolder) {
  auto host = fs.hostPath(windowsFolder);
  if (!host.ok()) return host.status();
  const int fd = ::open(toHostName(host.value()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Status::fromErrno(errno == ENOENT ? ENOTDIR : errno, windowsFolder);
  return std::unique_ptr<HostFolder>(new HostFolder(fd, host.value()));
}

HostFolder::~HostFolder() { ::close(fd_); }

Result<std::vector<HostFolder::Entry>> HostFolder::entries() const {
  // A descriptor of its own: the listing must not move this one's position.
  const int listFd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listFd < 0) return Status::fromErrno(errno, hostPath_);
  DIR* dir = ::fdopendir(listFd);
  if (dir == nullptr) {
    const int err = errno;
    ::close(listFd);
    return Status::fromErrno(err, hostPath_);
  }
  std::vector<Entry> out;
  errno = 0;
  while (dirent* item = ::readdir(dir)) {
    if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0) continue;
    Entry entry;
    entry.hostName = QByteArray(item->d_name);
    entry.name = fromHostName(entry.hostName);
    unsigned char type = item->d_type;
    struct stat st;
    if (type == DT_UNKNOWN) {
      if (::fstatat(fd_, item->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
        const int err = errno;
        ::closedir(dir);
        return Status::fromErrno(err, hostPath_ + QLatin1Char('/') + entry.name);
      }
      type = IFTODT(st.st_mode);
    }
    if (type == DT_LNK) {
      entry.symbolicLink = true;
      if (::fstatat(fd_, item->d_name, &st, 0) == 0) {
        type = IFTODT(st.st_mode);
      } else {
        entry.notCopyable = errno == ELOOP ? notCopyableReason(NotCopyable::LinkLoop)
                                           : notCopyableReason(NotCopyable::DanglingLink);
        type = DT_UNKNOWN;
      }
    }
    entry.directory = type == DT_DIR;
    if (entry.notCopyable.isEmpty() && type != DT_DIR && type != DT_REG)
      entry.notCopyable = notCopyableReason(type == DT_FIFO   ? NotCopyable::Pipe
                                            : type == DT_SOCK ? NotCopyable::Socket
                                                              : NotCopyable::Device);
    out.push_back(std::move(entry));
    errno = 0;
  }
  const int err = errno;
  ::closedir(dir);
  if (err != 0) return Status::fromErrno(err, hostPath_);
  return out;
}

Status HostFolder::setNormalAndDelete(const Entry& entry) const {
  const char* name = entry.hostName.constData();
  if (::unlinkat(fd_, name, 0) == 0) return Status::success();
  const int err = errno;
  struct stat st;
  if (::fstatat(fd_, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISLNK(st.st_mode) && (st.st_mode & S_IWUSR) == 0)
    ::fchmodat(fd_, name, (st.st_mode & 07777) | S_IWUSR, 0);
  return Status::fromErrno(err == EISDIR ? EACCES : err, hostPath_ + QLatin1Char('/') + entry.name);
}

}  // namespace kavrel
