#include "files/delete_engine.h"

#include "core/paths.h"
#include "files/folder_walk.h"

#include <QStringList>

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
}

}  // namespace

void delSelFil(Session& session, const QString& srcDir, DeleteMode mode) {
  try {
    const QString folder = nrmDir(srcDir);
    const int count = session.selection.selFilCnt();
    for (int i = 0; i < count; ++i) {
      const QString& name = session.selection.selFilNms(i);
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
    if (mode == DeleteMode::Trash && trashFolder(session, folder)) return 1;
    FileSystem& fs = session.fs;
    // Files go during the enumeration; sub-folders wait in the table.
    QStringList subFolders;
    {
      const std::unique_ptr<HostFolder> open = HostFolder::open(fs, folder).orThrow();
      for (const HostFolder::Entry& entry : open->entries().orThrow()) {
        if (entry.directory && !entry.symbolicLink) {
          if (subFolders.size() >= kSubFolderTableSize) fail(ErrorCode::SubscriptOutOfRange, folder + entry.name);
          subFolders << entry.name;
        } else {
          check(open->setNormalAndDelete(entry));
          session.log.appendLine(QStringLiteral("Success to delete ") + folder + entry.name + QLatin1Char('.'));
        }
      }
    }
    for (const QString& subFolder : subFolders) {
      if (delFol(session, folder + subFolder) == 0) return 0;
    }
    check(fs.removeFolder(folder));
    session.log.appendLine(QStringLiteral("Success to remove ") + folder + QLatin1Char('.'));
    return 1;
  } catch (const Failure& failure) {
    if (showTrap(session.dialogs, failure.status(), QStringLiteral("delFol"), Buttons::OkCancel) == Answer::Cancel)
      session.dialogs.endSystem();
    return 0;
  }
}

}  // namespace kavrel
