// dialogs.h: the dialog seam. Every question, message box, one-line prompt,
// folder chooser, pointer change and "end the system at once" that a command
// makes goes through Dialogs. The Qt realisation (ui/) shows real dialogs;
// ScriptedDialogs (tests/support) answers from a queue and records calls.
#pragma once

#include <QString>

namespace kavrel {

inline const QString kAppTitle = QStringLiteral("Kavrel");

// YesNoDefaultNo: a question where Yes takes a risk (trusting a server).
enum class Buttons { Ok, OkCancel, YesNo, YesNoDefaultNo };
enum class Answer { Ok, Cancel, Yes, No };

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // A message box titled Kavrel. Defaults: OK in OK/Cancel, Yes in Yes/No.
  virtual Answer message(const QString& text, Buttons buttons = Buttons::Ok) = 0;
  // The one-line prompt; an empty title means Kavrel. Cancel gives "".
  virtual QString prompt(const QString& text, const QString& title, const QString& defaultText) = 0;
  // The same prompt for a password: every character shown as "*", no
  // default text. A seam without one answers "" (no password).
  virtual QString promptPassword(const QString& text, const QString& title) {
    (void)text;
    (void)title;
    return QString();
  }
  // The modal folder chooser (frmDir) with lblMsg = label. presetFolder, when
  // not empty, is a Windows path to start at (its drive first, then the
  // folder); a preset that fails leaves the chooser at the working folder.
  // Returns selDir: the chosen folder after OK, empty after Cancel.
  virtual QString chooseFolder(const QString& label, const QString& presetFolder) = 0;
  // The application-wide pointer: hourglass (true) or default (false).
  // One override at most: setting the same state twice changes nothing.
  virtual void setBusy(bool busy) = 0;
  // Ends the system at once: no further file is touched. Does not return in
  // the program; the scripted seam throws SystemEnded.
  [[noreturn]] virtual void endSystem() = 0;
};

// Thrown by a seam whose endSystem cannot end the process (tests).
struct SystemEnded {};

// Sets the hourglass for a scope and the default pointer on every way out.
class BusyPointer {
 public:
  explicit BusyPointer(Dialogs& dialogs) : dialogs_(dialogs) { dialogs_.setBusy(true); }
  ~BusyPointer() { release(); }
  void release() {
    if (active_) {
      active_ = false;
      dialogs_.setBusy(false);
    }
  }
  BusyPointer(const BusyPointer&) = delete;
  BusyPointer& operator=(const BusyPointer&) = delete;

 private:
  Dialogs& dialogs_;
  bool active_ = true;
};

}  // namespace kavrel
