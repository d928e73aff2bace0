/*
 * Deletes files and folder trees, either without conditions or, after a move, only as far as a
 * CopyRecord permits. The folder workers go bottom up: files and links are removed while a folder
 * is enumerated, sub-folder names wait in a list for the recursion, and the emptied folder itself
 * goes last. Errors travel as Failure to the worker's own catch, which shows them; a folder worker
 * then returns 0, which unwinds the levels above it. The move variants read the record without
 * altering it, so it must be complete before they start.
 */
#include "files/delete_engine.h"

#include "core/paths.h"
#include "files/folder_walk.h"
#include "platform/host_name.h"

#include <QStringList>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrel {

namespace {

// Capacity of the per-folder sub-folder table of a folder delete.
constexpr int kSubFolderTableSize = 301;

// Sets a file's attributes to normal, deletes it and logs the deletion.
void deleteOneFile(Session& session, const QString& folder, const QString& name, bool symbolicLink) {
  const QString path = folder + name;
  if (!symbolicLink) check(session.fs.setNormal(path));
  check(session.fs.deleteFile(path));
  session.log.appendLine(QStringLiteral("Success to delete ") + path + QLatin1Char('.'));
  session.itemDone();
}

// Strips trailing backslashes but stops at a drive root: "C:\dir\" becomes "C:\dir", while "C:\"
// stays. The strip matters for the link test, because lstat on a path ending in a separator looks
// at the link's target instead of the link.
QString withoutSeparator(const QString& folder) {
  QString path = folder;
  while (path.endsWith(QLatin1Char('\\')) && !(path.size() == 3 && path[1] == QLatin1Char(':'))) path.chop(1);
  return path;
}

// A folder argument that is a symbolic link: deleted as a link (when
// allowed; into the trash with DeleteMode::Trash where there is one), true;
// false for anything else.
bool deletedAsLink(Session& session, const QString& folder, bool allowed, DeleteMode mode = DeleteMode::Permanent) {
  const QString path = withoutSeparator(folder);
  const QString host = session.fs.hostPath(path).orThrow();
  struct stat st;
  // A path lstat cannot read also gives false, so the caller carries on as with a real folder and
  // meets the error there.
  if (::lstat(toHostName(host).constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return false;
  // True here means "dealt with", not "deleted": the caller must not go on to enter the link as a
  // folder.
  if (!allowed) {
    session.log.appendLine(QStringLiteral("Kept ") + path + QStringLiteral(": it holds what was not moved."));
    return true;
  }
  // When the trash does not take the link, control falls through to the permanent delete.
  if (mode == DeleteMode::Trash && trashFile(session, path)) return true;
  check(session.fs.deleteFile(path));
  session.log.appendLine(QStringLiteral("Success to delete ") + path + QLatin1Char('.'));
  return true;
}

void logKept(Session& session, const QString& path) {
  session.log.appendLine(QStringLiteral("Kept ") + path + QStringLiteral(": it was not moved."));
}

void logChanged(Session& session, const QString& path) {
  session.log.appendLine(QStringLiteral("Kept ") + path + QStringLiteral(": it changed after it was copied."));
}

}  // namespace

// The first failure ends the loop: files already deleted stay deleted, later ones are not tried,
// and the caller gets no result value.
void delSelFil(Session& session, const QString& srcDir, DeleteMode mode) {
  try {
    const QString folder = nrmDir(srcDir);
    const int count = session.selection.selFilCnt();
    for (int i = 0; i < count; ++i) {
      const QString& name = session.selection.selFilNms(i);
      session.nextItem(folder + name);
      const FileAttributes attributes = session.fs.attributes(folder + name).orThrow();
      if (mode == DeleteMode::Trash && trashFile(session, folder + name)) continue;
      deleteOneFile(session, folder, name, attributes.symbolicLink);
    }
  } catch (const Failure& failure) {
    showTrap(session.dialogs, failure.status(), QStringLiteral("delSelFil"));
  }
}

int16_t delFol(Session& session, const QString& srcFol, DeleteMode mode) {
  try {
    const QString folder = nrmDir(srcFol);
    session.checkpoint();  // a link or, into the trash, the whole tree goes in one step
    if (deletedAsLink(session, folder, true, mode)) return 1;
    if (mode == DeleteMode::Trash && trashFolder(session, folder)) return 1;
    FileSystem& fs = session.fs;
    // Files go during the enumeration; sub-folders wait in the table.
    QStringList subFolders;
    {
      // The handle lives only in this block, so it is closed before the recursion and a deep tree
      // does not hold one open folder per level.
      const std::unique_ptr<HostFolder> open = HostFolder::open(fs, folder).orThrow();
      for (const HostFolder::Entry& entry : open->entries().orThrow()) {
        if (entry.directory && !entry.symbolicLink) {
          // Tested before adding, so 301 names fit and the 302nd fails; files enumerated before
          // that point are already gone.
          if (subFolders.size() >= kSubFolderTableSize) fail(ErrorCode::SubscriptOutOfRange, folder + entry.name);
          subFolders << entry.name;
        } else {
          const QString path = folder + entry.name;
          session.nextItem(path);
          check(open->setNormalAndDelete(entry));
          session.log.appendLine(QStringLiteral("Success to delete ") + path + QLatin1Char('.'));
          session.itemDone();
        }
      }
    }
    for (const QString& subFolder : subFolders) {
      // No mode is passed, so the default applies: once the trash has not taken the top folder,
      // everything below it is deleted permanently.
      if (delFol(session, folder + subFolder) == 0) return 0;
    }
    session.nextItem(folder);
    check(fs.removeFolder(folder));
    session.log.appendLine(QStringLiteral("Success to remove ") + folder + QLatin1Char('.'));
    return 1;
  } catch (const Failure& failure) {
    // Only the level where the error arose asks; the levels above see 0 and return without a
    // second dialog.
    if (showTrap(session.dialogs, failure.status(), QStringLiteral("delFol"), Buttons::OkCancel) == Answer::Cancel)
      session.dialogs.endSystem();
    return 0;
  }
}

void delMovedSelFil(Session& session, const QString& srcDir, const CopyRecord& record) {
  try {
    const QString folder = nrmDir(srcDir);
    const int count = session.selection.selFilCnt();
    for (int i = 0; i < count; ++i) {
      const QString& name = session.selection.selFilNms(i);
      session.nextItem(folder + name);
      const QString host = session.fs.hostPath(folder + name).orThrow();
      // This test must come before unchanged(), which answers true for a source the record has no
      // state for.
      if (!record.mayDelete(host)) {
        logKept(session, folder + name);
        continue;
      }
      if (!record.unchanged(host, toHostName(host))) {
        logChanged(session, folder + name);
        continue;
      }
      const FileAttributes attributes = session.fs.attributes(folder + name).orThrow();
      deleteOneFile(session, folder, name, attributes.symbolicLink);
    }
  } catch (const Failure& failure) {
    showTrap(session.dialogs, failure.status(), QStringLiteral("delSelFil"));
  }
}

// Returns 1 also when something was kept, so one kept sub-folder does not stop its siblings from
// being handled; 0 means a trapped failure.
int16_t delMovedFol(Session& session, const QString& srcFol, const CopyRecord& record) {
  try {
    const QString folder = nrmDir(srcFol);
    FileSystem& fs = session.fs;
    // The count covers the whole record, not this link: a single kept source anywhere, keptCount()
    // == 1, leaves the link in place.
    if (deletedAsLink(session, folder, record.keptCount() == 0)) return 1;
    QStringList subFolders;
    {
      const std::unique_ptr<HostFolder> open = HostFolder::open(fs, folder).orThrow();
      // A folder the copy did not walk is left whole, without looking inside; its parent then
      // fails to be removed as not empty and is kept too.
      if (!record.wasWalked(open->hostPath())) {
        session.log.appendLine(QStringLiteral("Kept ") + folder + QStringLiteral(": it was not moved."));
        return 1;
      }
      for (const HostFolder::Entry& entry : open->entries().orThrow()) {
        // The record compares plain strings, so this must be spelled exactly as the copy noted it;
        // a different spelling would count as not moved.
        const QString host = open->hostPath() + QLatin1Char('/') + entry.name;
        if (entry.directory && !entry.symbolicLink) {
          if (subFolders.size() >= kSubFolderTableSize) fail(ErrorCode::SubscriptOutOfRange, folder + entry.name);
          subFolders << entry.name;
        } else if (record.mayDelete(host) && !record.unchanged(host, toHostName(host))) {
          logChanged(session, folder + entry.name);
        } else if (record.mayDelete(host)) {
          const QString path = folder + entry.name;
          session.nextItem(path);
          check(open->setNormalAndDelete(entry));
          session.log.appendLine(QStringLiteral("Success to delete ") + path + QLatin1Char('.'));
          session.itemDone();
        } else {
          logKept(session, folder + entry.name);
        }
      }
    }
    for (const QString& subFolder : subFolders) {
      if (delMovedFol(session, folder + subFolder, record) == 0) return 0;
    }
    session.nextItem(folder);
    const QString host = fs.hostPath(folder).orThrow();
    // rmdir removes only an empty folder, so an entry that appeared after the enumeration
    // survives. POSIX lets a system report a non-empty folder with either of the two codes tested
    // below.
    if (::rmdir(toHostName(host).constData()) != 0) {
      // Still holding what was not moved: the folder stays with it.
      if (errno == ENOTEMPTY || errno == EEXIST) {
        session.log.appendLine(QStringLiteral("Kept ") + folder + QStringLiteral(": it holds what was not moved."));
        return 1;
      }
      check(Status::fromErrno(errno, folder));
    }
    session.log.appendLine(QStringLiteral("Success to remove ") + folder + QLatin1Char('.'));
    return 1;
  } catch (const Failure& failure) {
    if (showTrap(session.dialogs, failure.status(), QStringLiteral("delFol"), Buttons::OkCancel) == Answer::Cancel)
      session.dialogs.endSystem();
    return 0;
  }
}

}  // namespace kavrel
