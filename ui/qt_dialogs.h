// qt_dialogs.h: the dialog seam realised with Qt: message boxes titled
// Kavrel, the one-line prompt, the folder chooser frmDir, the hourglass
// pointer as one application-wide override, and the end of the system.
#pragma once

#include "core/dialogs.h"
#include "platform/drive_map.h"

namespace kavrel::ui {

// Button captions of the message boxes and the prompt.
inline const QString kOkCaption = QStringLiteral("OK");
inline const QString kCancelCaption = QStringLiteral("ｷｬﾝｾﾙ");
inline const QString kYesCaption = QStringLiteral("はい(&Y)");
inline const QString kNoCaption = QStringLiteral("いいえ(&N)");

class QtDialogs : public Dialogs {
 public:
  // workingFolder: where the chooser starts (Windows path).
  QtDialogs(const DriveMap& drives, QString workingFolder);
  ~QtDialogs() override;

  Answer message(const QString& text, Buttons buttons = Buttons::Ok) override;
  QString prompt(const QString& text, const QString& title, const QString& defaultText) override;
  QString promptPassword(const QString& text, const QString& title) override;
  QString chooseFolder(const QString& label, const QString& presetFolder) override;
  void setBusy(bool busy) override;
  [[noreturn]] void endSystem() override;

  bool busy() const { return busy_; }

 private:
  const DriveMap& drives_;
  QString workingFolder_;
  bool busy_ = false;
};

}  // namespace kavrel::ui
