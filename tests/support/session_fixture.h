// session_fixture.h: a whole Session over a DriveSandbox, a FakeWindow, the
// scripted dialogs and a plain-text log, ready for a command to run on.
#pragma once

#include "core/session.h"
#include "tests/support/sandbox.h"
#include "tests/support/scripted_dialogs.h"

#include <QString>
#include <QStringList>

namespace kavrel::testing {

// The main window's state as plain fields.
class FakeWindow : public WindowState {
 public:
  QString folder = QStringLiteral("C:\\");
  QStringList selected;
  QString dstDir = QStringLiteral("c:\\tmp");
  QString cmpFil;
  bool mkFol = true;
  bool cpy = true;

  QString currentFolder() const override { return folder; }
  QStringList selectedFileNames() const override { return selected; }
  QString dstDirText() const override { return dstDir; }
  QString cmpFilText() const override { return cmpFil; }
  bool mkFolChecked() const override { return mkFol; }
  bool cpyChecked() const override { return cpy; }
};

struct SessionFixture {
  explicit SessionFixture(const QString& letters = QStringLiteral("C"));

  DriveSandbox drives;
  FakeWindow window;
  ScriptedDialogs dialogs;
  TextLog pane;
  OperationLog log{pane};
  AppSettings appSet;
  FileSystem fs;
  SelectionTable selection;
  QString selDir;
  Session session;
};

// The folder of the built program and archiver libraries.
QString binFolder();

}  // namespace kavrel::testing
