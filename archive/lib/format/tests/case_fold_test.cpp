// The case rule: the same as the program's toolkit for every code point,
// and the comparisons names depend on.
#include "archive/lib/format/case_fold.h"

#include <QChar>
#include <QString>

#include <gtest/gtest.h>

namespace kavrel::arc {
namespace {

TEST(CaseFold, EveryCodePointFoldsAsTheToolkitFoldsIt) {
  for (char32_t c = 0; c < 0x110000; ++c) ASSERT_EQ(foldCodePoint(c), QChar::toCaseFolded(c)) << std::hex << unsigned(c);
}

TEST(CaseFold, NamesCompare) {
  struct Row {
    const char* a;
    const char* b;
    bool same;
  } rows[] = {
      {"A.txt", "a.txt", true},
      {"Ä.txt", "ä.txt", true},          // beyond ASCII, as the extractor always did
      {"ΣΊΣΥΦΟΣ", "σίσυφος", true},      // final sigma folds with sigma
      {"Straße", "STRASSE", false},      // one code point never folds to two
      {"ǅ", "ǆ", true},                  // title case
      {"𐐀", "𐐨", true},                 // outside the BMP (Deseret)
      {"a.txt", "a.txt ", false},
      {"", "", true},
      {"\xFF", "\xFE", false},           // invalid bytes differ from each other
      {"\xFF", "\xFF", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.a) + " / " + row.b);
    EXPECT_EQ(sameIgnoringCase(row.a, row.b), row.same);
    EXPECT_EQ(foldCase(row.a) == foldCase(row.b), row.same);
    if (row.a[0] == '\xFF') continue;  // no UTF-16 form
    const QString a = QString::fromUtf8(row.a), b = QString::fromUtf8(row.b);
    EXPECT_EQ(sameIgnoringCase(std::u16string_view(reinterpret_cast<const char16_t*>(a.constData()), a.size()),
                               std::u16string_view(reinterpret_cast<const char16_t*>(b.constData()), b.size())),
              row.same);
  }
}

TEST(CaseFold, LoneSurrogatesAreCodePointsOfTheirOwn) {
  const std::u16string a = {u'x', char16_t(0xDC80)}, b = {u'X', char16_t(0xDC81)}, c = {u'X', char16_t(0xDC80)};
  EXPECT_FALSE(sameIgnoringCase(a, b));
  EXPECT_TRUE(sameIgnoringCase(a, c));
}

}  // namespace
}  // namespace kavrel::arc
