#include "archive/lib/passphrase.h"

#include <cstring>

namespace kavrel::arc {

namespace {
thread_local std::string* running = nullptr;
}  // namespace

PassphraseScope::PassphraseScope(const char* password) {
  if (password != nullptr && *password != '\0') running = new std::string(password);
}

PassphraseScope::~PassphraseScope() {
  if (running == nullptr) return;
  // Wiped before it is freed; volatile so the stores are not dropped.
  volatile char* bytes = running->data();
  for (size_t i = 0; i < running->size(); ++i) bytes[i] = 0;
  delete running;
  running = nullptr;
}

const std::string* currentPassphrase() { return running; }

bool isPassphraseFailure(const char* reason) {
  return reason != nullptr && (std::strstr(reason, "passphrase") != nullptr || std::strstr(reason, "Passphrase") != nullptr);
}

}  // namespace kavrel::arc

