// name_codec.h: member names as archives store them, and back.
//
// LZH and ZIP names are CP932 (Shift_JIS) unless the archive says
// otherwise (a code-page header, a UTF-16 name, the ZIP UTF-8 flag). In LZH
// a byte 0xFF (a unit 0xFFFF in UTF-16 names) separates folder names and is
// never part of a CP932 name, so the decoders turn it into "/" first. A byte
// sequence the charset cannot read becomes "_", so that a damaged name is
// still reported and checked rather than dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kavrel::arc {

// charset: an iconv name ("CP932", "UTF-8", "CP1252", ...).
std::string decodeName(const std::string& raw, const char* charset);
inline std::string decodeCp932(const std::string& raw) { return decodeName(raw, "CP932"); }
std::string decodeUtf16le(const std::string& raw);

// CP932 bytes of a UTF-8 text, or nothing when a character has no CP932 form.
std::optional<std::string> encodeCp932(const std::string& utf8);
// CP932 bytes with "_" for every character CP932 cannot hold.
std::string encodeCp932Lossy(const std::string& utf8);
// UTF-16LE bytes of a UTF-8 text (an invalid sequence as U+FFFD).
std::string encodeUtf16le(const std::string& utf8);

// The iconv name of a Windows code page number (932 -> "CP932",
// 65001 -> "UTF-8"); empty when unknown.
std::string charsetOfCodePage(uint32_t codePage);
// Well-formed UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isValidUtf8(const std::string& text);

// The next code point of text from at (moved past it); U+FFFD and one byte
// for an invalid sequence.
char32_t nextCodePoint(const std::string& text, size_t& at);
void appendUtf8(std::string& out, char32_t codePoint);

}  // namespace kavrel::arc
