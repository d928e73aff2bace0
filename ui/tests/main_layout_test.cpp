// The main window's layout: every control at its twip position, the command
// panel from its table, the menu bar, the focus order, the fixed size, the
// outer height, the placement formula, caption, colour and fonts.
#include "ui/browse_lists.h"
#include "ui/look.h"
#include "ui/tests/ui_test_support.h"
#include "ui/txt_log.h"

#include <QCheckBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

namespace kavrel::ui {
namespace {

using testing::expectTwips;
using testing::MainFixture;

// The tests build the main window and compare it with expected values written out here, mostly in
// twips, so a change to the layout has to be made in the window and in these tables. Widgets are
// looked up by object name, and their parent, position and caption are then compared with a row.
// Showing the window is left to the tests that need the keyboard focus or the final outer size.
// Two tests need no window at all and check the conversion and placement functions with plain
// numbers.
struct Placed {
  const char* name;
  const char* parent;
  const char* caption;  // "" for none
  int left, top, width, height;
};

// Positions count from the parent's corner, not from the window's. cmdRef stands at 2520 inside
// Frame2, which itself starts at 2520, so it lies 5040 twips from the left edge of the client
// area. The command buttons are left out, as they have a test of their own.
const Placed kLayout[] = {
    {"Frame1", "client", "操作対象", 60, 120, 2415, 5580},
    {"drvLB", "Frame1", "", 120, 300, 2175, 300},
    {"dirLB", "Frame1", "", 120, 675, 2172, 1770},
    {"filLB", "Frame1", "", 120, 2520, 2175, 2970},
    {"Frame2", "client", "圧縮・解凍先", 2520, 120, 3312, 1815},
    {"lblDstDir", "Frame2", "圧縮・解凍先ﾌｫﾙﾀﾞ：", 120, 300, 2028, 192},
    {"txtDstDir", "Frame2", "", 300, 540, 2112, 270},
    {"cmdRef", "Frame2", "参照", 2520, 540, 555, 285},
    {"lblCmpFil", "Frame2", "圧縮ﾌｧｲﾙ名：(無記入ならﾌｫﾙﾀﾞ名使用)", 120, 900, 3108, 168},
    {"txtCmpFil", "Frame2", "", 300, 1140, 2355, 270},
    {"chkMkFol", "Frame2", "ﾌｫﾙﾀﾞを作成して解凍", 360, 1500, 2085, 180},
    {"chkCpy", "client", "新しいﾌｧｲﾙのみ複写・移動", 2880, 2040, 2865, 180},
    {"Frame3", "client", "結果表示", 2520, 2400, 6372, 3315},
    {"txtLog", "Frame3", "", 120, 300, 6132, 2925},
};

// A failed qobject_cast gives null, so each line tries the next type. Check boxes and push buttons
// share the last cast, and lists and edit fields fall through to the empty string that their rows
// expect.
QString captionOf(const QWidget* widget) {
  if (auto* box = qobject_cast<const QGroupBox*>(widget)) return box->title();
  if (auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
  if (auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
  return QString();
}

TEST(MainLayout, EveryControlSitsAtItsTwipPositionInsideItsFrame) {
  MainFixture f;
  FrmMain& window = f.create();
  for (const Placed& row : kLayout) {
    SCOPED_TRACE(row.name);
    auto* widget = window.findChild<QWidget*>(QLatin1String(row.name));
    ASSERT_NE(widget, nullptr);
    // Checked along with the position, because the same numbers under another parent would put the
    // control somewhere else.
    EXPECT_EQ(widget->parentWidget()->objectName(), QLatin1String(row.parent));
    expectTwips(widget, row.left, row.top, row.width, row.height);
    EXPECT_EQ(captionOf(widget), QString::fromUtf8(row.caption));
  }
}

TEST(MainLayout, TheCommandPanelIsTheTableBuiltByALoop) {
  MainFixture f;
  FrmMain& window = f.create();
  // The table's own shape: 26 buttons in 4 columns x 7 rows, two cells empty.
  const int lefts[] = {5880, 6630, 7380, 8130};
  const int tops[] = {180, 480, 780, 1080, 1380, 1680, 1980};
  int cells[4][7] = {};
  for (const CommandButton& entry : kCommandButtons) {
    // Turns a position into a column: 7380 gives 2. A value that is not in the list gives 4, and
    // the assertions below stop the test before it can be used as an index.
    const int column = static_cast<int>(std::find(std::begin(lefts), std::end(lefts), entry.leftTwips) - lefts);
    const int row = static_cast<int>(std::find(std::begin(tops), std::end(tops), entry.topTwips) - tops);
    ASSERT_LT(column, 4);
    ASSERT_LT(row, 7);
    ++cells[column][row];
  }
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 7; ++r) {
      // The two gaps are at 7380, 1980 and at 8130, 1680, so 4 x 7 cells minus 2 leaves the 26
      // buttons.
      const bool empty = (c == 2 && r == 6) || (c == 3 && r == 5);
      // The cells hold counts and not flags, so two buttons in one place show up as 2.
      EXPECT_EQ(cells[c][r], empty ? 0 : 1) << "column " << c << " row " << r;
    }

  // Only direct children are counted, which leaves out cmdRef, a child of Frame2.
  EXPECT_EQ(window.client()->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly).size(), 26);
  const struct {
    const char* name;
    const char* caption;
    int left, top;
  } expected[] = {
      {"cmdArc(0)", "圧縮", 5880, 180},  {"cmdArc(1)", "解凍", 5880, 480},    {"cmdArc(2)", "一覧", 5880, 780},
      {"cmdBup(0)", "ﾊﾞｯｸup", 5880, 1080}, {"cmdBup(1)", "ﾘｽﾄｱ", 5880, 1380}, {"cmdDiv(0)", "分割", 5880, 1680},
      {"cmdDiv(1)", "結合", 5880, 1980},  {"cmdFil(0)", "複写", 6630, 180},    {"cmdFil(1)", "移動", 6630, 480},
      {"cmdFil(2)", "削除", 6630, 780},   {"cmdFil(3)", "ﾌｫﾙﾀﾞ", 6630, 1080}, {"cmdFil(4)", "名前", 6630, 1380},
      {"cmdFil(5)", "拡張子", 6630, 1680}, {"cmdFil(6)", "小文字", 6630, 1980}, {"cmdShl(0)", "ﾃｷｽﾄ", 7380, 180},
      {"cmdShl(1)", "画像", 7380, 480},   {"cmdShl(2)", "ﾊﾞｲﾅﾘ", 7380, 780},  {"cmdShl(3)", "HTML", 7380, 1080},
      {"cmdShl(4)", "実行", 7380, 1380},  {"cmdShl(5)", "ｺﾏﾝﾄﾞ", 7380, 1680}, {"cmdInt(0)", "FTP", 8130, 180},
      {"cmdInt(1)", "HP", 8130, 480},     {"cmdViw(0)", "更新", 8130, 780},    {"cmdViw(1)", "設定", 8130, 1080},
      {"cmdHlp", "版", 8130, 1380},       {"cmdQut", "終了", 8130, 1980},
  };
  for (const auto& row : expected) {
    SCOPED_TRACE(row.name);
    auto* button = window.client()->findChild<QPushButton*>(QLatin1String(row.name));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QString::fromUtf8(row.caption));
    // All buttons share one size, and it equals the grid step: 5880 + 750 = 6630 and 180 + 300 =
    // 480, so neighbours touch without a gap.
    expectTwips(button, row.left, row.top, 750, 300);
  }
}

TEST(MainLayout, MenuBarHasSixMenusWithCaptionsSeparatorsAndShortcuts) {
  MainFixture f;
  FrmMain& window = f.create();
  // Menu caption, then each line: item name + caption + shortcut, or "-" name.
  const std::vector<std::pair<const char*, std::vector<std::array<const char*, 3>>>> expected = {
      {"圧縮・解凍(&A)",
       {{"mnuArc(0)", "圧縮(&P)", ""}, {"mnuArc(1)", "解凍 (&U)", ""}, {"mnuArc(2)", "一覧表示(&L)", ""},
        {"-", "mnuBar1", ""}, {"mnuBup(0)", "ﾊﾞｯｸｱｯﾌﾟ(&B)", ""}, {"mnuBup(1)", "ﾘｽﾄｱ(&R)", ""},
        {"-", "mnuBar2", ""}, {"mnuQut", "終了(&X)", "Ctrl+Q"}}},
      {"ﾌｧｲﾙ管理(&F)",
       {{"mnuFil(0)", "複写(&C)", "Ctrl+C"}, {"mnuFil(1)", "移動(&M)", "Ctrl+X"}, {"mnuFil(2)", "削除(&D)", "Ctrl+D"},
        {"mnuFil(3)", "ﾌｫﾙﾀﾞ作成(&K)", ""}, {"mnuFil(4)", "名前変更(&N)", ""}, {"mnuFil(5)", "拡張子変更(&T)", ""},
        {"mnuFil(6)", "小文字変換(&L)", ""}, {"-", "mnuBar4", ""}, {"mnuDiv(0)", "ﾌｧｲﾙ分割(&B)", ""},
        {"mnuDiv(1)", "ﾌｧｲﾙ結合(&G)", ""}}},
      {"ｼｪﾙ(&S)",
       {{"mnuShl(0)", "ﾃｷｽﾄｴﾃﾞｨﾀ(&T)", ""}, {"mnuShl(1)", "画像ｿﾌﾄ(&P)", ""}, {"mnuShl(2)", "ﾊﾞｲﾅﾘｴﾃﾞｨﾀ(&B)", ""},
        {"mnuShl(3)", "HTML文書表示(&H)", ""}, {"mnuShl(4)", "AP実行(&X)", ""}, {"mnuShl(5)", "ｺﾏﾝﾄﾞ入力(&C)", ""}}},
      {"ｲﾝﾀｰﾈｯﾄ(&I)", {{"mnuInt(0)", "FTP(&F)", ""}, {"mnuInt(1)", "ﾎｰﾑﾍﾟｰｼﾞ表示(&H)", ""}}},
      {"表示(&V)", {{"mnuViw(0)", "表示内容更新(&F)", ""}, {"mnuViw(1)", "設定(&I)", ""}}},
      {"ﾍﾙﾌﾟ(&H)", {{"mnuHlp", "ﾊﾞｰｼﾞｮﾝ情報(&V)", ""}}},
  };
  const QList<QAction*> menus = window.menuBar()->actions();
  // The sizes must agree before the loops start, because both lists are read with the same index.
  ASSERT_EQ(menus.size(), static_cast<qsizetype>(expected.size()));
  for (size_t m = 0; m < expected.size(); ++m) {
    SCOPED_TRACE(expected[m].first);
    EXPECT_EQ(menus[m]->text(), QString::fromUtf8(expected[m].first));
    ASSERT_NE(menus[m]->menu(), nullptr);
    const QList<QAction*> lines = menus[m]->menu()->actions();
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(expected[m].second.size()));
    for (qsizetype i = 0; i < lines.size(); ++i) {
      const auto& want = expected[m].second[i];
      SCOPED_TRACE(want[1]);
      // In a separator row the second string is the object name and not a caption, so it is
      // compared differently and the rest is skipped.
      if (QLatin1String(want[0]) == QLatin1String("-")) {
        EXPECT_TRUE(lines[i]->isSeparator());
        EXPECT_EQ(lines[i]->objectName(), QLatin1String(want[1]));
        continue;
      }
      EXPECT_FALSE(lines[i]->isSeparator());
      EXPECT_EQ(lines[i]->objectName(), QLatin1String(want[0]));
      EXPECT_EQ(lines[i]->text(), QString::fromUtf8(want[1]));
      // An empty string makes an empty key sequence, equal to that of an item without a shortcut.
      // The rows with "" therefore also prove that no unexpected shortcut exists.
      EXPECT_EQ(lines[i]->shortcut(), QKeySequence(QLatin1String(want[2])));
    }
  }
}

TEST(MainLayout, FocusOrderStartsAtQuitAndRunsThroughEveryControl) {
  MainFixture f;
  FrmMain& window = f.create();
  const QStringList expected = {
      "cmdQut",    "cmdArc(0)", "cmdArc(1)", "cmdArc(2)", "cmdBup(0)", "cmdBup(1)", "cmdFil(0)", "cmdFil(1)",
      "cmdFil(2)", "cmdFil(3)", "cmdFil(4)", "cmdFil(5)", "cmdShl(0)", "cmdShl(1)", "cmdShl(2)", "cmdShl(3)",
      "cmdShl(4)", "cmdShl(5)", "cmdViw(0)", "cmdViw(1)", "cmdHlp",    "drvLB",     "dirLB",     "filLB",
      "txtDstDir", "txtCmpFil", "chkMkFol",  "txtLog",    "cmdInt(0)", "cmdInt(1)", "cmdDiv(0)", "cmdDiv(1)",
      "cmdRef",    "chkCpy",    "cmdFil(6)"};
  auto* start = window.findChild<QWidget*>(QStringLiteral("cmdQut"));
  ASSERT_NE(start, nullptr);
  QStringList chain;
  QWidget* widget = start;
  // The focus chain is a ring, so the walk ends when it is back at the start. The size limit stops
  // it if more controls turn up than expected.
  do {
    // Qt's chain also holds widgets that Tab passes over, such as labels and frames, and these are
    // skipped.
    if (widget->focusPolicy() & Qt::TabFocus) chain << widget->objectName();
    widget = widget->nextInFocusChain();
  } while (widget != start && chain.size() <= expected.size());
  EXPECT_EQ(chain, expected);
}

TEST(MainLayout, TabKeyWalksTheFocusOrderAndLeavesTheLogPane) {
  MainFixture f;
  FrmMain& window = f.create();
  ASSERT_TRUE(testing::showActive(window));
  QStringList walked;
  // There are 35 stops, and one more step shows that the walk comes round to the first.
  for (int i = 0; i < 36; ++i) {
    // The focus is read anew on each round. A control that kept Tab for itself would appear twice
    // in a row, which is how a log pane that traps the key would be found.
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    walked << focus->objectName();
    QTest::keyClick(focus, Qt::Key_Tab);
  }
  QStringList expected;
  // Takes the order from the window's own list; the test before this one compares the actual chain
  // with names written out in full.
  for (const char* name : focusOrder()) expected << QLatin1String(name);
  expected << expected.front();  // round to the start
  EXPECT_EQ(walked, expected);
}

TEST(MainLayout, WindowHasItsCaptionColourFixedSizeAndOuterHeight) {
  MainFixture f;
  FrmMain& window = f.create();
  EXPECT_EQ(window.windowTitle(), QStringLiteral("ぽんてらの圧縮・解凍"));
  EXPECT_EQ(window.client()->palette().color(QPalette::Window), QColor(0xC0, 0xC0, 0xC0));
  EXPECT_TRUE(window.client()->autoFillBackground());
  window.show();
  QApplication::processEvents();
  EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "the window must not be resizable";
  EXPECT_EQ(window.width(), twipsToPixels(8970));
  // The offscreen platform adds no frame: the outer height is the window's.
  EXPECT_EQ(window.frameGeometry().height(), twipsToPixels(6480));
  // The outer height is fixed at 6480, so at most 735 twips may go to the menu bar and anything
  // else around the client area.
  EXPECT_GE(window.client()->height(), twipsToPixels(5745)) << "the designed client area must fit";
  // Controls keep their places when the window is asked to change size.
  const QRect before = window.findChild<QWidget*>(QStringLiteral("Frame3"))->geometry();
  window.resize(300, 200);
  QApplication::processEvents();
  EXPECT_EQ(window.width(), twipsToPixels(8970));
  EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("Frame3"))->geometry(), before);
}

TEST(MainLayout, TwipsBecomePixelsByTheLogicalDpi) {
  // The application object has to exist before the screen's resolution can be asked for.
  testing::app();
  const double dpi = logicalDpi();
  EXPECT_EQ(twipsToPixels(1440), qRound(dpi));
  EXPECT_EQ(twipsToPixels(750), qRound(750 * dpi / 1440));
  // The way back starts from a rounded pixel count, so the expected value is rounded twice as
  // well. At 96 dpi, 1440 twips are 96 pixels and come back as 1440; at a fractional resolution
  // the result may differ slightly.
  EXPECT_EQ(pixelsToTwips(twipsToPixels(1440)), qRound(qRound(dpi) * 1440 / dpi));
  // Each of the four values is converted by itself. At 96 dpi this gives 4, 8, 161 and 372 pixels.
  EXPECT_EQ(twipsRect(60, 120, 2415, 5580), QRect(twipsToPixels(60), twipsToPixels(120), twipsToPixels(2415),
                                                  twipsToPixels(5580)));
}

TEST(MainLayout, PlacementCentresWidthAndSitsHundredTwipsAboveTheMiddle) {
  // Across: (15360 - 9090) / 2 = 3135. Down: (11520 - 6480) / 2 = 2520, less 100 = 2420. In the
  // next line the screen is just 200 twips higher than the window, so the half of 100 is used up
  // and the result is 0.
  EXPECT_EQ(mainWindowPlace(QSize(15360, 11520), QSize(9090, 6480)), QPoint(3135, 2420));
  EXPECT_EQ(mainWindowPlace(QSize(9090, 6680), QSize(9090, 6480)), QPoint(0, 0));
}

TEST(MainLayout, WindowIsPlacedByTheFormulaOnTheScreen) {
  MainFixture f;
  FrmMain& window = f.create();
  // The height has to be set before placing, because the vertical position is worked out from it.
  window.applyOuterHeight();
  window.placeOnScreen();
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // The formula works in twips, so the pixel sizes are converted on the way in and the point on
  // the way out, with the same rounding as in the window.
  const QPoint twips = mainWindowPlace(QSize(pixelsToTwips(screen.width()), pixelsToTwips(screen.height())),
                                       QSize(pixelsToTwips(window.frameGeometry().width()),
                                             pixelsToTwips(window.frameGeometry().height())));
  // The screen's own corner is added because a screen need not start at 0, 0 of the desktop.
  EXPECT_EQ(window.frameGeometry().topLeft(), screen.topLeft() + twipsPoint(twips.x(), twips.y()));
}

TEST(MainLayout, FontsFallBackToIpaPGothic) {
  MainFixture f;
  FrmMain& window = f.create();
  for (const char* name : {"cmdQut", "lblDstDir", "txtDstDir", "Frame1"}) {
    SCOPED_TRACE(name);
    auto* widget = window.findChild<QWidget*>(QLatin1String(name));
    ASSERT_NE(widget, nullptr);
    // This is the family asked for, and the next check is the one really used, which QFontInfo
    // reports. The test thus needs IPAPGothic installed and the first family absent.
    EXPECT_EQ(widget->font().families().value(0), QStringLiteral("ＭＳ Ｐゴシック"));
    EXPECT_EQ(QFontInfo(widget->font()).family(), QStringLiteral("IPAPGothic"));
  }
}

}  // namespace
}  // namespace kavrel::ui
