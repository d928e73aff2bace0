// winInet against a real FTP server on 127.0.0.1: remote paths arrive as
// written, only regular files are read, a slow greeting still logs in, and
// a server that cannot reach us in active mode gets the transfer passively.
#include "net/tests/ftp_test_server.h"
#include "net/win_inet.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sys/stat.h>

namespace kavrel {
namespace {

using namespace winInet;
using testing::FtpServerOptions;
using testing::FtpTestServer;

class WinInetServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"ftp_proxy", "FTP_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
    internet_ = InternetOpenA("", INTERNET_OPEN_TYPE_PRECONFIG, "", "", 0);
    ASSERT_NE(internet_, nullptr);
  }
  void TearDown() override {
    if (internet_) EXPECT_TRUE(InternetCloseHandle(internet_));
  }
  QByteArray local(const QString& name, const QByteArray& bytes) {
    QFile file(localDir_.path() + QLatin1Char('/') + name);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return QFile::encodeName(file.fileName());
  }
  HINTERNET connect(const FtpTestServer& server) {
    return InternetConnectA(internet_, server.address().toUtf8().constData(), INTERNET_DEFAULT_FTP_PORT,
                            server.options().user.toUtf8().constData(),
                            server.options().password.toUtf8().constData(), INTERNET_SERVICE_FTP, 0, 0);
  }

  HINTERNET internet_ = nullptr;
  QTemporaryDir localDir_;
};

TEST_F(WinInetServerTest, RemotePathsArriveExactlyAsWritten) {
  FtpTestServer server;
  for (const char* folder : {"sub", "other", "a", "a/b"}) QDir(server.root()).mkpath(folder);
  HINTERNET connection = connect(server);
  ASSERT_NE(connection, nullptr) << GetLastError();
  const QByteArray file = local("f", "dots");
  const struct {
    const char* remote;
    const char* storedAt;
  } rows[] = {
      {"sub/../other/f1", "other/f1"},
      {"./f2", "f2"},
      {"a/b/../../f3", "f3"},
      {"a/./b/f4", "a/b/f4"},
  };
  QStringList expected;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.remote);
    EXPECT_TRUE(FtpPutFileA(connection, file.constData(), row.remote, FTP_TRANSFER_TYPE_BINARY, 0))
        << GetLastError();
    EXPECT_EQ(server.readStored(row.storedAt), QByteArray("dots"));
    expected << QStringLiteral("STOR ") + row.remote;
  }
  EXPECT_EQ(server.commandsNamed("STOR"), expected);
  EXPECT_TRUE(InternetCloseHandle(connection));
}

TEST_F(WinInetServerTest, ANamedPipeIsRefusedAtOnceAndTheConnectionStillWorks) {
  FtpTestServer server;
  const QByteArray pipe = QFile::encodeName(localDir_.path() + QStringLiteral("/pipe"));
  ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);
  HINTERNET connection = connect(server);
  ASSERT_NE(connection, nullptr) << GetLastError();
  // Opening a pipe for reading waits for a writer that never comes.
  EXPECT_FALSE(FtpPutFileA(connection, pipe.constData(), "pipe", FTP_TRANSFER_TYPE_BINARY, 0));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(server.commandsNamed("STOR").isEmpty());
  EXPECT_TRUE(FtpPutFileA(connection, local("f", "after").constData(), "f", FTP_TRANSFER_TYPE_BINARY, 0));
  EXPECT_EQ(server.readStored("f"), QByteArray("after"));
  EXPECT_TRUE(InternetCloseHandle(connection));
}

TEST_F(WinInetServerTest, AGreetingAfterNineSecondsStillLogsIn) {
  FtpServerOptions options;
  options.greetingDelay = 9;
  FtpTestServer server(options);
  const auto start = std::chrono::steady_clock::now();
  HINTERNET connection = connect(server);
  ASSERT_NE(connection, nullptr) << GetLastError();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(9));  // the delay took place
  EXPECT_TRUE(FtpPutFileA(connection, local("f", "late").constData(), "f", FTP_TRANSFER_TYPE_BINARY, 0));
  EXPECT_EQ(server.readStored("f"), QByteArray("late"));
  EXPECT_TRUE(InternetCloseHandle(connection));
}

TEST_F(WinInetServerTest, A425InActiveModeSendsTheTransferAgainInPassiveMode) {
  FtpServerOptions options;
  options.refuseActive = true;
  FtpTestServer server(options);
  HINTERNET connection = connect(server);
  ASSERT_NE(connection, nullptr) << GetLastError();
  EXPECT_TRUE(FtpPutFileA(connection, local("one", "first file").constData(), "one", FTP_TRANSFER_TYPE_BINARY, 0))
      << GetLastError();
  EXPECT_TRUE(FtpPutFileA(connection, local("two", "second").constData(), "two", FTP_TRANSFER_TYPE_BINARY, 0))
      << GetLastError();
  EXPECT_EQ(server.readStored("one"), QByteArray("first file"));
  EXPECT_EQ(server.readStored("two"), QByteArray("second"));
  // Active first, refused; then passive for this file and the next.
  const int active = server.commandsNamed("EPRT").size() + server.commandsNamed("PORT").size();
  const int passive = server.commandsNamed("EPSV").size() + server.commandsNamed("PASV").size();
  EXPECT_EQ(active, 1);
  EXPECT_EQ(passive, 2);
  EXPECT_EQ(server.commandsNamed("STOR"), (QStringList{"STOR one", "STOR one", "STOR two"}));
  EXPECT_TRUE(InternetCloseHandle(connection));
}

}  // namespace
}  // namespace kavrel
