// stale_temporaries.h: temporaries that a killed writer left behind.
//
// A file written under a temporary name beside its final one holds an
// exclusive flock on its descriptor while its writer lives; the kernel
// drops the lock when the process ends, however it ends. The next writer of
// the same final name removes every temporary of that name whose lock it
// can take: nobody is writing it any more. (A temporary made in the instant
// between its creation and its lock may be taken for stale; its writer then
// fails to rename it and reports that, so nothing is lost.)
//
// Plain POSIX, so that the archive writer can use it too.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace kavrel {

// Marks fd, a temporary just made, as being written.
inline void lockTemporary(int fd) { ::flock(fd, LOCK_EX | LOCK_NB); }

// Removes the stale temporaries in folder whose names start with prefix
// (".NAME.kvtmp-" for the final file NAME).
inline void removeStaleTemporaries(const std::string& folder, const std::string& prefix) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0) continue;
    const std::string path = folder + "/" + entry->d_name;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(path.c_str());
    ::close(fd);
  }
  ::closedir(dir);
}

}  // namespace kavrel
