// look.h: the shared look of the windows: the "ＭＳ Ｐゴシック" fonts (with
// IPAPGothic standing in where that family is not installed), the window
// background C0C0C0 of the main window, and the system's icon.
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>

class QLineEdit;

class QWidget;

namespace kavrel::ui {

inline const QString kUiFontFamily = QStringLiteral("ＭＳ Ｐゴシック");
inline const QString kFallbackFontFamily = QStringLiteral("IPAPGothic");
inline const QColor kMainBackground{0xC0, 0xC0, 0xC0};

// Registers the fallback family for "ＭＳ Ｐゴシック"; call once after the
// application object exists.
void installFontFallback();
// "ＭＳ Ｐゴシック" at pointSize points.
QFont uiFont(double pointSize);
// Fills widget's background with colour (its own Window role).
void paintBackground(QWidget& widget, const QColor& colour);
// The system's icon (drawn here, 32 x 32 and smaller).
QIcon systemIcon();
// A password box shows "*" for every character (the style's hint).
void showStars(QLineEdit& box);

}  // namespace kavrel::ui
