// utf8_locale.h: a UTF-8 character type for the calling thread while
// libarchive reads.
//
// libarchive converts every member name to the thread's locale and fails
// the header when it cannot (in the "C" locale any non-ASCII name). We
// take names from our own header parsers, but the failure would still stop
// the data, so the readers run under C.UTF-8 for the thread only
// (uselocale), leaving the process's locale alone.
#pragma once

#include <clocale>
#include <locale.h>

namespace kavrel::arc {

class Utf8ThreadLocale {
 public:
  Utf8ThreadLocale() {
    utf8_ = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (utf8_ != static_cast<locale_t>(0)) previous_ = ::uselocale(utf8_);
  }
  ~Utf8ThreadLocale() {
    if (utf8_ != static_cast<locale_t>(0)) {
      ::uselocale(previous_);
      ::freelocale(utf8_);
    }
  }
  Utf8ThreadLocale(const Utf8ThreadLocale&) = delete;
  Utf8ThreadLocale& operator=(const Utf8ThreadLocale&) = delete;

 private:
  locale_t utf8_ = static_cast<locale_t>(0);
  locale_t previous_ = static_cast<locale_t>(0);
};

}  // namespace kavrel::arc
