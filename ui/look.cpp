/*
 * Gives the windows their common appearance: fonts with a fallback family, a filled background,
 * starred password boxes and an icon painted at run time. The helpers do not depend on each other,
 * but the styles and pixmaps need a live application object, so that must be created first.
 */
#include "ui/look.h"

#include <QApplication>
#include <QFontDatabase>
#include <QLineEdit>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QWidget>

namespace kavrel::ui {

namespace {

// The base style is a fresh instance made by name because QProxyStyle takes ownership of the style
// it is given.
class StarPasswordStyle : public QProxyStyle {
 public:
  // Over the application's own style, so that the box looks like the others.
  StarPasswordStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return '*';
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

}  // namespace

void showStars(QLineEdit& box) {
  auto* style = new StarPasswordStyle;
  // setStyle does not take ownership, so the box becomes the parent and deletes the style along
  // with itself.
  style->setParent(&box);
  box.setStyle(style);
}

void installFontFallback() {
  QFont::insertSubstitution(kUiFontFamily, kFallbackFontFamily);
}

QFont uiFont(double pointSize) {
  QFont font;
  font.setFamilies({kUiFontFamily, kFallbackFontFamily});
  font.setPointSizeF(pointSize);
  return font;
}

void paintBackground(QWidget& widget, const QColor& colour) {
  QPalette palette = widget.palette();
  palette.setColor(QPalette::Window, colour);
  widget.setPalette(palette);
  // Without this a child widget lets its parent's background show through and the new palette
  // colour has no effect.
  widget.setAutoFillBackground(true);
}

namespace {
// A parcel (the archive) over a folder tab: drawn, so that no image file has
// to travel with the program.
QPixmap drawIcon(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // The shapes below are laid out on a 32 x 32 grid: size 48 scales them by 1.5, size 16 by 0.5.
  painter.scale(size / 32.0, size / 32.0);
  painter.setPen(QPen(QColor(0x40, 0x30, 0x00), 1.2));
  painter.setBrush(QColor(0xF0, 0xC8, 0x40));
  painter.drawRect(QRectF(2.5, 8.5, 27, 20));
  painter.drawRect(QRectF(2.5, 5.5, 11, 3));
  painter.setBrush(QColor(0x30, 0x60, 0xC0));
  painter.drawRect(QRectF(9.5, 13.5, 13, 13));
  painter.setPen(QPen(Qt::white, 2));
  painter.drawLine(QPointF(16, 15), QPointF(16, 25));
  painter.drawLine(QPointF(11.5, 20), QPointF(20.5, 20));
  return pixmap;
}
}  // namespace

QIcon systemIcon() {
  static const QIcon icon = [] {
    QIcon made;
    for (int size : {16, 24, 32, 48}) made.addPixmap(drawIcon(size));
    return made;
  }();
  return icon;
}

}  // namespace kavrel::ui
