// lzh_names.h: member names as LZH headers store them: CP932 bytes with
// 0xFF between folder names, and UTF-16LE forms for names CP932 cannot hold.
#pragma once

#include <optional>
#include <string>

namespace kavrel::lzh {

// CP932 bytes of a UTF-8 text, or nothing when a character has no CP932 form.
std::optional<std::string> toCp932(const std::string& utf8);
// CP932 bytes with every character CP932 cannot hold written as "_".
std::string toCp932Lossy(const std::string& utf8);
// UTF-8 of CP932 bytes; invalid bytes as U+FFFD.
std::string fromCp932(const std::string& bytes);
// UTF-8 of UTF-16LE bytes.
std::string fromUtf16le(const std::string& bytes);
// UTF-16LE bytes of a UTF-8 text.
std::string toUtf16le(const std::string& utf8);

}  // namespace kavrel::lzh
