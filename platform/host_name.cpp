/*
 * Turns host bytes into UTF-16 text and back while keeping bytes that are not UTF-8. Decoding
 * walks the bytes with decodeOne and, where that reports 0, stores one byte as a lone surrogate.
 * Encoding takes real surrogate pairs whole and turns lone escapes back into bytes. Both
 * directions share kEscapeBase, and the range in isEscape must match what decoding can produce.
 */
#include "platform/host_name.h"

namespace kavrel {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

// The range starts at 0xDC80, not 0xDC00, because bytes below 0x80 are ASCII and never escaped.
bool isEscape(char16_t c) { return c >= 0xDC80 && c <= 0xDCFF; }

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence at p (at most end - p bytes) and
// its code point, or 0 when the bytes there are not valid UTF-8.
int decodeOne(const unsigned char* p, const unsigned char* end, char32_t& code) {
  const unsigned char b = p[0];
  int length;
  char32_t minimum;
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2, code = b & 0x1F, minimum = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3, code = b & 0x0F, minimum = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4, code = b & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  // Checked before the loop, so a sequence cut off by the end of the name is refused without
  // reading past it.
  if (end - p < length) return 0;
  for (int i = 1; i < length; ++i) {
    if (!isContinuation(p[i])) return 0;
    code = (code << 6) | (p[i] & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  if (code < minimum || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
  return length;
}

}  // namespace

QString fromHostName(const char* bytes, qsizetype size) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  const auto* end = p + size;
  qsizetype ascii = 0;
  while (ascii < size && p[ascii] < 0x80) ++ascii;
  if (ascii == size) return QString::fromLatin1(bytes, size);
  QString out;
  out.reserve(size);
  out.append(QLatin1StringView(bytes, ascii));
  p += ascii;
  while (p < end) {
    if (*p < 0x80) {
      out.append(QChar(char16_t(*p++)));
      continue;
    }
    char32_t code = 0;
    const int length = decodeOne(p, end, code);
    if (length == 0) {
      // Only one byte is used up, so decoding resumes at the next: E3 81 41 gives U+DCE3, U+DC81
      // and "A".
      out.append(QChar(char16_t(kEscapeBase + *p++)));
      continue;
    }
    out.append(QChar::fromUcs4(code));
    p += length;
  }
  return out;
}

QByteArray toHostName(const QString& name) {
  QByteArray out;
  out.reserve(name.size());
  const char16_t* p = reinterpret_cast<const char16_t*>(name.utf16());
  const char16_t* end = p + name.size();
  while (p < end) {
    const char16_t c = *p;
    if (c < 0x80) {
      out.append(char(c));
      ++p;
      continue;
    }
    char32_t code = c;
    // A pair is consumed as two units, so its low half is not met on its own: U+10080 is D800
    // DC80, and a lone DC80 would be written as byte 80.
    if (QChar::isHighSurrogate(c) && p + 1 < end && QChar::isLowSurrogate(p[1])) {
      code = QChar::surrogateToUcs4(c, p[1]);
      p += 2;
    } else if (isEscape(c)) {
      out.append(char(c - kEscapeBase));
      ++p;
      continue;
    } else {
      ++p;
      // Any other lone surrogate has no byte form: the replacement character.
      if (QChar::isSurrogate(c)) code = 0xFFFD;
    }
    // The branches write all but the last six bits, which follow below for every length: U+3042
    // gives E3, 81, then 82.
    if (code < 0x800) {
      out.append(char(0xC0 | (code >> 6)));
    } else if (code < 0x10000) {
      out.append(char(0xE0 | (code >> 12)));
      out.append(char(0x80 | ((code >> 6) & 0x3F)));
    } else {
      out.append(char(0xF0 | (code >> 18)));
      out.append(char(0x80 | ((code >> 12) & 0x3F)));
      out.append(char(0x80 | ((code >> 6) & 0x3F)));
    }
    out.append(char(0x80 | (code & 0x3F)));
  }
  return out;
}

bool hasEscapedBytes(const QString& name) {
  for (const QChar c : name)
    if (isEscape(c.unicode())) return true;
  return false;
}

QString readableName(const QString& name) {
  if (!hasEscapedBytes(name)) return name;
  QString out;
  out.reserve(name.size() + 8);
  for (const QChar c : name) {
    if (isEscape(c.unicode())) {
      // Byte E9 is held as U+DCE9 and shows as "<E9>".
      out += QStringLiteral("<%1>").arg(unsigned(c.unicode() - kEscapeBase), 2, 16, QLatin1Char('0')).toUpper();
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace kavrel
