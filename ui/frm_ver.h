// frm_ver.h: frmVer, the modeless version dialog: the title, "Ver 2.10",
// a credit line and the system's icon, at a fixed place on the screen (its
// client area 1920 twips from the left and 2880 twips from the top).
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace kavrel::ui {

inline constexpr int kVersionMajor = 2;
inline constexpr int kVersionMinor = 10;

// "Ver " + major + "." + minor with at least two digits: Ver 2.10, Ver 2.05.
QString versionText(int major, int minor);

class FrmVer : public QDialog {
  Q_OBJECT
 public:
  explicit FrmVer(QWidget* parent = nullptr);

  QLabel* lblVer() const { return lblVer_; }
  QPushButton* cmdOk() const { return cmdOk_; }

 private:
  QLabel* lblVer_;
  QPushButton* cmdOk_;
};

}  // namespace kavrel::ui
