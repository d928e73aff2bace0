// browse_lists.h: the three browsing lists.
//  - DriveListBox (drvLB): the mapped drives, "c:" ...; its value is a letter.
//  - FolderListBox (dirLB): the chain of folders from the drive's root to
//    the current folder, then the current folder's sub-folders, indented by
//    level; path() is the current folder.
//  - FileListBox (filLB): the files of one folder, hidden ones included,
//    case-insensitive order, extended selection.
// The lists only read; the chaining between them and its messages live with
// the window that owns them (list_chain.h).
#pragma once

#include "platform/drive_map.h"
#include "platform/status.h"
#include "ui/folder_listing.h"

#include <QComboBox>
#include <QListView>
#include <QListWidget>
#include <QStringList>

#include <vector>

class QStringListModel;

namespace kavrel::ui {

class DriveListBox : public QComboBox {
  Q_OBJECT
 public:
  DriveListBox(const DriveMap& drives, QWidget* parent = nullptr);
  // The chosen letter, upper case.
  QChar drive() const;
  // Shows letter without announcing a change.
  void showDrive(QChar letter);

 Q_SIGNALS:
  // The user picked a drive (drvLB_Change).
  void driveChosen(QChar letter);
};

class FolderListBox : public QListWidget {
  Q_OBJECT
 public:
  FolderListBox(const DriveMap& drives, QWidget* parent = nullptr);

  // The current folder: "C:\" at a root, else no trailing "\".
  const QString& path() const { return folder_.windowsPath; }
  const QString& hostPath() const { return folder_.hostPath; }
  // Reads path; on success shows it and emits pathChanged. On failure the
  // list keeps what it showed.
  Status setPath(const QString& path);
  // Reads the current folder again (emits pathChanged).
  Status refresh() { return setPath(path()); }
  // The full path an entry stands for.
  QString entryPath(int row) const;

 Q_SIGNALS:
  // dirLB_Change: the path changed, by any means.
  void pathChanged(const QString& path);
  // dirLB_Click: one click on an entry.
  void entryClicked(int row);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  const DriveMap& drives_;
  ResolvedFolder folder_;
  std::vector<QString> entryPaths_;
  int currentRow_ = -1;
};

class FileListBox : public QListView {
  Q_OBJECT
 public:
  explicit FileListBox(QWidget* parent = nullptr);

  // Shows the files of hostFolder, none selected. On failure the list keeps
  // what it showed.
  Status setHostFolder(const QString& hostFolder);
  Status refresh() { return setHostFolder(hostFolder_); }
  const QString& hostFolder() const { return hostFolder_; }

  QStringList names() const;
  // The selected items' names in list order.
  QStringList selectedNames() const;
  // Selects the item named name (tests and the keyboard-free callers).
  void selectName(const QString& name, bool select = true);

 private:
  QStringListModel* model_;
  QString hostFolder_;
};

}  // namespace kavrel::ui
