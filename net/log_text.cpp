/*
 * Walks the text one UTF-16 unit at a time; the continue after each escape keeps the raw unit from
 * being appended as well.
 */
#include "net/log_text.h"

namespace kavrel {
namespace {

QString hex(char16_t c, int digits) { return QString::number(c, 16).toUpper().rightJustified(digits, QLatin1Char('0')); }

}  // namespace

QString shownInLog(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    switch (c) {
      case u'\r': out += QStringLiteral("\\r"); continue;
      case u'\n': out += QStringLiteral("\\n"); continue;
      case u'\t': out += QStringLiteral("\\t"); continue;
      default: break;
    }
    // CR, LF and tab have already left through the switch; 0x07 becomes \x07 and 0x85 becomes
    // \x85.
    if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0)) {
      out += QStringLiteral("\\x") + hex(c, 2);
      continue;
    }
    if (c == 0x2028 || c == 0x2029) {
      out += QStringLiteral("\\u") + hex(c, 4);
      continue;
    }
    out += text[i];
  }
  return out;
}

}  // namespace kavrel
