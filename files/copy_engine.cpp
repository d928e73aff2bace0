#include "files/copy_engine.h"

#include "core/paths.h"
#include "files/folder_nesting.h"
#include "files/folder_walk.h"
#include "platform/host_name.h"

#include <QHash>
#include <QStringList>

#include <optional>
#include <set>
#include <vector>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrel {

namespace {

// Capacities of the per-folder tables of a folder copy.
constexpr int kFileTableSize = 501;
constexpr int kSubFolderTableSize = 101;

struct DiskIdentity {
  dev_t device;
  ino_t inode;
  bool operator==(const DiskIdentity&) const = default;
};

// What a disk object is, after following links.
std::optional<DiskIdentity> identityOf(const QString& hostPath) {
  struct stat st;
  if (::stat(toHostName(hostPath).constData(), &st) != 0) return std::nullopt;
  return DiskIdentity{st.st_dev, st.st_ino};
}

bool existsOnHost(const QString& hostPath, struct stat* out = nullptr) {
  struct stat st;
  const bool exists = ::lstat(toHostName(hostPath).constData(), &st) == 0;
  if (exists && out != nullptr) *out = st;
  return exists;
}

QString joinHost(const QString& folder, const QString& name) {
  return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

QString hostParent(const QString& hostPath) {
  const qsizetype slash = hostPath.lastIndexOf(QLatin1Char('/'));
  return slash <= 0 ? QStringLiteral("/") : hostPath.left(slash);
}

QString hostBaseName(const QString& hostPath) { return hostPath.mid(hostPath.lastIndexOf(QLatin1Char('/')) + 1); }

// The names of a host folder exactly as stored (empty when it cannot be read).
QStringList hostEntries(const QString& folderHost) {
  QStringList names;
  DIR* dir = ::opendir(toHostName(folderHost).constData());
  if (dir == nullptr) return names;
  while (dirent* entry = ::readdir(dir)) names << fromHostName(entry->d_name);
  ::closedir(dir);
  return names;
}

// One copy command: the workers below share it for every file they copy.
struct CopyContext {
  CopyContext(Session& session, CopyRecord* record) : session(session), record(record) {}
  Session& session;
  CopyRecord* record;  // a move's record; nullptr for a plain copy
  // Destination host folder + "/" + case-folded name -> the source name
  // copied there by this command: a second source of that name in another
  // letter case may land on the same entry where the disk folds case.
  QHash<QString, QString> claims;
  QHash<QString, bool> twoSecondFolders;
  QHash<QString, bool> fileSyncFolders;

  void skipped(const QString& windowsPath, const QString& reason) {
    session.log.appendLine(QStringLiteral("Skipped ") + windowsPath + QStringLiteral(": ") + reason + QLatin1Char('.'));
    if (record != nullptr) record->kept();
  }
  bool syncEachFile(const QString& folderHost) {
    auto it = fileSyncFolders.find(folderHost);
    if (it == fileSyncFolders.end()) it = fileSyncFolders.insert(folderHost, !host::syncsWholeFileSystem(folderHost));
    return it.value();
  }
  bool twoSecondTimes(const QString& folderHost) {
    auto it = twoSecondFolders.find(folderHost);
    if (it == twoSecondFolders.end()) it = twoSecondFolders.insert(folderHost, host::keepsTwoSecondTimes(folderHost));
    return it.value();
  }
};

// The host path a source file named name lands on in destinationFolder: an
// entry of exactly that name, else (as Windows finds a name) an entry of the
// name in another letter case, unless the source folder holds an entry of
// that other spelling itself (then the two are distinct files and stay so).
QString destinationFor(const QString& sourceFolderHost, const QString& destinationFolderHost, const QString& name) {
  const QString exact = joinHost(destinationFolderHost, name);
  if (existsOnHost(exact)) return exact;
  for (const QString& candidate : hostEntries(destinationFolderHost)) {
    if (candidate == name || QString::compare(candidate, name, Qt::CaseInsensitive) != 0) continue;
    if (existsOnHost(joinHost(sourceFolderHost, candidate))) break;
    return joinHost(destinationFolderHost, candidate);
  }
  return exact;
}

// Copies the file name of sourceFolderHost into the folder dstDir (Windows;
// destinationFolderHost on the host). fresh: the destination folder was made
// by this command and holds only what it copied. listed: the entry comes
// from a folder listing just taken, which gave its kind (notCopyable: why it
// is no file, if so).
int16_t copyFileInto(CopyContext& ctx, const QString& srcFil, const QString& sourceFolderHost,
                     const QString& sourceName, const QString& destinationName, const QString& dstDir,
                     const QString& destinationFolderHost, bool fresh, QString notCopyable, bool listed) {
  Session& session = ctx.session;
  try {
    session.nextItem(srcFil);
    const QString destination = nrmDir(dstDir) + destinationName;
    const QString sourceHost = joinHost(sourceFolderHost, sourceName);
    if (notCopyable.isEmpty() && !listed) {
      if (const auto why = host::whyNotCopyable(sourceHost)) notCopyable = notCopyableReason(*why);
    }
    if (!notCopyable.isEmpty()) {
      ctx.skipped(srcFil, notCopyable);
      return 1;
    }
    check(DriveMap::checkName(destinationName));
    // A move's copies are made durable before any source goes: one by one
    // where only a file's own fsync can be trusted, else by syncCopies.
    const bool durable = ctx.record != nullptr && ctx.syncEachFile(destinationFolderHost);
    const QString claimKey = joinHost(destinationFolderHost, destinationName.toCaseFolded());
    const auto claim = ctx.claims.constFind(claimKey);
    // A move notes what the source was before its copy began: a source that
    // changes after that is not deleted.
    SourceState before;
    if (ctx.record != nullptr && !SourceState::of(toHostName(sourceHost), before))
      check(Status::fromErrno(errno, srcFil));
    auto done = [&](const QString& destinationHost) {
      ctx.claims.insert(claimKey, destinationName);
      if (ctx.record != nullptr) ctx.record->copied(sourceHost, hostParent(destinationHost), before);
    };
    if (fresh && claim == ctx.claims.constEnd()) {
      const QString destinationHost = joinHost(destinationFolderHost, destinationName);
      check(host::copyListedFile(sourceHost, destinationHost, durable, listed, true));
      done(destinationHost);
      session.log.appendLine(QStringLiteral("Success to copy ") + destination + QLatin1Char('.'));
      session.itemDone();
      return 1;
    }

    const QString destinationHost = destinationFor(sourceFolderHost, destinationFolderHost, destinationName);
    const bool destinationExists = existsOnHost(destinationHost);
    if (claim != ctx.claims.constEnd() && claim.value() != destinationName && destinationExists) {
      // Where the disk folds case, the entry found is the one this command
      // just copied from the other spelling: copying would replace it.
      const QString found = hostBaseName(destinationHost);
      if (found != destinationName || !hostEntries(destinationFolderHost).contains(found)) {
        ctx.skipped(srcFil, QStringLiteral("the destination ") + destination +
                                QStringLiteral(" is the copy of ") + claim.value() +
                                QStringLiteral(", as this disk does not tell letter case apart"));
        return 1;
      }
    }
    if (destinationExists) {
      const auto sourceIdentity = identityOf(sourceHost);
      if (sourceIdentity && sourceIdentity == identityOf(destinationHost)) {
        ctx.skipped(srcFil, QStringLiteral("the destination ") + destination + QStringLiteral(" is this file itself"));
        return 1;
      }
    }
    struct stat followed;
    if (session.window.cpyChecked() && destinationExists &&
        ::stat(toHostName(destinationHost).constData(), &followed) == 0 && !S_ISDIR(followed.st_mode)) {
      struct stat sourceStat;
      if (::stat(toHostName(sourceHost).constData(), &sourceStat) != 0) check(Status::fromErrno(errno, srcFil));
      const FileTime sourceTime = FileTime(sourceStat.st_mtim.tv_sec) * 1000000000 + sourceStat.st_mtim.tv_nsec;
      const FileTime destinationTime = FileTime(followed.st_mtim.tv_sec) * 1000000000 + followed.st_mtim.tv_nsec;
      const TimeStep step = ctx.twoSecondTimes(destinationFolderHost) ? TimeStep::TwoSeconds : TimeStep::Exact;
      if (!sourceIsLater(sourceTime, destinationTime, step)) {
        // Not newer: the destination keeps its own file, which is another
        // file than the source and not older, so a move may delete the source.
        done(destinationHost);
        return 1;
      }
    }
    check(host::copyFile(sourceHost, destinationHost, durable));
    done(destinationHost);
    session.log.appendLine(QStringLiteral("Success to copy ") + destination + QLatin1Char('.'));
    session.itemDone();
    return 1;
  } catch (const Failure& failure) {
    session.checkpoint();  // a copy the user stopped midway is no failure
    showTrap(session.dialogs, failure.status(), QStringLiteral("cpyFil"));
    return 0;
  }
}

int16_t copyOneFile(CopyContext& ctx, const QString& srcFil, const QString& dstDir) {
  Session& session = ctx.session;
  const QString name = lwrPth(srcFil);
  auto sourceHost = session.fs.hostPath(srcFil);
  auto destinationFolder = session.fs.hostPath(nrmDir(dstDir));
  if (!sourceHost.ok() || !destinationFolder.ok()) {
    showTrap(session.dialogs, sourceHost.ok() ? destinationFolder.status() : sourceHost.status(), QStringLiteral("cpyFil"));
    return 0;
  }
  // The source as the disk spells it, the destination under the name given.
  return copyFileInto(ctx, srcFil, hostParent(sourceHost.value()), hostBaseName(sourceHost.value()), name, dstDir,
                      destinationFolder.value(), false, QString(), false);
}

// One level of the folder copy. topSource is the folder the caller asked to
// copy; an existing target inside it is refused at every level. ancestors:
// the source folders being walked, which a link back to one of them would
// copy again without end.
int16_t copyFolderLevel(CopyContext& ctx, const QString& srcFol, const QString& dstDir, const QString& topSource,
                        std::vector<DiskIdentity>& ancestors) {
  Session& session = ctx.session;
  try {
    const QString target = nrmDir(dstDir) + lwrPth(srcFol) + QLatin1Char('\\');
    const QString source = nrmDir(srcFol);
    FileSystem& fs = session.fs;

    if (folderIsSameOrInside(fs, target, topSource) || folderIsSameOrInside(fs, dstDir, topSource)) {
      session.dialogs.message(copyIntoItselfMessage(target, nrmDir(topSource)));
      return 0;
    }

    bool fresh = false;
    session.checkpoint();  // before the target folder is made
    if (!fs.folderExists(target)) {
      check(fs.makeFolder(target));
      session.log.appendLine(QStringLiteral("Success to make ") + target + QLatin1Char('.'));
      fresh = true;
    } else {
      const QString question = QStringLiteral("複写先に同名ﾌｫﾙﾀﾞ") + target + QStringLiteral("があります。上書きしますか？");
      if (session.dialogs.message(question, Buttons::YesNo) != Answer::Yes) return 0;
    }
    const QString targetHost = fs.hostPath(target).orThrow();
    if (ctx.record != nullptr) ctx.record->wroteInto(hostParent(targetHost));

    // One enumeration fills both tables; nothing is copied meanwhile.
    std::vector<HostFolder::Entry> files;
    std::vector<HostFolder::Entry> subFolders;
    // Closed before the sub-folders are entered: a deep tree holds no
    // descriptor per level.
    std::unique_ptr<HostFolder> open = HostFolder::open(fs, source).orThrow();
    for (HostFolder::Entry& entry : open->entries().orThrow()) {
      if (entry.directory) {
        if (subFolders.size() >= kSubFolderTableSize) fail(ErrorCode::SubscriptOutOfRange, source + entry.name);
        subFolders.push_back(std::move(entry));
      } else {
        if (files.size() >= kFileTableSize) fail(ErrorCode::SubscriptOutOfRange, source + entry.name);
        files.push_back(std::move(entry));
      }
    }
    const QString sourceHost = open->hostPath();
    open.reset();

    for (const HostFolder::Entry& file : files) {
      if (copyFileInto(ctx, source + file.name, sourceHost, file.name, file.name, target, targetHost, fresh,
                       file.notCopyable, true) == 0)
        return 0;
    }
    for (const HostFolder::Entry& subFolder : subFolders) {
      const QString subHost = joinHost(sourceHost, subFolder.name);
      const auto identity = identityOf(subHost);
      if (!identity || std::find(ancestors.begin(), ancestors.end(), *identity) != ancestors.end()) {
        ctx.skipped(source + subFolder.name, notCopyableReason(NotCopyable::LinkLoop));
        continue;
      }
      // A link is never followed out of the tree being copied.
      if (subFolder.symbolicLink && !folderIsSameOrInside(fs, source + subFolder.name, topSource)) {
        ctx.skipped(source + subFolder.name, QStringLiteral("a link to a folder outside the copied tree, not followed"));
        continue;
      }
      const int keptBefore = ctx.record != nullptr ? ctx.record->keptCount() : 0;
      ancestors.push_back(*identity);
      const int16_t done = copyFolderLevel(ctx, source + subFolder.name, target, topSource, ancestors);
      ancestors.pop_back();
      if (done == 0) return 0;
      // A link to a folder is deleted as a link, and only when everything
      // behind it was copied.
      if (ctx.record != nullptr && subFolder.symbolicLink && ctx.record->keptCount() == keptBefore)
        ctx.record->copiedLink(subHost, targetHost);
    }
    if (ctx.record != nullptr) ctx.record->walked(sourceHost);
    return 1;
  } catch (const Failure& failure) {
    if (showTrap(session.dialogs, failure.status(), QStringLiteral("cpyFol"), Buttons::OkCancel) == Answer::Cancel)
      session.dialogs.endSystem();
    return 0;
  }
}

}  // namespace

bool sourceIsLater(FileTime source, FileTime destination, TimeStep step) {
  if (step == TimeStep::Exact) return source > destination;
  // Only a destination time in whole seconds can have been rounded by its
  // disk; any other is compared exactly, so that a genuine edit is never
  // taken for rounding (a move would then delete the newer source).
  constexpr FileTime kSecond = FileTime(1000) * 1000 * 1000;
  FileTime rounding = 1;
  if (destination % kSecond == 0) rounding = (destination / kSecond) % 2 == 0 ? kTimeResolution : kSecond;
  return source - destination >= rounding;
}

QString copyIntoItselfMessage(const QString& target, const QString& source) {
  return QStringLiteral("複写先") + target + QStringLiteral("は複写元ﾌｫﾙﾀﾞ") + source +
         QStringLiteral("と同じか、その中にあります。ﾌｫﾙﾀﾞをそれ自身の中へは複写できません。");
}

int16_t cpyFil(Session& session, const QString& srcFil, const QString& dstDir) {
  CopyContext ctx(session, nullptr);
  return copyOneFile(ctx, srcFil, dstDir);
}

int16_t cpySelFil(Session& session, const QString& srcDir, const QString& dstDir, CopyRecord* record) {
  CopyContext ctx(session, record);
  try {
    const QString folder = nrmDir(srcDir);
    const int count = session.selection.selFilCnt();
    for (int i = 0; i < count; ++i) {
      if (copyOneFile(ctx, folder + session.selection.selFilNms(i), dstDir) == 0) return 0;
    }
    return 1;
  } catch (const Failure& failure) {
    showTrap(session.dialogs, failure.status(), QStringLiteral("cpySelFil"));
    return 0;
  }
}

int16_t cpyFol(Session& session, const QString& srcFol, const QString& dstDir, CopyRecord* record) {
  CopyContext ctx(session, record);
  std::vector<DiskIdentity> ancestors;
  if (auto host = session.fs.hostPath(srcFol); host.ok()) {
    if (const auto identity = identityOf(host.value())) ancestors.push_back(*identity);
  }
  return copyFolderLevel(ctx, srcFol, dstDir, srcFol, ancestors);
}

Status syncCopies(const CopyRecord& record) {
  std::set<dev_t> synced;
  for (const QString& folder : record.destinationFolders()) {
    const int fd = ::open(toHostName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Status::fromErrno(errno, folder);
    struct stat st;
    int rc = ::fstat(fd, &st);
    if (rc == 0 && host::syncsWholeFileSystem(folder)) {
      // Every copied file and folder of this file system at once.
      rc = synced.insert(st.st_dev).second ? ::syncfs(fd) : 0;
    } else if (rc == 0) {
      rc = ::fsync(fd);
    }
    const int err = errno;
    ::close(fd);
    // A file system that cannot sync a folder (EINVAL) keeps no more for it.
    if (rc != 0 && err != EINVAL) return Status::fromErrno(err, folder);
  }
  return Status::success();
}

}  // namespace kavrel
