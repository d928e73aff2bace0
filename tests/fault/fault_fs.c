/* fault_fs.c: a fault-injecting file system for tests, loaded with
 * LD_PRELOAD into a child process (the program's own code, Qt and the
 * archiver libraries alike go through these libc calls).
 *
 * Only calls on paths below KAVREL_FAULT_ROOT, or on descriptors opened on
 * such paths, are counted, in five classes: write, read, rename (rename,
 * link), fsync (fsync, fdatasync) and unlink (unlink, rmdir, remove).
 *
 *   KAVREL_FAULT_OP=write|read|rename|fsync|unlink  KAVREL_FAULT_AT=k
 *       the k-th call of that class fails with KAVREL_FAULT_ERRNO (ENOSPC
 *       or EIO, default EIO) and does nothing; with KAVREL_FAULT_STICKY=1
 *       every later call of the class fails too (a full disk stays full).
 *   KAVREL_FAULT_KILL_AT=k
 *       the process kills itself with SIGKILL before its k-th counted call
 *       of any class, opens and folder creation included.
 *   KAVREL_FAULT_DURABLE_BEFORE=folder  KAVREL_FAULT_DURABILITY_LOG=file
 *       a file below folder (a move's source) may be deleted only when
 *       every change made below the root outside folder is durable: each
 *       file written since has been fsynced, and each folder that got a
 *       new entry (create, rename, link, mkdir) too, or syncfs/sync ran.
 *       Every delete made too early is told in file, one line each.
 *   KAVREL_FAULT_IGNORE=suffix
 *       calls on paths ending in suffix are neither counted nor failed.
 *   KAVREL_FAULT_TRACE=1
 *       every counted call is told on standard error, the failed one marked.
 *   KAVREL_FAULT_COUNTS=file
 *       at exit, the number of calls of each class and of all steps is
 *       written to file ("write 12\n..."), so a test knows how many steps a
 *       job has.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

/* The values index both kClassNames and counts, so the enum and the name table must keep the same
   order. */
enum { kWrite, kRead, kRename, kFsync, kUnlink, kClasses };
static const char* const kClassNames[kClasses] = {"write", "read", "rename", "fsync", "unlink"};

#define MAX_FDS 65536
static char root[PATH_MAX], durableBefore[PATH_MAX];
static size_t rootLength, durableLength;
static const char* durabilityLog;
static const char* ignoredSuffix;
/* -1 matches no class, so step() fails nothing unless KAVREL_FAULT_OP names one; an unknown name
   also leaves it at -1. */
static int faultClass = -1;
static long faultAt, killAt;
static int faultErrno = EIO, sticky, trace;
static const char* countsFile;
static atomic_long counts[kClasses];
static atomic_long steps;
/* One mark for each descriptor number, set while the number stands for something opened below the
   root. Threads may open and close files at the same time, hence the atomics. Numbers from 65536
   up are not tracked. */
static atomic_char tracked[MAX_FDS];
static int ready;

/* Finds the next definition of a libc function after this library and keeps it in a static
   pointer, so later calls skip dlsym. Calling the plain name instead would land in the wrapper
   again. It expands to a declaration and an if, so it has to stand inside braces. */
#define REAL(name) static __typeof__(name)* real_##name; if (!real_##name) real_##name = (__typeof__(name)*)dlsym(RTLD_NEXT, #name)

__attribute__((constructor)) static void faultInit(void) {
  const char* r = getenv("KAVREL_FAULT_ROOT");
  /* The root must exist when the library is loaded. If it is unset or cannot be resolved, ready
     stays 0 and the wrappers pass calls through without counting or failing them. */
  if (!r || !*r || !realpath(r, root)) return;
  rootLength = strlen(root);
  const char* op = getenv("KAVREL_FAULT_OP");
  for (int i = 0; op && i < kClasses; ++i)
    if (strcmp(op, kClassNames[i]) == 0) faultClass = i;
  const char* at = getenv("KAVREL_FAULT_AT");
  /* 0 means no fault: step() compares only when the value is above 0, and calls are numbered from
     1. killAt works the same way. */
  faultAt = at ? atol(at) : 0;
  const char* kill = getenv("KAVREL_FAULT_KILL_AT");
  killAt = kill ? atol(kill) : 0;
  const char* e = getenv("KAVREL_FAULT_ERRNO");
  if (e && strcmp(e, "ENOSPC") == 0) faultErrno = ENOSPC;
  const char* s = getenv("KAVREL_FAULT_STICKY");
  sticky = s && strcmp(s, "1") == 0;
  countsFile = getenv("KAVREL_FAULT_COUNTS");
  trace = getenv("KAVREL_FAULT_TRACE") != NULL;
  const char* durable = getenv("KAVREL_FAULT_DURABLE_BEFORE");
  /* This folder must exist at load time too. Otherwise durableLength stays 0, which switches all
     the durability tracking off. */
  if (durable && *durable && realpath(durable, durableBefore)) durableLength = strlen(durableBefore);
  durabilityLog = getenv("KAVREL_FAULT_DURABILITY_LOG");
  ignoredSuffix = getenv("KAVREL_FAULT_IGNORE");
  if (ignoredSuffix && !*ignoredSuffix) ignoredSuffix = NULL;
  /* Set last, so a wrapped call made before the settings are complete is passed straight through. */
  ready = 1;
}

__attribute__((destructor)) static void faultReport(void) {
  if (!ready || !countsFile) return;
  char text[512];
  int n = 0;
  for (int i = 0; i < kClasses; ++i) n += snprintf(text + n, sizeof text - n, "%s %ld\n", kClassNames[i], (long)counts[i]);
  n += snprintf(text + n, sizeof text - n, "steps %ld\n", (long)steps);
  /* The report goes through the real functions, so writing it adds no step and cannot itself be
     failed. */
  REAL(open);
  REAL(write);
  REAL(close);
  int fd = real_open(countsFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd >= 0) {
    real_write(fd, text, n);
    real_close(fd);
  }
}

static int underRootPath(const char* path) {
  if (!ready || !path) return 0;
  char absolute[PATH_MAX * 2];
  /* A relative path is joined to the current folder, since the comparison below works on the text
     of an absolute path. Links and ".." in it are not resolved, while root itself has been through
     realpath. */
  if (path[0] != '/') {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return 0;
    snprintf(absolute, sizeof absolute, "%s/%s", cwd, path);
    path = absolute;
  }
  if (ignoredSuffix) {
    size_t n = strlen(path), k = strlen(ignoredSuffix);
    if (n >= k && strcmp(path + n - k, ignoredSuffix) == 0) return 0;
  }
  /* The character after the prefix must end the path or start a new part. With root "/t/job", both
     "/t/job" and "/t/job/c" match, but "/t/job2" does not. */
  return strncmp(path, root, rootLength) == 0 && (path[rootLength] == '/' || path[rootLength] == '\0');
}

static int underRootAt(int dirfd, const char* path) {
  if (!ready || !path) return 0;
  /* An absolute path makes dirfd meaningless, as in the openat family itself, and AT_FDCWD means
     the current folder, which underRootPath already handles. */
  if (path[0] == '/' || dirfd == AT_FDCWD) return underRootPath(path);
  if (dirfd >= 0 && dirfd < MAX_FDS && tracked[dirfd]) return 1;
  char link[64], folder[PATH_MAX];
  /* For an untracked descriptor, /proc tells which folder it stands for, and that folder alone
     decides the answer. */
  snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
  ssize_t n = readlink(link, folder, sizeof folder - 1);
  if (n <= 0) return 0;
  /* readlink does not end its result with a zero byte; the buffer was given one byte less than its
     size to leave room for this one. */
  folder[n] = '\0';
  return underRootPath(folder);
}


/* ------------------------------------------------------ durability */

/* Inodes (files and folders below the root, outside durableBefore) changed
 * since their last fsync. */
#define MAX_DIRTY 4096
static struct { dev_t dev; ino_t ino; } dirty[MAX_DIRTY];
static int dirtyCount;
static pthread_mutex_t dirtyLock = PTHREAD_MUTEX_INITIALIZER;

/* Builds the full path of dirfd/path in out, by joining text only. Returns 0 when the current
   folder or the descriptor's folder cannot be found, and the callers then record nothing. */
static int absolutePath(int dirfd, const char* path, char* out, size_t size) {
  if (path[0] == '/') {
    snprintf(out, size, "%s", path);
    return 1;
  }
  char folder[PATH_MAX];
  if (dirfd == AT_FDCWD) {
    if (!getcwd(folder, sizeof folder)) return 0;
  } else {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", dirfd);
    ssize_t n = readlink(link, folder, sizeof folder - 1);
    if (n <= 0) return 0;
    folder[n] = '\0';
  }
  snprintf(out, size, "%s/%s", folder, path);
  return 1;
}

static int underDurable(const char* absolute) {
  /* The length test comes first because an empty durableBefore would otherwise be a prefix of
     every absolute path. */
  return durableLength > 0 && strncmp(absolute, durableBefore, durableLength) == 0 &&
         (absolute[durableLength] == '/' || absolute[durableLength] == '\0');
}

static void markInode(const struct stat* st, int add) {
  /* Adds the inode to the dirty list or takes it off. An inode is held once however often it is
     written, so a file written ten times counts as one pending change. Device and inode number are
     compared rather than the path, so the entry still fits after a rename. */
  pthread_mutex_lock(&dirtyLock);
  int i = 0;
  while (i < dirtyCount && !(dirty[i].dev == st->st_dev && dirty[i].ino == st->st_ino)) ++i;
  /* A full list takes no further entries. */
  if (add && i == dirtyCount && dirtyCount < MAX_DIRTY) {
    dirty[dirtyCount].dev = st->st_dev;
    dirty[dirtyCount].ino = st->st_ino;
    ++dirtyCount;
  } else if (!add && i < dirtyCount) {
    /* The last entry fills the gap, as the order of the list has no meaning. */
    dirty[i] = dirty[--dirtyCount];
  }
  pthread_mutex_unlock(&dirtyLock);
}

static void fdDirty(int fd, int add) {
  struct stat st;
  /* fstat is skipped while durability is not being tested, so plain fault runs do not pay for it. */
  if (durableLength > 0 && fstat(fd, &st) == 0) markInode(&st, add);
}

/* The folder that gets (or loses) the entry dirfd/path. */
static void parentDirty(int dirfd, const char* path) {
  char absolute[PATH_MAX * 2];
  /* Changes inside durableBefore are left out: they concern the source that is about to go, not
     the copy that must survive. */
  if (durableLength == 0 || !absolutePath(dirfd, path, absolute, sizeof absolute) || underDurable(absolute)) return;
  char* slash = strrchr(absolute, '/');
  if (!slash) return;
  /* An entry directly below "/" keeps the slash, so that stat is asked for "/" and not for an
     empty path. */
  if (slash == absolute) slash[1] = '\0';
  else *slash = '\0';
  struct stat st;
  /* The callers come here before the real call, so the parent is looked up while the new entry may
     not exist yet. */
  if (stat(absolute, &st) == 0) markInode(&st, 1);
}

/* Before a delete of dirfd/path: told when it is a source deleted while
 * changes are not durable; a deleted file's own changes need not be. */
static void beforeDelete(int dirfd, const char* path) {
  char absolute[PATH_MAX * 2];
  if (durableLength == 0 || !absolutePath(dirfd, path, absolute, sizeof absolute)) return;
  struct stat st;
  /* Only a regular file with a single name loses its data with this delete, so only then is its
     mark dropped. With a second hard link the data lives on and must still be fsynced. */
  if (lstat(absolute, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1) markInode(&st, 0);
  if (!underDurable(absolute) || !durabilityLog) return;
  pthread_mutex_lock(&dirtyLock);
  /* The count is copied under the lock and used outside it. For example, a copy that was fsynced
     while its new folder entry was not leaves 1 pending, and the next source delete is logged with
     that number. */
  int pending = dirtyCount;
  pthread_mutex_unlock(&dirtyLock);
  if (pending == 0) return;
  char line[PATH_MAX * 2 + 64];
  int n = snprintf(line, sizeof line, "deleted %s while %d changes were not durable\n", absolute, pending);
  /* Opened for appending through the real functions, so the log line is neither counted nor
     overwrites earlier ones. */
  REAL(open);
  REAL(write);
  REAL(close);
  int fd = real_open(durabilityLog, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd >= 0) {
    real_write(fd, line, (size_t)n);
    real_close(fd);
  }
}

/* Tests the range before indexing tracked, so -1 and large numbers simply count as untracked. */
static int trackedFd(int fd) { return ready && fd >= 0 && fd < MAX_FDS && tracked[fd]; }
static int trackedFile(FILE* f) { return trackedFd(fileno(f)); }
static void track(int fd, int yes) {
  if (fd >= 0 && fd < MAX_FDS) tracked[fd] = (char)(yes != 0);
}

/* One counted step: kills when due; returns nonzero when the call must
 * fail (errno set). */
static int step(int cls) {
  /* The increment gives each thread its own number; s is used from here on because steps may
     already have moved on. */
  long s = ++steps;
  /* SIGKILL ends the whole process at once, so faultReport does not run and no counts file is
     written. With >= a thread that arrives late is stopped too. */
  if (killAt > 0 && s >= killAt) raise(SIGKILL);
  /* Opens and folder creation pass -1: they are points to be killed at but belong to no class and
     are not failed. */
  if (cls < 0) return 0;
  long k = ++counts[cls];
  /* With faultAt 3 the third call fails and the fourth succeeds again; with sticky set the fourth
     and later ones fail as well. */
  int fail = cls == faultClass && faultAt > 0 && (k == faultAt || (sticky && k > faultAt));
  if (trace) {
    char line[96];
    int n = snprintf(line, sizeof line, "fault_fs: %s #%ld (step %ld)%s\n", kClassNames[cls], k, s, fail ? " FAILED" : "");
    /* The wrapper would count the trace line itself if standard error were a tracked descriptor,
       and call step() again. */
    REAL(write);
    real_write(2, line, (size_t)n);
  }
  /* Set after the trace output, which could have changed errno. */
  if (fail) errno = faultErrno;
  return fail;
}

/* ------------------------------------------------------------- opening */

static int opened(int fd, int under) {
  /* Stored for descriptors outside the root as well: a 0 wipes a mark left from an earlier use of
     the same number. */
  if (fd >= 0) track(fd, under);
  return fd;
}

/* A tracked descriptor whose changes must become durable. */
static int watched(int fd) {
  /* The cheap tests come first, so the readlink below is paid only for tracked descriptors while
     durability is tested. */
  if (!trackedFd(fd) || durableLength == 0) return 0;
  char link[64], path[PATH_MAX];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n <= 0) return 0;
  path[n] = '\0';
  return !underDurable(path);
}

static int openCommon(int dirfd, const char* path, int flags, mode_t mode, int at) {
  /* Decided before the real call, so that a kill at this step comes before the file is created or
     truncated. */
  int under = underRootAt(dirfd, path);
  if (under) step(-1);
  /* O_CREAT alone is enough to mark the folder, even if the file turns out to exist already. */
  if (under && (flags & O_CREAT)) parentDirty(dirfd, path);
  if (at) {
    REAL(openat);
    return opened(real_openat(dirfd, path, flags, mode), under);
  }
  REAL(open);
  return opened(real_open(path, flags, mode), under);
}

/* Declares mode in the wrapper's own scope. The argument must be the wrapper's last named
   parameter, because va_start takes it. */
#define MODE_ARG(flags) \
  mode_t mode = 0;      \
  if ((flags) & (O_CREAT | O_TMPFILE)) { va_list ap; va_start(ap, flags); mode = va_arg(ap, mode_t); va_end(ap); }

int open(const char* path, int flags, ...) { MODE_ARG(flags); return openCommon(AT_FDCWD, path, flags, mode, 0); }
int open64(const char* path, int flags, ...) { MODE_ARG(flags); return openCommon(AT_FDCWD, path, flags, mode, 0); }
int openat(int dirfd, const char* path, int flags, ...) { MODE_ARG(flags); return openCommon(dirfd, path, flags, mode, 1); }
int openat64(int dirfd, const char* path, int flags, ...) { MODE_ARG(flags); return openCommon(dirfd, path, flags, mode, 1); }
/* glibc's fortified headers turn some open calls without a mode into these functions. Without the
   wrappers such opens would be neither counted nor tracked. */
int __open_2(const char* path, int flags) { return openCommon(AT_FDCWD, path, flags, 0, 0); }
int __open64_2(const char* path, int flags) { return openCommon(AT_FDCWD, path, flags, 0, 0); }
int __openat_2(int dirfd, const char* path, int flags) { return openCommon(dirfd, path, flags, 0, 1); }
/* creat is by definition an open with these three flags, so it shares the same path. */
int creat(const char* path, mode_t mode) { return openCommon(AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC, mode, 0); }
int creat64(const char* path, mode_t mode) { return openCommon(AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC, mode, 0); }

static FILE* fopened(FILE* f, int under) {
  /* glibc opens a stream's file inside the library and not through the exported open, so the
     descriptor has to be marked here. */
  if (f) track(fileno(f), under);
  return f;
}
FILE* fopen(const char* path, const char* mode) {
  REAL(fopen);
  int under = underRootPath(path);
  if (under) step(-1);
  /* Modes starting with "r", "r+" included, do not create a file; the others may add an entry to
     the folder. */
  if (under && mode[0] != 'r') parentDirty(AT_FDCWD, path);
  return fopened(real_fopen(path, mode), under);
}
FILE* fopen64(const char* path, const char* mode) {
  REAL(fopen64);
  int under = underRootPath(path);
  if (under) step(-1);
  return fopened(real_fopen64(path, mode), under);
}

static int madeTemp(int fd, const char* pattern) {
  /* The real call has run by now, since its descriptor is an argument, so pattern already holds
     the final name. */
  int under = underRootPath(pattern);
  if (under) step(-1);
  if (under) parentDirty(AT_FDCWD, pattern);
  return opened(fd, under);
}
int mkstemp(char* pattern) { REAL(mkstemp); return madeTemp(real_mkstemp(pattern), pattern); }
int mkstemp64(char* pattern) { REAL(mkstemp64); return madeTemp(real_mkstemp64(pattern), pattern); }
int mkostemp(char* pattern, int flags) { REAL(mkostemp); return madeTemp(real_mkostemp(pattern, flags), pattern); }
int mkostemp64(char* pattern, int flags) { REAL(mkostemp64); return madeTemp(real_mkostemp64(pattern, flags), pattern); }
int mkstemps(char* pattern, int suffix) { REAL(mkstemps); return madeTemp(real_mkstemps(pattern, suffix), pattern); }
int mkostemps(char* pattern, int suffix, int flags) {
  REAL(mkostemps);
  return madeTemp(real_mkostemps(pattern, suffix, flags), pattern);
}

int dup(int fd) {
  REAL(dup);
  int copy = real_dup(fd);
  /* The copy takes the mark of the original, so writes through either number are counted. In dup2
     and dup3 this also clears the mark when an untracked descriptor replaces a tracked one. */
  if (copy >= 0) track(copy, trackedFd(fd));
  return copy;
}
int dup2(int fd, int to) {
  REAL(dup2);
  int copy = real_dup2(fd, to);
  if (copy >= 0) track(copy, trackedFd(fd));
  return copy;
}
int dup3(int fd, int to, int flags) {
  REAL(dup3);
  int copy = real_dup3(fd, to, flags);
  if (copy >= 0) track(copy, trackedFd(fd));
  return copy;
}
int close(int fd) {
  REAL(close);
  /* Cleared before the real close. Afterwards another thread could be given the same number, and
     its new mark would be lost. */
  track(fd, 0);
  return real_close(fd);
}
int fclose(FILE* f) {
  REAL(fclose);
  /* fileno has to be asked before fclose, which ends the stream's life. */
  if (f) track(fileno(f), 0);
  return real_fclose(f);
}

int mkdir(const char* path, mode_t mode) {
  REAL(mkdir);
  if (underRootPath(path)) {
    /* The result is ignored, because step(-1) does not ask for a failure; it can only kill. */
    step(-1);
    parentDirty(AT_FDCWD, path);
  }
  return real_mkdir(path, mode);
}
int mkdirat(int dirfd, const char* path, mode_t mode) {
  REAL(mkdirat);
  if (underRootAt(dirfd, path)) {
    step(-1);
    parentDirty(dirfd, path);
  }
  return real_mkdirat(dirfd, path, mode);
}

/* --------------------------------------------------------------- write */

#define FAIL_ON(cls, cond, value) \
  if ((cond) && step(cls)) return value

ssize_t write(int fd, const void* buf, size_t n) {
  /* The other writing wrappers follow this order: count and perhaps fail with the file untouched,
     then mark the inode dirty, then call libc. A call on an untracked descriptor takes no step,
     because FAIL_ON tests the condition first. */
  REAL(write);
  FAIL_ON(kWrite, trackedFd(fd), -1);
  if (watched(fd)) fdDirty(fd, 1);
  return real_write(fd, buf, n);
}
ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) {
  REAL(pwrite);
  FAIL_ON(kWrite, trackedFd(fd), -1);
  if (watched(fd)) fdDirty(fd, 1);
  return real_pwrite(fd, buf, n, offset);
}
ssize_t pwrite64(int fd, const void* buf, size_t n, off64_t offset) {
  REAL(pwrite64);
  FAIL_ON(kWrite, trackedFd(fd), -1);
  if (watched(fd)) fdDirty(fd, 1);
  return real_pwrite64(fd, buf, n, offset);
}
ssize_t writev(int fd, const struct iovec* iov, int count) {
  REAL(writev);
  FAIL_ON(kWrite, trackedFd(fd), -1);
  if (watched(fd)) fdDirty(fd, 1);
  return real_writev(fd, iov, count);
}
ssize_t pwritev(int fd, const struct iovec* iov, int count, off_t offset) {
  REAL(pwritev);
  FAIL_ON(kWrite, trackedFd(fd), -1);
  if (watched(fd)) fdDirty(fd, 1);
  return real_pwritev(fd, iov, count, offset);
}
size_t fwrite(const void* buf, size_t size, size_t count, FILE* f) {
  /* One fwrite is one counted write, whatever its size: glibc flushes the buffer inside the
     library, past the write wrapper. A failure is told as 0 items. */
  REAL(fwrite);
  FAIL_ON(kWrite, trackedFile(f), 0);
  if (watched(fileno(f))) fdDirty(fileno(f), 1);
  return real_fwrite(buf, size, count, f);
}
ssize_t copy_file_range(int in, off64_t* inOffset, int out, off64_t* outOffset, size_t n, unsigned int flags) {
  REAL(copy_file_range);
  /* One call can take two steps, a read and a write. A failed read returns before the write is
     counted, and only the output becomes dirty. */
  FAIL_ON(kRead, trackedFd(in), -1);
  FAIL_ON(kWrite, trackedFd(out), -1);
  if (watched(out)) fdDirty(out, 1);
  return real_copy_file_range(in, inOffset, out, outOffset, n, flags);
}
ssize_t sendfile(int out, int in, off_t* offset, size_t n) {
  REAL(sendfile);
  FAIL_ON(kRead, trackedFd(in), -1);
  FAIL_ON(kWrite, trackedFd(out), -1);
  if (watched(out)) fdDirty(out, 1);
  return real_sendfile(out, in, offset, n);
}
ssize_t sendfile64(int out, int in, off64_t* offset, size_t n) {
  REAL(sendfile64);
  FAIL_ON(kRead, trackedFd(in), -1);
  FAIL_ON(kWrite, trackedFd(out), -1);
  if (watched(out)) fdDirty(out, 1);
  return real_sendfile64(out, in, offset, n);
}
int ftruncate(int fd, off_t length) {
  REAL(ftruncate);
  FAIL_ON(kWrite, trackedFd(fd), -1);
  if (watched(fd)) fdDirty(fd, 1);
  return real_ftruncate(fd, length);
}
int ftruncate64(int fd, off64_t length) {
  REAL(ftruncate64);
  FAIL_ON(kWrite, trackedFd(fd), -1);
  if (watched(fd)) fdDirty(fd, 1);
  return real_ftruncate64(fd, length);
}
int fallocate(int fd, int mode, off_t offset, off_t length) {
  REAL(fallocate);
  FAIL_ON(kWrite, trackedFd(fd), -1);
  if (watched(fd)) fdDirty(fd, 1);
  return real_fallocate(fd, mode, offset, length);
}
int posix_fallocate(int fd, off_t offset, off_t length) {
  REAL(posix_fallocate);
  /* posix_fallocate returns the error number itself instead of -1, so FAIL_ON does not fit; step()
     has just put the number in errno. */
  if (trackedFd(fd) && step(kWrite)) return errno;
  if (watched(fd)) fdDirty(fd, 1);
  return real_posix_fallocate(fd, offset, length);
}

/* ---------------------------------------------------------------- read */

ssize_t read(int fd, void* buf, size_t n) {
  REAL(read);
  /* Reads change nothing, so they are only counted and failed, with no durability mark. */
  FAIL_ON(kRead, trackedFd(fd), -1);
  return real_read(fd, buf, n);
}
ssize_t pread(int fd, void* buf, size_t n, off_t offset) {
  REAL(pread);
  FAIL_ON(kRead, trackedFd(fd), -1);
  return real_pread(fd, buf, n, offset);
}
ssize_t pread64(int fd, void* buf, size_t n, off64_t offset) {
  REAL(pread64);
  FAIL_ON(kRead, trackedFd(fd), -1);
  return real_pread64(fd, buf, n, offset);
}
ssize_t readv(int fd, const struct iovec* iov, int count) {
  REAL(readv);
  FAIL_ON(kRead, trackedFd(fd), -1);
  return real_readv(fd, iov, count);
}
ssize_t preadv(int fd, const struct iovec* iov, int count, off_t offset) {
  REAL(preadv);
  FAIL_ON(kRead, trackedFd(fd), -1);
  return real_preadv(fd, iov, count, offset);
}
size_t fread(void* buf, size_t size, size_t count, FILE* f) {
  REAL(fread);
  FAIL_ON(kRead, trackedFile(f), 0);
  return real_fread(buf, size, count, f);
}

/* -------------------------------------------------------------- rename */

int rename(const char* from, const char* to) {
  REAL(rename);
  /* Either end below the root is enough, and the call is one step even when both are. */
  FAIL_ON(kRename, underRootPath(from) || underRootPath(to), -1);
  /* It is the folder receiving the name that must be fsynced before a source may go. */
  if (underRootPath(to)) parentDirty(AT_FDCWD, to);
  return real_rename(from, to);
}
int renameat(int fromDir, const char* from, int toDir, const char* to) {
  REAL(renameat);
  FAIL_ON(kRename, underRootAt(fromDir, from) || underRootAt(toDir, to), -1);
  if (underRootAt(toDir, to)) parentDirty(toDir, to);
  return real_renameat(fromDir, from, toDir, to);
}
int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned int flags) {
  REAL(renameat2);
  FAIL_ON(kRename, underRootAt(fromDir, from) || underRootAt(toDir, to), -1);
  if (underRootAt(toDir, to)) parentDirty(toDir, to);
  return real_renameat2(fromDir, from, toDir, to, flags);
}
int link(const char* from, const char* to) {
  REAL(link);
  /* A link counts by its new name only, as the existing file is not changed in content or place. */
  FAIL_ON(kRename, underRootPath(to), -1);
  parentDirty(AT_FDCWD, to);
  return real_link(from, to);
}
int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
  REAL(linkat);
  FAIL_ON(kRename, underRootAt(toDir, to), -1);
  if (underRootAt(toDir, to)) parentDirty(toDir, to);
  return real_linkat(fromDir, from, toDir, to, flags);
}

/* --------------------------------------------------------------- fsync */

int fsync(int fd) {
  REAL(fsync);
  FAIL_ON(kFsync, trackedFd(fd), -1);
  int rc = real_fsync(fd);
  /* The mark goes only after a real success. An fsync failed on purpose has returned above, so the
     file stays pending and a later source delete is reported. */
  if (rc == 0) fdDirty(fd, 0);
  return rc;
}
int fdatasync(int fd) {
  REAL(fdatasync);
  FAIL_ON(kFsync, trackedFd(fd), -1);
  int rc = real_fdatasync(fd);
  if (rc == 0) fdDirty(fd, 0);
  return rc;
}
int syncfs(int fd) {
  REAL(syncfs);
  /* Counted for any descriptor once the library is active, because the call concerns a whole file
     system and not one file. */
  FAIL_ON(kFsync, ready, -1);
  int rc = real_syncfs(fd);
  if (rc == 0) {
    pthread_mutex_lock(&dirtyLock);
    /* There is no single inode to take off, so the whole list is emptied. */
    dirtyCount = 0;
    pthread_mutex_unlock(&dirtyLock);
  }
  return rc;
}

/* -------------------------------------------------------------- unlink */

int unlink(const char* path) {
  REAL(unlink);
  FAIL_ON(kUnlink, underRootPath(path), -1);
  /* Comes after the fault, so a delete that was made to fail is not logged, and before the real
     call, because beforeDelete still needs to look at the file. */
  if (underRootPath(path)) beforeDelete(AT_FDCWD, path);
  return real_unlink(path);
}
int unlinkat(int dirfd, const char* path, int flags) {
  REAL(unlinkat);
  FAIL_ON(kUnlink, underRootAt(dirfd, path), -1);
  if (underRootAt(dirfd, path)) beforeDelete(dirfd, path);
  return real_unlinkat(dirfd, path, flags);
}
int rmdir(const char* path) {
  REAL(rmdir);
  FAIL_ON(kUnlink, underRootPath(path), -1);
  if (underRootPath(path)) beforeDelete(AT_FDCWD, path);
  return real_rmdir(path);
}
int remove(const char* path) {
  REAL(remove);
  /* glibc's remove deletes inside the library without passing the unlink or rmdir wrappers, so
     this is counted once. */
  FAIL_ON(kUnlink, underRootPath(path), -1);
  if (underRootPath(path)) beforeDelete(AT_FDCWD, path);
  return real_remove(path);
}
