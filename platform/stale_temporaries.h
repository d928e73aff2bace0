// stale_temporaries.h: the temporary a file is written under beside its
// final name, made so that one left by a killed writer does not stay.
//
// The temporary of NAME is ".NAME.kvtmp", held with an exclusive flock while
// its writer lives; the kernel drops the lock when the process ends, however
// it ends. The next writer of NAME finds the file unlocked, takes it over
// and empties it, so a kill leaves at most one temporary per name, and only
// until that name is written again. A writer that finds the temporary
// locked (another writer is at work on the same name) takes a fresh
// ".NAME.kvtmp-XXXXXX" instead.
//
// Plain POSIX, so that the archive writer can use it too.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace kavrel {

// Opens a temporary for folder/name for reading and writing, locked and
// empty, and sets path; -1 with errno set when none can be made.
inline int openTemporary(const std::string& folder, const std::string& name, std::string& path) {
  path = folder + "/." + name + ".kvtmp";
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) {
    // Once locked, the file must still be the one of that name: a writer
    // that just finished renamed it into place, and it is its final file now.
    struct stat opened, named;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
        opened.st_dev == named.st_dev && opened.st_ino == named.st_ino && ::ftruncate(fd, 0) == 0)
      return fd;
    ::close(fd);
  }
  std::string pattern = path + "-XXXXXX";
  fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return -1;
  ::flock(fd, LOCK_EX | LOCK_NB);
  path = pattern;
  return fd;
}

}  // namespace kavrel
