/*
 * Builds the version dialog: title, version, credit, icon and an OK button, laid out in twips at
 * fixed coordinates. The constructor does all the work; the caller only has to show the dialog,
 * which destroys itself once closed.
 */
#include "ui/frm_ver.h"

#include "ui/look.h"
#include "ui/twips.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace kavrel::ui {

// The minor number is padded with zeros to two digits but never cut: 5 gives "05", 100 stays
// "100".
QString versionText(int major, int minor) {
  return QStringLiteral("Ver ") + QString::number(major) + QLatin1Char('.') +
         QStringLiteral("%1").arg(minor, 2, 10, QLatin1Char('0'));
}

FrmVer::FrmVer(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("frmVer"));
  // Closing deletes the dialog, so it must be created with new. FrmMain holds it in a QPointer,
  // which then turns null and lets the next mnuHlp_Click build a fresh one.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("バージョン情報"));
  setWindowIcon(systemIcon());
  setFont(uiFont(9.75));

  auto* title = new QLabel(QStringLiteral("ぽんてらの圧縮・解凍"), this);
  title->setObjectName(QStringLiteral("lblTitle"));
  title->setFont(uiFont(11.25));
  title->setGeometry(twipsRect(480, 240, 2295, 255));

  lblVer_ = new QLabel(versionText(kVersionMajor, kVersionMinor), this);
  lblVer_->setObjectName(QStringLiteral("lblVer"));
  lblVer_->setFont(uiFont(9.75));
  lblVer_->setGeometry(twipsRect(1080, 540, 975, 195));

  auto* credit = new QLabel(QStringLiteral("Kavrel 開発者\nLinux / Qt 版"), this);
  credit->setObjectName(QStringLiteral("lblCredit"));
  credit->setFont(uiFont(9.75));
  credit->setGeometry(twipsRect(480, 960, 2295, 495));

  auto* picture = new QLabel(this);
  picture->setObjectName(QStringLiteral("Picture1"));
  picture->setGeometry(twipsRect(3000, 240, 510, 510));
  picture->setPixmap(systemIcon().pixmap(32, 32));
  picture->setAlignment(Qt::AlignCenter);

  cmdOk_ = new QPushButton(QStringLiteral("ＯＫ"), this);
  cmdOk_->setObjectName(QStringLiteral("cmdOk"));
  cmdOk_->setFont(uiFont(9));
  cmdOk_->setGeometry(twipsRect(3000, 960, 495, 375));
  connect(cmdOk_, &QPushButton::clicked, this, &QDialog::accept);

  // Not centred: a fixed place of the screen.
  const QScreen* screen = QGuiApplication::primaryScreen();
  // With no primary screen the offset counts from (0, 0).
  const QPoint origin = screen != nullptr ? screen->geometry().topLeft() : QPoint();
  setFixedSize(twipsSize(3855, 1695));
  // setGeometry places the client area, not the frame.
  setGeometry(QRect(origin + twipsPoint(1920, 2880), twipsSize(3855, 1695)));
}

}  // namespace kavrel::ui
