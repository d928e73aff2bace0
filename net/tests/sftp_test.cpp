// winInet over SFTP against a real sshd on 127.0.0.1: the host key decides
// before the password is sent, files arrive byte for byte under the paths
// as written, and a changed host key is refused.
#include "net/tests/sshd_test_server.h"
#include "net/tests/win_inet_fixture.h"
#include "net/win_inet.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace kavrel {
namespace {

using namespace winInet;
using testing::SshdTestServer;

// Trusts nobody while fingerprint is empty or when the peer shows no host key, and exactly one
// fingerprint otherwise. Each test sets the field before connecting, which makes the key unknown,
// trusted or outdated.
class OneKeyTrust : public PeerTrust {
 public:
  std::vector<std::string> trustedFingerprints(const PeerIdentity& peer) override {
    if (!peer.hostKey || fingerprint.empty()) return {};
    return {fingerprint};
  }
  std::string fingerprint;
};

class SftpTest : public testing::WinInetFixture {
 protected:
  void SetUp() override {
    // The skip returns before the base SetUp, so internet_ stays null and TearDown has nothing to
    // close.
    if (const char* reason = server_.skipReason()) GTEST_SKIP() << reason;
    WinInetFixture::SetUp();
    // Takes a pointer, so trust_ must outlive internet_; TearDown closes that handle before the
    // members are destroyed.
    ASSERT_TRUE(InternetSetPeerTrust(internet_, &trust_));
  }
  HINTERNET connect(const QString& password) {
    // The scheme and the real port travel inside the address text; the port argument stays the FTP
    // default.
    return InternetConnectA(internet_, server_.address().toUtf8().constData(), INTERNET_DEFAULT_FTP_PORT,
                            server_.user().toUtf8().constData(), password.toUtf8().constData(),
                            INTERNET_SERVICE_FTP, 0, 0);
  }

  SshdTestServer server_;
  OneKeyTrust trust_;
};

TEST_F(SftpTest, AnUnknownHostKeyEndsTheConnectBeforeThePassword) {
  EXPECT_EQ(connect(server_.password()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INVALID_CA);
  const PeerIdentity peer = GetLastUntrustedPeer();
  EXPECT_TRUE(peer.hostKey);
  EXPECT_EQ(peer.port, server_.port());
  EXPECT_EQ(QString::fromStdString(peer.fingerprint), server_.fingerprint());
  // A key blob opens with the four-byte length of its type name, 0 0 0 11; the three zero bytes
  // become AAAA in base64.
  EXPECT_EQ(peer.key.rfind("ssh-ed25519 AAAA", 0), 0u) << peer.key;
  // sshd's log names a password attempt with these words, so their absence shows that none was
  // made.
  EXPECT_FALSE(server_.output().contains("password for"));
}

TEST_F(SftpTest, ATrustedHostKeyLogsInAndStoresFilesAsNamed) {
  trust_.fingerprint = server_.fingerprint().toStdString();
  server_.makeFolder(QStringLiteral("sub"));
  server_.makeFolder(QStringLiteral("other"));
  HINTERNET connection = connect(server_.password());
  ASSERT_NE(connection, nullptr) << GetLastError() << " " << lastResponse();
  QByteArray bytes;
  // 11 is odd, so all 256 byte values occur before the pattern repeats (i = 23 gives 253, i = 24
  // gives 8). A text-mode change to CR or LF would show.
  for (int i = 0; i < 400000; ++i) bytes.append(static_cast<char>(i * 11 % 256));
  const QByteArray file = local("f.bin", bytes);
  // The second path goes through sub and out again; the third is absolute.
  const struct {
    std::string remote;
    QString storedAt;
  } rows[] = {
      {"f.bin", "f.bin"},
      {"sub/../other/g.bin", "other/g.bin"},
      {(server_.home() + "/abs.bin").toStdString(), "abs.bin"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.remote);
    EXPECT_TRUE(FtpPutFileA(connection, file.constData(), row.remote.c_str(), FTP_TRANSFER_TYPE_BINARY, 0))
        << GetLastError() << " " << lastResponse();
    EXPECT_EQ(server_.readStored(row.storedAt), bytes);
  }
  // A folder that is not there: the server's reason.
  EXPECT_FALSE(FtpPutFileA(connection, file.constData(), "nowhere/x", FTP_TRANSFER_TYPE_BINARY, 0));
  EXPECT_FALSE(lastResponse().empty());
  EXPECT_TRUE(InternetCloseHandle(connection));
}

TEST_F(SftpTest, AWrongPasswordAndAChangedHostKeyAreRefused) {
  trust_.fingerprint = server_.fingerprint().toStdString();
  EXPECT_EQ(connect(QStringLiteral("wrong")), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_INCORRECT_PASSWORD) << lastResponse();
  ASSERT_TRUE(server_.replaceHostKey());
  EXPECT_EQ(connect(server_.password()), nullptr);
  // trust_ still holds the old fingerprint, while server_.fingerprint() now reads the new key. A
  // trusted list without a match gives this error; an empty one gave ERROR_INTERNET_INVALID_CA in
  // the first test.
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_SEC_INVALID_CERT);
  EXPECT_EQ(QString::fromStdString(GetLastUntrustedPeer().fingerprint), server_.fingerprint());
  EXPECT_NE(lastResponse().find("host key changed"), std::string::npos) << lastResponse();
}

TEST_F(SftpTest, ClosingAConnectionToAServerThatStoppedAnsweringIsBounded) {
  trust_.fingerprint = server_.fingerprint().toStdString();
  HINTERNET connection = connect(server_.password());
  ASSERT_NE(connection, nullptr) << GetLastError() << " " << lastResponse();
  EXPECT_TRUE(FtpPutFileA(connection, local("s", "sent").constData(), "s", FTP_TRANSFER_TYPE_BINARY, 0));
  // The upload has finished before the freeze, so only the close meets a silent server.
  server_.freeze();
  const auto closing = std::chrono::steady_clock::now();
  EXPECT_TRUE(InternetCloseHandle(connection));
  EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(5));
  EXPECT_EQ(server_.readStored("s"), QByteArray("sent"));
}

}  // namespace
}  // namespace kavrel
