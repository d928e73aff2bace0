/*
 * Converts layout lengths between twips and pixels at the primary screen's logical DPI, asked for
 * on each call. Rectangles, sizes and points convert each number separately, so each is rounded
 * alone.
 */
#include "ui/twips.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

namespace kavrel::ui {

namespace {
constexpr double kTwipsPerInch = 1440.0;
}

// The vertical DPI serves for widths as well.
double logicalDpi() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen != nullptr ? screen->logicalDotsPerInchY() : 96.0;
}

int twipsToPixels(int twips) { return static_cast<int>(std::lround(twips * logicalDpi() / kTwipsPerInch)); }

// Not an exact inverse: at 96 DPI, 520 twips become 35 pixels, which give 525.
int pixelsToTwips(int pixels) { return static_cast<int>(std::lround(pixels * kTwipsPerInch / logicalDpi())); }

QRect twipsRect(int left, int top, int width, int height) {
  return QRect(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width), twipsToPixels(height));
}

QSize twipsSize(int width, int height) { return QSize(twipsToPixels(width), twipsToPixels(height)); }

QPoint twipsPoint(int left, int top) { return QPoint(twipsToPixels(left), twipsToPixels(top)); }

}  // namespace kavrel::ui
