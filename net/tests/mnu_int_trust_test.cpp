// The FTP upload's trust question against real servers on 127.0.0.1 (vsftpd
// with a self-signed certificate, sshd with its own host key): asked through
// the dialog seam with No the default; Yes keeps the server trusted for later
// runs, No and a changed certificate or key end the connect.
#include "core/settings.h"
#include "net/mnu_int.h"
#include "net/peer_trust.h"
#include "net/tests/sshd_test_server.h"
#include "net/tests/vsftpd_test_server.h"
#include "tests/support/session_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kavrel {
namespace {

using testing::DialogCall;
using testing::FtpsMode;
using testing::SessionFixture;
using testing::SshdTestServer;
using testing::VsftpdTestServer;

// Uploads a file through mnuInt_Click to a real server on the loopback address and compares both
// ends: the boxes and log held by the fixture, and the files and login commands the server
// recorded. A test builds its server, skips if that server cannot run, and queues the dialog
// answer before the click, because the box comes up while the click is still running. Trust given
// in one upload is stored outside the session, so a second upload in the same test shows what a
// later run would do.
class TrustQuestionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A proxy taken from the surrounding environment could draw the loopback connection elsewhere.
    // unsetenv acts on the whole process, and nothing here puts the variables back.
    for (const char* name : {"ftp_proxy", "FTP_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
    fixture_.window.folder = QStringLiteral("C:\\data");
    fixture_.drives.writeFile(QStringLiteral("C:\\data\\a.txt"), "alpha");
  }
  void configure(const QString& server, const QString& user, const QString& password) {
    fixture_.appSet.ftpSvr = server;
    fixture_.appSet.ftpUsr = user;
    fixture_.appSet.ftpPw = password;
  }
  void upload() {
    fixture_.window.selected = QStringList{"a.txt"};
    mnuInt_Click(fixture_.session, 0);
  }
  // An upload to the server at address that answers the next box.
  void uploadAnswering(const testing::LoopbackDaemon& server, const QString& address, Answer answer) {
    // The settings stay in the fixture afterwards, so a later plain upload() goes to the same
    // server with the same login.
    configure(address, server.user(), server.password());
    fixture_.dialogs.answerMessage(answer);
    upload();
  }
  std::string logText() const { return fixture_.pane.text().toStdString(); }
  // The message boxes shown since the last look.
  std::vector<DialogCall> boxes() {
    std::vector<DialogCall> out;
    const auto& calls = fixture_.dialogs.calls();
    // seen_ also moves past calls that are not message boxes, so a box is handed out once. A test
    // can therefore call boxes() just to discard what it has already checked.
    for (; seen_ < calls.size(); ++seen_)
      if (calls[seen_].kind == DialogCall::Kind::Message) out.push_back(calls[seen_]);
    return out;
  }
  // A new store is opened for each look, so the answer comes from what was saved and not from
  // values the session holds. The key is host and port, and an empty result means no certificate
  // is kept for that server.
  std::optional<QString> pinned(int port) {
    SettingsStore store;
    return store.trustedCertificate(QStringLiteral("127.0.0.1:") + QString::number(port));
  }

  SessionFixture fixture_;
  size_t seen_ = 0;
};

// This is a macro because GTEST_SKIP returns from the function it stands in; inside a helper it
// would leave the helper and let the test go on.
#define SKIP_WITHOUT(server) \
  if (const char* reason = (server).skipReason()) GTEST_SKIP() << reason

TEST_F(TrustQuestionTest, YesTrustsTheCertificateForLaterRuns) {
  VsftpdTestServer server(FtpsMode::Required);
  SKIP_WITHOUT(server);
  uploadAnswering(server, server.address(QStringLiteral("ftps://")), Answer::Yes);
  EXPECT_EQ(logText(), "Now puting ...\r\nSuccess to put a.txt.\r\n");
  const std::vector<DialogCall> asked = boxes();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].buttons, Buttons::YesNoDefaultNo);
  EXPECT_TRUE(asked[0].text.contains(QStringLiteral("127.0.0.1:") + QString::number(server.port())));
  EXPECT_TRUE(asked[0].text.contains(server.fingerprint())) << asked[0].text.toStdString();
  EXPECT_EQ(pinned(server.port()), server.fingerprint());
  EXPECT_EQ(server.readStored("a.txt"), QByteArray("alpha"));
  // The next run asks nothing.
  fixture_.drives.writeFile(QStringLiteral("C:\\data\\a.txt"), "again");
  upload();
  // The pane holds one upload's text, not two, so a new upload replaces the earlier log.
  EXPECT_EQ(logText(), "Now puting ...\r\nSuccess to put a.txt.\r\n");
  EXPECT_TRUE(boxes().empty());
  EXPECT_EQ(server.readStored("a.txt"), QByteArray("again"));
}

TEST_F(TrustQuestionTest, NoEndsTheConnectBeforeTheLoginAndKeepsNothing) {
  VsftpdTestServer server(FtpsMode::Offered);
  SKIP_WITHOUT(server);
  uploadAnswering(server, server.address(), Answer::No);
  EXPECT_EQ(logText(), "Mistake to connect FTPserver.\r\ncertificate not trusted: self-signed certificate\r\n");
  EXPECT_EQ(boxes().size(), 1u);
  EXPECT_FALSE(pinned(server.port()));
  // The question falls between the TLS handshake and the login, so after No neither the user name
  // nor the password has been sent.
  EXPECT_TRUE(server.commandsNamed("USER").isEmpty());
  EXPECT_TRUE(server.commandsNamed("PASS").isEmpty());
  EXPECT_FALSE(fixture_.dialogs.busy());
}

TEST_F(TrustQuestionTest, AChangedCertificateIsRefusedWithAMessage) {
  VsftpdTestServer server(FtpsMode::Offered);
  SKIP_WITHOUT(server);
  uploadAnswering(server, server.address(), Answer::Yes);
  ASSERT_EQ(logText(), "Now puting ...\r\nSuccess to put a.txt.\r\n");
  // Drops the first upload's question, so that the later look returns just the refusal.
  boxes();
  ASSERT_TRUE(server.replaceCertificate());
  fixture_.dialogs.answerMessage();
  upload();
  // After the replacement fingerprint() gives the new certificate's value, so the log names the
  // certificate being offered, not the one on record.
  EXPECT_EQ(logText(), "Mistake to connect FTPserver.\r\ncertificate changed: " + server.fingerprint().toStdString() +
                           " is not the one trusted for this server\r\n");
  const std::vector<DialogCall> shown = boxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].buttons, Buttons::Ok);
  EXPECT_TRUE(shown[0].text.contains(QStringLiteral("信頼したものと違います"))) << shown[0].text.toStdString();
  EXPECT_TRUE(shown[0].text.contains(server.fingerprint()));
  EXPECT_NE(pinned(server.port()), server.fingerprint());  // the first one stays
  // The single USER belongs to the first upload; the second connect ended before its login.
  EXPECT_EQ(server.commandsNamed("USER").size(), 1);
}

TEST_F(TrustQuestionTest, HostKeysAreAskedAboutAndKeptInKnownHostsFormat) {
  SshdTestServer server;
  SKIP_WITHOUT(server);
  uploadAnswering(server, server.address(), Answer::Yes);
  EXPECT_EQ(logText(), "Now puting ...\r\nSuccess to put a.txt.\r\n");
  const std::vector<DialogCall> asked = boxes();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].buttons, Buttons::YesNoDefaultNo);
  EXPECT_TRUE(asked[0].text.contains(server.fingerprint())) << asked[0].text.toStdString();
  EXPECT_EQ(server.readStored("a.txt"), QByteArray("alpha"));
  // OpenSSH's own tool finds the key under the server's name.
  QByteArray found;
  EXPECT_EQ(testing::runQuietly(QStringLiteral("/usr/bin/ssh-keygen"),
                                {QStringLiteral("-F"), QStringLiteral("[127.0.0.1]:") + QString::number(server.port()),
                                 QStringLiteral("-f"), StoredPeerTrust::defaultKnownHostsPath()},
                                {}, &found),
            0);
  EXPECT_TRUE(found.contains("ssh-ed25519")) << found.constData();
  // Known from then on; a changed key is refused with a message.
  upload();
  EXPECT_EQ(logText(), "Now puting ...\r\nSuccess to put a.txt.\r\n");
  EXPECT_TRUE(boxes().empty());
  ASSERT_TRUE(server.replaceHostKey());
  fixture_.dialogs.answerMessage();
  upload();
  EXPECT_EQ(logText(), "Mistake to connect FTPserver.\r\nhost key changed: " + server.fingerprint().toStdString() +
                           " is not the one trusted for this server\r\n");
  const std::vector<DialogCall> shown = boxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].text.contains(QStringLiteral("ﾎｽﾄ鍵が信頼したものと違います")));
}

TEST_F(TrustQuestionTest, AWrongSftpPasswordLogsTheReason) {
  SshdTestServer server;
  SKIP_WITHOUT(server);
  configure(server.address(), server.user(), QStringLiteral("not it"));
  // The host key question comes before the password is tried, so it needs a Yes for the connect to
  // get as far as the login.
  fixture_.dialogs.answerMessage(Answer::Yes);
  upload();
  const QStringList lines = fixture_.pane.text().split(QStringLiteral("\r\n"));
  // Two log lines, each ended by a line break, split into three pieces, the last one empty. The
  // reason's wording is left open; it just has to be there.
  ASSERT_EQ(lines.size(), 3) << logText();
  EXPECT_EQ(lines[0], QStringLiteral("Mistake to connect FTPserver."));
  EXPECT_FALSE(lines[1].isEmpty());
}

}  // namespace
}  // namespace kavrel
