// command_table.h: the command table of the main window. Every command is
// the Click handler of one menu array (mnuArc, mnuFil, ...) called with an
// item index; each button of the panel and each menu item names its array
// and index here, once, and frmMain builds the buttons and the menus from
// these tables by a loop.
#pragma once

#include <QString>

#include <array>

namespace kavrel::ui {

// The menu arrays. Hlp and Qut are single items (index 0).
enum class MenuArray { Arc, Bup, Fil, Div, Shl, Int, Viw, Hlp, Qut };
inline constexpr int kMenuArrayCount = 9;

// "Arc", "Bup", ... as in the control names.
QString menuArrayName(MenuArray array);
// "mnuArc_Click" and so on: the tag a trap shows.
QString clickHandlerName(MenuArray array);
bool isSingleItem(MenuArray array);

// One button of the command panel (750 x 300 twips on the window itself).
struct CommandButton {
  MenuArray array;
  int index;
  const char* caption;  // UTF-8
  int leftTwips;
  int topTwips;
};

inline constexpr int kButtonWidthTwips = 750;
inline constexpr int kButtonHeightTwips = 300;

// Columns at Left 5880, 6630, 7380, 8130; rows at Top 180 ... 1980.
inline constexpr std::array<CommandButton, 26> kCommandButtons{{
    {MenuArray::Arc, 0, "圧縮", 5880, 180},
    {MenuArray::Arc, 1, "解凍", 5880, 480},
    {MenuArray::Arc, 2, "一覧", 5880, 780},
    {MenuArray::Bup, 0, "ﾊﾞｯｸup", 5880, 1080},
    {MenuArray::Bup, 1, "ﾘｽﾄｱ", 5880, 1380},
    {MenuArray::Div, 0, "分割", 5880, 1680},
    {MenuArray::Div, 1, "結合", 5880, 1980},
    {MenuArray::Fil, 0, "複写", 6630, 180},
    {MenuArray::Fil, 1, "移動", 6630, 480},
    {MenuArray::Fil, 2, "削除", 6630, 780},
    {MenuArray::Fil, 3, "ﾌｫﾙﾀﾞ", 6630, 1080},
    {MenuArray::Fil, 4, "名前", 6630, 1380},
    {MenuArray::Fil, 5, "拡張子", 6630, 1680},
    {MenuArray::Fil, 6, "小文字", 6630, 1980},
    {MenuArray::Shl, 0, "ﾃｷｽﾄ", 7380, 180},
    {MenuArray::Shl, 1, "画像", 7380, 480},
    {MenuArray::Shl, 2, "ﾊﾞｲﾅﾘ", 7380, 780},
    {MenuArray::Shl, 3, "HTML", 7380, 1080},
    {MenuArray::Shl, 4, "実行", 7380, 1380},
    {MenuArray::Shl, 5, "ｺﾏﾝﾄﾞ", 7380, 1680},
    {MenuArray::Int, 0, "FTP", 8130, 180},
    {MenuArray::Int, 1, "HP", 8130, 480},
    {MenuArray::Viw, 0, "更新", 8130, 780},
    {MenuArray::Viw, 1, "設定", 8130, 1080},
    {MenuArray::Hlp, 0, "版", 8130, 1380},
    {MenuArray::Qut, 0, "終了", 8130, 1980},
}};

// "cmdArc(0)", "cmdHlp", "mnuFil(3)", "mnuQut".
QString controlName(const char* prefix, MenuArray array, int index);
inline QString buttonName(const CommandButton& button) { return controlName("cmd", button.array, button.index); }

// One line of a menu: an item running array(index), or a separator.
struct MenuLine {
  bool separator;
  MenuArray array;
  int index;
  const char* caption;   // UTF-8, "&" marks the access key
  const char* shortcut;  // QKeySequence text, "" for none
  const char* separatorName;
};

struct MenuDefinition {
  const char* name;     // mnuTArc ...
  const char* caption;  // UTF-8
  const MenuLine* lines;
  int lineCount;
};

// The menu bar, in order.
const std::array<MenuDefinition, 6>& menuTable();

// Keyboard focus order of the main window, by control name; cmdQut first.
const std::array<const char*, 35>& focusOrder();

}  // namespace kavrel::ui
