// Where trusted peers are kept: certificates in the settings store (and kept
// when another store of the same file saves later), host keys in our
// known_hosts file, found by the name form OpenSSH uses.
#include "net/peer_check.h"
#include "net/peer_trust.h"
#include "tests/support/sandbox.h"

#include <QFile>

#include <gtest/gtest.h>

namespace kavrel {
namespace {

using winInet::PeerIdentity;

PeerIdentity certificate(const std::string& host, uint16_t port, const std::string& fingerprint) {
  PeerIdentity peer;
  peer.host = host;
  peer.port = port;
  peer.fingerprint = fingerprint;
  return peer;
}

TEST(PeerTrustTest, ACertificateStaysTrustedWhenAnotherStoreSavesLater) {
  testing::TestHome home;
  SettingsStore window;  // the main window's store, read before the pin
  (void)window.loadAppSettings();
  {
    SettingsStore store;
    StoredPeerTrust trust(store, StoredPeerTrust::defaultKnownHostsPath());
    ASSERT_TRUE(trust.trust(certificate("127.0.0.1", 2121, "AA:BB")).ok());
  }
  ASSERT_TRUE(window.save(QStringLiteral("App"), QStringLiteral("txtEdt"), QStringLiteral("ed")).ok());
  SettingsStore later;
  StoredPeerTrust trust(later, StoredPeerTrust::defaultKnownHostsPath());
  EXPECT_EQ(trust.trustedFingerprints(certificate("127.0.0.1", 2121, "")), std::vector<std::string>{"AA:BB"});
  EXPECT_TRUE(trust.trustedFingerprints(certificate("127.0.0.1", 2122, "")).empty());  // per server
  EXPECT_TRUE(trust.trustedFingerprints(certificate("localhost", 2121, "")).empty());
  EXPECT_EQ(later.trustedCertificate(QStringLiteral("127.0.0.1:2121")), QStringLiteral("AA:BB"));
}

TEST(PeerTrustTest, HostKeysAreFoundByTheNameFormOfKnownHosts) {
  testing::TestHome home;
  const QString path = StoredPeerTrust::defaultKnownHostsPath();
  const QByteArray blobA("\0\0\0\x0bssh-ed25519\0\0\0\x20" "0123456789abcdef0123456789abcdef", 51);
  const QByteArray blobB("\0\0\0\x0bssh-ed25519\0\0\0\x20" "fedcba9876543210fedcba9876543210", 51);
  const std::string fingerprintA = winInet::hostKeyFingerprint(blobA.toStdString());
  const std::string fingerprintB = winInet::hostKeyFingerprint(blobB.toStdString());
  {
    QFile file(path);
    ASSERT_TRUE(QFileInfo(path).dir().mkpath(QStringLiteral(".")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("# a comment\n\n@revoked [10.0.0.1]:2222 ssh-ed25519 " + blobB.toBase64() + "\n" +
               "server.example,[10.0.0.1]:2222 ssh-ed25519 " + blobA.toBase64() + "\n");
  }
  SettingsStore store;
  StoredPeerTrust trust(store, path);
  PeerIdentity key;
  key.hostKey = true;
  const struct {
    std::string host;
    uint16_t port;
    std::vector<std::string> found;
  } rows[] = {
      {"10.0.0.1", 2222, {fingerprintA}},  // the revoked line is not a trust
      {"server.example", 22, {fingerprintA}},
      {"SERVER.example", 22, {fingerprintA}},
      {"server.example", 2222, {}},
      {"10.0.0.1", 22, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.host + ":" + std::to_string(row.port));
    key.host = row.host;
    key.port = row.port;
    EXPECT_EQ(trust.trustedFingerprints(key), row.found);
  }
  // A new key is appended as OpenSSH writes it.
  key.host = "127.0.0.1";
  key.port = 2200;
  key.fingerprint = fingerprintB;
  key.key = "ssh-ed25519 " + blobB.toBase64().toStdString();
  ASSERT_TRUE(trust.trust(key).ok());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().endsWith("\n[127.0.0.1]:2200 ssh-ed25519 " + blobB.toBase64() + "\n"));
  SettingsStore again;
  EXPECT_EQ(StoredPeerTrust(again, path).trustedFingerprints(key), std::vector<std::string>{fingerprintB});
  // A file we make is for the user alone.
  const QString fresh = home.path() + QStringLiteral("/fresh/known_hosts");
  ASSERT_TRUE(StoredPeerTrust(again, fresh).trust(key).ok());
  EXPECT_EQ(QFile::permissions(fresh) & (QFile::ReadOther | QFile::ReadGroup | QFile::WriteOther | QFile::WriteGroup),
            QFile::Permissions());
}

}  // namespace
}  // namespace kavrel
