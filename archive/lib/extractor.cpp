/*
 * Writes archive members below one target folder, working through directory descriptors instead of
 * whole paths. openTarget supplies the root descriptor and checkTotals weighs the declared sums;
 * each member then goes through folder, or through beginFile, write and commitFile or abandonFile.
 * Extractor decides whether and under which spelling a member lands and keeps the counts, while
 * FileLanding owns the one file being written and turns its end into a LandingOutcome. Descriptors
 * are cached by path relative to the target and belong to that cache. finish comes last, since it
 * sets folder times and modes and removes folders left empty.
 */
#include "archive/lib/extractor.h"

#include "archive/lib/call_watch.h"
#include "archive/lib/format/case_fold.h"
#include "platform/file_system.h"
#include "platform/host_name.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace kavrel::arc {
namespace {

// The key under which spellings that differ only in case meet in folderNames_, madeNames_ and
// refusedPaths_.
std::string folded(const std::string& name) { return foldCase(name); }

// In nanoseconds, the unit of MemberInfo::mtimeNs, so that prepareFile can compare the two
// directly.
int64_t mtimeOf(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

// Rounds the seconds down, not toward zero, because tv_nsec must lie in 0 to 999999999 for times
// before 1970 too. -1500000000 ns gives -2 s and 500000000 ns.
struct timespec toTimespec(int64_t ns) {
  struct timespec t{};
  t.tv_sec = static_cast<time_t>(ns >= 0 ? ns / 1000000000LL : -((-ns + 999999999LL) / 1000000000LL));
  t.tv_nsec = static_cast<long>(ns - static_cast<int64_t>(t.tv_sec) * 1000000000LL);
  return t;
}

std::string bytesText(uint64_t bytes) { return std::to_string(bytes) + " bytes"; }

// The target itself is the empty string, so its children get no leading slash. The results serve
// as keys of folderFds_ and must be built the same way everywhere.
std::string joinRelative(const std::string& relative, const std::string& name) {
  return relative.empty() ? name : relative + "/" + name;
}

}  // namespace

namespace {
// Whether the folder lists an entry spelled exactly name.
bool listsExactly(int dirFd, const std::string& name) {
  // closedir also closes the descriptor under the stream, so the stream gets a duplicate and dirFd
  // stays open. The duplicate shares its read position with dirFd, hence the rewind before
  // reading.
  const int copy = ::dup(dirFd);
  // A folder that cannot be listed counts as listing the name, which makes actualName report no
  // clash.
  if (copy < 0) return true;
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    ::close(copy);
    return true;
  }
  ::rewinddir(dir);
  bool found = false;
  while (const dirent* entry = ::readdir(dir))
    if (name == entry->d_name) {
      found = true;
      break;
    }
  ::closedir(dir);
  return found;
}

}  // namespace

Extractor::Extractor(Report& report, Limits limits) : report_(report), limits_(limits) {}

// A file still open is abandoned first, while the folder descriptors exist, and is reported as
// failed. The target's descriptor also sits in folderFds_ under the empty key, so the loop skips
// it and it is closed once, at the end.
Extractor::~Extractor() {
  if (landing_) abandonFile("the extraction stopped");
  for (auto& [relative, fd] : folderFds_)
    if (fd != targetFd_) ::close(fd);
  if (targetFd_ >= 0) ::close(targetFd_);
}

bool Extractor::openTarget(const QString& hostFolder) {
  QString path = hostFolder;
  while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
  // Notes the missing folders before mkpath makes them, deepest first, the order in which finish
  // can remove them again. With only /a present, the target /a/b/c notes /a/b/c and then /a/b.
  for (QString missing = path; !missing.isEmpty() && !QFileInfo::exists(missing);
       missing = missing.left(std::max<qsizetype>(0, missing.lastIndexOf(QLatin1Char('/')))))
    madeFolders_.push_back(missing);
  if (!QFileInfo(path).isDir() && !QDir().mkpath(path)) {
    out_->failure("error: the target folder " + path.toStdString() + " cannot be made");
    return false;
  }
  // No O_NOFOLLOW here, unlike in openFolder: the target may itself be a link to a folder, while
  // links below it are refused.
  targetFd_ = ::open(toHostName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (targetFd_ < 0) {
    out_->failure("error: the target folder " + path.toStdString() + " cannot be opened (" + std::strerror(errno) + ")");
    return false;
  }
  // The root shares its descriptor with targetFd_, so code that closes cached descriptors has to
  // leave this one out.
  folderFds_[""] = targetFd_;
  return true;
}

// Works on the sizes the archive declares, before any member is written. The limit on the total is
// applied again in prepareFile, and FileLanding::write holds each file to its declared size.
bool Extractor::checkTotals(uint64_t entryCount, uint64_t declaredBytes) {
  callWatch.totals(entryCount, declaredBytes);
  if (entryCount > limits_.maxEntries) {
    out_->failure("error: the archive has " + std::to_string(entryCount) + " members, more than the limit of " +
                    std::to_string(limits_.maxEntries) + "; nothing was extracted");
    return false;
  }
  if (declaredBytes > limits_.maxTotalBytes) {
    out_->failure("error: the archive declares " + bytesText(declaredBytes) + " in all, more than the limit of " +
                    bytesText(limits_.maxTotalBytes) + "; nothing was extracted");
    return false;
  }
  struct statvfs fs{};
  // Without an open target, or when fstatvfs fails, the disk space is not checked. f_bavail counts
  // blocks of f_frsize bytes open to ordinary users: 1000 blocks of 4096 make 4096000 bytes, and
  // an archive of exactly that size passes.
  if (targetFd_ >= 0 && ::fstatvfs(targetFd_, &fs) == 0) {
    const uint64_t freeBytes = static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize;
    if (declaredBytes > freeBytes) {
      out_->failure("error: the archive needs " + bytesText(declaredBytes) + " but the target disk has only " +
                      bytesText(freeBytes) + " free; nothing was extracted");
      return false;
    }
  }
  return true;
}

// Identifies the archive by device and inode, so prepareFile recognises it under another spelling
// or as a hard link. It has to run before the members do; when stat fails, archiveKnown_ is not
// set and no such test takes place.
void Extractor::protectArchive(const QString& archiveHost) {
  struct stat st{};
  if (::stat(toHostName(archiveHost).constData(), &st) != 0) return;
  archiveDevice_ = st.st_dev;
  archiveInode_ = st.st_ino;
  archiveKnown_ = true;
}

// folderNames_ is updated only for a folder already listed, since a later listing reads the new
// name from disk. emplace keeps the first spelling: after "Readme", adding "README" leaves
// "Readme" under their common key.
void Extractor::remember(const std::string& relative, const std::string& name) {
  auto it = folderNames_.find(relative);
  if (it != folderNames_.end()) it->second.emplace(folded(name), name);
  madeNames_[relative].emplace(folded(name), name);
}

// Spares a disk lookup: a folder this extraction made holds only what madeNames_ records for it.
// False means not known to be absent, not that the name exists.
bool Extractor::knownAbsent(const std::string& relative, const std::string& name) const {
  if (freshFolders_.count(relative) == 0) return false;
  const auto made = madeNames_.find(relative);
  return made == madeNames_.end() || made->second.count(folded(name)) == 0;
}

// Picks the spelling under which a member lands: an exact match on disk first, then its own
// spelling if this extraction made another one, then an older entry that differs only in case. So
// "README.TXT" takes over an earlier "readme.txt" on disk, but stands beside a "readme.txt" from
// the same archive where the disk tells case apart. clash is set when the disk cannot.
std::string Extractor::actualName(int dirFd, const std::string& relative, const std::string& name, bool& clash) {
  clash = false;
  if (knownAbsent(relative, name)) return name;
  const std::string key = folded(name);
  const auto madeFolder = madeNames_.find(relative);
  const std::string* made = nullptr;
  if (madeFolder != madeNames_.end()) {
    const auto m = madeFolder->second.find(key);
    if (m != madeFolder->second.end()) made = &m->second;
  }
  struct stat st{};
  if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    // Found under this spelling although this extraction made another one
    // and the folder lists no entry of this exact name: the disk folds
    // case, and the two are one entry. (Inode numbers cannot tell: FUSE
    // file systems may give one entry a number per spelling.)
    if (made && *made != name && !listsExactly(dirFd, name)) clash = true;
    return name;
  }
  // A spelling this extraction made is another member: this one is new.
  if (made) return name;
  // Each folder is listed once and the names are kept. If listing fails, the map stays empty and
  // members keep their own spelling; if two entries share a key, the first one read wins.
  auto it = folderNames_.find(relative);
  if (it == folderNames_.end()) {
    std::unordered_map<std::string, std::string> names;
    const int copy = ::dup(dirFd);
    if (copy >= 0) {
      if (DIR* dir = ::fdopendir(copy)) {
        ::rewinddir(dir);
        while (const dirent* entry = ::readdir(dir)) {
          const std::string entryName = entry->d_name;
          if (entryName == "." || entryName == "..") continue;
          names.emplace(folded(entryName), entryName);
        }
        ::closedir(dir);
      } else {
        ::close(copy);
      }
    }
    it = folderNames_.emplace(relative, std::move(names)).first;
  }
  const auto match = it->second.find(folded(name));
  return match == it->second.end() ? name : match->second;
}

// Walks parts[0..count) from the target, making missing folders when
// create is set. Returns the folder's descriptor (owned by the cache) or -1
// with reason set.
int Extractor::openFolder(const std::vector<std::string>& parts, size_t count, bool create, std::string& relative,
                          std::string& reason) {
  relative.clear();
  int fd = targetFd_;
  for (size_t i = 0; i < count; ++i) {
    // Tries the archive's spelling first, which needs no disk call. On a miss, actualName gives
    // the spelling on disk and the cache is asked again: "Docs" may miss while "docs" is found.
    // relative therefore ends up in the disk's spelling.
    const auto exact = folderFds_.find(joinRelative(relative, parts[i]));
    if (exact != folderFds_.end()) {
      fd = exact->second;
      relative = exact->first;
      continue;
    }
    bool clash = false;
    // Folders that differ only in case merge on a disk that folds case;
    // their files are told apart one by one.
    const std::string name = actualName(fd, relative, parts[i], clash);
    const std::string next = joinRelative(relative, name);
    auto cached = folderFds_.find(next);
    if (cached != folderFds_.end()) {
      fd = cached->second;
      relative = next;
      continue;
    }
    struct stat st{};
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (!create) {
        reason = "a folder on its path is missing";
        return -1;
      }
      if (::mkdirat(fd, name.c_str(), 0777) != 0) {
        // EEXIST means the folder appeared after fstatat looked. It is used, but enters neither
        // createdFolders_ nor freshFolders_, so its mode is left alone and it is not presumed
        // empty.
        if (errno != EEXIST) {
          reason = std::string("the folder ") + next + " cannot be made (" + std::strerror(errno) + ")";
          return -1;
        }
      } else {
        createdFolders_.push_back(next);
        freshFolders_.insert(next);
      }
      remember(relative, name);
      // Counts as implicit until a folder member of its own arrives; folder() then strikes it from
      // the list, and finish removes the listed ones that are empty.
      implicitFolders_.push_back(next);
    } else if (S_ISLNK(st.st_mode)) {
      reason = "its path passes through a link";
      return -1;
    } else if (!S_ISDIR(st.st_mode)) {
      reason = "a file of that name stands where a folder is needed";
      return -1;
    }
    // Something else may have taken the name since fstatat, so the open itself refuses links and
    // anything that is not a folder.
    const int child = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (child < 0) {
      reason = errno == ELOOP || errno == ENOTDIR ? "its path passes through a link"
                                                  : std::string("the folder ") + next + " cannot be opened";
      return -1;
    }
    // Spares the target and the folder of the file being written, which fileDirFd_ marks. Any
    // other descriptor handed out earlier may be closed here, so callers must not keep one across
    // later calls.
    if (folderFds_.size() > 256) {
      // Keep the descriptor count bounded on archives with many folders.
      for (auto& [path, open] : folderFds_)
        if (open != targetFd_ && open != fileDirFd_) ::close(open);
      std::erase_if(folderFds_, [this](const auto& item) { return item.second != targetFd_ && item.second != fileDirFd_; });
    }
    folderFds_[next] = child;
    fd = child;
    relative = next;
  }
  return fd;
}

// Makes every decision about a file member without creating the file. nullopt means the member was
// refused or skipped, or the caller asked to stop, and the report already covers it. Folders on
// its path may have been made before a refusal, which is why finish looks at refusedPaths_.
std::optional<FileTarget> Extractor::prepareFile(const MemberInfo& member) {
  if (callWatch.stopAt(*out_)) return std::nullopt;
  callWatch.beginMember(member.name);
  ++entries_;
  const EntryName name = checkEntryName(member.name);
  if (!name.ok()) {
    refuse(member.name, name.refusal);
    return std::nullopt;
  }
  const std::string display = printableName(name.joined());
  // min keeps the subtraction from wrapping below zero. With a limit of 100 and 70 written, 30 are
  // left and a member of 40 is refused; with 120 written, nothing is left.
  if (member.declaredSize > limits_.maxTotalBytes - std::min(totalWritten_, limits_.maxTotalBytes)) {
    refuse(member.name, "it is larger than what is left of the extraction limit");
    return std::nullopt;
  }
  std::string relative, reason;
  const int dirFd = openFolder(name.parts, name.parts.size() - 1, true, relative, reason);
  if (dirFd < 0) {
    refuse(member.name, reason);
    return std::nullopt;
  }
  bool clash = false;
  const std::string finalName = actualName(dirFd, relative, name.parts.back(), clash);
  if (clash) {
    refuse(member.name, "a member whose name differs from it only in letter case was extracted already, "
                        "and this disk does not tell such names apart");
    return std::nullopt;
  }
  struct stat st{};
  const bool exists =
      !knownAbsent(relative, finalName) && ::fstatat(dirFd, finalName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists && archiveKnown_ && st.st_dev == archiveDevice_ && st.st_ino == archiveInode_) {
    refuse(member.name, "it is the archive being extracted");
    return std::nullopt;
  }
  if (exists) {
    if (S_ISLNK(st.st_mode)) {
      refuse(member.name, "a link of that name exists");
      return std::nullopt;
    }
    if (S_ISDIR(st.st_mode)) {
      refuse(member.name, "a folder of that name exists");
      return std::nullopt;
    }
    // Only a strictly newer file is kept; at equal times the member replaces it. The comparison is
    // in nanoseconds, so a file half a second newer than the member's stamp is skipped.
    if (mtimeOf(st) > member.mtimeNs) {
      out_->line("skipped: " + display + " (a newer file exists)");
      ++skipped_;
      return std::nullopt;
    }
    // This also meets files that an earlier extraction made read-only for a readOnly member:
    // extracting the same archive again refuses them.
    if ((st.st_mode & S_IWUSR) == 0) {
      refuse(member.name, "the existing file is read-only");
      return std::nullopt;
    }
  }
  FileTarget target;
  target.member = member;
  // Borrowed from the folder cache, so whoever holds the target must not close it.
  target.dirFd = dirFd;
  target.relative = relative;
  target.finalName = finalName;
  target.display = display;
  target.replacing = exists;
  // The member's own permission bits when it has them (the umask applies
  // at creation); never set-id or sticky bits.
  target.mode = member.unixMode ? static_cast<mode_t>(member.unixMode & 0777) : 0666;
  return target;
}

// False means that no file is open and the reason is already reported, so the member's data has
// nowhere to go.
bool Extractor::beginFile(const MemberInfo& member) {
  const std::optional<FileTarget> target = prepareFile(member);
  return target && resumeFile(*target);
}

// target_ has to keep its value until the file is finished, because landed reports from it after
// the landing is gone.
bool Extractor::resumeFile(const FileTarget& target) {
  target_ = target;
  landing_ = std::make_unique<FileLanding>(target_);
  failureReason_.clear();
  if (!landing_->create()) {
    landed(target_, landing_->createFailure(), 0);
    landing_.reset();
    return false;
  }
  // From here until commitFile or abandonFile, openFolder does not close this descriptor when it
  // trims its cache.
  fileDirFd_ = target_.dirFd;
  return true;
}

// On false the landing stays open with the cause in failureReason_, until abandonFile or
// commitFile ends it. Cancellation is looked at for each block, so a stop also takes effect inside
// a large member. totalWritten_ grows here, which is why those two pass 0 to landed.
bool Extractor::write(const void* data, size_t size) {
  if (!landing_) return false;
  if (callWatch.stopAsked()) {
    failureReason_ = "canceled";
    return false;
  }
  callWatch.bytes(size);
  if (!landing_->write(data, size)) {
    failureReason_ = landing_->failureReason();
    return false;
  }
  totalWritten_ += size;
  return true;
}

// Does nothing when no file is open, so a second call neither reports nor counts the member again.
void Extractor::abandonFile(const std::string& reason) {
  if (!landing_) return;
  const LandingOutcome outcome = landing_->abandon(reason);
  landing_.reset();
  fileDirFd_ = -1;
  landed(target_, outcome, 0);
}

void Extractor::commitFile(bool crcOk) {
  if (!landing_) return;
  callWatch.endMember();
  const LandingOutcome outcome = landing_->commit(crcOk);
  landing_.reset();
  fileDirFd_ = -1;
  landed(target_, outcome, 0);
}

// Turns an outcome into the report line and the counts. written is the amount not yet in
// totalWritten_. Only a file that landed is remembered, so a failed member cannot clash with a
// later one that differs in case.
void Extractor::landed(const FileTarget& target, const LandingOutcome& outcome, uint64_t written) {
  totalWritten_ += written;
  if (!outcome.landed) {
    out_->failure(outcome.errorLine);
    ++errors_;
    return;
  }
  remember(target.relative, target.finalName);
  out_->line("extracted: " + target.display + (target.replacing ? " (replaced the existing file)" : ""));
  ++extracted_;
}

FileLanding::FileLanding(const FileTarget& target) : target_(target) {}
FileLanding::~FileLanding() = default;  // an uncommitted file leaves nothing behind

bool FileLanding::create() {
  auto created = AtomicFile::createAt(target_.dirFd, target_.finalName, target_.mode, target_.replacing);
  if (!created.ok()) {
    // Taken before the message is built, since the allocations there may change errno.
    const int err = errno;
    createFailure_ = {false, "error: " + target_.display + " (cannot be written: " + std::strerror(err) + ")"};
    return false;
  }
  file_ = std::move(created.value());
  return true;
}

bool FileLanding::write(const void* data, size_t size) {
  if (!file_) return false;
  // written_ grows only after this test, so it stays within declaredSize and the subtraction
  // cannot wrap. With 100 declared and 90 written, a block of 20 exceeds the remaining 10 and is
  // refused whole.
  if (size > target_.member.declaredSize - written_) {
    failureReason_ = "its data runs past its declared size of " + bytesText(target_.member.declaredSize);
    return false;
  }
  const char* p = static_cast<const char*>(data);
  size_t left = size;
  // write may take fewer bytes than asked, so the loop goes on from where it stopped; an
  // interrupted call is repeated with the same piece.
  while (left > 0) {
    const ssize_t n = ::write(file_->fd(), p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      failureReason_ = std::string("cannot be written: ") + std::strerror(errno);
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  written_ += size;
  return true;
}

// Drops the file without an outcome, where abandon gives one for the report.
void FileLanding::discard() { file_.reset(); }

LandingOutcome FileLanding::abandon(const std::string& reason) {
  file_.reset();
  return {false, "error: " + target_.display + " (" + reason + "; not written)"};
}

// Needs a successful create, as file_ is used without a test. The size is checked before the CRC,
// so truncated data is reported as such even when crcOk is false too. Time and mode are set
// through the descriptor before the file is committed.
LandingOutcome FileLanding::commit(bool crcOk) {
  if (written_ != target_.member.declaredSize)
    return abandon("its data ends after " + bytesText(written_) + " of the declared " +
                   bytesText(target_.member.declaredSize));
  if (!crcOk) return abandon("CRC error: the archive is damaged");
  bool ok = file_->setTime(target_.member.mtimeNs).ok();
  if (ok && target_.member.readOnly) {
    // Reads the mode back because the umask has already shaped it, then drops only the write bits:
    // 0644 becomes 0444.
    struct stat st{};
    ok = ::fstat(file_->fd(), &st) == 0 && ::fchmod(file_->fd(), st.st_mode & ~mode_t(0222)) == 0;
  }
  // A name that appeared meanwhile is not replaced; a link there is not
  // followed.
  ok = ok && file_->commit().ok();
  // Saved before file_ is released, since closing it may change errno.
  const int err = errno;
  file_.reset();
  if (!ok) return {false, "error: " + target_.display + " (cannot be written: " + std::strerror(err) + ")"};
  return {true, {}};
}

// Only makes the folder and notes its time and mode; finish applies them, because each file put
// inside would change the time again. "./" returns without a report line, while the test for ".."
// lets "../" go on to be refused.
void Extractor::folder(const MemberInfo& member) {
  ++entries_;
  const EntryName name = checkEntryName(member.name);
  // "." or "./" (bsdtar writes one): the target folder itself.
  if (name.parts.empty() && !member.name.empty() &&
      member.name.find_first_not_of("./\\") == std::string::npos && member.name.find("..") == std::string::npos)
    return;
  if (!name.ok()) {
    refuse(member.name, name.refusal);
    return;
  }
  std::string relative, reason;
  if (openFolder(name.parts, name.parts.size(), true, relative, reason) < 0) {
    refuse(member.name, reason);
    return;
  }
  folderTimes_.emplace_back(relative, member.mtimeNs);
  if (member.unixMode != 0) folderModes_.emplace_back(relative, static_cast<mode_t>(member.unixMode & 0777));
  // The archive names this folder itself, so it stays even when it is empty.
  std::erase(implicitFolders_, relative);
  out_->line("extracted: " + printableName(name.joined()) + "/");
  ++extracted_;
}

void Extractor::refuse(const std::string& name, const std::string& reason) {
  out_->failure("refused: " + printableName(name) + " (" + reason + ")");
  ++refused_;
  noteRefusedPath(name);
}

// Keeps the folder part of a refused name in folded form, since the spelling on disk may differ
// from the archive's. "docs/secret/a.txt" notes the path docs/secret; a name without a folder
// notes nothing.
void Extractor::noteRefusedPath(const std::string& name) {
  const EntryName checked = checkEntryName(name);
  if (checked.parts.size() > 1) {
    std::vector<std::string> folders(checked.parts.begin(), checked.parts.end() - 1);
    std::string path;
    for (const std::string& part : folders) path += (path.empty() ? "" : "/") + folded(part);
    refusedPaths_.push_back(path);
  }
}

void Extractor::finish() {
  // Folders made here on the path of members that were then refused (an
  // encrypted member, say) are not left behind empty; folders that hold
  // anything, or hold no refused member, stay.
  std::sort(createdFolders_.begin(), createdFolders_.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  // Longer paths come first, and a child's path is longer than its parent's: "a/b" is handled
  // before "a", which may be empty only then.
  for (const std::string& made : createdFolders_) {
    const std::string key = folded(made);
    // True when the folder is a refused path or lies above one. The slash test keeps "doc" from
    // matching "docs/x", which merely begins with the same letters.
    const bool onRefusedPath = std::any_of(refusedPaths_.begin(), refusedPaths_.end(), [&](const std::string& path) {
      return path == key || (path.size() > key.size() && path.compare(0, key.size(), key) == 0 && path[key.size()] == '/');
    });
    if (!onRefusedPath) continue;
    const size_t slash = made.rfind('/');
    const std::string parent = slash == std::string::npos ? std::string() : made.substr(0, slash);
    const auto parentFd = folderFds_.find(parent);
    const auto own = folderFds_.find(made);
    if (parentFd == folderFds_.end()) continue;
    // The cache must not keep a descriptor for a folder about to go. If the folder stays after
    // all, folderFd opens it again.
    if (own != folderFds_.end()) {
      ::close(own->second);
      folderFds_.erase(own);
    }
    // Removal fails on a folder that holds anything, and that is how folders with contents stay;
    // the failure is not reported.
    if (::unlinkat(parentFd->second, made.substr(slash == std::string::npos ? 0 : slash + 1).c_str(), AT_REMOVEDIR) == 0)
      out_->line("removed: " + printableName(made) + "/ (left empty by the refused members)");
  }
  // Deepest first, so that setting a folder's time is not undone by work
  // inside it.
  std::sort(folderTimes_.begin(), folderTimes_.end(),
            [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  // Takes the cached descriptor, or splits the path ("a/b" into "a" and "b") and opens it again
  // without creating anything. A folder removed above gives -1, and its time and mode are passed
  // over.
  const auto folderFd = [this](const std::string& relative) {
    if (const auto it = folderFds_.find(relative); it != folderFds_.end()) return it->second;
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= relative.size()) {
      const size_t slash = relative.find('/', start);
      parts.push_back(relative.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
      if (slash == std::string::npos) break;
      start = slash + 1;
    }
    std::string rel, reason;
    return openFolder(parts, parts.size(), false, rel, reason);
  };
  for (const auto& [relative, mtime] : folderTimes_) {
    if (const int fd = folderFd(relative); fd >= 0) {
      const struct timespec times[2] = {toTimespec(mtime), toTimespec(mtime)};
      ::futimens(fd, times);
    }
  }
  // A folder made here was made 0777 less the umask: its member's bits
  // within those. Last, so that a folder without write permission for its
  // owner still took its contents.
  for (const auto& [relative, mode] : folderModes_) {
    // Folders that stood there before the extraction keep their mode.
    if (std::find(createdFolders_.begin(), createdFolders_.end(), relative) == createdFolders_.end()) continue;
    struct stat st{};
    // The AND can only take bits away: a folder at 0755 becomes 0700 for a member with 0700 and
    // stays 0755 for one with 0777.
    if (const int fd = folderFd(relative); fd >= 0 && ::fstat(fd, &st) == 0) ::fchmod(fd, st.st_mode & mode);
  }
  // rmdir removes only what stayed empty; deepest first.
  std::sort(implicitFolders_.begin(), implicitFolders_.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  // The list may still name folders removed above or since filled; unlinkat fails on those and the
  // result is ignored.
  for (const std::string& made : implicitFolders_) ::unlinkat(targetFd_, made.c_str(), AT_REMOVEDIR);
  // Already in deepest-first order from openTarget, so an empty target goes first and then the
  // parents made for it.
  for (const QString& made : madeFolders_) ::rmdir(toHostName(made).constData());
  std::string summary = std::to_string(extracted_) + " extracted, " + std::to_string(skipped_) + " skipped, " +
                        std::to_string(refused_) + " refused";
  if (errors_ > 0) summary += ", " + std::to_string(errors_) + " failed";
  out_->line(summary + ".");
}

}  // namespace kavrel::arc
