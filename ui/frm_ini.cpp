/*
 * A settings dialog is generated from one table whose rows tie a text box to a string member of
 * AppSettings. The constructor copies the members into the boxes, and accept() copies them back
 * and saves, so cancelling leaves the caller's settings untouched. The boxes sit on the pages of a
 * small tab control that shows one page at a time and keeps its tab row above them. Boxes are
 * found again by object name, which makes the names in the table part of the logic.
 */
#include "ui/frm_ini.h"

#include "core/session.h"
#include "ui/look.h"
#include "ui/twips.h"

#include <QApplication>
#include <QFrame>
#include <QStyleFactory>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QTabBar>

#include <limits>

namespace kavrel::ui {

// ---- the tab control

namespace {

// Tabs of equal width filling the row, at the row's height.
class RowTabBar : public QTabBar {
 public:
  using QTabBar::QTabBar;
 protected:
  QSize tabSizeHint(int index) const override {
    Q_UNUSED(index);
    // Three tabs in a bar 300 pixels wide get 100 each; the division drops any remainder. The
    // count is tested first to avoid dividing by zero.
    return QSize(count() > 0 ? width() / count() : width(), height());
  }
  // The same size as the minimum keeps the bar from squeezing tabs below their equal share.
  QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }
};

}  // namespace

TabControl::TabControl(int tabHeightTwips, QWidget* parent)
    : QWidget(parent), tabHeight_(twipsToPixels(tabHeightTwips)), tabBar_(new RowTabBar(this)), pane_(new QFrame(this)) {
  tabBar_->setObjectName(QStringLiteral("tabBar"));
  tabBar_->setExpanding(true);
  tabBar_->setDrawBase(false);
  auto* frame = static_cast<QFrame*>(pane_);
  frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
  connect(tabBar_, &QTabBar::currentChanged, this, &TabControl::showPage);
}

// The page must be in pages_ before addTab, because the first tab becomes current at once and the
// signal runs showPage. Later tabs do not change the current index, so showPage is called directly
// to hide the new page.
QWidget* TabControl::addPage(const QString& caption) {
  auto* page = new QWidget(this);
  // A page covers the whole control, tab row included, so positions on it count from the control's
  // top edge.
  page->setGeometry(rect());
  pages_.push_back(page);
  tabBar_->addTab(caption);
  tabBar_->raise();
  showPage(tabBar_->currentIndex());
  return page;
}

int TabControl::count() const { return static_cast<int>(pages_.size()); }
int TabControl::currentIndex() const { return tabBar_->currentIndex(); }
void TabControl::setCurrentIndex(int index) { tabBar_->setCurrentIndex(index); }

void TabControl::showPage(int index) {
  for (int i = 0; i < count(); ++i) pages_[i]->setVisible(i == index);
  // The pages overlap the tab row, so the bar has to stay on top to be seen and clicked.
  tabBar_->raise();
}

void TabControl::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  tabBar_->setGeometry(0, 0, width(), tabHeight_);
  // The pane starts one pixel higher than the tabs end, to meet them without a gap, and is one
  // pixel taller to make up for it. With a height of 200 and tabs of 30 it runs from 29 for 171
  // pixels, down to 200.
  pane_->setGeometry(0, tabHeight_ - 1, width(), height() - tabHeight_ + 1);
  for (QWidget* page : pages_) page->setGeometry(rect());
  tabBar_->raise();
}

// ---- frmIni

namespace {

// One setting: its label, its box and the member it edits. tab is the page's index in the order of
// the addPage calls, and positions are in twips. The pointer to member lets a single loop load or
// store any of the fields.
struct BoxRow {
  int tab;
  const char* label;
  int labelLeft, labelTop, labelWidth;
  const char* name;
  int boxLeft, boxTop, boxWidth;
  QString AppSettings::*field;
  const char* description;  // what a screen reader says after the label
};

constexpr int kLabelHeight = 255;
constexpr int kBoxHeight = 285;

// In the order of loading and saving.
const BoxRow kRows[] = {
    {0, "ﾃｷｽﾄｴﾃﾞｨﾀ：", 270, 900, 975, "txtTxtEdt", 1290, 870, 4785, &AppSettings::txtEdt, "ﾃｷｽﾄﾎﾞﾀﾝで起動するプログラム"},
    {0, "画像ｿﾌﾄ：", 450, 1410, 855, "txtPicEdt", 1260, 1380, 4815, &AppSettings::picEdt, "画像ﾎﾞﾀﾝで起動するプログラム"},
    {0, "ﾊﾞｲﾅﾘｴﾃﾞｨﾀ：", 210, 1920, 1035, "txtBinEdt", 1260, 1920, 4815, &AppSettings::binEdt, "ﾊﾞｲﾅﾘﾎﾞﾀﾝで起動するプログラム"},
    {0, "ﾌﾞﾗｳｻﾞ：", 510, 2460, 675, "txtBrw", 1230, 2430, 4845, &AppSettings::brwNam, "ホームページを開くブラウザ"},
    {2, "URL：", 360, 1410, 495, "txtUrl", 930, 1380, 5235, &AppSettings::urlNam, "ブラウザで開くホームページのURL"},
    {1, "FTPｻｰﾊﾞ：", 630, 960, 855, "txtSvr", 1560, 900, 4455, &AppSettings::ftpSvr, "アップロード先のFTPサーバ"},
    {1, "ﾕｰｻﾞID：", 780, 1440, 735, "txtUsr", 1560, 1380, 4425, &AppSettings::ftpUsr, "FTPサーバのユーザID"},
    {1, "ﾊﾟｽﾜｰﾄﾞ：", 690, 1920, 735, "txtPw", 1530, 1890, 4485, &AppSettings::ftpPw, "FTPサーバのパスワード（保存時は暗号化されます）"},
    {1, "転送先ﾃﾞｨﾚｸﾄﾘ：", 150, 2430, 1335, "txtRDir", 1530, 2400, 4515, &AppSettings::ftpRDir, "FTPサーバ上の転送先ディレクトリ"},
};

}  // namespace

FrmIni::FrmIni(AppSettings& appSet, SettingsStore& store, Dialogs& dialogs, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      appSet_(appSet), store_(store), dialogs_(dialogs) {
  setObjectName(QStringLiteral("frmIni"));
  // Closing deletes the dialog, so it must be created with new and not be used by its owner
  // afterwards. The settings and the store are held by reference and must outlive it.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QStringLiteral("設定"));
  setWindowIcon(systemIcon());
  setFont(uiFont(9.75));
  setFixedSize(twipsSize(6585, 4155));

  tabs_ = placeTwips(new TabControl(520, this), "SSTab1", 30, 0, 6555, 3495);
  // Braced initializers are evaluated left to right, so the pages get the indexes 0, 1 and 2 that
  // kRows refers to.
  QWidget* pages[] = {tabs_->addPage(QStringLiteral("ｱﾌﾟﾘｹｰｼｮﾝ")), tabs_->addPage(QStringLiteral("FTP")),
                      tabs_->addPage(QStringLiteral("ﾎｰﾑﾍﾟｰｼﾞ"))};

  for (const BoxRow& row : kRows) {
    auto* label = new QLabel(QString::fromUtf8(row.label), pages[row.tab]);
    // Replaces the three-letter prefix: "txtSvr" gives "lblSvr".
    label->setObjectName(QStringLiteral("lbl") + QString::fromLatin1(row.name).mid(3));
    label->setGeometry(twipsRect(row.labelLeft, row.labelTop, row.labelWidth, kLabelHeight));
    auto* box = new QLineEdit(pages[row.tab]);
    box->setObjectName(QString::fromLatin1(row.name));
    box->setGeometry(twipsRect(row.boxLeft, row.boxTop, row.boxWidth, kBoxHeight));
    box->setMaxLength(std::numeric_limits<int>::max());  // not cut at 32,767 characters
    box->setText(appSet_.*row.field);
    label->setBuddy(box);
    box->setAccessibleName(label->text().chopped(1));  // without the colon
    box->setAccessibleDescription(QString::fromUtf8(row.description));
  }
  // Must come after the loop that creates the boxes; a name not in kRows would give a null pointer
  // here.
  QLineEdit* password = box("txtPw");
  showStars(*password);
  password->setEchoMode(QLineEdit::Password);

  auto* note = new QLabel(QStringLiteral("表示するﾎｰﾑﾍﾟｰｼﾞのURLを指定してください。"), pages[2]);
  note->setObjectName(QStringLiteral("lblNote"));
  note->setFont(uiFont(9));
  note->setGeometry(twipsRect(1350, 2040, 3945, 345));

  cmdOk_ = placeTwips(new QPushButton(QStringLiteral("OK"), this), "cmdOk", 2280, 3690, 825, 375);
  // Push buttons in a dialog are auto-default unless told otherwise, and Enter in a text box would
  // then press one of them. With both switched off, it does not.
  cmdOk_->setAutoDefault(false);
  cmdCancel_ = placeTwips(new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this), "cmdCancel", 3840, 3690, 825, 375);
  cmdCancel_->setAutoDefault(false);
  connect(cmdOk_, &QPushButton::clicked, this, &FrmIni::accept);
  connect(cmdCancel_, &QPushButton::clicked, this, &FrmIni::reject);
  tabs_->setCurrentIndex(0);
}

// findChild searches all levels, which it must, as the boxes are children of the pages and not of
// the dialog.
QLineEdit* FrmIni::box(const char* name) const { return findChild<QLineEdit*>(QString::fromLatin1(name)); }

void FrmIni::accept() {
  // Texts are stored as typed, with no trimming or checking, and an emptied box stores an empty
  // string.
  for (const BoxRow& row : kRows) appSet_.*row.field = box(row.name)->text();
  Status saved = store_.saveAppSettings(appSet_);
  // The dialog closes whether or not the save worked, and a failure is shown afterwards. The
  // settings in memory keep the new values even then.
  QDialog::accept();
  if (!saved.ok()) showTrap(dialogs_, saved, QStringLiteral("cmdOk_Click"));
}

}  // namespace kavrel::ui
