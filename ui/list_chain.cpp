/*
 * Keeps the drive list and the folder list in step and remembers the last folder shown on each
 * drive. A chosen drive or a clicked entry becomes a setPath on the folder list; its pathChanged
 * signal runs remember, which records the folder and shows its drive.
 */
#include "ui/list_chain.h"

#include "core/session.h"

namespace kavrel::ui {

ListChain::ListChain(const DriveMap& drives, DriveListBox& drvLB, FolderListBox& dirLB, Dialogs& dialogs,
                     QObject* parent)
    : QObject(parent), drives_(drives), drvLB_(drvLB), dirLB_(dirLB), dialogs_(dialogs) {
  connect(&drvLB_, &DriveListBox::driveChosen, this, &ListChain::drvLB_Change);
  connect(&dirLB_, &FolderListBox::entryClicked, this, &ListChain::dirLB_Click);
  connect(&dirLB_, &FolderListBox::pathChanged, this, &ListChain::remember);
}

void ListChain::remember(const QString& path) {
  if (path.isEmpty()) return;
  // Upper-case keys let "c:\a" and "C:\b" share one entry; currentFolderOf looks up the same way.
  driveFolders_[path[0].toUpper()] = path;
  drvLB_.showDrive(path[0]);
}

// A drive with no entry yet gives its root: 'd' becomes "D:\".
QString ListChain::currentFolderOf(QChar letter) const {
  const auto it = driveFolders_.find(letter.toUpper());
  return it != driveFolders_.end() ? it->second : QString(letter.toUpper()) + QStringLiteral(":\\");
}

// Returns the status of the requested folder even when a ready drive's root was entered instead,
// so an error does not mean that no folder was entered.
Status ListChain::start(const QString& folder) {
  Status status = dirLB_.setPath(folder);
  if (status.ok()) return status;
  for (const QString& drive : drives_.drives()) {
    if (drives_.isReady(drive[0]) && dirLB_.setPath(drive + QLatin1Char('\\')).ok()) break;
  }
  return status;
}

// For "D:\work", D's remembered folder is entered first, then the full path; if the second step
// fails, the first is not undone here.
Status ListChain::preset(const QString& folder) {
  const bool hasDrive = folder.size() >= 2 && folder[1] == QLatin1Char(':');
  if (hasDrive) {
    const QChar letter = folder[0].toUpper();
    if (!drives_.isReady(letter)) return Status::error(ErrorCode::DeviceNotReady, folder);
    Status status = dirLB_.setPath(currentFolderOf(letter));
    if (!status.ok()) return status;
  }
  return dirLB_.setPath(folder);
}

void ListChain::drvLB_Change(QChar letter) {
  if (letter.isNull()) return;
  bool entered = false;
  if (drives_.isReady(letter)) {
    // The drive's current folder, or its root when that folder has gone.
    entered = dirLB_.setPath(currentFolderOf(letter)).ok() ||
              dirLB_.setPath(QString(letter) + QStringLiteral(":\\")).ok();
  }
  if (!entered) {
    dialogs_.message(kDriveNotReady);
    // The drive list keeps the chosen drive; the folder list its folder.
    drvLB_.showDrive(letter);
  }
}

void ListChain::dirLB_Click(int row) {
  const QString target = dirLB_.entryPath(row);
  if (target.isEmpty()) return;
  Status status = dirLB_.setPath(target);
  if (!status.ok()) showTrap(dialogs_, status, QStringLiteral("dirLB_Click"));
}

}  // namespace kavrel::ui
