// Settings through the windows: the start-up load, txtDstDir saved at every
// keystroke, the check boxes saved on change, and the settings dialog's
// round trip through the real INI file of a temporary home.
#include "platform/ini_file.h"
#include "platform/protect.h"
#include "platform/user_paths.h"
#include "ui/frm_ini.h"
#include "ui/tests/ui_test_support.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QLineEdit>
#include <QTabBar>
#include <QTest>

namespace kavrel::ui {
namespace {

using testing::MainFixture;

// The keys the store holds, "Drives" (the test's own drive map) left out.
QStringList storedKeys(const QString& iniPath) {
  // The file is parsed afresh on each call, so the keys are those on disk at that moment, not what
  // a window or the store still holds in memory.
  const IniFile ini(iniPath);
  QStringList keys;
  for (const QString& section : ini.sections())
    for (const QString& key : ini.keys(section))
      if (section != QStringLiteral("Drives")) keys << section + QLatin1Char('/') + key;
  // Sorting makes the result independent of the order in the file. Expected lists must be in the
  // same order, where capitals come before small letters: "URL/name" stands before "dstDir/path".
  keys.sort();
  return keys;
}

// Splits key at its first slash: "dstDir/path" gives section "dstDir" and key "path". A missing
// key and a key stored empty both compare equal to QString(), so a test that must tell them apart
// also needs storedKeys().
QString stored(const QString& iniPath, const QString& key) {
  const qsizetype slash = key.indexOf(QLatin1Char('/'));
  return IniFile(iniPath).value(key.left(slash), key.mid(slash + 1)).value_or(QString());
}

// The nine names that FrmIni::box() is asked for. The cancel test walks this list to edit them
// all, so a box left out here would go untested there.
const char* const kBoxes[] = {"txtTxtEdt", "txtPicEdt", "txtBinEdt", "txtBrw", "txtUrl",
                              "txtSvr",    "txtUsr",    "txtPw",     "txtRDir"};

// The load puts the default folder into txtDstDir and that value ends up in the file. The other
// defaults stay in the record and the check boxes, without a key of their own.
TEST(SettingsUi, EmptyStoreGivesDefaultsAndSavesOnlyTheDestinationBack) {
  MainFixture f;
  FrmMain& window = f.create();
  EXPECT_EQ(f.appSet.txtEdt, QStringLiteral("c:\\windows\\notepad.exe"));
  EXPECT_EQ(f.appSet.picEdt, QStringLiteral("c:\\program files\\accessories\\mspaint.exe"));
  EXPECT_EQ(f.appSet.brwNam, QStringLiteral("c:\\Program Files\\Internet Explorer\\iExplore.exe"));
  EXPECT_TRUE(f.appSet.binEdt.isEmpty() && f.appSet.urlNam.isEmpty() && f.appSet.ftpSvr.isEmpty() &&
              f.appSet.ftpUsr.isEmpty() && f.appSet.ftpPw.isEmpty() && f.appSet.ftpRDir.isEmpty());
  EXPECT_EQ(window.txtDstDir()->text(), QStringLiteral("c:\\tmp"));
  EXPECT_TRUE(window.chkMkFol()->isChecked());
  EXPECT_TRUE(window.chkCpy()->isChecked());
  // An exact list, not a search for one key: any further default written at start would make it
  // longer and fail here.
  EXPECT_EQ(storedKeys(f.store.path()), QStringList{"dstDir/path"});
  EXPECT_EQ(stored(f.store.path(), "dstDir/path"), QStringLiteral("c:\\tmp"));
}

// The values must be saved before create(), because create() itself runs loadSettings().
TEST(SettingsUi, StoredValuesAreLoadedIntoTheWindowAndTheRecord) {
  MainFixture f;
  f.store.save("dstDir", "path", "D:\\out");
  // Both boxes are checked when nothing is stored, so "0" is the value that proves the key was
  // read; "1" alone would look the same as the default.
  f.store.save("chkMkFol", "value", "0");
  f.store.save("chkCpy", "value", "1");
  // txtEdt has a default that is not empty, which lets this key show the difference between stored
  // empty and not stored.
  f.store.save("App", "txtEdt", "");
  f.store.save("URL", "name", "http://example.org/");
  FrmMain& window = f.create();
  EXPECT_EQ(window.txtDstDir()->text(), QStringLiteral("D:\\out"));
  EXPECT_FALSE(window.chkMkFol()->isChecked());
  EXPECT_TRUE(window.chkCpy()->isChecked());
  EXPECT_TRUE(f.appSet.txtEdt.isEmpty()) << "a key stored empty reads empty, not the default";
  EXPECT_EQ(f.appSet.urlNam, QStringLiteral("http://example.org/"));
  // Commands read the window through mkFolChecked() and dstDirText(), so these must agree with the
  // widgets checked above.
  EXPECT_FALSE(window.mkFolChecked());
  EXPECT_EQ(window.dstDirText(), QStringLiteral("D:\\out"));
}

TEST(SettingsUi, DestinationIsSavedAtEveryKeystroke) {
  MainFixture f;
  FrmMain& window = f.create();
  window.show();
  window.txtDstDir()->clear();
  // The start stored c:\tmp here, so an empty result shows that clearing the box was saved too.
  EXPECT_EQ(stored(f.store.path(), "dstDir/path"), QString());
  QStringList seen;
  // One character at a time, with the file read after each. A save made only when the box loses
  // the focus would not give the four growing values expected below.
  for (const QChar c : QStringLiteral("d:\\x")) {
    QTest::keyClicks(window.txtDstDir(), QString(c));
    seen << stored(f.store.path(), "dstDir/path");
  }
  EXPECT_EQ(seen, (QStringList{"d", "d:", "d:\\", "d:\\x"}));
}

TEST(SettingsUi, CheckBoxesAreSavedOnClickAndReadAtTheNextStart) {
  MainFixture f;
  {
    FrmMain& window = f.create();
    window.show();
    QTest::mouseClick(window.chkCpy(), Qt::LeftButton);
    EXPECT_FALSE(window.chkCpy()->isChecked());
    EXPECT_EQ(stored(f.store.path(), "chkCpy/value"), QStringLiteral("0"));
    // Two clicks bring the box back to checked. The key did not exist before them, so the "1" read
    // below can only come from a save made on a click.
    QTest::mouseClick(window.chkMkFol(), Qt::LeftButton);
    QTest::mouseClick(window.chkMkFol(), Qt::LeftButton);
    EXPECT_EQ(stored(f.store.path(), "chkMkFol/value"), QStringLiteral("1"));
  }
  // create() replaces the fixture's window and destroys the earlier one, which leaves the first
  // reference dangling; the inner block keeps it out of reach from here on. Only the store carries
  // the check boxes over.
  FrmMain& again = f.create();
  EXPECT_FALSE(again.chkCpy()->isChecked());
  EXPECT_FALSE(again.cpyChecked());
  EXPECT_TRUE(again.chkMkFol()->isChecked());
}

TEST(SettingsUi, DialogShowsTheRecordAndOkWritesAllNineKeys) {
  MainFixture f;
  FrmMain& window = f.create();
  // The record is changed after the load and nothing is saved, so the dialog can show these values
  // only by reading the record, not the file.
  f.appSet.ftpSvr = QStringLiteral("ftp.example.org");
  f.appSet.ftpPw = QStringLiteral("s3cret");
  window.mnuViw_Click(1);
  FrmIni* dialog = window.frmIni();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->box("txtTxtEdt")->text(), f.appSet.txtEdt);
  EXPECT_EQ(dialog->box("txtSvr")->text(), QStringLiteral("ftp.example.org"));
  EXPECT_EQ(dialog->box("txtPw")->echoMode(), QLineEdit::Password);
  // displayText() is what the box draws: six mask characters for a password of six, while text()
  // would still return the real one.
  EXPECT_EQ(dialog->box("txtPw")->displayText(), QStringLiteral("******"));

  dialog->box("txtTxtEdt")->clear();
  dialog->box("txtRDir")->setText(QStringLiteral("/pub"));
  QTest::mouseClick(dialog->cmdOk(), Qt::LeftButton);

  EXPECT_TRUE(f.appSet.txtEdt.isEmpty());
  EXPECT_EQ(f.appSet.ftpRDir, QStringLiteral("/pub"));
  const QString ini = f.store.path();
  // OK adds nine keys to the dstDir/path stored at start, including those whose boxes are empty or
  // were not touched. The check boxes have no key because they were never clicked.
  EXPECT_EQ(storedKeys(ini), (QStringList{"App/binEdt", "App/picEdt", "App/txtEdt", "Browser/name", "FTP/password",
                                          "FTP/remotedir", "FTP/server", "FTP/user", "URL/name", "dstDir/path"}));
  // Together with the key list above this means the key exists and is empty; the value alone would
  // also fit a missing key.
  EXPECT_EQ(stored(ini, "App/txtEdt"), QString());
  EXPECT_EQ(stored(ini, "FTP/remotedir"), QStringLiteral("/pub"));
  EXPECT_NE(stored(ini, "FTP/password"), QStringLiteral("s3cret")) << "the password is stored sealed";
  // Sealing has to be reversible, since the next load needs the password itself.
  EXPECT_EQ(unseal(stored(ini, "FTP/password")), QStringLiteral("s3cret"));
  // The next start reads the emptied box as empty.
  FrmMain& again = f.create();
  // Only the load inside create() matters here. It fills the same f.appSet again, and with
  // App/txtEdt missing it would bring back the notepad default.
  Q_UNUSED(again);
  EXPECT_TRUE(f.appSet.txtEdt.isEmpty());
}

TEST(SettingsUi, CancelDropsEditsAndWritesNothing) {
  MainFixture f;
  FrmMain& window = f.create();
  // Key list and record are both copied before the dialog opens, for comparison after Cancel.
  const QStringList before = storedKeys(f.store.path());
  const AppSettings record = f.appSet;
  window.mnuViw_Click(1);
  for (const char* name : kBoxes) window.frmIni()->box(name)->setText(QStringLiteral("edited"));
  QTest::mouseClick(window.frmIni()->cmdCancel(), Qt::LeftButton);
  // No event loop runs in the test, so deferred deletions have to be delivered by hand. The closed
  // dialog is then out of the way before the next showing.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // Only dstDir/path is stored at this point, so a save of the dialog would show up as nine more
  // keys.
  EXPECT_EQ(storedKeys(f.store.path()), before);
  EXPECT_EQ(f.appSet.txtEdt, record.txtEdt);
  EXPECT_EQ(f.appSet.ftpPw, record.ftpPw);
  window.mnuViw_Click(1);
  EXPECT_EQ(window.frmIni()->box("txtTxtEdt")->text(), record.txtEdt) << "reopening shows the old values";
}

TEST(SettingsUi, DialogHasThreeTabsNineBoxesAtTheirPlacesAndOpensOnTheFirstTab) {
  MainFixture f;
  FrmMain& window = f.create();
  window.mnuViw_Click(1);
  FrmIni* dialog = window.frmIni();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("設定"));
  // Expected sizes go through the same twips conversion as the layout, so the test does not depend
  // on the screen's DPI.
  EXPECT_EQ(dialog->size(), twipsSize(6585, 4155));
  EXPECT_FALSE(dialog->windowFlags() & Qt::WindowCloseButtonHint);
  testing::expectTwips(dialog->tabs(), 30, 0, 6555, 3495);
  testing::expectTwips(dialog->cmdOk(), 2280, 3690, 825, 375);
  testing::expectTwips(dialog->cmdCancel(), 3840, 3690, 825, 375);
  EXPECT_EQ(dialog->cmdOk()->text(), QStringLiteral("OK"));
  EXPECT_EQ(dialog->cmdCancel()->text(), QStringLiteral("ｷｬﾝｾﾙ"));
  ASSERT_EQ(dialog->tabs()->count(), 3);
  EXPECT_EQ(dialog->tabs()->tabBar()->tabText(0), QStringLiteral("ｱﾌﾟﾘｹｰｼｮﾝ"));
  EXPECT_EQ(dialog->tabs()->tabBar()->tabText(1), QStringLiteral("FTP"));
  EXPECT_EQ(dialog->tabs()->tabBar()->tabText(2), QStringLiteral("ﾎｰﾑﾍﾟｰｼﾞ"));
  // At 96 DPI, 520 twips are 34.67 pixels, rounded to 35.
  EXPECT_EQ(dialog->tabs()->tabBar()->height(), twipsToPixels(520));

  // One row for each box: its page, its place and width, then the text, place and width of its
  // label, all in twips. Heights are the same for every row, 285 for a box and 255 for a label, so
  // they stand in the loop.
  const struct {
    const char* box;
    int tab, left, top, width;
    const char* label;
    int labelLeft, labelTop, labelWidth;
  } rows[] = {
      {"txtTxtEdt", 0, 1290, 870, 4785, "ﾃｷｽﾄｴﾃﾞｨﾀ：", 270, 900, 975},
      {"txtPicEdt", 0, 1260, 1380, 4815, "画像ｿﾌﾄ：", 450, 1410, 855},
      {"txtBinEdt", 0, 1260, 1920, 4815, "ﾊﾞｲﾅﾘｴﾃﾞｨﾀ：", 210, 1920, 1035},
      {"txtBrw", 0, 1230, 2430, 4845, "ﾌﾞﾗｳｻﾞ：", 510, 2460, 675},
      {"txtSvr", 1, 1560, 900, 4455, "FTPｻｰﾊﾞ：", 630, 960, 855},
      {"txtUsr", 1, 1560, 1380, 4425, "ﾕｰｻﾞID：", 780, 1440, 735},
      {"txtPw", 1, 1530, 1890, 4485, "ﾊﾟｽﾜｰﾄﾞ：", 690, 1920, 735},
      {"txtRDir", 1, 1530, 2400, 4515, "転送先ﾃﾞｨﾚｸﾄﾘ：", 150, 2430, 1335},
      {"txtUrl", 2, 930, 1380, 5235, "URL：", 360, 1410, 495},
  };
  for (const auto& row : rows) {
    // Names the row in each failure message, as the checks below are the same for all nine.
    SCOPED_TRACE(row.box);
    QLineEdit* box = dialog->box(row.box);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->parentWidget(), dialog->tabs()->page(row.tab));
    // Pages share the tab control's coordinates.
    EXPECT_EQ(box->mapTo(dialog->tabs(), QPoint(0, 0)), twipsPoint(row.left, row.top));
    EXPECT_EQ(box->size(), twipsSize(row.width, 285));
    // A label's name is its box's with the first three letters exchanged: "txtSvr" gives "lblSvr".
    // A renamed box therefore needs its label renamed as well.
    auto* label = dialog->tabs()->page(row.tab)->findChild<QLabel*>(QStringLiteral("lbl") + QLatin1String(row.box).mid(3));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QString::fromUtf8(row.label));
    EXPECT_EQ(label->mapTo(dialog->tabs(), QPoint(0, 0)), twipsPoint(row.labelLeft, row.labelTop));
    EXPECT_EQ(label->size(), twipsSize(row.labelWidth, 255));
  }
  auto* note = dialog->tabs()->page(2)->findChild<QLabel*>(QStringLiteral("lblNote"));
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->text(), QStringLiteral("表示するﾎｰﾑﾍﾟｰｼﾞのURLを指定してください。"));

  // Left on the FTP tab and closed: the next showing starts on the first.
  dialog->show();
  // Leaves the first page, so that the index 0 expected at the end cannot be just the tab that was
  // already open.
  dialog->tabs()->setCurrentIndex(1);
  EXPECT_TRUE(dialog->tabs()->page(1)->isVisible());
  EXPECT_FALSE(dialog->tabs()->page(0)->isVisible());
  QTest::mouseClick(dialog->cmdOk(), Qt::LeftButton);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  window.mnuViw_Click(1);
  EXPECT_EQ(window.frmIni()->tabs()->currentIndex(), 0);
}

TEST(SettingsUi, SecondShowingKeepsTheUsersEdits) {
  MainFixture f;
  FrmMain& window = f.create();
  window.mnuViw_Click(1);
  window.frmIni()->box("txtUsr")->setText(QStringLiteral("half typed"));
  // The dialog is still open, so the second call must bring up the same boxes without filling them
  // from the record again.
  window.mnuViw_Click(1);
  EXPECT_EQ(window.frmIni()->box("txtUsr")->text(), QStringLiteral("half typed"));
  EXPECT_TRUE(f.appSet.ftpUsr.isEmpty()) << "nothing reaches the record before OK";
}

TEST(SettingsUi, PlainPasswordIsReadUnchangedAndSealedAtTheNextOk) {
  MainFixture f;
  // Saved without sealing, so the load has to accept a value that unseal() would not have produced
  // from a sealed one.
  f.store.save("FTP", "password", "plain-old");
  FrmMain& window = f.create();
  EXPECT_EQ(f.appSet.ftpPw, QStringLiteral("plain-old"));
  window.mnuViw_Click(1);
  QTest::mouseClick(window.frmIni()->cmdOk(), Qt::LeftButton);
  const QString now = stored(f.store.path(), "FTP/password");
  EXPECT_NE(now, QStringLiteral("plain-old"));
  // Stronger than the inequality above: it also fails if the plain text were merely wrapped in
  // something else.
  EXPECT_FALSE(now.contains(QStringLiteral("plain-old")));
  EXPECT_EQ(unseal(now), QStringLiteral("plain-old"));
}

// Values longer than a line edit's default limit of 32,767 characters go
// through the boxes whole.
TEST(SettingsUi, LongValuesAreKeptWhole) {
  MainFixture f;
  // 40,003 characters with the drive prefix, and 50,003 for the editor below, both above the
  // limit.
  const QString longPath = QStringLiteral("d:\\") + QString(40000, QLatin1Char('p'));
  const QString longEditor = QStringLiteral("c:\\") + QString(50000, QLatin1Char('e'));
  f.store.save("dstDir", "path", longPath);
  f.store.save("App", "txtEdt", longEditor);
  FrmMain& window = f.create();
  EXPECT_EQ(window.txtDstDir()->text().size(), longPath.size());
  // txtDstDir is written back during start-up, so a box that cut its text would shorten the stored
  // path without the user touching anything.
  EXPECT_EQ(stored(f.store.path(), "dstDir/path"), longPath) << "saved back whole at start";
  window.mnuViw_Click(1);
  EXPECT_EQ(window.frmIni()->box("txtTxtEdt")->text().size(), longEditor.size());
  QTest::mouseClick(window.frmIni()->cmdOk(), Qt::LeftButton);
  EXPECT_EQ(f.appSet.txtEdt, longEditor);
  EXPECT_EQ(stored(f.store.path(), "App/txtEdt"), longEditor);
  // This box is not filled from the settings here, so its limit is tested directly, with a length
  // just above 32,767.
  window.txtCmpFil()->setText(QString(33000, QLatin1Char('n')));
  EXPECT_EQ(window.txtCmpFil()->text().size(), 33000);
}

// A person's edits of the file, one line that means nothing, and a damaged
// password key: both said once at start, the edits read as written, and OK
// in the settings dialog works.
TEST(SettingsUi, HandEditedFileAndDamagedKeyAtStart) {
  MainFixture f;
  const QString iniPath = f.store.path();
  {
    QFile ini(iniPath);
    // Append keeps what the fixture's store has already written, such as its drive map.
    ASSERT_TRUE(ini.open(QIODevice::Append));
    ini.write("[App]\ntxtEdt=c:\\windows\\notepad.exe,x\nnot a setting\n[dstDir]\npath=c:\\tmp\\a;b\n");
  }
  // The key's folder may not exist yet, and opening a file for writing does not create it.
  QDir().mkpath(QFileInfo(userKeyPath()).path());
  {
    QFile key(userKeyPath());
    ASSERT_TRUE(key.open(QIODevice::WriteOnly));
    key.write("short");
  }
  // A new store opened after the edits, since f.store was made before them. The window is built by
  // hand below because create() would use f.store.
  SettingsStore store(iniPath);
  // One scripted answer for each of the two expected messages.
  f.dialogs.answerMessage().answerMessage();
  FrmMain window(FrmMain::Parts{f.dialogs, store, f.fs, f.appSet, f.selDir, QString(), QStringLiteral("C:\\")});
  window.loadSettings();
  const QStringList said = f.dialogs.messages();
  // An assertion, because the lines below index the list.
  ASSERT_EQ(said.size(), 2);
  EXPECT_TRUE(said[0].contains(QStringLiteral("行目"))) << said[0].toStdString();
  EXPECT_TRUE(said[1].contains(QStringLiteral("key.damaged"))) << said[1].toStdString();
  EXPECT_EQ(f.appSet.txtEdt, QStringLiteral("c:\\windows\\notepad.exe,x"));
  EXPECT_EQ(window.txtDstDir()->text(), QStringLiteral("c:\\tmp\\a;b"));

  f.appSet.ftpPw = QStringLiteral("typed again");
  window.mnuViw_Click(1);
  QTest::mouseClick(window.frmIni()->cmdOk(), Qt::LeftButton);
  EXPECT_EQ(f.dialogs.messages().size(), 2) << "OK saves without a trap";
  // A successful round trip shows that OK sealed the password with a key that works, although the
  // one found at start was damaged.
  EXPECT_EQ(unseal(stored(iniPath, "FTP/password")), QStringLiteral("typed again"));
  QFile ini(iniPath);
  ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
  const QByteArray bytes = ini.readAll();
  // The line breaks on both sides show that the meaningless line is still a whole line of its own
  // after the save.
  EXPECT_TRUE(bytes.contains("\nnot a setting\n"));
  EXPECT_TRUE(bytes.contains("\ntxtEdt=c:\\windows\\notepad.exe,x\n")) << "no damage written back";
}

}  // namespace
}  // namespace kavrel::ui
