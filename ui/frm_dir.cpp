/*
 * A modal chooser is built from a prompt, two lists and two buttons, and its answer is settled at
 * the moment it closes. A ListChain ties the drive list to the folder list, and whatever folder is
 * open when OK is pressed becomes the result. Read selDir() only after the dialog has ended.
 */
#include "ui/frm_dir.h"

#include "ui/look.h"
#include "ui/twips.h"

#include <QLabel>
#include <QPushButton>

namespace kavrel::ui {

FrmDir::FrmDir(const DriveMap& drives, Dialogs& dialogs, const QString& workingFolder, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      workingFolder_(workingFolder) {
  setObjectName(QStringLiteral("frmDir"));
  setWindowTitle(QStringLiteral("ディレクトリの指定"));
  setWindowIcon(systemIcon());
  setFont(uiFont(9));
  setFixedSize(twipsSize(4515, 2685));

  lblMsg_ = new QLabel(this);
  lblMsg_->setObjectName(QStringLiteral("lblMsg"));
  lblMsg_->setFont(uiFont(11.25));
  lblMsg_->setGeometry(twipsRect(420, 180, 3975, 255));

  placeTwips(new QLabel(QStringLiteral("ﾄﾞﾗｲﾌﾞ："), this), "lblDrive", 300, 660, 615, 255);
  drvLB_ = placeTwips(new DriveListBox(drives, this), "drvLB", 960, 600, 2175, 300);

  placeTwips(new QLabel(QStringLiteral("ﾌｫﾙﾀﾞ："), this), "lblFolder", 300, 1080, 675, 255);
  dirLB_ = placeTwips(new FolderListBox(drives, this), "dirLB", 960, 960, 2175, 1560);
  drvLB_->setAccessibleName(QStringLiteral("ﾄﾞﾗｲﾌﾞ"));
  drvLB_->setAccessibleDescription(QStringLiteral("選ぶフォルダのドライブ"));
  dirLB_->setAccessibleName(QStringLiteral("ﾌｫﾙﾀﾞ"));
  dirLB_->setAccessibleDescription(QStringLiteral("選ぶフォルダ。クリックでそのフォルダに入り、OKで決まります"));

  cmdOk_ = placeTwips(new QPushButton(QStringLiteral("ＯＫ"), this), "cmdOk", 3480, 1320, 735, 360);
  // Enter presses OK, or the button that has the focus.
  cmdOk_->setDefault(true);
  cmdCancel_ = placeTwips(new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this), "cmdCancel", 3480, 1860, 735, 360);
  connect(cmdOk_, &QPushButton::clicked, this, &FrmDir::accept);
  connect(cmdCancel_, &QPushButton::clicked, this, &FrmDir::reject);

  // Built after both lists, since it takes them by reference. The call to start then gives the
  // folder list its first content.
  chain_ = new ListChain(drives, *drvLB_, *dirLB_, dialogs, this);
  chain_->start(workingFolder_);
}

void FrmDir::setMessage(const QString& text) { lblMsg_->setText(text); }

void FrmDir::preset(const QString& folder) {
  // A failed preset may have moved the lists part of the way, so the chain is started again from
  // the working folder.
  if (!chain_->preset(folder).ok()) chain_->start(workingFolder_);
}

void FrmDir::accept() {
  // The open folder is taken, not the highlighted row: an entry merely reached with the arrow keys
  // is not the answer.
  selDir_ = dirLB_->path();
  QDialog::accept();
}

void FrmDir::reject() {
  // Esc also ends in reject(), so a path left from an earlier OK cannot survive a cancelled run.
  selDir_.clear();
  QDialog::reject();
}

}  // namespace kavrel::ui
