// text_codec.h: member names as archives store them, turned into UTF-8.
//
// LZH and ZIP names are CP932 (Shift_JIS) unless the archive says
// otherwise (a code-page header, a UTF-16 name, the ZIP UTF-8 flag). A byte
// 0xFF is a path separator in LZH and never part of a CP932 name, so
// decodeName turns it into "/" before decoding; a byte sequence the
// charset cannot read becomes "_" so that a damaged name is still reported
// and checked rather than dropped.
#pragma once

#include <cstdint>
#include <string>

namespace kavrel::arc {

// charset: an iconv name ("CP932", "UTF-8", "CP1252", ...).
std::string decodeName(const std::string& raw, const char* charset);
inline std::string decodeCp932(const std::string& raw) { return decodeName(raw, "CP932"); }
std::string decodeUtf16le(const std::string& raw);
// The iconv name of a Windows code page number (932 -> "CP932",
// 65001 -> "UTF-8"); empty when unknown.
std::string charsetOfCodePage(uint32_t codePage);
bool isValidUtf8(const std::string& text);

}  // namespace kavrel::arc
