#include "ui/frm_main.h"

#include "archive/mnu_arc.h"
#include "archive/mnu_bup.h"
#include "core/paths.h"
#include "files/mnu_div.h"
#include "files/mnu_fil.h"
#include "net/mnu_int.h"
#include "net/mnu_shl.h"
#include "platform/protect.h"
#include "ui/browse_lists.h"
#include "ui/desktop_notice.h"
#include "ui/frm_ini.h"
#include "ui/frm_ver.h"
#include "ui/list_chain.h"
#include "ui/look.h"
#include "ui/twips.h"
#include "ui/txt_log.h"
#include "ui/work_runner.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <limits>

namespace kavrel::ui {

namespace {
const QString kDstDirSection = QStringLiteral("dstDir");
const QString kDstDirKey = QStringLiteral("path");
const QString kMkFolSection = QStringLiteral("chkMkFol");
const QString kCpySection = QStringLiteral("chkCpy");
const QString kBrowsePrompt = QStringLiteral("圧縮・解凍先を指定してください。");
const QString kKeyReplacedText = QStringLiteral(
    "パスワードを守る鍵のファイルが壊れていたので、新しい鍵を作りました（古いファイルは key.damaged です）。"
    "保存されていたパスワードは読めません。設定でもう一度入力してください。");

int slot(MenuArray array) { return static_cast<int>(array); }

}  // namespace

QPoint mainWindowPlace(QSize screenTwips, QSize outerTwips) {
  return QPoint((screenTwips.width() - outerTwips.width()) / 2,
                (screenTwips.height() - outerTwips.height() - 200) / 2);
}

FrmMain::FrmMain(const Parts& parts, QWidget* parent)
    : QMainWindow(parent),
      dialogs_(parts.dialogs),
      store_(parts.store),
      fs_(parts.fs),
      appSet_(parts.appSet),
      selDir_(parts.selDir),
      workingFolder_(parts.workingFolder),
      txtLog_(new TxtLog),
      log_(*txtLog_),
      session_{*this, parts.dialogs, log_, parts.appSet, parts.fs, selection_, parts.selDir, parts.programFolder} {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(QStringLiteral("ぽんてらの圧縮・解凍"));
  setWindowIcon(systemIcon());
  setFont(uiFont(9));

  handlers_[slot(MenuArray::Arc)] = [this](int i) { mnuArc_Click(commandSession(), i); };
  handlers_[slot(MenuArray::Bup)] = [this](int i) { mnuBup_Click(commandSession(), i); };
  handlers_[slot(MenuArray::Fil)] = [this](int i) { mnuFil_Click(commandSession(), i); };
  handlers_[slot(MenuArray::Div)] = [this](int i) { mnuDiv_Click(commandSession(), i); };
  handlers_[slot(MenuArray::Shl)] = [this](int i) { mnuShl_Click(commandSession(), i); };
  handlers_[slot(MenuArray::Int)] = [this](int i) { mnuInt_Click(commandSession(), i); };
  handlers_[slot(MenuArray::Viw)] = [this](int i) { mnuViw_Click(i); };
  handlers_[slot(MenuArray::Hlp)] = [this](int) { mnuHlp_Click(); };
  handlers_[slot(MenuArray::Qut)] = [this](int) { mnuQut_Click(); };

  runner_ = new WorkRunner(*this);
  runner_->setFinishedUnseen([](const QString& command) { notifyWorkDone(command); });
  buildControls();
  buildButtons();
  buildMenus();
  setFocusOrder();
  applyOuterHeight();
}

FrmMain::~FrmMain() {
  delete frmIni_.data();
  delete frmVer_.data();
}

void FrmMain::buildControls() {
  client_ = new QWidget(this);
  client_->setObjectName(QStringLiteral("client"));
  paintBackground(*client_, kMainBackground);
  setCentralWidget(client_);

  auto* frame1 = placeTwips(new QGroupBox(QStringLiteral("操作対象"), client_), "Frame1", 60, 120, 2415, 5580);
  drvLB_ = placeTwips(new DriveListBox(fs_.driveMap(), frame1), "drvLB", 120, 300, 2175, 300);
  dirLB_ = placeTwips(new FolderListBox(fs_.driveMap(), frame1), "dirLB", 120, 675, 2172, 1770);
  filLB_ = placeTwips(new FileListBox(frame1), "filLB", 120, 2520, 2175, 2970);

  auto* frame2 = placeTwips(new QGroupBox(QStringLiteral("圧縮・解凍先"), client_), "Frame2", 2520, 120, 3312, 1815);
  placeTwips(new QLabel(QStringLiteral("圧縮・解凍先ﾌｫﾙﾀﾞ："), frame2), "lblDstDir", 120, 300, 2028, 192);
  txtDstDir_ = placeTwips(new QLineEdit(frame2), "txtDstDir", 300, 540, 2112, 270);
  cmdRef_ = placeTwips(new QPushButton(QStringLiteral("参照"), frame2), "cmdRef", 2520, 540, 555, 285);
  placeTwips(new QLabel(QStringLiteral("圧縮ﾌｧｲﾙ名：(無記入ならﾌｫﾙﾀﾞ名使用)"), frame2), "lblCmpFil", 120, 900, 3108, 168);
  txtCmpFil_ = placeTwips(new QLineEdit(frame2), "txtCmpFil", 300, 1140, 2355, 270);
  // A line edit cuts its text at 32,767 characters unless told otherwise;
  // the stored value must come back whole.
  for (QLineEdit* box : {txtDstDir_, txtCmpFil_}) box->setMaxLength(std::numeric_limits<int>::max());
  chkMkFol_ = placeTwips(new QCheckBox(QStringLiteral("ﾌｫﾙﾀﾞを作成して解凍"), frame2), "chkMkFol", 360, 1500, 2085, 180);
  chkMkFol_->setChecked(true);

  chkCpy_ = placeTwips(new QCheckBox(QStringLiteral("新しいﾌｧｲﾙのみ複写・移動"), client_), "chkCpy", 2880, 2040, 2865, 180);
  chkCpy_->setChecked(true);

  auto* frame3 = placeTwips(new QGroupBox(QStringLiteral("結果表示"), client_), "Frame3", 2520, 2400, 6372, 3315);
  txtLog_->setParent(frame3);
  placeTwips(txtLog_, "txtLog", 120, 300, 6132, 2925);

  // What screen readers announce; the two boxes share one frame, whose
  // title alone would name both.
  const struct {
    QWidget* control;
    const char* name;
    const char* description;
  } announced[] = {
      {drvLB_, "ﾄﾞﾗｲﾌﾞ", "操作対象のドライブ"},
      {dirLB_, "ﾌｫﾙﾀﾞ", "操作対象のフォルダ。クリックでそのフォルダに入ります"},
      {filLB_, "ﾌｧｲﾙ", "操作対象のファイル。選ばなければフォルダ全体が対象です"},
      {txtDstDir_, "圧縮・解凍先ﾌｫﾙﾀﾞ", "圧縮ファイルを作るフォルダ、解凍先のフォルダ"},
      {txtCmpFil_, "圧縮ﾌｧｲﾙ名", "作る圧縮ファイルの名前。無記入ならフォルダ名を使います"},
      {txtLog_, "結果表示", "コマンドの結果"},
  };
  for (const auto& entry : announced) {
    entry.control->setAccessibleName(QString::fromUtf8(entry.name));
    entry.control->setAccessibleDescription(QString::fromUtf8(entry.description));
  }

  // The chaining; the lists start at the process's working folder.
  chain_ = new ListChain(fs_.driveMap(), *drvLB_, *dirLB_, dialogs_, this);
  connect(dirLB_, &FolderListBox::pathChanged, this, [this] { dirLB_Change(); });
  chain_->start(workingFolder_);

  // Saved on every change, the load at start-up included.
  connect(txtDstDir_, &QLineEdit::textChanged, this, [this](const QString& text) {
    saveSetting(store_.save(kDstDirSection, kDstDirKey, text), "txtDstDir_Change");
  });
  connect(chkMkFol_, &QCheckBox::toggled, this, [this](bool checked) {
    saveSetting(store_.saveCheck(kMkFolSection, checked ? 1 : 0), "chkMkFol_Click");
  });
  connect(chkCpy_, &QCheckBox::toggled, this, [this](bool checked) {
    saveSetting(store_.saveCheck(kCpySection, checked ? 1 : 0), "chkCpy_Click");
  });
  connect(cmdRef_, &QPushButton::clicked, this, &FrmMain::cmdRef_Click);
}

void FrmMain::buildButtons() {
  for (const CommandButton& entry : kCommandButtons) {
    auto* made = new QPushButton(QString::fromUtf8(entry.caption), client_);
    made->setObjectName(buttonName(entry));
    made->setGeometry(twipsRect(entry.leftTwips, entry.topTwips, kButtonWidthTwips, kButtonHeightTwips));
    connect(made, &QPushButton::clicked, this,
            [this, array = entry.array, index = entry.index] { dispatch(array, index); });
  }
}

void FrmMain::buildMenus() {
  for (const MenuDefinition& definition : menuTable()) {
    QMenu* menu = menuBar()->addMenu(QString::fromUtf8(definition.caption));
    menu->setObjectName(QLatin1String(definition.name));
    for (int i = 0; i < definition.lineCount; ++i) {
      const MenuLine& line = definition.lines[i];
      if (line.separator) {
        menu->addSeparator()->setObjectName(QLatin1String(line.separatorName));
        continue;
      }
      QAction* action = menu->addAction(QString::fromUtf8(line.caption));
      action->setObjectName(controlName("mnu", line.array, line.index));
      if (*line.shortcut) action->setShortcut(QKeySequence(QLatin1String(line.shortcut)));
      connect(action, &QAction::triggered, this,
              [this, array = line.array, index = line.index] { dispatch(array, index); });
    }
  }
}

void FrmMain::setFocusOrder() {
  QWidget* previous = nullptr;
  for (const char* name : focusOrder()) {
    auto* widget = client_->findChild<QWidget*>(QLatin1String(name));
    if (widget == nullptr) continue;
    if (previous != nullptr) setTabOrder(previous, widget);
    previous = widget;
  }
  // The first in the order holds the focus when the window opens, so that
  // the space bar right after start-up presses "終了".
  if (QWidget* first = client_->findChild<QWidget*>(QLatin1String(focusOrder().front()))) first->setFocus();
}

void FrmMain::applyOuterHeight() {
  // The frame the window manager adds is known only once it is shown; until
  // then it counts as nothing. The client area never gets smaller than
  // designed.
  const int decoration = std::max(0, frameGeometry().height() - geometry().height());
  frameUsed_ = decoration;
  const int menuHeight = menuBar()->sizeHint().height();
  const int height = std::max(twipsToPixels(kMainOuterHeightTwips) - decoration,
                              menuHeight + twipsToPixels(kMainClientHeightTwips));
  setFixedSize(twipsToPixels(kMainClientWidthTwips), height);
}

void FrmMain::placeOnScreen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->geometry();
  const QSize outer = frameGeometry().size();
  const QPoint twips = mainWindowPlace(QSize(pixelsToTwips(area.width()), pixelsToTwips(area.height())),
                                       QSize(pixelsToTwips(outer.width()), pixelsToTwips(outer.height())));
  // move() places the outer frame.
  move(area.topLeft() + QPoint(twipsToPixels(twips.x()), twipsToPixels(twips.y())));
  placed_ = true;
}

bool FrmMain::event(QEvent* event) {
  const bool handled = QMainWindow::event(event);
  // The window manager's frame arrives after the window is shown, as a move
  // or resize: then the outer height and the place are worked out again
  // with it.
  if (shownOnce_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
    const int decoration = std::max(0, frameGeometry().height() - geometry().height());
    if (decoration != frameUsed_) {
      // Placed again only when the first frame arrives: later the user may
      // have moved the window.
      const bool firstFrame = frameUsed_ == 0;
      applyOuterHeight();
      if (placed_ && firstFrame) placeOnScreen();
    }
  }
  return handled;
}

void FrmMain::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shownOnce_) return;
  shownOnce_ = true;
  const int before = height();
  applyOuterHeight();
  if (height() != before) placeOnScreen();
}

void FrmMain::loadSettings() {
  // Said once, at start: a settings file with lines that cannot be read, and
  // a password key that had to be made anew.
  if (!store_.problem().isEmpty()) dialogs_.message(store_.problem());
  auto replaced = replaceDamagedKey();
  if (replaced.ok() && replaced.value()) dialogs_.message(kKeyReplacedText);
  appSet_ = store_.loadAppSettings();
  txtDstDir_->setText(store_.read(kDstDirSection, kDstDirKey, defaults::kDstDir));
  // A value different from the box's counts as a click and is saved back.
  chkMkFol_->setChecked(store_.readCheck(kMkFolSection, 1) == 1);
  chkCpy_->setChecked(store_.readCheck(kCpySection, 1) == 1);
}

void FrmMain::saveSetting(const Status& status, const char* procedure) {
  // A store that cannot be written is said once, not at every keystroke.
  if (status.ok() || saveFailureShown_) return;
  saveFailureShown_ = true;
  showTrap(dialogs_, status, QLatin1String(procedure));
}

void FrmMain::setHandler(MenuArray array, Handler handler) { handlers_[slot(array)] = std::move(handler); }

namespace {
// The commands whose work may take long; the launchers, the lists, the
// dialogs and Quit stay on the window thread.
bool runsOnWorker(MenuArray array) {
  switch (array) {
    case MenuArray::Arc:
    case MenuArray::Bup:
    case MenuArray::Fil:
    case MenuArray::Div:
    case MenuArray::Int:
      return true;
    default:
      return false;
  }
}

// The menu item's caption without its access key: "圧縮(&P)" gives "圧縮".
QString commandName(MenuArray array, int index) {
  for (const MenuDefinition& definition : menuTable()) {
    for (int i = 0; i < definition.lineCount; ++i) {
      const MenuLine& line = definition.lines[i];
      if (line.separator || line.array != array || line.index != index) continue;
      QString caption = QString::fromUtf8(line.caption);
      const qsizetype key = caption.indexOf(QStringLiteral("(&"));
      if (key >= 0) caption.truncate(key);
      return caption.trimmed();
    }
  }
  return kAppTitle;
}
}  // namespace

void FrmMain::dispatch(MenuArray array, int index) {
  // A click or key that reached a handler while work runs starts nothing.
  if (runner_->running()) return;
  const Handler& handler = handlers_[slot(array)];
  if (!handler) return;
  // No exception may leave a Qt slot or the worker: what a command did not
  // trap itself is shown as a trap of its handler. Canceled passes on to
  // the runner.
  auto guarded = [&](Dialogs& dialogs) {
    try {
      handler(index);
    } catch (const Failure& failure) {
      showTrap(dialogs, failure.status(), clickHandlerName(array));
    } catch (const SystemEnded&) {
      // Only a scripted seam returns from endSystem.
    } catch (const std::exception&) {
      showTrap(dialogs, Status::error(ErrorCode::IoError), clickHandlerName(array));
    }
  };
  if (!runsOnWorker(array)) {
    guarded(dialogs_);
    return;
  }
  try {
    runner_->run(commandName(array, index), session_, [&](Session& worker) {
      struct Current {
        Session*& slot;
        ~Current() { slot = nullptr; }
      } current{commandSession_};
      commandSession_ = &worker;
      guarded(worker.dialogs);
    });
  } catch (...) {
    showTrap(dialogs_, Status::error(ErrorCode::IoError), clickHandlerName(array));
  }
  if (closeAfterWork_) {
    closeAfterWork_ = false;
    close();
  }
}

void FrmMain::closeEvent(QCloseEvent* event) {
  if (runner_->running()) {
    // Nothing is asked: the work stops at its next safe point, then the
    // window closes.
    closeAfterWork_ = true;
    runner_->cancel();
    event->ignore();
    return;
  }
  QMainWindow::closeEvent(event);
}

void FrmMain::mnuViw_Click(int index) {
  switch (index) {
    case 0: {
      // The folder list first; its change re-reads the file list.
      Status status = dirLB_->refresh();
      if (!status.ok()) showTrap(dialogs_, status, QStringLiteral("mnuViw_Click"));
      break;
    }
    case 1:
      if (frmIni_) {
        frmIni_->raise();
        frmIni_->activateWindow();
      } else {
        frmIni_ = new FrmIni(appSet_, store_, dialogs_);
        frmIni_->show();
      }
      break;
    default: break;
  }
}

void FrmMain::mnuHlp_Click() {
  if (frmVer_) {
    frmVer_->raise();
    frmVer_->activateWindow();
    return;
  }
  frmVer_ = new FrmVer;
  frmVer_->show();
}

void FrmMain::mnuQut_Click() { dialogs_.endSystem(); }

void FrmMain::cmdRef_Click() {
  selDir_ = dialogs_.chooseFolder(kBrowsePrompt, txtDstDir_->text());
  if (isPresent(selDir_)) txtDstDir_->setText(selDir_);
}

void FrmMain::dirLB_Change() {
  Status status = filLB_->setHostFolder(dirLB_->hostPath());
  if (!status.ok()) showTrap(dialogs_, status, QStringLiteral("dirLB_Change"));
}

QString FrmMain::currentFolder() const { return dirLB_->path(); }
QStringList FrmMain::selectedFileNames() const { return filLB_->selectedNames(); }
QString FrmMain::dstDirText() const { return txtDstDir_->text(); }
QString FrmMain::cmpFilText() const { return txtCmpFil_->text(); }
bool FrmMain::mkFolChecked() const { return chkMkFol_->isChecked(); }
bool FrmMain::cpyChecked() const { return chkCpy_->isChecked(); }
uint32_t FrmMain::windowHandle() const { return static_cast<uint32_t>(effectiveWinId()); }

QPushButton* FrmMain::button(MenuArray array, int index) const {
  return client_->findChild<QPushButton*>(controlName("cmd", array, index));
}

QAction* FrmMain::menuItem(MenuArray array, int index) const {
  return findChild<QAction*>(controlName("mnu", array, index));
}

}  // namespace kavrel::ui
