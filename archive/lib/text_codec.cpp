/*
 * Turns stored member names into UTF-8. decodeName first makes 0xFF bytes separators, returns
 * ASCII and valid UTF-8 as they are, and sends the rest through iconv in convert. UTF-16 names
 * take their own path through Qt, and charsetOfCodePage supplies the charset name for a code page
 * number.
 */
#include "archive/lib/text_codec.h"

#include <QString>

#include <cerrno>
#include <iconv.h>

namespace kavrel::arc {
namespace {

bool isAscii(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

std::string convert(const std::string& raw, const char* charset) {
  iconv_t cd = iconv_open("UTF-8", charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // Unknown charset: keep what reads as UTF-8, mark the rest.
    std::string out;
    // Only ASCII survives here; each byte of a longer character becomes its own "_".
    for (unsigned char c : raw) out += c < 0x80 ? static_cast<char>(c) : '_';
    return out;
  }
  std::string out;
  char buffer[1024];
  char* in = const_cast<char*>(raw.data());
  size_t inLeft = raw.size();
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    const size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer, outPtr - buffer);
    if (r == static_cast<size_t>(-1)) {
      // A full output buffer is no error: its bytes are already appended, and iconv has moved in
      // and inLeft forward, so the loop carries on from there.
      if (errno == E2BIG) continue;
      // EILSEQ or EINVAL: one unreadable byte.
      out += '_';
      ++in;
      --inLeft;
      // Resets the conversion state, so the skipped byte does not affect the next one.
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace

bool isValidUtf8(const std::string& text) {
  const QByteArray bytes = QByteArray::fromStdString(text);
  // Qt replaces malformed bytes while decoding, so they do not survive the round trip and the
  // comparison fails.
  return QString::fromUtf8(bytes).toUtf8() == bytes;
}

std::string decodeName(const std::string& raw, const char* charset) {
  std::string separated = raw;
  for (char& c : separated)
    if (static_cast<unsigned char>(c) == 0xFF) c = '/';
  if (isAscii(separated)) return separated;
  // Invalid UTF-8 falls through to convert, which marks the bad bytes with "_".
  if (std::string(charset) == "UTF-8") {
    if (isValidUtf8(separated)) return separated;
  }
  return convert(separated, charset);
}

std::string decodeUtf16le(const std::string& raw) {
  QString text;
  // Testing i + 1 skips an odd last byte and copes with an empty name.
  for (size_t i = 0; i + 1 < raw.size(); i += 2)
    text += QChar(static_cast<char16_t>(static_cast<unsigned char>(raw[i]) | (static_cast<unsigned char>(raw[i + 1]) << 8)));
  // 0xFFFF is the two-byte form of the 0xFF separator.
  text.replace(QChar(0xFFFF), QLatin1Char('/'));
  return text.toStdString();
}

std::string charsetOfCodePage(uint32_t codePage) {
  switch (codePage) {
    case 65001: return "UTF-8";
    case 1200: return "UTF-16LE";
    case 20127: return "ASCII";
    case 0: return {};
    default:
      // The number is not checked here; iconv_open in convert decides whether the charset exists.
      return "CP" + std::to_string(codePage);
  }
}

}  // namespace kavrel::arc
