// window_snapshot.h: the main window's state as a command read it when it
// started, for the worker thread (which must not touch widgets). The window
// takes no input while the command runs, so nothing read here can change
// meanwhile.
#pragma once

#include "core/session.h"

namespace kavrel::ui {

class WindowSnapshot : public WindowState {
 public:
  explicit WindowSnapshot(const WindowState& window)
      : folder_(window.currentFolder()),
        selected_(window.selectedFileNames()),
        dstDir_(window.dstDirText()),
        cmpFil_(window.cmpFilText()),
        mkFol_(window.mkFolChecked()),
        cpy_(window.cpyChecked()),
        handle_(window.windowHandle()) {}

  QString currentFolder() const override { return folder_; }
  QStringList selectedFileNames() const override { return selected_; }
  QString dstDirText() const override { return dstDir_; }
  QString cmpFilText() const override { return cmpFil_; }
  bool mkFolChecked() const override { return mkFol_; }
  bool cpyChecked() const override { return cpy_; }
  uint32_t windowHandle() const override { return handle_; }

 private:
  QString folder_;
  QStringList selected_;
  QString dstDir_;
  QString cmpFil_;
  bool mkFol_;
  bool cpy_;
  uint32_t handle_;
};

}  // namespace kavrel::ui
