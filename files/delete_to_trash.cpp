#include "files/delete_to_trash.h"

#include "files/folder_walk.h"
#include "platform/trash.h"
#include "platform/user_paths.h"

#include <QStringList>

namespace kavrel {

namespace {

constexpr int kSubFolderTableSize = 301;

// The lines a deletion for good of folder would log, depth first.
void collectLines(const FileSystem& fs, const QString& folder, QStringList& lines) {
  QStringList subFolders;
  {
    const std::unique_ptr<HostFolder> open = HostFolder::open(fs, folder).orThrow();
    for (const HostFolder::Entry& entry : open->entries().orThrow()) {
      if (entry.directory && !entry.symbolicLink) {
        if (subFolders.size() >= kSubFolderTableSize) fail(ErrorCode::SubscriptOutOfRange, folder + entry.name);
        subFolders << entry.name;
      } else {
        lines << QStringLiteral("Success to delete ") + folder + entry.name + QLatin1Char('.');
      }
    }
  }
  for (const QString& subFolder : subFolders) collectLines(fs, folder + subFolder + QLatin1Char('\\'), lines);
  lines << QStringLiteral("Success to remove ") + folder + QLatin1Char('.');
}

bool moveHostToTrash(const FileSystem& fs, const QString& path) {
  const QString host = fs.hostPath(path).orThrow();
  return moveToTrash(host).orThrow() == TrashOutcome::Trashed;
}

}  // namespace

DeleteMode deleteCommandMode() {
  return trashSwitchedOn(userSettingsPath()) ? DeleteMode::Trash : DeleteMode::Permanent;
}

bool trashFile(Session& session, const QString& path) {
  if (!moveHostToTrash(session.fs, path)) return false;
  session.log.appendLine(QStringLiteral("Success to delete ") + path + QLatin1Char('.'));
  return true;
}

bool trashFolder(Session& session, const QString& folder) {
  QStringList lines;
  collectLines(session.fs, folder, lines);
  if (!moveHostToTrash(session.fs, folder)) return false;
  for (const QString& line : lines) session.log.appendLine(line);
  return true;
}

}  // namespace kavrel
