// protect.h: per-user protection of the stored FTP password.
//
// seal() encrypts with libsodium crypto_secretbox under a random 32-byte key
// kept in userKeyPath() (folder 0700, file 0600, created once, atomically),
// and returns kSealedPrefix + base64(nonce || box). unseal() opens such a
// text; a text without the prefix is a plain password stored earlier and is
// returned unchanged; a sealed text that cannot be opened (another key,
// tampered, lost key) reads as empty.
//
// A key file that cannot be used (wrong length, unreadable) is moved aside
// to "key.damaged" and a new key is made: by replaceDamagedKey(), which the
// start-up calls so that the user can be told once, and by seal() itself, so
// that saving a password never fails on it.
#pragma once

#include "platform/status.h"

#include <QString>

namespace kavrel {

inline constexpr const char* kSealedPrefix = "kvseal1:";

Result<QString> seal(const QString& plain);
QString unseal(const QString& stored);
bool isSealed(const QString& stored);

// True when a damaged key file was moved aside and a new key made; the
// passwords sealed under the old key cannot be opened any more. False when
// there is no key file yet or the key is sound.
Result<bool> replaceDamagedKey();

}  // namespace kavrel
