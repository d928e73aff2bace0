// lzh_names.cpp: name conversions through iconv.
#include "archive/lib/lzh_encode/lzh_names.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace kavrel::lzh {
namespace {

// Converts text; on an unconvertible or invalid sequence either fails or
// writes substitute and skips one input character.
std::optional<std::string> convert(const char* to, const char* from, const std::string& text,
                                   const char* substitute) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  std::vector<char> buffer(text.size() * 4 + 16);
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  bool ok = true;
  while (inLeft > 0) {
    char* outPtr = buffer.data();
    size_t outLeft = buffer.size();
    const size_t r = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer.data(), static_cast<size_t>(outPtr - buffer.data()));
    if (r != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    if (!substitute) {
      ok = false;
      break;
    }
    out += substitute;
    // Skip one character of the input (UTF-8 lead byte and its continuations,
    // or one byte of anything else).
    size_t skip = 1;
    if (std::string(from) == "UTF-16LE") {
      skip = std::min<size_t>(2, inLeft);
    } else if (std::string(from) == "UTF-8") {
      while (skip < inLeft && (static_cast<unsigned char>(in[skip]) & 0xC0) == 0x80) ++skip;
    }
    in += skip;
    inLeft -= skip;
  }
  iconv_close(cd);
  if (!ok) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> toCp932(const std::string& utf8) { return convert("CP932", "UTF-8", utf8, nullptr); }

std::string toCp932Lossy(const std::string& utf8) { return convert("CP932", "UTF-8", utf8, "_").value_or(std::string()); }

std::string fromCp932(const std::string& bytes) {
  return convert("UTF-8", "CP932", bytes, "\xEF\xBF\xBD").value_or(std::string());
}

std::string toUtf16le(const std::string& utf8) { return convert("UTF-16LE", "UTF-8", utf8, "\xFD\xFF").value_or(std::string()); }

}  // namespace kavrel::lzh

namespace kavrel::lzh {

std::string fromUtf16le(const std::string& bytes) {
  return convert("UTF-8", "UTF-16LE", bytes, "\xEF\xBF\xBD").value_or(std::string());
}

}  // namespace kavrel::lzh
