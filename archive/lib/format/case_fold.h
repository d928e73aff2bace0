// case_fold.h: the one rule by which two names are "the same name" the way
// Windows compares them: Unicode simple case folding, code point by code
// point (A/a, Ä/ä, Σ/σ/ς alike; "ß" and "ss" differ, as one code point
// never folds to two). The archive writer, the extractor and the program's
// own lookups all compare through here.
//
// The table is generated when the project is built (case_fold_table_gen).
// Qt-free and dependency-free, so that the lowest layers can use it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kavrel::arc {

char32_t foldCodePoint(char32_t codePoint);

// The folded form of a UTF-8 text (invalid sequences kept byte for byte).
std::string foldCase(std::string_view utf8);
bool sameIgnoringCase(std::string_view utf8A, std::string_view utf8B);
// The same for UTF-16 text; a lone surrogate is a code point of its own.
bool sameIgnoringCase(std::u16string_view a, std::u16string_view b);

}  // namespace kavrel::arc
