// case_rule.h: "the same name" for the program's own lookups (drive map,
// path and log comparisons), by the one case rule the archiver libraries
// use too (archive/lib/format/case_fold.h: Unicode simple case folding).
#pragma once

#include "archive/lib/format/case_fold.h"

#include <QString>

#include <string_view>

namespace kavrel {

inline bool sameIgnoringCase(const QString& a, const QString& b) {
  const auto view = [](const QString& s) {
    return std::u16string_view(reinterpret_cast<const char16_t*>(s.constData()), static_cast<size_t>(s.size()));
  };
  return arc::sameIgnoringCase(view(a), view(b));
}

}  // namespace kavrel
