// list_chain.h: the chaining of a drive list and a folder list, shared by
// frmMain and frmDir:
//  - drvLB_Change: a ready drive puts the folder list at that drive's current
//    folder (the last one shown on it, first its root); any failure shows
//    "ﾄﾞﾗｲﾌﾞが準備されていません。たぶん？" and keeps the previous folder
//    while the drive list keeps showing the chosen drive.
//  - dirLB_Click: one click enters the clicked entry; a failure shows its
//    description + "(in dirLB_Click)".
// The folder list's own pathChanged (dirLB_Change) is the owner's to handle.
#pragma once

#include "core/dialogs.h"
#include "ui/browse_lists.h"

#include <QObject>

#include <map>

namespace kavrel::ui {

inline const QString kDriveNotReady = QStringLiteral("ﾄﾞﾗｲﾌﾞが準備されていません。たぶん？");

class ListChain : public QObject {
  Q_OBJECT
 public:
  ListChain(const DriveMap& drives, DriveListBox& drvLB, FolderListBox& dirLB, Dialogs& dialogs,
            QObject* parent = nullptr);

  // Starts both lists at folder (a Windows path). On failure the lists stay
  // at the first ready drive's root, or empty.
  Status start(const QString& folder);
  // The preset of the folder chooser: drive first, then the whole text.
  // Quiet: returns the failure instead of showing it.
  Status preset(const QString& folder);

  void drvLB_Change(QChar letter);
  void dirLB_Click(int row);

 private:
  void remember(const QString& path);
  QString currentFolderOf(QChar letter) const;

  const DriveMap& drives_;
  DriveListBox& drvLB_;
  FolderListBox& dirLB_;
  Dialogs& dialogs_;
  std::map<QChar, QString> driveFolders_;
};

}  // namespace kavrel::ui
