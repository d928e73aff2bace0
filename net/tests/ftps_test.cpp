// winInet over TLS against real vsftpd servers on 127.0.0.1 (TLS offered,
// TLS required) and a plain pyftpdlib server (no TLS): the certificate
// decides before anything else is sent, and transfers are protected in
// active and passive mode.
#include "net/tests/ftp_test_server.h"
#include "net/tests/vsftpd_test_server.h"
#include "net/tests/win_inet_fixture.h"
#include "net/win_inet.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>

namespace kavrel {
namespace {

using namespace winInet;
using testing::FtpsMode;
using testing::FtpTestServer;
using testing::VsftpdTestServer;

// Trust as the user gave it, by "host:port".
class ListedTrust : public PeerTrust {
 public:
  std::vector<std::string> trustedFingerprints(const PeerIdentity& peer) override {
    const auto found = listed.find(peer.host + ":" + std::to_string(peer.port));
    return found == listed.end() ? std::vector<std::string>{} : std::vector<std::string>{found->second};
  }
  // One fingerprint for each "host:port"; listing the same peer again replaces the earlier one.
  std::map<std::string, std::string> listed;
};

class FtpsTest : public testing::WinInetFixture {
 protected:
  // The base class goes first because internet_ is used right after it. The trust object is handed
  // over by pointer, so fingerprints a test lists later still count for its connects.
  void SetUp() override {
    WinInetFixture::SetUp();
    ASSERT_TRUE(InternetSetPeerTrust(internet_, &trust_));
  }
  HINTERNET connect(const QString& server, const QString& user, const QString& password, DWORD flags = 0) {
    return InternetConnectA(internet_, server.toUtf8().constData(), INTERNET_DEFAULT_FTP_PORT,
                            user.toUtf8().constData(), password.toUtf8().constData(), INTERNET_SERVICE_FTP, flags,
                            0);
  }
  // Flags of 0 give active transfers and INTERNET_FLAG_PASSIVE passive ones; the scheme goes in
  // front of the address.
  HINTERNET connect(const VsftpdTestServer& server, const QString& scheme = QString(), DWORD flags = 0) {
    return connect(server.address(scheme), server.user(), server.password(), flags);
  }
  // Records the fingerprint the server has at this moment. A certificate replaced afterwards no
  // longer matches the entry, which is what the changed-certificate test relies on.
  void trust(const VsftpdTestServer& server) {
    trust_.listed["127.0.0.1:" + std::to_string(server.port())] = server.fingerprint().toStdString();
  }
  // 13 and 256 share no factor, so each run of 256 bytes holds every byte value once (i = 20 gives
  // 260 % 256 = 4). The four bytes at the end, a CR LF, a lone LF and 0x1A, would come out
  // different if the transfer treated the file as text.
  static QByteArray binaryBytes(int size) {
    QByteArray bytes;
    for (int i = 0; i < size; ++i) bytes.append(static_cast<char>(i * 13 % 256));
    return bytes + "\r\n\n\x1a";
  }

  // A new fixture is built for each test, so trust given in one test does not reach the next.
  ListedTrust trust_;
};

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test body;
// inside a loop it ends the whole test, not just that round.
#define SKIP_WITHOUT(server) \
  if (const char* reason = (server).skipReason()) GTEST_SKIP() << reason

// Six rounds: two server modes with three schemes. The result must be the same even where the
// server would also accept plain FTP, with no fall back to an unprotected login.
TEST_F(FtpsTest, AnUntrustedCertificateEndsTheConnectBeforeTheLogin) {
  for (const FtpsMode mode : {FtpsMode::Offered, FtpsMode::Required}) {
    for (const QString scheme : {"", "ftp://", "ftps://"}) {
      SCOPED_TRACE(scheme.toStdString() + (mode == FtpsMode::Offered ? " offered" : " required"));
      VsftpdTestServer server(mode);
      SKIP_WITHOUT(server);
      EXPECT_EQ(connect(server, scheme), nullptr);
      EXPECT_EQ(GetLastError(), ERROR_INTERNET_INVALID_CA);
      // The refused peer is kept with its address and fingerprint, the same values a ListedTrust
      // entry is made of.
      const PeerIdentity peer = GetLastUntrustedPeer();
      EXPECT_FALSE(peer.hostKey);
      EXPECT_EQ(peer.host, "127.0.0.1");
      EXPECT_EQ(peer.port, server.port());
      EXPECT_EQ(peer.fingerprint, server.fingerprint().toStdString());
      EXPECT_NE(lastResponse().find("self-signed"), std::string::npos) << lastResponse();
      // AUTH without USER or PASS places the refusal between the TLS handshake and the login.
      EXPECT_EQ(server.commandsNamed("AUTH"), QStringList{"AUTH TLS"});
      EXPECT_TRUE(server.commandsNamed("USER").isEmpty());
      EXPECT_TRUE(server.commandsNamed("PASS").isEmpty());
    }
  }
}

// Four rounds: each server mode in active and in passive mode, with a new server each time so that
// the command counts start at zero.
TEST_F(FtpsTest, ATrustedCertificateProtectsLoginAndDataInBothModes) {
  const QByteArray bytes = binaryBytes(300000);
  const QByteArray file = local("f.bin", bytes);
  for (const FtpsMode mode : {FtpsMode::Offered, FtpsMode::Required}) {
    for (const DWORD flags : {DWORD{0}, INTERNET_FLAG_PASSIVE}) {
      SCOPED_TRACE(std::string(mode == FtpsMode::Offered ? "offered" : "required") +
                   (flags ? " passive" : " active"));
      VsftpdTestServer server(mode);
      SKIP_WITHOUT(server);
      trust(server);
      HINTERNET connection = connect(server, QString(), flags);
      ASSERT_NE(connection, nullptr) << GetLastError() << " " << lastResponse();
      EXPECT_TRUE(FtpPutFileA(connection, file.constData(), "one.bin", FTP_TRANSFER_TYPE_BINARY, 0))
          << GetLastError() << " " << lastResponse();
      // A second file on the same connection needs a new data connection under the protection
      // already agreed, which is why PROT and USER are expected once and the data commands twice.
      EXPECT_TRUE(FtpPutFileA(connection, file.constData(), "two.bin", FTP_TRANSFER_TYPE_BINARY, 0))
          << GetLastError() << " " << lastResponse();
      EXPECT_TRUE(InternetCloseHandle(connection));
      EXPECT_EQ(server.readStored("one.bin"), bytes);
      EXPECT_EQ(server.readStored("two.bin"), bytes);
      const QStringList commands = server.commands();
      // Stops here on a short log, since at(0) needs an entry.
      ASSERT_GE(commands.size(), 3);
      EXPECT_EQ(commands.at(0), QStringLiteral("AUTH TLS"));  // before the user name
      EXPECT_EQ(server.commandsNamed("PROT"), QStringList{"PROT P"});
      EXPECT_EQ(server.commandsNamed("USER").size(), 1);
      // Either the extended or the older command may open a data connection, so both are summed.
      // Two uploads give 2 in the mode asked for and 0 in the other; a fall back to the other mode
      // would show up in these sums.
      const int passive = server.commandsNamed("EPSV").size() + server.commandsNamed("PASV").size();
      const int active = server.commandsNamed("EPRT").size() + server.commandsNamed("PORT").size();
      EXPECT_EQ(passive, flags ? 2 : 0);
      EXPECT_EQ(active, flags ? 0 : 2);
    }
  }
}

TEST_F(FtpsTest, AChangedCertificateIsRefused) {
  VsftpdTestServer server(FtpsMode::Offered);
  SKIP_WITHOUT(server);
  trust(server);
  HINTERNET connection = connect(server);
  ASSERT_NE(connection, nullptr) << GetLastError() << " " << lastResponse();
  EXPECT_TRUE(InternetCloseHandle(connection));
  const std::string trusted = server.fingerprint().toStdString();
  ASSERT_TRUE(server.replaceCertificate());
  // Without a different fingerprint the refusal below would prove nothing.
  ASSERT_NE(server.fingerprint().toStdString(), trusted);
  EXPECT_EQ(connect(server), nullptr);
  // A listed peer with another fingerprint gets its own error, unlike a peer with no listed
  // fingerprint, which gets ERROR_INTERNET_INVALID_CA.
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_SEC_INVALID_CERT);
  EXPECT_EQ(GetLastUntrustedPeer().fingerprint, server.fingerprint().toStdString());
  EXPECT_NE(lastResponse().find("certificate changed"), std::string::npos) << lastResponse();
  EXPECT_EQ(server.commandsNamed("USER").size(), 1);  // the first connection's only
}

TEST_F(FtpsTest, ClosingAProtectedConnectionToAServerThatStoppedAnsweringIsBounded) {
  VsftpdTestServer server(FtpsMode::Required);
  SKIP_WITHOUT(server);
  trust(server);
  HINTERNET connection = connect(server);
  ASSERT_NE(connection, nullptr) << GetLastError() << " " << lastResponse();
  EXPECT_TRUE(FtpPutFileA(connection, local("s", "sent").constData(), "s", FTP_TRANSFER_TYPE_BINARY, 0));
  // A stopped process keeps its sockets open, so the close sees neither a reply nor a reset and
  // has to end by its own time limit.
  server.freeze();
  const auto closing = std::chrono::steady_clock::now();
  EXPECT_TRUE(InternetCloseHandle(connection));
  EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(5));
  // The file is read from disk, so this works while the server is stopped.
  EXPECT_EQ(server.readStored("s"), QByteArray("sent"));
}

// The system's trust store, pointed at a test authority by the variable
// OpenSSL reads, vouches for a certificate that names the server, and for no
// other name.
TEST_F(FtpsTest, TheSystemStoreVouchesForTheRightNameOnly) {
  // Declared before restore and so destroyed after it: the variable stops pointing into this
  // folder before the folder is removed.
  QTemporaryDir authority;
  // The old value is taken before the loop changes the variable and put back on every way out,
  // including a failed ASSERT or a skip. A null value means the variable was not set, so it is
  // removed again instead of being left empty.
  struct Restore {
    QByteArray before = qgetenv("SSL_CERT_FILE");
    ~Restore() { before.isNull() ? qunsetenv("SSL_CERT_FILE") : qputenv("SSL_CERT_FILE", before); }
  } restore;
  const struct {
    const char* subjectAltName;
    bool vouched;
    const char* reason;
  } rows[] = {
      {"IP:127.0.0.1", true, ""},
      {"DNS:other.example", false, "mismatch"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.subjectAltName);
    // An authority of its own for each row: the store is read again when
    // the variable changes.
    const QString caPath = authority.path() + QLatin1Char('/') + QString::fromLatin1(row.subjectAltName) + ".pem";
    qputenv("SSL_CERT_FILE", QFile::encodeName(caPath));
    VsftpdTestServer server(FtpsMode::Required);
    SKIP_WITHOUT(server);
    // trust() is not called in this test, so no listed fingerprint can let the connection through
    // in place of the store.
    ASSERT_TRUE(server.useAuthoritySignedCertificate(QString::fromLatin1(row.subjectAltName), caPath));
    HINTERNET connection = connect(server, QStringLiteral("ftps://"));
    EXPECT_EQ(connection != nullptr, row.vouched) << GetLastError() << " " << lastResponse();
    // Follows the actual result, not the expected one, so a wrong outcome never uses a null
    // handle.
    if (connection) {
      EXPECT_TRUE(FtpPutFileA(connection, local("v", "vouched").constData(), "v", FTP_TRANSFER_TYPE_BINARY, 0));
      EXPECT_EQ(server.readStored("v"), QByteArray("vouched"));
      EXPECT_TRUE(InternetCloseHandle(connection));
    } else {
      EXPECT_EQ(GetLastError(), ERROR_INTERNET_INVALID_CA);
      EXPECT_NE(lastResponse().find(row.reason), std::string::npos) << lastResponse();
      EXPECT_TRUE(server.commandsNamed("USER").isEmpty());
    }
  }
}

TEST_F(FtpsTest, TlsRequiredToAServerWithoutTlsSendsNoLogin) {
  FtpTestServer server;
  EXPECT_EQ(connect("ftps://" + server.address(), server.options().user, server.options().password), nullptr);
  EXPECT_NE(GetLastError(), ERROR_SUCCESS);
  EXPECT_FALSE(lastResponse().empty());
  // TLS was asked for and not granted; with no USER or PASS after it, the password never crossed
  // the connection in the clear.
  EXPECT_FALSE(server.commandsNamed("AUTH").isEmpty());
  EXPECT_TRUE(server.commandsNamed("USER").isEmpty());
  EXPECT_TRUE(server.commandsNamed("PASS").isEmpty());
  // Without the requirement the same server is used in plain FTP.
  HINTERNET connection = connect("ftp://" + server.address(), server.options().user, server.options().password);
  ASSERT_NE(connection, nullptr) << GetLastError();
  // A working upload here shows the server itself was fine, so the failure above came from the
  // missing TLS.
  EXPECT_TRUE(FtpPutFileA(connection, local("p", "plain").constData(), "p", FTP_TRANSFER_TYPE_BINARY, 0));
  EXPECT_EQ(server.readStored("p"), QByteArray("plain"));
  EXPECT_TRUE(InternetCloseHandle(connection));
}

}  // namespace
}  // namespace kavrel
