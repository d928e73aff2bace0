// frm_ini.h: frmIni, the modeless settings dialog: three tabs with the nine
// program, FTP and home-page boxes. Loading fills the boxes from appSet (the
// record in memory, not the store); OK copies them back into appSet and
// saves all nine keys in the dialog's order (the password sealed); Cancel
// drops the edits. Each showing is a fresh dialog on its first tab.
#pragma once

#include "core/dialogs.h"
#include "core/settings.h"

#include <QDialog>
#include <QWidget>

#include <vector>

class QLineEdit;
class QPushButton;
class QTabBar;

namespace kavrel::ui {

// A tab control whose pages share its own coordinates: the controls of a
// page are placed relative to the whole control, tab row included.
class TabControl : public QWidget {
  Q_OBJECT
 public:
  TabControl(int tabHeightTwips, QWidget* parent = nullptr);
  // A new page; place its children in the control's coordinates.
  QWidget* addPage(const QString& caption);
  QTabBar* tabBar() const { return tabBar_; }
  int count() const;
  int currentIndex() const;
  void setCurrentIndex(int index);
  QWidget* page(int index) const { return pages_.at(index); }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void showPage(int index);
  int tabHeight_;
  QTabBar* tabBar_;
  QWidget* pane_;
  std::vector<QWidget*> pages_;
};

class FrmIni : public QDialog {
  Q_OBJECT
 public:
  // appSet and store outlive the dialog; dialogs reports a failed save.
  FrmIni(AppSettings& appSet, SettingsStore& store, Dialogs& dialogs, QWidget* parent = nullptr);

  TabControl* tabs() const { return tabs_; }
  QLineEdit* box(const char* name) const;
  QPushButton* cmdOk() const { return cmdOk_; }
  QPushButton* cmdCancel() const { return cmdCancel_; }

 public Q_SLOTS:
  void accept() override;

 private:
  AppSettings& appSet_;
  SettingsStore& store_;
  Dialogs& dialogs_;
  TabControl* tabs_;
  QPushButton* cmdOk_;
  QPushButton* cmdCancel_;
};

}  // namespace kavrel::ui
