// protect.h: per-user protection of the stored FTP password.
//
// seal() encrypts with libsodium crypto_secretbox under a random 32-byte key
// kept in userKeyPath() (folder 0700, file 0600, created once, atomically),
// and returns kSealedPrefix + base64(nonce || box). unseal() opens such a
// text; a text without the prefix is a plain password stored earlier and is
// returned unchanged; a sealed text that cannot be opened (another key,
// tampered, lost key) reads as empty.
#pragma once

#include "platform/status.h"

#include <QString>

namespace kavrel {

inline constexpr const char* kSealedPrefix = "kvseal1:";

Result<QString> seal(const QString& plain);
QString unseal(const QString& stored);
bool isSealed(const QString& stored);

}  // namespace kavrel
