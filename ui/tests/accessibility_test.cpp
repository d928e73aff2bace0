// What a screen reader announces: every list and box of every window has a
// name of its own and a description.
#include "ui/frm_dir.h"
#include "ui/frm_ini.h"
#include "ui/tests/ui_test_support.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace kavrel::ui {
namespace {

void expectNamedAndDescribed(QWidget& window, int atLeast) {
  SCOPED_TRACE(window.objectName().toStdString());
  QStringList names;
  int seen = 0;
  for (QWidget* widget : window.findChildren<QWidget*>()) {
    const bool listOrBox = qobject_cast<QAbstractItemView*>(widget) || qobject_cast<QComboBox*>(widget) ||
                           qobject_cast<QLineEdit*>(widget) || qobject_cast<QPlainTextEdit*>(widget);
    // The line edit inside an editable combo box is the box's own.
    if (!listOrBox || qobject_cast<QComboBox*>(widget->parentWidget())) continue;
    ++seen;
    SCOPED_TRACE(widget->objectName().toStdString());
    QAccessibleInterface* announced = QAccessible::queryAccessibleInterface(widget);
    ASSERT_NE(announced, nullptr);
    const QString name = announced->text(QAccessible::Name);
    EXPECT_FALSE(name.isEmpty());
    EXPECT_FALSE(announced->text(QAccessible::Description).isEmpty());
    EXPECT_FALSE(names.contains(name)) << "two controls announced as " << name.toStdString();
    names << name;
  }
  EXPECT_GE(seen, atLeast);
}

TEST(Accessibility, EveryListAndBoxHasANameOfItsOwnAndADescription) {
  testing::MainFixture f;
  FrmMain& window = f.create();
  expectNamedAndDescribed(window, 6);
  FrmDir chooser(f.drives.map(), f.dialogs, QStringLiteral("C:\\"));
  chooser.setObjectName(QStringLiteral("frmDir"));
  expectNamedAndDescribed(chooser, 2);
  window.mnuViw_Click(1);
  ASSERT_NE(window.frmIni(), nullptr);
  expectNamedAndDescribed(*window.frmIni(), 9);
}

}  // namespace
}  // namespace kavrel::ui
