// frm_dir.h: frmDir, the modal folder chooser: a drive list and a folder
// list chained as in the main window, the caller's prompt in lblMsg, and
// OK / Cancel. Its answer is selDir: the folder list's path after OK, empty
// after Cancel or any other way of closing it (Esc, the window manager).
#pragma once

#include "core/dialogs.h"
#include "platform/drive_map.h"
#include "ui/browse_lists.h"
#include "ui/list_chain.h"

#include <QDialog>

class QLabel;
class QPushButton;

namespace kavrel::ui {

class FrmDir : public QDialog {
  Q_OBJECT
 public:
  // Starts at workingFolder (the process's current folder, Windows form).
  FrmDir(const DriveMap& drives, Dialogs& dialogs, const QString& workingFolder, QWidget* parent = nullptr);

  void setMessage(const QString& text);
  // Drive named at the start of folder first, then the whole text. A preset
  // that fails leaves the chooser at the working folder and shows nothing.
  void preset(const QString& folder);
  const QString& selDir() const { return selDir_; }

  QLabel* lblMsg() const { return lblMsg_; }
  DriveListBox* drvLB() const { return drvLB_; }
  FolderListBox* dirLB() const { return dirLB_; }
  QPushButton* cmdOk() const { return cmdOk_; }
  QPushButton* cmdCancel() const { return cmdCancel_; }

 public Q_SLOTS:
  void accept() override;
  void reject() override;

 private:
  QString workingFolder_;
  QString selDir_;
  QLabel* lblMsg_;
  DriveListBox* drvLB_;
  FolderListBox* dirLB_;
  QPushButton* cmdOk_;
  QPushButton* cmdCancel_;
  ListChain* chain_;
};

}  // namespace kavrel::ui
