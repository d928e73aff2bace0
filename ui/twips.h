// twips.h: the one place where layout sizes in twips (1/1440 inch) become
// pixels: pixels = twips x logical DPI / 1440, with the logical DPI of the
// primary screen. Every window of ui/ places its controls through these.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

namespace kavrel::ui {

// Logical dots per inch of the primary screen (96 when there is none).
double logicalDpi();

int twipsToPixels(int twips);
int pixelsToTwips(int pixels);

// Left, Top, Width, Height in twips.
QRect twipsRect(int left, int top, int width, int height);
QSize twipsSize(int width, int height);
QPoint twipsPoint(int left, int top);

// Names a new control after its layout row and places it there (twips);
// returns the control.
template <class Widget>
Widget* placeTwips(Widget* widget, const char* name, int left, int top, int width, int height) {
  widget->setObjectName(QLatin1String(name));
  widget->setGeometry(twipsRect(left, top, width, height));
  return widget;
}

}  // namespace kavrel::ui
