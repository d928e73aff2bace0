/*
 * Carries out the program's questions to the user as modal Qt boxes and returns the answers as
 * plain values. Each question builds its box on the stack, parents it to the active window, runs
 * it in a nested event loop and reads the result afterwards. busy_ links the questions with
 * setBusy: while it is set, one application-wide cursor override exists, and each question turns
 * it into an arrow for as long as its box is open.
 */
#include "ui/qt_dialogs.h"

#include "ui/frm_dir.h"
#include "ui/look.h"

#include <QApplication>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>
#include <cstdlib>

namespace kavrel::ui {

namespace {
// Boxes belong to the window the user works in; at start-up there is none.
QWidget* boxParent() {
  // A modal window comes first, so a message raised from within a dialog lies above that dialog.
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return QApplication::activeWindow();
}

// While a box asks something under the hourglass, the one override shows
// the arrow; it is changed, never stacked.
class PointerWhileAsking {
 public:
  // changeOverrideCursor replaces the top override and needs one to be there, so nothing is done
  // unless busy is set. The destructor brings the hourglass back however the scope is left.
  explicit PointerWhileAsking(bool busy) : busy_(busy) {
    if (busy_) QGuiApplication::changeOverrideCursor(Qt::ArrowCursor);
  }
  ~PointerWhileAsking() {
    if (busy_) QGuiApplication::changeOverrideCursor(Qt::WaitCursor);
  }

 private:
  bool busy_;
};
}  // namespace

// The drive map is kept by reference and must outlive this object.
QtDialogs::QtDialogs(const DriveMap& drives, QString workingFolder)
    : drives_(drives), workingFolder_(std::move(workingFolder)) {}

QtDialogs::~QtDialogs() {
  // Removes the override that setBusy(true) left in place.
  if (busy_) QGuiApplication::restoreOverrideCursor();
}

Answer QtDialogs::message(const QString& text, Buttons buttons) {
  QMessageBox box(boxParent());
  box.setObjectName(QStringLiteral("kavrelMessage"));
  box.setWindowTitle(kAppTitle);
  box.setText(text);
  // Keeps text that looks like markup, such as a name holding angle brackets, from being rendered
  // as rich text.
  box.setTextFormat(Qt::PlainText);
  box.setIcon(QMessageBox::NoIcon);
  // Captions as the Japanese system words them.
  auto caption = [&box](QMessageBox::StandardButton which, const QString& text) {
    // button() returns null for a button the box does not have, so all four captions can be tried
    // on each box. The buttons must have been set before this.
    if (QAbstractButton* button = box.button(which)) button->setText(text);
  };
  switch (buttons) {
    case Buttons::Ok:
      box.setStandardButtons(QMessageBox::Ok);
      box.setDefaultButton(QMessageBox::Ok);
      // The escape button is also the answer when the box is closed by its frame.
      box.setEscapeButton(QMessageBox::Ok);
      break;
    case Buttons::OkCancel:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      box.setDefaultButton(QMessageBox::Ok);
      box.setEscapeButton(QMessageBox::Cancel);
      break;
    case Buttons::YesNo:
    case Buttons::YesNoDefaultNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      // Only the button that Enter presses differs between the two kinds; Escape means No in both.
      box.setDefaultButton(buttons == Buttons::YesNo ? QMessageBox::Yes : QMessageBox::No);
      box.setEscapeButton(QMessageBox::No);
      break;
  }
  caption(QMessageBox::Ok, kOkCaption);
  caption(QMessageBox::Cancel, kCancelCaption);
  caption(QMessageBox::Yes, kYesCaption);
  caption(QMessageBox::No, kNoCaption);
  {
    // The inner scope returns the hourglass as soon as the box closes, before the answer is worked
    // out.
    PointerWhileAsking pointer(busy_);
    box.exec();
  }
  const auto clicked = box.standardButton(box.clickedButton());
  switch (buttons) {
    case Buttons::Ok: return Answer::Ok;
    case Buttons::OkCancel: return clicked == QMessageBox::Ok ? Answer::Ok : Answer::Cancel;
    case Buttons::YesNo:
    case Buttons::YesNoDefaultNo: return clicked == QMessageBox::Yes ? Answer::Yes : Answer::No;
  }
  return Answer::Ok;
}

QString QtDialogs::prompt(const QString& text, const QString& title, const QString& defaultText) {
  QInputDialog dialog(boxParent());
  dialog.setObjectName(QStringLiteral("kavrelPrompt"));
  dialog.setWindowTitle(title.isEmpty() ? kAppTitle : title);
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setLabelText(text);
  dialog.setTextValue(defaultText);
  dialog.setOkButtonText(kOkCaption);
  dialog.setCancelButtonText(kCancelCaption);
  bool ok = false;
  {
    PointerWhileAsking pointer(busy_);
    ok = dialog.exec() == QDialog::Accepted;
  }
  // Cancel gives a null string, which isEmpty() does not tell from an accepted empty text.
  return ok ? dialog.textValue() : QString();
}

QString QtDialogs::promptPassword(const QString& text, const QString& title) {
  QInputDialog dialog(boxParent());
  dialog.setObjectName(QStringLiteral("kavrelPasswordPrompt"));
  dialog.setWindowTitle(title.isEmpty() ? kAppTitle : title);
  dialog.setInputMode(QInputDialog::TextInput);
  dialog.setTextEchoMode(QLineEdit::Password);
  dialog.setLabelText(text);
  dialog.setOkButtonText(kOkCaption);
  dialog.setCancelButtonText(kCancelCaption);
  // QInputDialog does not hand out its line edit, so it is looked up among the children once the
  // text mode has created it.
  if (auto* box = dialog.findChild<QLineEdit*>()) showStars(*box);
  bool ok = false;
  {
    PointerWhileAsking pointer(busy_);
    ok = dialog.exec() == QDialog::Accepted;
  }
  return ok ? dialog.textValue() : QString();
}

QString QtDialogs::chooseFolder(const QString& label, const QString& presetFolder) {
  // The chooser gets this object as its own dialogs.
  FrmDir chooser(drives_, *this, workingFolder_, boxParent());
  if (!presetFolder.isEmpty()) chooser.preset(presetFolder);
  chooser.setMessage(label);
  {
    PointerWhileAsking pointer(busy_);
    chooser.exec();
  }
  // The choice is read from the chooser itself; the result of exec() is not used.
  return chooser.selDir();
}

void QtDialogs::setBusy(bool busy) {
  // Repeated calls with the same value are dropped, so at most one override is pushed and a single
  // setBusy(false) removes it, however many setBusy(true) calls came before.
  if (busy == busy_) return;
  busy_ = busy;
  if (busy) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  else QGuiApplication::restoreOverrideCursor();
}

void QtDialogs::endSystem() {
  // Nothing is being written when a command ends the system: every file the
  // system writes is renamed into place only when complete, and each
  // setting is synced as it is saved.
  std::fflush(nullptr);
  // _Exit runs no destructors and no atexit handlers and need not flush the C streams, hence the
  // fflush before it.
  std::_Exit(0);
}

}  // namespace kavrel::ui
