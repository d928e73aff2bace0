// The Qt dialog seam (real message boxes, prompt, chooser, pointer), the
// folder chooser frmDir, the browse button, and the version dialog frmVer.
#include "ui/frm_dir.h"
#include "ui/frm_ver.h"
#include "ui/qt_dialogs.h"
#include "ui/tests/ui_test_support.h"

#include <QDir>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <functional>

namespace kavrel::ui {
namespace {

using testing::expectTwips;
using testing::MainFixture;

// Runs inspect on the modal dialog once it is up.
void whenModal(std::function<void(QWidget*)> inspect) {
  // Call this before the blocking dialog call: the zero timer fires inside that dialog's own event
  // loop. The inspect function has to close the dialog, since the blocked call does not return
  // until then.
  QTimer::singleShot(0, [inspect = std::move(inspect)] {
    QWidget* modal = nullptr;
    // Up to 200 tries of 5 ms give the dialog about a second to appear. A dialog that is already
    // up is taken without waiting.
    for (int i = 0; i < 200 && modal == nullptr; ++i) {
      modal = QApplication::activeModalWidget();
      if (modal == nullptr) QTest::qWait(5);
    }
    // A failed ASSERT leaves this lambda, not the test around it, so inspect is not called with a
    // null widget.
    ASSERT_NE(modal, nullptr) << "no modal dialog came up";
    inspect(modal);
  });
}

// The order of the members matters: drives is built first because the constructor of seam takes
// its map. Message boxes, prompts and choosers all run through seam, and C:\start is the working
// folder that a chooser falls back to.
struct SeamFixture {
  SeamFixture() : drives(QStringLiteral("CD")), seam(drives.map(), QStringLiteral("C:\\start")) {
    testing::app();
    drives.makeFolder("C:\\start");
  }
  kavrel::testing::DriveSandbox drives;
  QtDialogs seam;
};

TEST(QtSeam, MessageBoxesCarryTheTitleAndTheButtonsWithTheirDefaults) {
  SeamFixture f;
  // Each row gives the kind of question, the buttons it must show, the default among them, the
  // button to press and the answer that press must yield. YesNo and YesNoDefaultNo show the same
  // buttons and differ in the default alone.
  const struct {
    Buttons buttons;
    QMessageBox::StandardButtons expected;
    QMessageBox::StandardButton defaultButton;
    QMessageBox::StandardButton press;
    Answer answer;
  } rows[] = {
      {Buttons::Ok, QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Ok, Answer::Ok},
      {Buttons::OkCancel, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok, QMessageBox::Cancel, Answer::Cancel},
      {Buttons::OkCancel, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok, QMessageBox::Ok, Answer::Ok},
      {Buttons::YesNo, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, QMessageBox::No, Answer::No},
      {Buttons::YesNo, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, QMessageBox::Yes, Answer::Yes},
      {Buttons::YesNoDefaultNo, QMessageBox::Yes | QMessageBox::No, QMessageBox::No, QMessageBox::Yes, Answer::Yes},
      {Buttons::YesNoDefaultNo, QMessageBox::Yes | QMessageBox::No, QMessageBox::No, QMessageBox::No, Answer::No},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.buttons));
    // Capturing row by reference works because message() below blocks until the box is closed, so
    // the lambda runs while the row is still in scope.
    whenModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->windowTitle(), QStringLiteral("Kavrel"));
      EXPECT_EQ(box->text(), QStringLiteral("本文"));
      EXPECT_EQ(box->standardButtons(), row.expected);
      EXPECT_EQ(box->defaultButton(), box->button(row.defaultButton));
      const std::pair<QMessageBox::StandardButton, const char*> captions[] = {
          {QMessageBox::Ok, "OK"}, {QMessageBox::Cancel, "ｷｬﾝｾﾙ"}, {QMessageBox::Yes, "はい(&Y)"},
          {QMessageBox::No, "いいえ(&N)"}};
      // The captions of all four buttons are listed once, and those the current box lacks are
      // skipped. An Ok box is checked against "OK" alone.
      for (const auto& [which, text] : captions) {
        if (box->button(which) != nullptr) {
          EXPECT_EQ(box->button(which)->text(), QString::fromUtf8(text));
        }
      }
      // The click ends the box's event loop, which lets message() return with the answer compared
      // below.
      box->button(row.press)->click();
    });
    EXPECT_EQ(f.seam.message(QStringLiteral("本文"), row.buttons), row.answer);
  }
}

TEST(QtSeam, EscapeInAYesNoQuestionAnswersNo) {
  SeamFixture f;
  // Escape has to pick No although Yes is the default here, so it must not act like Return.
  whenModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
  EXPECT_EQ(f.seam.message(QStringLiteral("?"), Buttons::YesNo), Answer::No);
  whenModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Return); });
  EXPECT_EQ(f.seam.message(QStringLiteral("?"), Buttons::YesNo), Answer::Yes) << "Yes is the default";
  whenModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Return); });
  EXPECT_EQ(f.seam.message(QStringLiteral("?"), Buttons::YesNoDefaultNo), Answer::No) << "No is the default";
}

TEST(QtSeam, PromptGivesTheTextOnOkAndEmptyOnCancel) {
  SeamFixture f;
  whenModal([](QWidget* modal) {
    auto* dialog = qobject_cast<QInputDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Kavrel"));
    EXPECT_EQ(dialog->labelText(), QStringLiteral("新しい名前"));
    EXPECT_EQ(dialog->textValue(), QStringLiteral("old.txt"));
    EXPECT_EQ(dialog->okButtonText(), QStringLiteral("OK"));
    EXPECT_EQ(dialog->cancelButtonText(), QStringLiteral("ｷｬﾝｾﾙ"));
    dialog->setTextValue(QStringLiteral("new.txt"));
    dialog->accept();
  });
  // The title argument is empty here, so the box carries the application's title, as checked
  // above. The next call passes a title of its own and must show that one.
  EXPECT_EQ(f.seam.prompt(QStringLiteral("新しい名前"), QString(), QStringLiteral("old.txt")), QStringLiteral("new.txt"));
  whenModal([](QWidget* modal) {
    EXPECT_EQ(modal->windowTitle(), QStringLiteral("分割"));
    qobject_cast<QDialog*>(modal)->reject();
  });
  // Cancel gives an empty string and not the preset 1400, so callers can take empty as "do
  // nothing".
  EXPECT_EQ(f.seam.prompt(QStringLiteral("KB"), QStringLiteral("分割"), QStringLiteral("1400")), QString());
}

TEST(QtSeam, PasswordPromptShowsStarsAndGivesTheTextOnOk) {
  SeamFixture f;
  whenModal([](QWidget* modal) {
    auto* dialog = qobject_cast<QInputDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("ﾊﾟｽﾜｰﾄﾞの入力"));
    EXPECT_EQ(dialog->labelText(), QStringLiteral("a.zip"));
    EXPECT_EQ(dialog->okButtonText(), QStringLiteral("OK"));
    EXPECT_EQ(dialog->cancelButtonText(), QStringLiteral("ｷｬﾝｾﾙ"));
    auto* box = dialog->findChild<QLineEdit*>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->text().isEmpty()) << "no default text";
    QTest::keyClicks(box, QStringLiteral("pw"));
    // displayText() is what the user sees, so two typed characters show as two stars, while the
    // return value below still holds the real text.
    EXPECT_EQ(box->displayText(), QStringLiteral("**"));
    dialog->accept();
  });
  EXPECT_EQ(f.seam.promptPassword(QStringLiteral("a.zip"), QStringLiteral("ﾊﾟｽﾜｰﾄﾞの入力")), QStringLiteral("pw"));
  whenModal([](QWidget* modal) {
    EXPECT_EQ(modal->windowTitle(), QStringLiteral("Kavrel")) << "no title of its own: the application's";
    // reject() ends the dialog the way its Cancel button does.
    qobject_cast<QDialog*>(modal)->reject();
  });
  EXPECT_EQ(f.seam.promptPassword(QStringLiteral("a.zip"), QString()), QString());
}

TEST(QtSeam, BusyPointerIsOneOverrideNeverStacked) {
  SeamFixture f;
  // The override cursor belongs to the whole application, so one left over from an earlier test
  // would spoil the checks below. This makes sure that the start is clean.
  ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
  f.seam.setBusy(true);
  // Qt stacks override cursors, and each one pushed needs its own restore. If this second call
  // pushed another, the single reset below would leave the hourglass on.
  f.seam.setBusy(true);
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  f.seam.setBusy(false);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "one reset ends the hourglass";
  // A reset with no hourglass up must do nothing.
  f.seam.setBusy(false);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  {
    // The guard turns the pointer on when it is built and off when its scope ends, so an early
    // return cannot leave the hourglass behind.
    BusyPointer busy(f.seam);
    EXPECT_NE(QGuiApplication::overrideCursor(), nullptr);
  }
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(QtSeam, ABoxUnderTheHourglassShowsTheArrowThenTheHourglassAgain) {
  SeamFixture f;
  f.seam.setBusy(true);
  whenModal([](QWidget* modal) {
    // While the box waits for the user the pointer is an arrow. The busy state is not ended by
    // this, and the hourglass has to be back once message() returns.
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::ArrowCursor);
    qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->click();
  });
  f.seam.message(QStringLiteral("x"));
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  f.seam.setBusy(false);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(QtSeam, ChooserStartsAtThePresetAndOkGivesItsPath) {
  SeamFixture f;
  f.drives.makeFolder("D:\\dest\\Inner");
  whenModal([](QWidget* modal) {
    auto* chooser = qobject_cast<FrmDir*>(modal);
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->lblMsg()->text(), QStringLiteral("複写・移動先を指定してください。"));
    EXPECT_EQ(chooser->dirLB()->path(), QStringLiteral("D:\\dest\\Inner"));
    // The drive list must follow the preset as well: the working folder is on C, but the preset is
    // on D.
    EXPECT_EQ(chooser->drvLB()->drive(), QLatin1Char('D'));
    chooser->cmdOk()->click();
  });
  // The preset is written in another case than the folder on disk. It must still be found, and the
  // path that comes back has the case of the disk: d:\DEST\inner gives D:\dest\Inner.
  EXPECT_EQ(f.seam.chooseFolder(QStringLiteral("複写・移動先を指定してください。"), QStringLiteral("d:\\DEST\\inner")),
            QStringLiteral("D:\\dest\\Inner"));
}

// The chooser opens with C:\start as its current folder, so an empty result shows that Cancel, a
// window close and Escape each drop that folder instead of returning it.
TEST(QtSeam, ChooserCancelAndAnyOtherCloseGiveEmpty) {
  SeamFixture f;
  whenModal([](QWidget* modal) { qobject_cast<FrmDir*>(modal)->cmdCancel()->click(); });
  EXPECT_EQ(f.seam.chooseFolder(QStringLiteral("x"), QString()), QString());
  whenModal([](QWidget* modal) { modal->close(); });
  EXPECT_EQ(f.seam.chooseFolder(QStringLiteral("x"), QString()), QString());
  whenModal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
  EXPECT_EQ(f.seam.chooseFolder(QStringLiteral("x"), QString()), QString());
}

TEST(QtSeam, ChooserWithAFailingPresetStartsAtTheWorkingFolderQuietly) {
  SeamFixture f;
  // Three ways to fail: a missing folder on the working drive, a drive that the sandbox does not
  // have, and a missing folder on another existing drive. The last one also shows that the drive
  // list goes back to C along with the folder.
  for (const char* preset : {"c:\\no\\such", "Q:\\x", "D:\\missing"}) {
    SCOPED_TRACE(preset);
    whenModal([](QWidget* modal) {
      auto* chooser = qobject_cast<FrmDir*>(modal);
      ASSERT_NE(chooser, nullptr);
      // Only the chooser is up: no message came before it.
      EXPECT_EQ(chooser->dirLB()->path(), QStringLiteral("C:\\start"));
      EXPECT_EQ(chooser->drvLB()->drive(), QLatin1Char('C'));
      chooser->cmdOk()->click();
    });
    EXPECT_EQ(f.seam.chooseFolder(QStringLiteral("x"), QLatin1String(preset)), QStringLiteral("C:\\start"));
  }
}

TEST(FolderChooser, LayoutIsAsDesigned) {
  SeamFixture f;
  kavrel::testing::ScriptedDialogs dialogs;
  FrmDir chooser(f.drives.map(), dialogs, QStringLiteral("C:\\start"));
  EXPECT_EQ(chooser.windowTitle(), QStringLiteral("ディレクトリの指定"));
  // Sizes and places are given in twips, 1440 to the inch. At 96 dots per inch that is 15 to a
  // pixel, so 4515 by 2685 twips are 301 by 179 pixels.
  EXPECT_EQ(chooser.size(), twipsSize(4515, 2685));
  EXPECT_FALSE(chooser.windowFlags() & Qt::WindowCloseButtonHint);
  expectTwips(chooser.lblMsg(), 420, 180, 3975, 255);
  EXPECT_DOUBLE_EQ(chooser.lblMsg()->font().pointSizeF(), 11.25);
  expectTwips(chooser.findChild<QLabel*>(QStringLiteral("lblDrive")), 300, 660, 615, 255);
  expectTwips(chooser.drvLB(), 960, 600, 2175, 300);
  expectTwips(chooser.findChild<QLabel*>(QStringLiteral("lblFolder")), 300, 1080, 675, 255);
  expectTwips(chooser.dirLB(), 960, 960, 2175, 1560);
  expectTwips(chooser.cmdOk(), 3480, 1320, 735, 360);
  expectTwips(chooser.cmdCancel(), 3480, 1860, 735, 360);
  EXPECT_EQ(chooser.findChild<QLabel*>(QStringLiteral("lblDrive"))->text(), QStringLiteral("ﾄﾞﾗｲﾌﾞ："));
  EXPECT_EQ(chooser.findChild<QLabel*>(QStringLiteral("lblFolder"))->text(), QStringLiteral("ﾌｫﾙﾀﾞ："));
  EXPECT_EQ(chooser.cmdOk()->text(), QStringLiteral("ＯＫ"));
  EXPECT_EQ(chooser.cmdCancel()->text(), QStringLiteral("ｷｬﾝｾﾙ"));
}

TEST(FolderChooser, ListsAreChainedWithTheMainWindowsMessages) {
  SeamFixture f;
  // The folder must exist when the chooser is built, so that it gets into the list. It is deleted
  // afterwards, which leaves a row that points to nothing.
  f.drives.makeFolder("C:\\start\\gone");
  kavrel::testing::ScriptedDialogs dialogs;
  FrmDir chooser(f.drives.map(), dialogs, QStringLiteral("C:\\start"));
  chooser.show();
  QDir(f.drives.host("C:\\start\\gone")).removeRecursively();
  // Two answers are queued, one for each of the two messages that the steps below bring up.
  dialogs.answerMessage().answerMessage();
  // The row of the deleted folder is the last one, as it is the sole subfolder of C:\start.
  chooser.dirLB()->entryClicked(chooser.dirLB()->count() - 1);
  QDir(f.drives.folderOf('D')).removeRecursively();
  // The signal is emitted directly, which runs the chooser's own connection as if the user had
  // picked drive D, whose host folder is gone by now.
  Q_EMIT chooser.drvLB()->driveChosen('D');
  // The messages must come in the order of the steps: the folder list reports the error text with
  // the name of its handler, and the drive list reports that the drive is not ready.
  EXPECT_EQ(dialogs.messages(), (QStringList{errorDescription(ErrorCode::PathNotFound) + "(in dirLB_Click)",
                                             QStringLiteral("ﾄﾞﾗｲﾌﾞが準備されていません。たぶん？")}));
  // Neither failure may move the chooser: the folder stays at the last good one, and OK still
  // returns it.
  EXPECT_EQ(chooser.dirLB()->path(), QStringLiteral("C:\\start"));
  chooser.cmdOk()->click();
  EXPECT_EQ(chooser.selDir(), QStringLiteral("C:\\start"));
}

// Enter presses OK, the default button, wherever the focus is but on Cancel,
// where it presses Cancel.
TEST(FolderChooser, EnterPressesTheDefaultButton) {
  SeamFixture f;
  // Each row names the widget that gets the focus and the path expected after Enter. The empty
  // path stands for a cancelled chooser.
  const struct {
    const char* focus;
    const char* answer;
  } rows[] = {{"dirLB", "C:\\start"}, {"drvLB", "C:\\start"}, {"cmdOk", "C:\\start"}, {"cmdCancel", ""}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.focus);
    whenModal([focus = QLatin1String(row.focus)](QWidget* modal) {
      auto* target = modal->findChild<QWidget*>(focus);
      ASSERT_NE(target, nullptr);
      target->setFocus();
      QTest::keyClick(target, Qt::Key_Return);
      // Reached with the chooser still open when Enter did nothing. Cancelling it lets
      // chooseFolder() return, so the test reports a failure instead of hanging.
      if (modal->isVisible()) {
        ADD_FAILURE() << "Enter did not close the chooser";
        qobject_cast<FrmDir*>(modal)->cmdCancel()->click();
      }
    });
    EXPECT_EQ(f.seam.chooseFolder(QStringLiteral("x"), QString()), QString::fromUtf8(row.answer));
  }
}

TEST(BrowseButton, ConfirmedChoiceBecomesTheDestinationAndIsSaved) {
  MainFixture f;
  FrmMain& window = f.create();
  // The answer is queued before the click, since the chooser is asked for while the click is being
  // handled.
  f.dialogs.answerChooser(QStringLiteral("C:\\"));
  QTest::mouseClick(window.cmdRef(), Qt::LeftButton);
  ASSERT_EQ(f.dialogs.calls().size(), 1u);
  EXPECT_EQ(f.dialogs.calls()[0].text, QStringLiteral("圧縮・解凍先を指定してください。"));
  EXPECT_EQ(f.dialogs.calls()[0].defaultText, QStringLiteral("c:\\tmp")) << "preset from txtDstDir";
  // One confirmed choice has to reach three places: the text box, the shared selDir and the stored
  // setting, from which it can be read again later.
  EXPECT_EQ(window.txtDstDir()->text(), QStringLiteral("C:\\"));
  EXPECT_EQ(f.selDir, QStringLiteral("C:\\"));
  EXPECT_EQ(f.store.read("dstDir", "path", QString()), QStringLiteral("C:\\"));
}

TEST(BrowseButton, CancelKeepsTheDestination) {
  MainFixture f;
  FrmMain& window = f.create();
  // An empty string is what the chooser gives on Cancel. Neither the text box nor selDir may
  // change then.
  f.dialogs.answerChooser(QString());
  QTest::mouseClick(window.cmdRef(), Qt::LeftButton);
  EXPECT_EQ(window.txtDstDir()->text(), QStringLiteral("c:\\tmp"));
  EXPECT_TRUE(f.selDir.isEmpty());
  f.dialogs.answerChooser(QStringLiteral(" "));
  QTest::mouseClick(window.cmdRef(), Qt::LeftButton);
  EXPECT_EQ(window.txtDstDir()->text(), QStringLiteral("c:\\tmp")) << "a lone space is no answer";
}

TEST(VersionDialog, ShowsTheVersionAtItsFixedPlace) {
  testing::app();
  EXPECT_EQ(versionText(2, 10), QStringLiteral("Ver 2.10"));
  // The minor number is padded to two digits, so 5 gives 2.05 and cannot be mistaken for 2.50.
  EXPECT_EQ(versionText(2, 5), QStringLiteral("Ver 2.05"));
  FrmVer dialog;
  // The dialog lives on the stack, so it must not delete itself when it closes. Turning the
  // attribute off also lets isVisible() be asked after the click on OK.
  dialog.setAttribute(Qt::WA_DeleteOnClose, false);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("バージョン情報"));
  EXPECT_EQ(dialog.lblVer()->text(), QStringLiteral("Ver 2.10"));
  EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
  dialog.show();
  const QPoint origin = QGuiApplication::primaryScreen()->geometry().topLeft();
  // The place is counted from the corner of the primary screen, which need not be at 0,0 when
  // there are several. At 15 twips to a pixel, the offset of 1920 by 2880 is 128 by 192 pixels.
  EXPECT_EQ(dialog.geometry(), QRect(origin + twipsPoint(1920, 2880), twipsSize(3855, 1695)));
  expectTwips(dialog.findChild<QLabel*>(QStringLiteral("lblTitle")), 480, 240, 2295, 255);
  EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("lblTitle"))->text(), QStringLiteral("ぽんてらの圧縮・解凍"));
  expectTwips(dialog.lblVer(), 1080, 540, 975, 195);
  expectTwips(dialog.findChild<QLabel*>(QStringLiteral("lblCredit")), 480, 960, 2295, 495);
  expectTwips(dialog.findChild<QLabel*>(QStringLiteral("Picture1")), 3000, 240, 510, 510);
  expectTwips(dialog.cmdOk(), 3000, 960, 495, 375);
  EXPECT_EQ(dialog.cmdOk()->text(), QStringLiteral("ＯＫ"));
  QTest::mouseClick(dialog.cmdOk(), Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
}  // namespace kavrel::ui
