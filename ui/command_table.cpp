/*
 * Names and menu contents are derived here from one pair, a menu array and an index. The name
 * functions turn the pair into the text of a control or handler, and the constant line tables are
 * gathered into the menu bar's definitions. The tables live for the whole run, so callers may keep
 * the references and pointers they get.
 */
#include "ui/command_table.h"

namespace kavrel::ui {

QString menuArrayName(MenuArray array) {
  switch (array) {
    case MenuArray::Arc: return QStringLiteral("Arc");
    case MenuArray::Bup: return QStringLiteral("Bup");
    case MenuArray::Fil: return QStringLiteral("Fil");
    case MenuArray::Div: return QStringLiteral("Div");
    case MenuArray::Shl: return QStringLiteral("Shl");
    case MenuArray::Int: return QStringLiteral("Int");
    case MenuArray::Viw: return QStringLiteral("Viw");
    case MenuArray::Hlp: return QStringLiteral("Hlp");
    case MenuArray::Qut: return QStringLiteral("Qut");
  }
  // Reached only by a value outside the enumerators. The switch has no default, so compilers that
  // check enum switches can report a newly added array that has no name.
  return QString();
}

// Fil gives "mnuFil_Click". The index plays no part, as one handler serves the whole array.
QString clickHandlerName(MenuArray array) {
  return QStringLiteral("mnu") + menuArrayName(array) + QStringLiteral("_Click");
}

bool isSingleItem(MenuArray array) { return array == MenuArray::Hlp || array == MenuArray::Qut; }

// The index is dropped for single items: "cmd" with Fil and 3 gives "cmdFil(3)", while "mnu" with
// Hlp and 0 gives "mnuHlp".
QString controlName(const char* prefix, MenuArray array, int index) {
  QString name = QLatin1String(prefix) + menuArrayName(array);
  if (!isSingleItem(array)) name += QLatin1Char('(') + QString::number(index) + QLatin1Char(')');
  return name;
}

namespace {

constexpr MenuLine item(MenuArray array, int index, const char* caption, const char* shortcut = "") {
  return {false, array, index, caption, shortcut, ""};
}
// The array and index here are only fillers. Test the separator flag before using them, or a
// separator would pass for an Arc command with index -1.
constexpr MenuLine separator(const char* name) { return {true, MenuArray::Arc, -1, "", "", name}; }

// A menu may mix arrays, so an item's position in the menu is not its index: ﾘｽﾄｱ is the sixth
// line here but Bup 1.
constexpr MenuLine kArcLines[] = {
    item(MenuArray::Arc, 0, "圧縮(&P)"),
    item(MenuArray::Arc, 1, "解凍 (&U)"),
    item(MenuArray::Arc, 2, "一覧表示(&L)"),
    separator("mnuBar1"),
    item(MenuArray::Bup, 0, "ﾊﾞｯｸｱｯﾌﾟ(&B)"),
    item(MenuArray::Bup, 1, "ﾘｽﾄｱ(&R)"),
    separator("mnuBar2"),
    item(MenuArray::Qut, 0, "終了(&X)", "Ctrl+Q"),
};
constexpr MenuLine kFilLines[] = {
    item(MenuArray::Fil, 0, "複写(&C)", "Ctrl+C"),
    item(MenuArray::Fil, 1, "移動(&M)", "Ctrl+X"),
    item(MenuArray::Fil, 2, "削除(&D)", "Ctrl+D"),
    item(MenuArray::Fil, 3, "ﾌｫﾙﾀﾞ作成(&K)"),
    item(MenuArray::Fil, 4, "名前変更(&N)"),
    item(MenuArray::Fil, 5, "拡張子変更(&T)"),
    item(MenuArray::Fil, 6, "小文字変換(&L)"),
    separator("mnuBar4"),
    item(MenuArray::Div, 0, "ﾌｧｲﾙ分割(&B)"),
    item(MenuArray::Div, 1, "ﾌｧｲﾙ結合(&G)"),
};
constexpr MenuLine kShlLines[] = {
    item(MenuArray::Shl, 0, "ﾃｷｽﾄｴﾃﾞｨﾀ(&T)"),
    item(MenuArray::Shl, 1, "画像ｿﾌﾄ(&P)"),
    item(MenuArray::Shl, 2, "ﾊﾞｲﾅﾘｴﾃﾞｨﾀ(&B)"),
    item(MenuArray::Shl, 3, "HTML文書表示(&H)"),
    item(MenuArray::Shl, 4, "AP実行(&X)"),
    item(MenuArray::Shl, 5, "ｺﾏﾝﾄﾞ入力(&C)"),
};
constexpr MenuLine kIntLines[] = {
    item(MenuArray::Int, 0, "FTP(&F)"),
    item(MenuArray::Int, 1, "ﾎｰﾑﾍﾟｰｼﾞ表示(&H)"),
};
constexpr MenuLine kViwLines[] = {
    item(MenuArray::Viw, 0, "表示内容更新(&F)"),
    item(MenuArray::Viw, 1, "設定(&I)"),
};
constexpr MenuLine kHlpLines[] = {
    item(MenuArray::Hlp, 0, "ﾊﾞｰｼﾞｮﾝ情報(&V)"),
};

// Taking the array by reference lets N be deduced, so lineCount follows the table when lines are
// added; kFilLines gives 10. The definition stores a pointer to the lines, not a copy, so the
// array passed must have static storage.
template <size_t N>
constexpr MenuDefinition menu(const char* name, const char* caption, const MenuLine (&lines)[N]) {
  return {name, caption, lines, static_cast<int>(N)};
}

}  // namespace

const std::array<MenuDefinition, 6>& menuTable() {
  // Static, because the function returns a reference to it. The size is part of the type: a menu
  // added here needs the 6 raised in the header too.
  static constexpr std::array<MenuDefinition, 6> kMenus{{
      menu("mnuTArc", "圧縮・解凍(&A)", kArcLines),
      menu("mnuTFil", "ﾌｧｲﾙ管理(&F)", kFilLines),
      menu("mnuTShl", "ｼｪﾙ(&S)", kShlLines),
      menu("mnuTInt", "ｲﾝﾀｰﾈｯﾄ(&I)", kIntLines),
      menu("mnuTViw", "表示(&V)", kViwLines),
      menu("mnuTHlp", "ﾍﾙﾌﾟ(&H)", kHlpLines),
  }};
  return kMenus;
}

const std::array<const char*, 35>& focusOrder() {
  // The texts must match controlName exactly, so single items carry no index. The 35 entries are
  // the 26 panel buttons and nine other controls; with fewer entries than the size, the rest would
  // be null pointers.
  static constexpr std::array<const char*, 35> kOrder{{
      "cmdQut",    "cmdArc(0)", "cmdArc(1)", "cmdArc(2)", "cmdBup(0)", "cmdBup(1)", "cmdFil(0)", "cmdFil(1)",
      "cmdFil(2)", "cmdFil(3)", "cmdFil(4)", "cmdFil(5)", "cmdShl(0)", "cmdShl(1)", "cmdShl(2)", "cmdShl(3)",
      "cmdShl(4)", "cmdShl(5)", "cmdViw(0)", "cmdViw(1)", "cmdHlp",    "drvLB",     "dirLB",     "filLB",
      "txtDstDir", "txtCmpFil", "chkMkFol",  "txtLog",    "cmdInt(0)", "cmdInt(1)", "cmdDiv(0)", "cmdDiv(1)",
      "cmdRef",    "chkCpy",    "cmdFil(6)",
  }};
  return kOrder;
}

}  // namespace kavrel::ui
