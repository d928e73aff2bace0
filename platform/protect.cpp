/*
 * Encrypts a text under a per-user key held in a file and decrypts it again. seal() and unseal()
 * both get the key from userKey(), which reads the file on each call, so that file is the state
 * they share; seal() lets it make a missing key, unseal() does not. InvalidArgument from userKey()
 * stands for a key file that is there but unusable, and replaceDamagedKey() acts on that code
 * alone.
 */
#include "platform/protect.h"

#include "platform/file_system.h"
#include "platform/user_paths.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sodium.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kavrel {

namespace {

// The per-user key, created once (folder 0700, file 0600, atomically).
Result<QByteArray> userKey(bool create) {
  // sodium_init() returns 1 when the library is already initialised, so repeated calls are fine
  // and a negative value alone is a failure.
  if (sodium_init() < 0) return Status::error(ErrorCode::CannotLoad, QStringLiteral("libsodium"));
  const QString path = userKeyPath();
  QFile file(path);
  if (file.open(QIODevice::ReadOnly)) {
    QByteArray key = file.readAll();
    if (key.size() == crypto_secretbox_KEYBYTES) return key;
    return Status::error(ErrorCode::InvalidArgument, path);
  }
  // An entry that exists but cannot be opened, or a dangling link (which exists() reports as
  // absent), counts as damaged rather than missing; otherwise a new key would be made over it.
  if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) return Status::error(ErrorCode::InvalidArgument, path);
  if (!create) return Status::error(ErrorCode::FileNotFound, path);
  const QString folder = QFileInfo(path).path();
  QDir().mkpath(folder);
  ::chmod(QFile::encodeName(folder).constData(), 0700);
  QByteArray key(crypto_secretbox_KEYBYTES, '\0');
  randombytes_buf(key.data(), size_t(key.size()));
  auto created = AtomicFile::create(path);
  if (!created.ok()) return created.status();
  std::unique_ptr<AtomicFile> out = std::move(created).value();
  ::fchmod(out->fd(), 0600);
  Status status = out->write(key);
  if (status.ok()) status = out->commit(true);
  if (!status.ok()) return status;
  return key;
}

}  // namespace

Result<bool> replaceDamagedKey() {
  auto key = userKey(false);
  if (key.ok() || key.status().code() != ErrorCode::InvalidArgument) return false;
  const QString path = userKeyPath();
  const QString aside = path + QStringLiteral(".damaged");
  // The rename replaces an earlier ".damaged" file, so just the latest one is kept. It must come
  // before userKey(true), which refuses to create a key while the old entry is in place.
  if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) != 0)
    return Status::fromErrno(errno, path);
  auto made = userKey(true);
  if (!made.ok()) return made.status();
  return true;
}

bool isSealed(const QString& stored) { return stored.startsWith(QLatin1String(kSealedPrefix)); }

Result<QString> seal(const QString& plain) {
  auto key = userKey(true);
  if (!key.ok() && key.status().code() == ErrorCode::InvalidArgument) {
    // A false value is not an error here: the key may have become usable or gone in the meantime,
    // and the next userKey(true) handles both.
    auto replaced = replaceDamagedKey();
    if (!replaced.ok()) return replaced.status();
    key = userKey(true);
  }
  if (!key.ok()) return key.status();
  const QByteArray message = plain.toUtf8();
  // Layout: 24 bytes of nonce, 16 of authentication tag, then the ciphertext, as long as the
  // message. "abc" gives 43 bytes, hence 60 base64 characters after the prefix.
  QByteArray out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + message.size(), '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(out.data());
  // A fresh nonce for each call, since the key is reused; sealing the same text twice therefore
  // gives different results.
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(message.constData()),
                        size_t(message.size()), nonce, reinterpret_cast<const unsigned char*>(key.value().constData()));
  return QLatin1String(kSealedPrefix) + QString::fromLatin1(out.toBase64());
}

QString unseal(const QString& stored) {
  if (!isSealed(stored)) return stored;
  const QByteArray box = QByteArray::fromBase64(stored.mid(int(std::strlen(kSealedPrefix))).toLatin1());
  // fromBase64() skips invalid characters instead of failing, so a mangled text may come out
  // short. This check also keeps the size computed for plain from going negative.
  if (box.size() < int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)) return QString();
  auto key = userKey(false);
  if (!key.ok()) return QString();
  QByteArray plain(box.size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
  const auto* nonce = reinterpret_cast<const unsigned char*>(box.constData());
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
                                 size_t(box.size()) - crypto_secretbox_NONCEBYTES, nonce,
                                 reinterpret_cast<const unsigned char*>(key.value().constData())) != 0)
    return QString();
  QString text = QString::fromUtf8(plain);
  sodium_memzero(plain.data(), size_t(plain.size()));
  return text;
}

}  // namespace kavrel
