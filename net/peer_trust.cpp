/*
 * Answers which fingerprints count as trusted for a server and records new ones. peer.hostKey
 * picks the place: the known_hosts file for SSH keys, the settings store for certificates. Reading
 * and writing build the server's name with the same helper, hostPattern() or serverOf(), and must
 * go on doing so or saved entries are no longer found. trustedNow_ adds the peers accepted through
 * this object, so connecting again succeeds even when saving failed.
 */
#include "net/peer_trust.h"

#include "net/peer_check.h"
#include "platform/user_paths.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kavrel {
namespace {

QString bracketed(const winInet::PeerIdentity& peer) {
  const QString host = QString::fromStdString(peer.host);
  return host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
}

// The known_hosts pattern that names the peer's server.
QString hostPattern(const winInet::PeerIdentity& peer) {
  // Host "h" gives "h" on port 22 and "[h]:2222" on port 2222; a v6 address is bracketed even on
  // 22, as in "[::1]:22".
  if (peer.port == 22 && !QString::fromStdString(peer.host).contains(QLatin1Char(':')))
    return QString::fromStdString(peer.host);
  return QLatin1Char('[') + QString::fromStdString(peer.host) + QStringLiteral("]:") + QString::number(peer.port);
}

// Fingerprints of the keys known_hosts holds for the pattern.
std::vector<std::string> knownKeys(const QString& path, const QString& pattern) {
  std::vector<std::string> out;
  QFile file(path);
  // A file that cannot be opened, as before the first key is saved, counts as holding no keys.
  if (!file.open(QIODevice::ReadOnly)) return out;
  for (const QByteArray& rawLine : file.readAll().split('\n')) {
    const QByteArray line = rawLine.trimmed();
    if (line.isEmpty() || line.startsWith('#') || line.startsWith('@')) continue;
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 3) continue;
    bool named = false;
    for (const QByteArray& name : fields[0].split(','))
      if (QString::fromUtf8(name).compare(pattern, Qt::CaseInsensitive) == 0) named = true;
    if (!named) continue;
    const QByteArray blob = QByteArray::fromBase64(fields[2]);
    // Hashed by the same function as the key offered in the handshake, so the two strings compare
    // equal, "SHA256:" prefix included.
    if (!blob.isEmpty()) out.push_back(winInet::hostKeyFingerprint(blob.toStdString()));
  }
  return out;
}

Status appendLine(const QString& path, const QByteArray& line) {
  QDir().mkpath(QFileInfo(path).path());
  const QByteArray name = QFile::encodeName(path);
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return Status::fromErrno(errno, path);
  qsizetype done = 0;
  // write() may take only part of the line, so the loop goes on from done; an interrupted call is
  // simply retried.
  while (done < line.size()) {
    const ssize_t written = ::write(fd, line.constData() + done, static_cast<size_t>(line.size() - done));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // Saved before close(), which may overwrite errno.
      const int error = errno;
      ::close(fd);
      return Status::fromErrno(error, path);
    }
    done += written;
  }
  const bool synced = ::fsync(fd) == 0;
  const int error = errno;
  ::close(fd);
  return synced ? Status::success() : Status::fromErrno(error, path);
}

}  // namespace

QString serverOf(const winInet::PeerIdentity& peer) {
  return bracketed(peer) + QLatin1Char(':') + QString::number(peer.port);
}

StoredPeerTrust::StoredPeerTrust(SettingsStore& store, QString knownHostsPath)
    : store_(store), knownHostsPath_(std::move(knownHostsPath)) {}

QString StoredPeerTrust::defaultKnownHostsPath() {
  return QFileInfo(userSettingsPath()).path() + QStringLiteral("/known_hosts");
}

std::vector<std::string> StoredPeerTrust::trustedFingerprints(const winInet::PeerIdentity& peer) {
  std::vector<std::string> out;
  if (peer.hostKey) {
    out = knownKeys(knownHostsPath_, hostPattern(peer));
  } else if (const std::optional<QString> pinned = store_.trustedCertificate(serverOf(peer))) {
    // An empty pin is left out, so the peer is judged unknown and not changed.
    if (!pinned->isEmpty()) out.push_back(pinned->toStdString());
  }
  for (const winInet::PeerIdentity& now : trustedNow_)
    if (now.hostKey == peer.hostKey && now.host == peer.host && now.port == peer.port)
      out.push_back(now.fingerprint);
  return out;
}

Status StoredPeerTrust::trust(const winInet::PeerIdentity& peer) {
  // Remembered before the write, so an early return with a failure cannot lose it.
  trustedNow_.push_back(peer);
  if (peer.hostKey)
    return appendLine(knownHostsPath_, (hostPattern(peer) + QLatin1Char(' ') + QString::fromStdString(peer.key))
                                               .toUtf8() +
                                           '\n');
  return store_.saveTrustedCertificate(serverOf(peer), QString::fromStdString(peer.fingerprint));
}

}  // namespace kavrel
