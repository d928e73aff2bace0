// frm_main.h: frmMain, the main window: the browsing lists, the destination
// and archive-name boxes with their check boxes, the results pane, the panel
// of 26 command buttons and the menu bar. Every button and menu item runs
// the Click handler of its menu array with its index (command_table.h);
// mnuViw, mnuHlp and mnuQut are handled here, the others are the commands
// of archive/, files/ and net/, called with the window's Session.
//
// The window is what commands read (WindowState): dirLB's path, filLB's
// selection, the boxes and check boxes; txtLog is the log's pane.
#pragma once

#include "core/dialogs.h"
#include "core/log.h"
#include "core/selection.h"
#include "core/session.h"
#include "core/settings.h"
#include "platform/file_system.h"
#include "ui/command_table.h"
#include "ui/frm_ini.h"
#include "ui/frm_ver.h"

#include <QMainWindow>
#include <QPointer>

#include <array>
#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace kavrel::ui {

class DriveListBox;
class FileListBox;
class FolderListBox;
class ListChain;
class TxtLog;
class WorkRunner;

// Outer height of the main window and its designed client area (twips).
inline constexpr int kMainOuterHeightTwips = 6480;
inline constexpr int kMainClientWidthTwips = 8970;
inline constexpr int kMainClientHeightTwips = 5745;

// Left := (screen width - window width) / 2; Top := (screen height - window
// height - 200) / 2; all in twips, with the window's outer size.
QPoint mainWindowPlace(QSize screenTwips, QSize outerTwips);

class FrmMain : public QMainWindow, public WindowState {
  Q_OBJECT
 public:
  // What the window shares with the rest of the system; all of it outlives
  // the window.
  struct Parts {
    Dialogs& dialogs;
    SettingsStore& store;
    FileSystem& fs;
    AppSettings& appSet;
    QString& selDir;
    QString programFolder;  // host folder of the program and its libraries
    QString workingFolder;  // the process's working folder, Windows form
  };
  using Handler = std::function<void(int index)>;

  // Start-up step 1: the layout, the lists at the working folder.
  explicit FrmMain(const Parts& parts, QWidget* parent = nullptr);
  ~FrmMain() override;

  // Steps 2 and 3: the outer height, then the place on the screen.
  void applyOuterHeight();
  void placeOnScreen();
  // Step 4: the settings into appSet, txtDstDir and the check boxes.
  void loadSettings();

  Session& session() { return session_; }
  // The session a command handler runs with: the worker's while a command
  // runs (on the worker thread), else the window's.
  Session& commandSession() { return commandSession_ != nullptr ? *commandSession_ : session_; }
  const SelectionTable& selection() const { return selection_; }

  // Runs array(index) as a button or a menu item does; failures that reach
  // here are shown as a trap of the array's handler. The commands of
  // archive/, files/ and net/ (not the launchers) run on a worker thread
  // (work_runner.h) and dispatch returns when they are done; while one runs,
  // a further dispatch is dropped.
  void dispatch(MenuArray array, int index);
  // Replaces the handler of one menu array (the default runs the command).
  void setHandler(MenuArray array, Handler handler);

  // Handlers done here.
  void mnuViw_Click(int index);
  void mnuHlp_Click();
  void mnuQut_Click();
  void cmdRef_Click();

  // WindowState
  QString currentFolder() const override;
  QStringList selectedFileNames() const override;
  QString dstDirText() const override;
  QString cmpFilText() const override;
  bool mkFolChecked() const override;
  bool cpyChecked() const override;
  uint32_t windowHandle() const override;

  // Controls, by their names.
  QPushButton* button(MenuArray array, int index) const;
  QAction* menuItem(MenuArray array, int index) const;
  QWidget* client() const { return client_; }
  DriveListBox* drvLB() const { return drvLB_; }
  FolderListBox* dirLB() const { return dirLB_; }
  FileListBox* filLB() const { return filLB_; }
  QLineEdit* txtDstDir() const { return txtDstDir_; }
  QLineEdit* txtCmpFil() const { return txtCmpFil_; }
  QCheckBox* chkMkFol() const { return chkMkFol_; }
  QCheckBox* chkCpy() const { return chkCpy_; }
  TxtLog* txtLog() const { return txtLog_; }
  QPushButton* cmdRef() const { return cmdRef_; }
  FrmIni* frmIni() const { return frmIni_; }
  FrmVer* frmVer() const { return frmVer_; }
  WorkRunner* workRunner() const { return runner_; }

 protected:
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;
  // During work: cancels, and closes once the work has stopped.
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildControls();
  void buildButtons();
  void buildMenus();
  void setFocusOrder();
  void dirLB_Change();
  void saveSetting(const Status& status, const char* procedure);

  Dialogs& dialogs_;
  SettingsStore& store_;
  FileSystem& fs_;
  AppSettings& appSet_;
  QString& selDir_;
  QString workingFolder_;

  TxtLog* txtLog_;
  OperationLog log_;
  SelectionTable selection_;
  Session session_;

  QWidget* client_ = nullptr;
  DriveListBox* drvLB_ = nullptr;
  FolderListBox* dirLB_ = nullptr;
  FileListBox* filLB_ = nullptr;
  ListChain* chain_ = nullptr;
  QLineEdit* txtDstDir_ = nullptr;
  QLineEdit* txtCmpFil_ = nullptr;
  QCheckBox* chkMkFol_ = nullptr;
  QCheckBox* chkCpy_ = nullptr;
  QPushButton* cmdRef_ = nullptr;
  std::array<Handler, kMenuArrayCount> handlers_;
  QPointer<FrmIni> frmIni_;
  QPointer<FrmVer> frmVer_;
  bool saveFailureShown_ = false;
  bool shownOnce_ = false;
  // The frame height the outer height was last worked out with, and whether
  // the window was placed by the formula: a window manager tells the frame
  // only some time after the window is shown.
  int frameUsed_ = 0;
  bool placed_ = false;
  WorkRunner* runner_ = nullptr;
  Session* commandSession_ = nullptr;
  bool closeAfterWork_ = false;
};

}  // namespace kavrel::ui
