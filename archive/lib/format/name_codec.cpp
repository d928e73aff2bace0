/*
 * Turns stored member names into UTF-8 and UTF-8 names into their stored bytes. Charsets named by
 * string go through convert, which drives iconv, while UTF-16LE is handled here unit by unit with
 * decodeOne and appendUtf8. Pure ASCII names return before iconv is opened, so they work even
 * where it lacks the charset. The functions share no state, and each iconv descriptor lives within
 * one convert call.
 */
#include "name_codec.h"

#include <cerrno>
#include <iconv.h>

#include <vector>

namespace kavrel::arc {
namespace {

bool isAscii(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

// Converts text between charsets through iconv. An input sequence that
// cannot be read or written either fails the whole conversion (substitute
// null) or becomes substitute, skipping one input character: one byte of a
// multi-byte charset, a whole UTF-8 sequence.
std::optional<std::string> convert(const char* to, const char* from, const std::string& text, const char* substitute) {
  iconv_t cd = iconv_open(to, from);
  // Without a converter the result is null even when a substitute was given, so callers that pass
  // one still need a fallback.
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  const bool fromUtf8 = std::string(from) == "UTF-8";
  std::string out;
  // The size affects only the number of rounds: on E2BIG the loop continues with the input that is
  // left. The 16 extra bytes leave room for a whole character when the text is very short.
  std::vector<char> buffer(text.size() * 4 + 16);
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  bool ok = true;
  while (inLeft > 0) {
    char* outPtr = buffer.data();
    size_t outLeft = buffer.size();
    const size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    // Appended before the result is checked, because iconv may have converted good characters
    // ahead of the one it stopped at.
    out.append(buffer.data(), static_cast<size_t>(outPtr - buffer.data()));
    if (r != static_cast<size_t>(-1) || errno == E2BIG) continue;
    if (!substitute) {
      ok = false;
      break;
    }
    out += substitute;
    // iconv leaves in at the start of the sequence it refused. For UTF-8 the continuation bytes go
    // with their lead byte, so ED 95 9C gives one "_" and not three.
    size_t skip = 1;
    if (fromUtf8)
      while (skip < inLeft && (static_cast<unsigned char>(in[skip]) & 0xC0) == 0x80) ++skip;
    in += skip;
    inLeft -= skip;
    // Puts the converter back in its initial state before it resumes after the skipped input.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace

namespace {

// The code point at text[at], moved past; U+FFFD and one byte with valid
// false for an invalid sequence.
char32_t decodeOne(const std::string& text, size_t& at, bool& valid) {
  valid = false;
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    ++at;
    valid = true;
    return lead;
  }
  int length = 0;
  char32_t value = 0, least = 0;
  // C0 and C1 are left out because they could only start overlong forms. least is the smallest
  // value that needs this length: E0 80 80 decodes to 0, below 0x800, and is refused further down.
  if (lead >= 0xC2 && lead <= 0xDF) length = 2, value = lead & 0x1F, least = 0x80;
  else if (lead >= 0xE0 && lead <= 0xEF) length = 3, value = lead & 0x0F, least = 0x800;
  else if (lead >= 0xF0 && lead <= 0xF4) length = 4, value = lead & 0x07, least = 0x10000;
  if (length == 0 || at + static_cast<size_t>(length) > text.size()) {
    ++at;
    return 0xFFFD;
  }
  for (int k = 1; k < length; ++k) {
    const unsigned char c = byte(at + static_cast<size_t>(k));
    if ((c & 0xC0) != 0x80) {
      // Only the lead byte is passed, so the byte that broke the sequence is read again as a
      // possible start of its own.
      ++at;
      return 0xFFFD;
    }
    value = value << 6 | (c & 0x3F);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ++at;
    return 0xFFFD;
  }
  at += static_cast<size_t>(length);
  valid = true;
  return value;
}

}  // namespace

// at must be below text.size() on entry; it moves by at least one byte, so loops over a text end.
char32_t nextCodePoint(const std::string& text, size_t& at) {
  bool valid = false;
  return decodeOne(text, at, valid);
}

// For example, U+65E5 takes the three-byte branch and becomes E6 97 A5. Surrogates and values past
// U+10FFFF are not checked for here.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool isValidUtf8(const std::string& text) {
  bool valid = true;
  for (size_t at = 0; at < text.size() && valid;) decodeOne(text, at, valid);
  return valid;
  return true;
}

std::string decodeName(const std::string& raw, const char* charset) {
  std::string separated = raw;
  for (char& c : separated)
    if (static_cast<unsigned char>(c) == 0xFF) c = '/';
  // Tested after the separators are replaced, so a name whose only high bytes were 0xFF counts as
  // ASCII.
  if (isAscii(separated)) return separated;
  if (std::string(charset) == "UTF-8" && isValidUtf8(separated)) return separated;
  // With "_" as substitute this is null only when iconv cannot open the charset.
  if (std::optional<std::string> text = convert("UTF-8", charset, separated, "_")) return *text;
  // Unknown charset: keep ASCII, mark the rest.
  std::string out;
  for (unsigned char c : separated) out += c < 0x80 ? static_cast<char>(c) : '_';
  return out;
}

std::string decodeUtf16le(const std::string& raw) {
  std::string out;
  const auto unitAt = [&](size_t i) {
    return static_cast<char16_t>(static_cast<unsigned char>(raw[i]) | (static_cast<unsigned char>(raw[i + 1]) << 8));
  };
  // An odd last byte is ignored.
  for (size_t i = 0; i + 1 < raw.size(); i += 2) {
    const char16_t unit = unitAt(i);
    if (unit == 0xFFFF) {
      out += '/';
    } else if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < raw.size() && unitAt(i + 2) >= 0xDC00 && unitAt(i + 2) <= 0xDFFF) {
      // The pair D801 DC00 gives 0x10000 + (1 << 10) + 0, which is U+10400.
      appendUtf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(unitAt(i + 2)) - 0xDC00));
      i += 2;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      // A surrogate without its partner has no valid UTF-8 form.
      out += '_';
    } else {
      appendUtf8(out, unit);
    }
  }
  return out;
}

std::optional<std::string> encodeCp932(const std::string& utf8) {
  if (isAscii(utf8)) return utf8;
  return convert("CP932", "UTF-8", utf8, nullptr);
}

std::string encodeCp932Lossy(const std::string& utf8) {
  if (isAscii(utf8)) return utf8;
  return convert("CP932", "UTF-8", utf8, "_").value_or(std::string());
}

std::string encodeUtf16le(const std::string& utf8) {
  std::string out;
  const auto put = [&out](char32_t unit) {
    out += static_cast<char>(unit & 0xFF);
    out += static_cast<char>(unit >> 8);
  };
  for (size_t at = 0; at < utf8.size();) {
    const char32_t c = nextCodePoint(utf8, at);
    if (c >= 0x10000) {
      // The reverse of the pairing in decodeUtf16le: U+10428 leaves 0x428, giving D801 and DC28.
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      put(c);
    }
  }
  return out;
}

std::string charsetOfCodePage(uint32_t codePage) {
  switch (codePage) {
    case 65001: return "UTF-8";
    case 1200: return "UTF-16LE";
    case 20127: return "ASCII";
    case 0: return {};
    // The number is not checked against what iconv knows; decodeName copes with a name that it
    // cannot open.
    default: return "CP" + std::to_string(codePage);
  }
}

}  // namespace kavrel::arc
