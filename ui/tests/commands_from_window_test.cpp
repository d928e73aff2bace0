// The window and the real commands together: buttons pressed in the main
// window drive the real handlers, libraries and files.
#include "tests/support/session_fixture.h"
#include "ui/browse_lists.h"
#include "ui/tests/ui_test_support.h"
#include "ui/txt_log.h"

#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace kavrel::ui {
namespace {

// GoogleTest builds a new fixture object for each TEST_F, so the files, logs and scripted dialog
// answers of one test do not reach the next.
struct WindowWithCommands : ::testing::Test {
  testing::MainFixture f{QStringLiteral("CD")};

  FrmMain& open(const QString& folder) { return f.create(folder, kavrel::testing::binFolder()); }
};

TEST_F(WindowWithCommands, CompressThenExtractThroughTheButtons) {
  f.drives.writeFile(QStringLiteral("C:\\work\\a.txt"), "alpha");
  // The big file sits beside a five-byte one, and both are compared byte for byte after the round
  // trip.
  f.drives.writeFile(QStringLiteral("C:\\work\\b.txt"), QByteArray(100000, 'b'));
  // This file is never selected, so its absence after extraction shows that the archive took the
  // selection and not the whole folder.
  f.drives.writeFile(QStringLiteral("C:\\work\\c.txt"), "not taken");
  f.drives.makeFolder(QStringLiteral("D:\\out"));
  FrmMain& window = open(QStringLiteral("C:\\work"));
  window.txtDstDir()->setText(QStringLiteral("D:\\out"));
  window.txtCmpFil()->setText(QStringLiteral("pack"));
  // The two calls must add up to one selection, since both files are expected back. They are
  // picked in the reverse of name order.
  window.filLB()->selectName(QStringLiteral("b.txt"));
  window.filLB()->selectName(QStringLiteral("a.txt"));

  // Index 0 of Arc compresses and index 1 extracts. The checks follow straight on, so the work has
  // to be finished when click() returns.
  window.button(MenuArray::Arc, 0)->click();
  EXPECT_TRUE(f.drives.exists(QStringLiteral("D:\\out\\pack.lzh")));
  EXPECT_TRUE(window.txtLog()->text().contains(QStringLiteral("a.txt"))) << window.txtLog()->text().toStdString();
  EXPECT_FALSE(f.dialogs.busy()) << "the pointer is back to the default";

  // Extract it again from D:\out into D:\out\pack\ (the check box is on).
  f.drives.writeFile(QStringLiteral("D:\\out\\unrelated.txt"), "x");
  // From here on the test uses the second window alone. The log of the first was read before this
  // call.
  FrmMain& second = open(QStringLiteral("D:\\out"));
  second.filLB()->selectName(QStringLiteral("pack.lzh"));
  second.txtDstDir()->setText(QStringLiteral("D:\\out"));
  second.button(MenuArray::Arc, 1)->click();
  EXPECT_EQ(f.drives.readFile(QStringLiteral("D:\\out\\pack\\a.txt")), "alpha");
  EXPECT_EQ(f.drives.readFile(QStringLiteral("D:\\out\\pack\\b.txt")), QByteArray(100000, 'b'));
  EXPECT_FALSE(f.drives.exists(QStringLiteral("D:\\out\\pack\\c.txt")));
  EXPECT_TRUE(f.dialogs.messages().isEmpty()) << f.dialogs.messages().join(QLatin1Char('|')).toStdString();
}

TEST_F(WindowWithCommands, CopyButtonCopiesTheSelectionIntoTheChosenFolder) {
  f.drives.writeFile(QStringLiteral("C:\\data\\a.txt"), "alpha");
  f.drives.makeFolder(QStringLiteral("D:\\bak"));
  FrmMain& window = open(QStringLiteral("C:\\data"));
  window.filLB()->selectName(QStringLiteral("a.txt"));
  // The answer must be queued before the click, because the handler asks for the folder while
  // click() is still running.
  f.dialogs.answerChooser(QStringLiteral("D:\\bak"));
  window.button(MenuArray::Fil, 0)->click();
  EXPECT_EQ(f.drives.readFile(QStringLiteral("D:\\bak\\a.txt")), "alpha");
  EXPECT_EQ(window.txtLog()->text(), QStringLiteral("Now copying ...\r\nSuccess to copy D:\\bak\\a.txt.\r\n"));
}

}  // namespace
}  // namespace kavrel::ui
