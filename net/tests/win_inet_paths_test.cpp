// winInet against a real FTP server on 127.0.0.1: remote paths arrive as
// written, only regular files are read, a slow greeting still logs in, and
// a server that cannot reach us in active mode gets the transfer passively.
#include "net/tests/fifo_writer.h"
#include "net/tests/ftp_test_server.h"
#include "net/tests/win_inet_fixture.h"
#include "net/transfer_limits.h"
#include "net/win_inet.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

namespace kavrel {
namespace {

using namespace winInet;
using testing::FtpServerOptions;
using testing::FtpTestServer;

// Each test makes its own FtpTestServer with the options it needs. That server is a local object,
// gone before TearDown runs, so a test closes its connection itself while the server still exists.
class WinInetServerTest : public testing::WinInetFixture {
 protected:
  HINTERNET connect(const FtpTestServer& server) {
    return InternetConnectA(internet_, server.address().toUtf8().constData(), INTERNET_DEFAULT_FTP_PORT,
                            server.options().user.toUtf8().constData(),
                            server.options().password.toUtf8().constData(), INTERNET_SERVICE_FTP, 0, 0);
  }
};

TEST_F(WinInetServerTest, RemotePathsArriveExactlyAsWritten) {
  FtpTestServer server;
  for (const char* folder : {"sub", "other", "a", "a/b"}) QDir(server.root()).mkpath(folder);
  HINTERNET connection = connect(server);
  ASSERT_NE(connection, nullptr) << GetLastError();
  const QByteArray file = local("f", "dots");
  // remote is the text given to the call, storedAt the place it resolves to: in a/b/../../f3 the
  // two steps up cancel b and a, which leaves f3 in the root.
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
  // The stored places cannot tell a path shortened by the client from one resolved by the server:
  // sub/../other/f1 and other/f1 are the same file. The command texts can, and the whole list also
  // fixes the order and one STOR a file.
  EXPECT_EQ(server.commandsNamed("STOR"), expected);
  EXPECT_TRUE(InternetCloseHandle(connection));
}

TEST_F(WinInetServerTest, EntriesThatAreNoFilesAreRefusedUnopenedAndTheConnectionStillWorks) {
  FtpTestServer server;
  const QString folder = localDir_.path();
  // A writer waits on the pipe until some reader opens it.
  testing::FifoWriter pipe(folder + QStringLiteral("/pipe"));
  const int unixSocket = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un socketAddress{};
  socketAddress.sun_family = AF_UNIX;
  const QByteArray socketPath = QFile::encodeName(folder + QStringLiteral("/socket"));
  // Strictly less leaves room for the closing NUL, which the memcpy does not copy; the zeroed
  // struct supplies it.
  ASSERT_LT(size_t(socketPath.size()), sizeof socketAddress.sun_path);
  std::memcpy(socketAddress.sun_path, socketPath.constData(), size_t(socketPath.size()));
  // bind() creates the entry in the folder; nobody has to listen on it for this test.
  ASSERT_EQ(::bind(unixSocket, reinterpret_cast<sockaddr*>(&socketAddress), sizeof socketAddress), 0);
  // A link to a device: the expected reason is about its target, so the check has to follow links.
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), folder + QStringLiteral("/device")));
  ASSERT_TRUE(QDir(folder).mkdir(QStringLiteral("folder")));
  HINTERNET connection = connect(server);
  ASSERT_NE(connection, nullptr) << GetLastError();
  const struct {
    const char* name;
    const char* reason;
  } rows[] = {
      {"pipe", "a named pipe, never opened"},
      {"socket", "a socket, never opened"},
      {"device", "a device, never opened"},
      {"folder", "a folder, not a file"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + QLatin1String(row.name));
    EXPECT_FALSE(FtpPutFileA(connection, path.constData(), row.name, FTP_TRANSFER_TYPE_BINARY, 0));
    // The code is the same for all four kinds of entry; only the reason text tells them apart.
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(lastResponse(), row.reason);
  }
  EXPECT_FALSE(pipe.wasOpened());
  ::close(unixSocket);
  // The entry is judged before the server is asked to store anything, so no empty file is left
  // behind there.
  EXPECT_TRUE(server.commandsNamed("STOR").isEmpty());
  EXPECT_TRUE(FtpPutFileA(connection, local("f", "after").constData(), "f", FTP_TRANSFER_TYPE_BINARY, 0));
  EXPECT_EQ(server.readStored("f"), QByteArray("after"));
  EXPECT_TRUE(InternetCloseHandle(connection));
}

TEST_F(WinInetServerTest, AGreetingAfterNineSecondsStillLogsIn) {
  FtpServerOptions options;
  // Nine seconds stay well within the default login limit of 30, which this test leaves in force.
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
  // One call covers both attempts: the active one is refused, and the same file is sent again
  // passively before the call returns TRUE.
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
  // The first file has one STOR for each mode; the second goes straight to passive mode.
  EXPECT_EQ(server.commandsNamed("STOR"), (QStringList{"STOR one", "STOR one", "STOR two"}));
  EXPECT_TRUE(InternetCloseHandle(connection));
}

// Shorter limits for one test, the defaults again after it.
class ShortLimits {
 public:
  // Starts from the defaults, so stallBytes keeps its value. The limits are not tied to a handle:
  // create this before the connect it should govern.
  explicit ShortLimits(std::chrono::milliseconds login, std::chrono::milliseconds stallWindow) {
    TransferLimits limits;
    limits.login = login;
    limits.stallWindow = stallWindow;
    setTransferLimits(limits);
  }
  // Also runs when a failed ASSERT leaves the test early. It sets the defaults, not the values
  // found before, so two of these must not be nested.
  ~ShortLimits() { setTransferLimits(TransferLimits{}); }
};

TEST(TransferLimitsTest, TheDefaultsAreThirtySecondsToLogInAndOneKilobyteInSixtySeconds) {
  // Reads the limits in force rather than a fresh struct, so it also relies on earlier tests
  // having put the defaults back.
  const TransferLimits limits = transferLimits();
  EXPECT_EQ(limits.login, std::chrono::seconds(30));
  EXPECT_EQ(limits.stallWindow, std::chrono::seconds(60));
  EXPECT_EQ(limits.stallBytes, 1024);
}

TEST_F(WinInetServerTest, AGreetingLaterThanTheLoginLimitFails) {
  FtpServerOptions options;
  options.greetingDelay = 4;
  FtpTestServer server(options);
  // The greeting takes 4 seconds but the login may take 1, so the limit ends the connect.
  // Finishing in under 4 seconds shows that the client did not wait for the greeting.
  ShortLimits limits(std::chrono::seconds(1), std::chrono::seconds(60));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(connect(server), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_TIMEOUT);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  EXPECT_FALSE(lastResponse().empty());
}

TEST_F(WinInetServerTest, AStalledTransferIsAbandoned) {
  FtpServerOptions options;
  options.stallAfter = 200000;
  FtpTestServer server(options);
  // The stall window drops from 60 seconds to 2 while stallBytes stays 1024; the login keeps its
  // default 30.
  ShortLimits limits(std::chrono::seconds(30), std::chrono::seconds(2));
  HINTERNET connection = connect(server);
  ASSERT_NE(connection, nullptr) << GetLastError();
  // More than the loopback socket buffers hold, so that sending must stop.
  QByteArray big(64 * 1024 * 1024, 'z');
  const QByteArray file = local("big", big);
  big.clear();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(FtpPutFileA(connection, file.constData(), "big", FTP_TRANSFER_TYPE_BINARY, 0));
  EXPECT_EQ(GetLastError(), ERROR_INTERNET_TIMEOUT);
  EXPECT_NE(lastResponse().find("stalled"), std::string::npos) << lastResponse();
  // 20 seconds leave room beyond the 2-second window yet stay below the default 60, so passing
  // shows that the short window was the one used.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  const auto closing = std::chrono::steady_clock::now();
  EXPECT_TRUE(InternetCloseHandle(connection));
  EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(10));
}

TEST_F(WinInetServerTest, ClosingAConnectionToAServerThatStoppedAnsweringIsBounded) {
  FtpTestServer server;
  HINTERNET connection = connect(server);
  ASSERT_NE(connection, nullptr) << GetLastError();
  EXPECT_TRUE(FtpPutFileA(connection, local("f", "sent").constData(), "f", FTP_TRANSFER_TYPE_BINARY, 0));
  // The file is complete before the server freezes, so the check of its contents at the end does
  // not depend on how the close goes.
  server.freeze();
  const auto closing = std::chrono::steady_clock::now();
  EXPECT_TRUE(InternetCloseHandle(connection));  // closed, answered or not
  EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(5));
  EXPECT_EQ(server.readStored("f"), QByteArray("sent"));
}

}  // namespace
}  // namespace kavrel
