// passphrase.h: the password of the running UnZipPassword call, for the
// readers. The entries keep their fixed signatures, so the password
// travels beside the call: set for the call's duration on the calling
// thread, and wiped when it ends.
#pragma once

#include <string>

namespace kavrel::arc {

class PassphraseScope {
 public:
  explicit PassphraseScope(const char* password);
  ~PassphraseScope();
  PassphraseScope(const PassphraseScope&) = delete;
  PassphraseScope& operator=(const PassphraseScope&) = delete;
};

// The password of the call running on this thread; nullptr when none.
const std::string* currentPassphrase();

// Whether libarchive's reason for a failed member is a wrong or missing
// password.
bool isPassphraseFailure(const char* libarchiveReason);

}  // namespace kavrel::arc
