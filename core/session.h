// session.h: basMain, the shared state every command works with.
//
// WindowState is what a command reads from the main window when it runs: the
// folder list's path, the file list's selected names, the boxes and check
// boxes. frmMain implements it; tests use FakeWindow (tests/support).
// Session bundles it with the seam, the log, the settings, the file system,
// the selection table and selDir. Commands take a Session& and keep nothing.
#pragma once

#include "core/dialogs.h"
#include "core/log.h"
#include "core/selection.h"
#include "core/settings.h"
#include "core/work_control.h"
#include "platform/file_system.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace kavrel {

class WindowState {
 public:
  virtual ~WindowState() = default;
  // dirLB's path: no trailing "\" except at a drive's root.
  virtual QString currentFolder() const = 0;
  // filLB's selected item names, in list order.
  virtual QStringList selectedFileNames() const = 0;
  virtual QString dstDirText() const = 0;  // txtDstDir
  virtual QString cmpFilText() const = 0;  // txtCmpFil
  virtual bool mkFolChecked() const = 0;   // chkMkFol value 1
  virtual bool cpyChecked() const = 0;     // chkCpy value 1, read afresh per file
  virtual uint32_t windowHandle() const { return 0; }
};

struct Session {
  WindowState& window;
  Dialogs& dialogs;
  OperationLog& log;
  AppSettings& appSet;
  FileSystem& fs;
  SelectionTable& selection;
  QString& selDir;
  // The folder holding the program file and its archiver libraries (host
  // path).
  QString programFolder;
  // Cancel and progress of a command run off the window thread; null when
  // the command runs where nothing can cancel it.
  WorkControl* work = nullptr;

  // getSelFilNms from the window's current selection; throws Failure on the
  // 502nd name.
  void getSelFilNms() { check(selection.getSelFilNms(window.selectedFileNames())); }

  // A safe point of the work: throws Canceled once the user asked to stop.
  void checkpoint() const {
    if (work != nullptr) work->checkpoint();
  }
  // The safe point before the next file (piece, volume, name): shown as
  // the current one, then Canceled once the user asked to stop.
  void nextItem(const QString& item) const {
    if (work != nullptr) {
      work->beginItem(item);
      work->checkpoint();
    }
  }
  void beginItem(const QString& item) const {
    if (work != nullptr) work->beginItem(item);
  }
  void itemDone(int64_t bytes = 0) const {
    if (work != nullptr) work->finishItem(bytes);
  }
};

// Shows description + "(in " + procedure + ")" with the given buttons.
Answer showTrap(Dialogs& dialogs, const Status& status, const QString& procedure,
                Buttons buttons = Buttons::Ok);

}  // namespace kavrel
