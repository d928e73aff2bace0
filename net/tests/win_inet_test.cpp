// Tests of the winInet layer against a real FTP server on 127.0.0.1.
#include "net/tests/ftp_test_server.h"
#include "net/tests/win_inet_fixture.h"
#include "net/win_inet.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace kavrel {
namespace {

using namespace winInet;
using testing::FtpServerOptions;
using testing::FtpTestServer;

// These tests drive the winInet calls in the order they need: connect under the fixture's
// internet_, send files, close the connection. Each test starts its own FTP server and judges a
// call from two sides, by its return value and by the commands and files the server recorded. The
// server's record shows what really went over the wire, such as whether a refused call sent
// anything. The error code is kept per thread and the next call may overwrite it, so GetLastError
// is read before another winInet call is made.
class WinInetTest : public testing::WinInetFixture {
 protected:
  // The address already names the port, so the default port argument does not decide where this
  // connects. The temporary byte arrays live until the call returns, which keeps their pointers
  // valid for its whole length.
  HINTERNET connect(const FtpTestServer& server, DWORD flags = 0) {
    return InternetConnectA(internet_, server.address().toUtf8().constData(), INTERNET_DEFAULT_FTP_PORT,
                            server.options().user.toUtf8().constData(),
                            server.options().password.toUtf8().constData(), INTERNET_SERVICE_FTP, flags, 0);
  }
};

// Without the passive flag a connection starts in active mode, so a server that refuses passive
// mode must still take all three files. They share one handle, hence one control connection and
// one login.
TEST_F(WinInetTest, OneLoginManyBinaryTransfersInActiveMode) {
  FtpTestServer server(FtpServerOptions::refusingPassive());
  QDir(server.root()).mkdir(QStringLiteral("pub"));
  HINTERNET connection = connect(server);
  ASSERT_NE(connection, nullptr) << GetLastError();
  // Binary bytes a text-mode transfer would change.
  QByteArray binary;
  // 7 and 256 share no factor, so every run of 256 steps yields each byte value once, zero
  // included: i = 36 gives 252, i = 37 gives 259 % 256 = 3.
  for (int i = 0; i < 70000; ++i) binary.append(static_cast<char>(i * 7 % 256));
  binary += "\r\n\n\r\x1a";
  // The last remote name holds characters with a meaning in URLs. Unless remoteUrlPath escaped
  // them, "%41" would turn into "A", "#" or "?" would cut the path short and ";type=a" would ask
  // for a text transfer.
  const struct {
    QString name;
    QByteArray bytes;
    QString remote;
    QString stored;
  } files[] = {
      {"bin.dat", binary, "pub/bin.dat", "pub/bin.dat"},
      {"empty", QByteArray(), "/empty", "empty"},
      {"odd name", "x", "pub/a b#c%41?d;type=a", "pub/a b#c%41?d;type=a"},
  };
  for (const auto& file : files) {
    SCOPED_TRACE(file.remote.toStdString());
    ASSERT_TRUE(FtpPutFileA(connection, local(file.name, file.bytes).constData(), file.remote.toUtf8().constData(),
                            FTP_TRANSFER_TYPE_BINARY, 0))
        << GetLastError();
    EXPECT_EQ(server.readStored(file.stored), file.bytes);
    EXPECT_TRUE(server.stored(file.stored));
  }
  // Closing has to come before the counts below, because QUIT is sent only when the connection is
  // destroyed.
  EXPECT_TRUE(InternetCloseHandle(connection));
  EXPECT_EQ(server.commandsNamed("USER").size(), 1);
  // "/empty" keeps its slash because it travels in the URL as "%2Fempty"; a plain leading slash
  // would be taken as the separator after the host.
  EXPECT_EQ(server.commandsNamed("STOR"),
            (QStringList{"STOR pub/bin.dat", "STOR /empty", "STOR pub/a b#c%41?d;type=a"}));
  EXPECT_TRUE(server.commandsNamed("PASV").isEmpty());
  EXPECT_TRUE(server.commandsNamed("EPSV").isEmpty());
  // Active mode announces a fresh data port for each file, by either command. Three in total for
  // three files also means that none had to be announced twice.
  EXPECT_EQ(server.commandsNamed("EPRT").size() + server.commandsNamed("PORT").size(), 3);
  // The loop below would pass without checking anything if no TYPE had been sent.
  EXPECT_FALSE(server.commandsNamed("TYPE").isEmpty());
  for (const QString& type : server.commandsNamed("TYPE")) EXPECT_EQ(type, QStringLiteral("TYPE I"));
  EXPECT_EQ(server.commandsNamed("QUIT").size(), 1);
}

// The fallback in FtpPutFileA goes only from active to passive after a 425 reply, so a connection
// opened as passive has no other mode to try.
TEST_F(WinInetTest, ThePassiveFlagFailsWhereTheServerRefusesPassiveMode) {
  FtpTestServer server(FtpServerOptions::refusingPassive());
  HINTERNET connection = connect(server, INTERNET_FLAG_PASSIVE);
  // Logging in opens no data connection, so the refusal first shows when a file is sent.
  ASSERT_NE(connection, nullptr);
  EXPECT_FALSE(FtpPutFileA(connection, local("a", "a").constData(), "a", FTP_TRANSFER_TYPE_BINARY, 0));
  EXPECT_FALSE(server.stored("a"));
  EXPECT_TRUE(InternetCloseHandle(connection));
}

TEST_F(WinInetTest, ConnectFailures) {
  FtpTestServer server;
  const QString port = QString::number(server.port());
  const QString closed = QStringLiteral("127.0.0.1:") + QString::number(testing::closedLoopbackPort());
  struct Row {
    QString server;
    QString user;
    QString password;
    DWORD error;
  };
  // An unknown user and a wrong password give the same error. The line break in the third password
  // is caught before anything connects. 70000 is above 65535, the highest TCP port, and the
  // "invalid" top-level domain is reserved, so that name cannot resolve.
  const Row rows[] = {
      {server.address(), "kavrel", "wrong", ERROR_INTERNET_INCORRECT_PASSWORD},
      {server.address(), "nobody", "s3cret pw", ERROR_INTERNET_INCORRECT_PASSWORD},
      {server.address(), "kavrel", "s3cret pw\r\nDELE x", ERROR_INVALID_PARAMETER},
      {closed, "kavrel", "s3cret pw", ERROR_INTERNET_CANNOT_CONNECT},
      {"127.0.0.1:", "kavrel", "x", ERROR_INTERNET_INVALID_URL},
      {"127.0.0.1:ab", "kavrel", "x", ERROR_INTERNET_INVALID_URL},
      {"127.0.0.1:70000", "kavrel", "x", ERROR_INTERNET_INVALID_URL},
      {"127.0.0.1:0", "kavrel", "x", ERROR_INTERNET_INVALID_URL},
      {"user@127.0.0.1:" + port, "kavrel", "x", ERROR_INTERNET_INVALID_URL},
      {"127.0.0.1/x:" + port, "kavrel", "x", ERROR_INTERNET_INVALID_URL},
      {"", "kavrel", "x", ERROR_INTERNET_INVALID_URL},
      {"no-such-host.invalid:" + port, "kavrel", "x", ERROR_INTERNET_NAME_NOT_RESOLVED},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.server.toStdString() + " " + row.user.toStdString());
    const HINTERNET connection =
        InternetConnectA(internet_, row.server.toUtf8().constData(), INTERNET_DEFAULT_FTP_PORT,
                         row.user.toUtf8().constData(), row.password.toUtf8().constData(), INTERNET_SERVICE_FTP, 0, 0);
    EXPECT_EQ(connection, nullptr);
    EXPECT_EQ(GetLastError(), row.error);
  }
  // Had the password been sent as given, its line break would have ended the PASS command and made
  // "DELE x" a command of its own.
  EXPECT_TRUE(server.commandsNamed("DELE").isEmpty());
}

TEST_F(WinInetTest, ServerNamesAndPorts) {
  FtpTestServer server;
  // The port argument in this loop is 0, so the port can come only from the name.
  for (const QString& name : {server.address(), QStringLiteral("localhost:") + QString::number(server.port()),
                              QStringLiteral("[127.0.0.1]:") + QString::number(server.port())}) {
    SCOPED_TRACE(name.toStdString());
    HINTERNET connection = InternetConnectA(internet_, name.toUtf8().constData(), 0, "kavrel", "s3cret pw",
                                            INTERNET_SERVICE_FTP, 0, 0);
    if (name.startsWith(QLatin1Char('['))) {
      EXPECT_EQ(connection, nullptr);  // brackets are for v6 addresses only
      continue;
    }
    ASSERT_NE(connection, nullptr) << GetLastError();
    EXPECT_TRUE(InternetCloseHandle(connection));
  }
  // The port argument when the name has none.
  HINTERNET connection = InternetConnectA(internet_, "127.0.0.1", static_cast<INTERNET_PORT>(server.port()),
                                          "kavrel", "s3cret pw", INTERNET_SERVICE_FTP, 0, 0);
  ASSERT_NE(connection, nullptr);
  EXPECT_TRUE(InternetCloseHandle(connection));
}

// Rows with an error code are refused locally, before any command is sent. Rows with 0 reach the
// server, whose refusal may map to various codes, so they only require some error.
TEST_F(WinInetTest, RefusedTransfersAskTheServerNothingOrFailCleanly) {
  FtpTestServer server(FtpServerOptions().denying({"ro"}));
  QDir(server.root()).mkdir(QStringLiteral("ro"));
  HINTERNET connection = connect(server);
  ASSERT_NE(connection, nullptr);
  const QByteArray file = local("f", "data");
  struct Row {
    const char* trace;
    QByteArray localPath;
    QByteArray remotePath;
    DWORD error;  // 0: whatever the server's refusal maps to
  };
  // Names are checked before the local file is opened, so "bad\nname" fails as a parameter
  // although the file exists. The folder is recognised by stat and never opened, while the missing
  // file fails in open with ENOENT.
  const Row rows[] = {
      {"LF in the remote name", file, "x\nDELE f", ERROR_INVALID_PARAMETER},
      {"CR in the remote name", file, "x\rSITE", ERROR_INVALID_PARAMETER},
      {"LF in the local name", local("bad\nname", "x"), "ok", ERROR_INVALID_PARAMETER},
      {"missing local file", QFile::encodeName(localDir_.path() + "/missing"), "missing", ERROR_FILE_NOT_FOUND},
      {"local folder", QFile::encodeName(localDir_.path()), "folder", ERROR_ACCESS_DENIED},
      {"no file name", file, "ro/", ERROR_INVALID_PARAMETER},
      {"empty remote name", file, "", ERROR_INVALID_PARAMETER},
      {"missing remote folder", file, "nowhere/f", 0},
      {"remote folder without write permission", file, "ro/f", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.trace);
    EXPECT_FALSE(FtpPutFileA(connection, row.localPath.constData(), row.remotePath.constData(),
                             FTP_TRANSFER_TYPE_BINARY, 0));
    if (row.error) {
      EXPECT_EQ(GetLastError(), row.error);
    } else {
      EXPECT_NE(GetLastError(), ERROR_SUCCESS);
    }
  }
  // Only the two rows meant for the server appear, once each and in row order; the other seven
  // sent no STOR.
  EXPECT_EQ(server.commandsNamed("STOR"), (QStringList{"STOR nowhere/f", "STOR ro/f"}));
  EXPECT_TRUE(server.commandsNamed("DELE").isEmpty());
  EXPECT_TRUE(server.commandsNamed("SITE").isEmpty());
  EXPECT_EQ(QDir(server.root()).entryList(QDir::Files), QStringList());
  EXPECT_TRUE(QDir(server.root() + "/ro").isEmpty());
  // The connection still works after the failures.
  EXPECT_TRUE(FtpPutFileA(connection, file.constData(), "f", FTP_TRANSFER_TYPE_BINARY, 0));
  EXPECT_EQ(server.readStored("f"), QByteArray("data"));
  // A single USER shows that the last upload used the original login rather than a silent
  // reconnect.
  EXPECT_EQ(server.commandsNamed("USER").size(), 1);
  EXPECT_TRUE(InternetCloseHandle(connection));
}

// With an empty user name no credentials are given to libcurl, which then uses its anonymous
// account.
TEST_F(WinInetTest, AnEmptyUserNameLogsInAnonymously) {
  FtpTestServer server;
  HINTERNET connection = InternetConnectA(internet_, server.address().toUtf8().constData(), 21, "", "",
                                          INTERNET_SERVICE_FTP, 0, 0);
  ASSERT_NE(connection, nullptr) << GetLastError();
  EXPECT_EQ(server.commandsNamed("USER"), QStringList{"USER anonymous"});
  // Anonymous may only read here.
  EXPECT_FALSE(FtpPutFileA(connection, local("a", "a").constData(), "a", FTP_TRANSFER_TYPE_BINARY, 0));
  EXPECT_TRUE(InternetCloseHandle(connection));
}

TEST_F(WinInetTest, HandlesAreCheckedAndClosingTheInternetHandleClosesItsConnections) {
  FtpTestServer server;
  HINTERNET connection = connect(server);
  ASSERT_NE(connection, nullptr);
  // Handles are looked up by pointer value in the sets of open ones, so a foreign address is
  // refused without being read.
  int notAHandle = 0;
  EXPECT_FALSE(InternetCloseHandle(&notAHandle));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(InternetCloseHandle(nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // Each kind of handle has its own set: an open internet handle is no connection here, and a
  // connection is no parent for InternetConnectA below.
  EXPECT_FALSE(FtpPutFileA(internet_, local("a", "a").constData(), "a", FTP_TRANSFER_TYPE_BINARY, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  // The handle is checked before the other arguments, so nothing tries to reach port 21.
  EXPECT_EQ(InternetConnectA(connection, "127.0.0.1", 21, "u", "p", INTERNET_SERVICE_FTP, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  EXPECT_TRUE(InternetCloseHandle(internet_));
  // The handle is freed by now, so the member must not keep pointing at it.
  internet_ = nullptr;
  // The QUIT comes from closing the parent, which destroys each connection it still owns.
  EXPECT_EQ(server.commandsNamed("QUIT").size(), 1);
  EXPECT_FALSE(InternetCloseHandle(connection));  // already closed with its parent
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
}  // namespace kavrel
