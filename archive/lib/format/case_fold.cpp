/*
 * Compares and folds names one code point at a time. A decoder turns the text at an offset into a
 * code point and the length it took, foldCodePoint maps that value through a sorted table, and the
 * result is either compared or encoded again as UTF-8. Comparison builds no folded strings, and
 * bytes that are not valid UTF-8 travel through as values above the Unicode range.
 */
#include "case_fold.h"

#include <algorithm>
#include <cstdint>

namespace kavrel::arc {
namespace {

struct FoldPair {
  char32_t from, to;
};

// caseFoldPairs: every code point whose simple case folding differs from
// it, in ascending order.
#include "case_fold_table.inc"

// The code point at utf8[at] and its length; an invalid byte is returned as
// 0x110000 + byte so that it folds to itself and compares only with itself.
char32_t decodeAt(std::string_view s, size_t at, size_t& length) {
  const unsigned char lead = static_cast<unsigned char>(s[at]);
  length = 1;
  if (lead < 0x80) return lead;
  // 0 marks bytes that cannot start a sequence: continuation bytes, and 0xC0 and 0xC1, which could
  // only begin overlong forms.
  size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
  if (n == 0 || lead > 0xF4 || at + n > s.size()) return 0x110000 + lead;
  // For C3 84, n is 2 and the mask 0x1F, so 3 << 6 | 4 gives 0xC4 (Ä).
  char32_t value = lead & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    const unsigned char c = static_cast<unsigned char>(s[at + k]);
    if ((c & 0xC0) != 0x80) return 0x110000 + lead;
    value = value << 6 | (c & 0x3F);
  }
  static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  // Refuses overlong forms, surrogates and values past the last code point; length is still 1
  // here, so decoding resumes at the very next byte.
  if (value < least[n] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0x110000 + lead;
  length = n;
  return value;
}

void append(std::string& out, char32_t c) {
  // Undoes decodeAt's marking of an invalid byte.
  if (c >= 0x110000) {
    out += static_cast<char>(c - 0x110000);
  } else if (c < 0x80) {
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

char32_t decodeAt(std::u16string_view s, size_t at, size_t& length) {
  const char16_t unit = s[at];
  length = 1;
  if (unit >= 0xD800 && unit <= 0xDBFF && at + 1 < s.size() && s[at + 1] >= 0xDC00 && s[at + 1] <= 0xDFFF) {
    length = 2;
    return 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(s[at + 1]) - 0xDC00);
  }
  return unit;
}

template <class View>
bool same(View a, View b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    size_t la = 0, lb = 0;
    if (foldCodePoint(decodeAt(a, i, la)) != foldCodePoint(decodeAt(b, j, lb))) return false;
    i += la;
    j += lb;
  }
  // A text that is only a prefix of the other differs.
  return i == a.size() && j == b.size();
}

}  // namespace

char32_t foldCodePoint(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 0x20 : c;
  const auto* end = std::end(caseFoldPairs);
  // The binary search relies on the table ascending by from.
  const auto* it = std::lower_bound(std::begin(caseFoldPairs), end, c,
                                    [](const FoldPair& pair, char32_t value) { return pair.from < value; });
  return it != end && it->from == c ? it->to : c;
}

std::string foldCase(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t at = 0; at < utf8.size();) {
    size_t length = 0;
    append(out, foldCodePoint(decodeAt(utf8, at, length)));
    at += length;
  }
  return out;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) { return same(a, b); }
bool sameIgnoringCase(std::u16string_view a, std::u16string_view b) { return same(a, b); }

}  // namespace kavrel::arc
