// Tests of the FTP upload (mnuInt item 0) against a real FTP server on
// 127.0.0.1 that refuses passive mode, so every transfer proves active mode.
#include "net/mnu_int.h"
#include "net/tests/fifo_writer.h"
#include "net/tests/ftp_test_server.h"
#include "tests/support/session_fixture.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace kavrel {
namespace {

using testing::DialogCall;
using testing::FtpServerOptions;
using testing::FtpTestServer;
using testing::SessionFixture;

// Runs the upload through mnuInt_Click with a session whose settings, selection, drives and
// dialogs the tests control, and compares what the user sees with what reached the server. A test
// starts a server, copies its address and login into the settings with configure(), then calls
// upload() with the selected names. The results are read from the log pane, the server's command
// log and the files under its root. This text is put in the pane beforehand: a run that gets as
// far as connecting replaces it, while one that ends earlier leaves it in place.
const QString kEarlierLog = QStringLiteral("earlier log\r\n");

class FtpUploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A proxy named in the environment could take the transfers away from the local server. The
    // variables stay unset for the rest of the process.
    for (const char* name : {"ftp_proxy", "FTP_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
    fixture_.pane.setText(kEarlierLog);
    // The selection holds bare names, so this folder has to be the one the files below are written
    // to.
    fixture_.window.folder = QStringLiteral("C:\\data");
    for (const char* name : {"a.txt", "b.txt", "c.txt"})
      fixture_.drives.writeFile(QStringLiteral("C:\\data\\") + name, contents(name));
  }
  // The name and CR LF in front tell files of equal name length apart, since the pattern depends
  // only on the length. For "a.txt" it starts 5, 36, 67 and the whole is 7 + 5000 bytes. As 31 is
  // odd, every byte value occurs, so a text conversion on the way would show.
  static QByteArray contents(const QString& name) {
    QByteArray bytes = name.toUtf8() + "\r\n";
    for (int i = 0; i < 5000; ++i) bytes.append(static_cast<char>((i * 31 + name.size()) % 256));
    return bytes;
  }
  // Sets all four FTP settings at once, so a test that wants a wrong one changes it after this
  // call. Without a remote folder the setting is empty and files are sent under their bare names.
  void configure(const FtpTestServer& server, const QString& remoteFolder = QString()) {
    fixture_.appSet.ftpSvr = server.address();
    fixture_.appSet.ftpUsr = server.options().user;
    fixture_.appSet.ftpPw = server.options().password;
    fixture_.appSet.ftpRDir = remoteFolder;
  }
  // The upload is finished when this returns, so the log and the server can be checked at once.
  void upload(const QStringList& selected) {
    fixture_.window.selected = selected;
    mnuInt_Click(fixture_.session, 0);
  }
  QString logText() const { return fixture_.pane.text(); }
  // Hourglass set once and given back once.
  void expectPointerRestored() {
    // The changes add up over the whole test, so this fits tests that upload once.
    EXPECT_EQ(fixture_.dialogs.busyChanges(), 2);
    EXPECT_FALSE(fixture_.dialogs.busy());
  }
  // Nothing shown but the pointer changes.
  bool onlyPointerChanges() const {
    // A message box would appear as a call of another kind.
    for (const DialogCall& call : fixture_.dialogs.calls())
      if (call.kind != DialogCall::Kind::Busy) return false;
    return true;
  }

  SessionFixture fixture_;
};

TEST_F(FtpUploadTest, UploadsTheSelectedFilesInListOrder) {
  FtpTestServer server(FtpServerOptions::refusingPassive());
  QDir(server.root()).mkdir(QStringLiteral("pub"));
  configure(server, QStringLiteral("pub"));
  // The selection is deliberately not in alphabetical order, so the order in the log and of the
  // STOR commands can only come from the list.
  upload({"c.txt", "a.txt", "b.txt"});
  EXPECT_EQ(logText(), QStringLiteral("Now puting ...\r\nSuccess to put c.txt.\r\nSuccess to put a.txt.\r\n"
                                      "Success to put b.txt.\r\n"));
  for (const QString name : {"a.txt", "b.txt", "c.txt"}) {
    SCOPED_TRACE(name.toStdString());
    EXPECT_EQ(server.readStored(QStringLiteral("pub/") + name), contents(name));
  }
  EXPECT_EQ(server.commandsNamed("STOR"), (QStringList{"STOR pub/c.txt", "STOR pub/a.txt", "STOR pub/b.txt"}));
  EXPECT_EQ(server.commandsNamed("USER").size(), 1);  // one connection, one login
  EXPECT_EQ(server.commandsNamed("QUIT").size(), 1);  // and closed
  // The server would refuse passive mode, but the client must not even ask for it.
  EXPECT_TRUE(server.commandsNamed("PASV").isEmpty() && server.commandsNamed("EPSV").isEmpty());
  EXPECT_TRUE(onlyPointerChanges());
  expectPointerRestored();
  EXPECT_EQ(fixture_.appSet.ftpRDir, QStringLiteral("pub"));  // the setting stays as it was
}

TEST_F(FtpUploadTest, RemoteFolderForms) {
  FtpTestServer server(FtpServerOptions::refusingPassive());
  QDir(server.root()).mkdir(QStringLiteral("pub"));
  // storedAt is relative to the server's root, so "/pub/a.txt" in the command and "pub/a.txt" here
  // are the same file. A slash is added only where the folder does not end in one: "pub" and
  // "pub/" give the same command.
  struct Row {
    QString ftpRDir;
    QString stor;
    QString storedAt;
  };
  const Row rows[] = {
      {"pub", "STOR pub/a.txt", "pub/a.txt"},
      {"pub/", "STOR pub/a.txt", "pub/a.txt"},
      {"/", "STOR /a.txt", "a.txt"},
      {"", "STOR a.txt", "a.txt"},
      {" ", "STOR  a.txt", " a.txt"},  // a lone space fails the non-empty test: used unchanged
      {"/pub", "STOR /pub/a.txt", "pub/a.txt"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(("[" + row.ftpRDir + "]").toStdString());
    // Several rows end at the same file; without the removal a copy from an earlier row could pass
    // for this one.
    QFile::remove(server.root() + QStringLiteral("/") + row.storedAt);
    // One server serves all rows and its command log keeps growing, so each row counts from here.
    const qsizetype before = server.commandsNamed("STOR").size();
    configure(server, row.ftpRDir);
    upload({"a.txt"});
    EXPECT_EQ(logText(), QStringLiteral("Now puting ...\r\nSuccess to put a.txt.\r\n"));
    const QStringList stors = server.commandsNamed("STOR");
    // Exactly one new STOR, which also makes last() the command of this row.
    ASSERT_EQ(stors.size(), before + 1);
    EXPECT_EQ(stors.last(), row.stor);
    EXPECT_EQ(server.readStored(row.storedAt), contents("a.txt"));
  }
}

TEST_F(FtpUploadTest, StopsAtTheFirstFailedTransfer) {
  // Only b.txt is denied, so a file sent before it and one waiting after it can both be checked.
  FtpTestServer server(FtpServerOptions::refusingPassive().denying({"pub/b.txt"}));
  QDir(server.root()).mkdir(QStringLiteral("pub"));
  configure(server, QStringLiteral("pub"));
  upload({"a.txt", "b.txt", "c.txt"});
  // The server's own reason follows the failed file's line.
  EXPECT_EQ(logText(), QStringLiteral("Now puting ...\r\nSuccess to put a.txt.\r\nMistake to put b.txt.\r\n"
                                      "550 Not enough privileges.\r\n"));
  EXPECT_EQ(server.readStored("pub/a.txt"), contents("a.txt"));
  EXPECT_FALSE(server.stored("pub/b.txt"));
  EXPECT_FALSE(server.stored("pub/c.txt"));
  EXPECT_EQ(server.commandsNamed("STOR"), (QStringList{"STOR pub/a.txt", "STOR pub/b.txt"}));  // c not tried
  // The connection is closed properly after a failed transfer too.
  EXPECT_EQ(server.commandsNamed("QUIT").size(), 1);
  EXPECT_TRUE(onlyPointerChanges());
  expectPointerRestored();
}

TEST_F(FtpUploadTest, ARemoteFolderWithoutWritePermissionFailsTheFirstFile) {
  // Denying the folder itself makes the very first file fail, so no success line comes before the
  // mistake.
  FtpTestServer server(FtpServerOptions::refusingPassive().denying({"ro"}));
  QDir(server.root()).mkdir(QStringLiteral("ro"));
  configure(server, QStringLiteral("ro"));
  upload({"a.txt", "b.txt", "c.txt"});
  EXPECT_EQ(logText(),
            QStringLiteral("Now puting ...\r\nMistake to put a.txt.\r\n550 Not enough privileges.\r\n"));
  EXPECT_TRUE(QDir(server.root() + QStringLiteral("/ro")).isEmpty());
  EXPECT_EQ(server.commandsNamed("QUIT").size(), 1);
}

TEST_F(FtpUploadTest, LocalFilesThatCannotBeSentStopTheRun) {
  FtpTestServer server(FtpServerOptions::refusingPassive());
  configure(server);
  // The file really exists under this name, so its refusal comes from the line break and not from
  // a missing file.
  fixture_.drives.writeFile(QStringLiteral("C:\\data\\evil\nDELE a.txt"), "x");
  struct Row {
    QStringList selected;
    QString log;
  };
  const Row rows[] = {
      {{"a.txt", "gone.txt", "b.txt"},
       "Now puting ...\r\nSuccess to put a.txt.\r\nMistake to put gone.txt.\r\nNo such file or directory\r\n"},
      // A line break would carry a second FTP command: refused, never sent;
      // in the log it is shown escaped, so it cannot forge a line either.
      {{"evil\nDELE a.txt", "b.txt"},
       "Now puting ...\r\nMistake to put evil\\nDELE a.txt.\r\na name holds a line break\r\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.selected.join(",").toStdString());
    // Both runs use the same server, and the second log replaces the first.
    upload(row.selected);
    EXPECT_EQ(logText(), row.log);
  }
  // Covers both runs: a.txt is the only name that got as far as a STOR, and b.txt, listed after
  // the bad name each time, was not tried.
  EXPECT_EQ(server.commandsNamed("STOR"), QStringList{"STOR a.txt"});
  EXPECT_TRUE(server.commandsNamed("DELE").isEmpty());
  EXPECT_FALSE(server.stored("b.txt"));
  // Had the name been split into two commands, the DELE would have removed this file.
  EXPECT_EQ(server.readStored("a.txt"), contents("a.txt"));
}

TEST_F(FtpUploadTest, PipesSocketsAndDevicesAreSkippedUnopenedAndTheRestIsSent) {
  FtpTestServer server(FtpServerOptions::refusingPassive());
  configure(server);
  // A listed file replaced by a named pipe, with a writer waiting on it.
  testing::FifoWriter pipe(fixture_.drives.host(QStringLiteral("C:\\data\\pipe")));
  // A link to a device counts as the device, so the check has to look at what the link leads to.
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), fixture_.drives.host(QStringLiteral("C:\\data\\device"))));
  upload({"a.txt", "pipe", "device", "b.txt"});
  EXPECT_EQ(logText(), QStringLiteral("Now puting ...\r\nSuccess to put a.txt.\r\n"
                                      "Skipped pipe: a named pipe, never opened.\r\n"
                                      "Skipped device: a device, never opened.\r\n"
                                      "Success to put b.txt.\r\n"));
  // Opening the pipe for reading would release the waiting writer, even if nothing were then sent.
  EXPECT_FALSE(pipe.wasOpened());
  // Unlike a file that fails, a skipped entry does not stop the run: b.txt after the two is still
  // sent.
  EXPECT_EQ(server.commandsNamed("STOR"), (QStringList{"STOR a.txt", "STOR b.txt"}));
  EXPECT_FALSE(server.stored("pipe") || server.stored("device"));
  EXPECT_EQ(server.readStored("b.txt"), contents("b.txt"));
  EXPECT_TRUE(onlyPointerChanges());
}

TEST_F(FtpUploadTest, ControlCharactersInNamesAreShownEscaped) {
  FtpTestServer server(FtpServerOptions::refusingPassive());
  configure(server);
  struct Row {
    QString name;
    QString log;
    bool stored;
    // False by default, so only the pipe row has to give it.
    bool pipe = false;
  };
  const Row rows[] = {
      // A line separator is no control character to FTP: sent as it is.
      {QStringLiteral("line\u2028sep.txt"), QStringLiteral("Now puting ...\r\nSuccess to put line\\u2028sep.txt.\r\n"),
       true},
      // Control characters cannot go into an FTP command at all.
      {QStringLiteral("tab\there\x1b[31m.txt"),
       QStringLiteral("Now puting ...\r\nMistake to put tab\\there\\x1B[31m.txt.\r\npath contains control characters\r\n"),
       false},
      {QStringLiteral("cr\rlf\n.txt"),
       QStringLiteral("Now puting ...\r\nMistake to put cr\\rlf\\n.txt.\r\na name holds a line break\r\n"), false},
      {QStringLiteral("del\x7f.txt"), QStringLiteral("Now puting ...\r\nSuccess to put del\\x7F.txt.\r\n"), true},
      // DEL and C1 controls are no bytes below 0x20: sent, and shown escaped.
      {QStringLiteral("nel\u0085csi\u009b.txt"),
       QStringLiteral("Now puting ...\r\nSuccess to put nel\\x85csi\\x9B.txt.\r\n"), true},
      // Skipped entries: the name is shown escaped there too.
      {QStringLiteral("pipe\r\n\t\x1b.fifo"),
       QStringLiteral("Now puting ...\r\nSkipped pipe\\r\\n\\t\\x1B.fifo: a named pipe, never opened.\r\n"),
       false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.log.toStdString());
    const QString local = QStringLiteral("C:\\data\\") + row.name;
    // The pipe is made with its host path in bytes; the other rows get an ordinary file, so their
    // outcome depends on the name alone.
    if (row.pipe) ASSERT_EQ(::mkfifo(QFile::encodeName(fixture_.drives.host(local)).constData(), 0600), 0);
    else fixture_.drives.writeFile(local, "ctl");
    // One name at a time, because a failed name would stop the run before the next.
    upload({row.name});
    EXPECT_EQ(logText(), row.log);
    // Looked up by the unescaped name: escaping changes the log, not the name under which the file
    // is stored.
    EXPECT_EQ(server.stored(row.name), row.stored);
  }
}

TEST_F(FtpUploadTest, RefusedLoginAndUnreachableServer) {
  FtpTestServer server(FtpServerOptions::refusingPassive());
  const QString closed = QStringLiteral("127.0.0.1:") + QString::number(testing::closedLoopbackPort());
  struct Row {
    const char* trace;
    QString server;
    QString password;
    QString reason;  // how the line after the Part's line starts
  };
  const Row rows[] = {
      {"refused login", server.address(), "wrong password", "530 Authentication failed."},
      {"unreachable server", closed, server.options().password, "Failed to connect to 127.0.0.1 port"},
      {"name not found", "no-such-host.invalid", server.options().password, "Could not resolve host"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.trace);
    // Puts back the good settings first, so each row differs from them only in what it overrides.
    configure(server);
    fixture_.appSet.ftpSvr = row.server;
    fixture_.appSet.ftpPw = row.password;
    // Without this a log left by the row before could pass for this row's.
    fixture_.pane.setText(kEarlierLog);
    upload({"a.txt", "b.txt"});
    const QStringList lines = logText().split(QStringLiteral("\r\n"));
    // Two lines, each ended by CR LF, split into three parts with the last one empty. The check
    // also guards the indexes below.
    ASSERT_EQ(lines.size(), 3) << logText().toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Mistake to connect FTPserver."));
    // Only the start is compared, as the rest can vary, for instance with the port number.
    EXPECT_TRUE(lines[1].startsWith(row.reason)) << lines[1].toStdString();
    EXPECT_EQ(lines[2], QString());
  }
  EXPECT_TRUE(server.commandsNamed("STOR").isEmpty());
  EXPECT_TRUE(onlyPointerChanges());
  // Three rows with two pointer changes each: the hourglass is given back after a failed connect
  // as well.
  EXPECT_EQ(fixture_.dialogs.busyChanges(), 6);
  EXPECT_FALSE(fixture_.dialogs.busy());
}

TEST_F(FtpUploadTest, AJapaneseNameArrivesWithTheSameBytes) {
  FtpTestServer server(FtpServerOptions::refusingPassive());
  configure(server, QStringLiteral("/"));
  // Mixes kanji, half-width katakana, a full-width sign, a space and a percent sign, each of which
  // a conversion or URL escaping could alter.
  const QString name = QStringLiteral("日本語の ﾌｧｲﾙ＃%.txt");
  fixture_.drives.writeFile(QStringLiteral("C:\\data\\") + name, "nihongo");
  upload({name});
  EXPECT_EQ(logText(), QStringLiteral("Now puting ...\r\nSuccess to put ") + name + QStringLiteral(".\r\n"));
  // Lists the folder instead of asking for the name, so a file stored under an altered name would
  // be seen.
  const QStringList stored = QDir(server.root()).entryList(QDir::Files);
  ASSERT_EQ(stored.size(), 1);
  EXPECT_EQ(QFile::encodeName(stored[0]), name.toUtf8());
  EXPECT_EQ(server.readStored(name), QByteArray("nihongo"));
}

TEST_F(FtpUploadTest, NoServerOrNoFileEndsBeforeAnyConnection) {
  FtpTestServer server;
  // A lone space counts as no server here, while as a remote folder it is used unchanged.
  for (const QString& setting : {QString(), QStringLiteral(" ")}) {
    SCOPED_TRACE(("[" + setting + "]").toStdString());
    configure(server);
    fixture_.appSet.ftpSvr = setting;
    // The answer is set up before the upload that shows the message.
    fixture_.dialogs.answerMessage();
    upload({"a.txt"});
    EXPECT_EQ(fixture_.dialogs.messages().last(), QStringLiteral("ｻｰﾊﾞが指定されていません"));
    EXPECT_EQ(fixture_.selection.selFilCnt(), 0);  // no snapshot was taken
  }
  configure(server);
  fixture_.dialogs.answerMessage();
  upload({});
  EXPECT_EQ(fixture_.dialogs.messages().last(), QStringLiteral("ﾌｧｲﾙが選択されていません。"));
  // Two messages for the missing server and one for the missing file.
  EXPECT_EQ(fixture_.dialogs.messages().size(), 3);
  EXPECT_EQ(logText(), kEarlierLog);
  EXPECT_EQ(fixture_.dialogs.busyChanges(), 0);
  // Neither check may come after the connect: not even a login reached the server.
  EXPECT_TRUE(server.commands().isEmpty());
}

TEST_F(FtpUploadTest, TooManySelectedFilesGoToTheTrap) {
  FtpTestServer server;
  configure(server);
  QStringList many;
  // 502 names, f0 to f501, are more than the selection can hold, which raises the subscript error.
  for (int i = 0; i < 502; ++i) many << QStringLiteral("f%1").arg(i);
  fixture_.dialogs.answerMessage();
  upload(many);
  EXPECT_EQ(fixture_.dialogs.messages(),
            QStringList{errorDescription(ErrorCode::SubscriptOutOfRange) + QStringLiteral("(in mnuInt_Click)")});
  // The error comes before the pane is written, so the earlier log survives.
  EXPECT_EQ(logText(), kEarlierLog);
  // Whatever the trap interrupted, the hourglass must not stay on.
  EXPECT_FALSE(fixture_.dialogs.busy());
  EXPECT_TRUE(server.commands().isEmpty());
}

}  // namespace
}  // namespace kavrel
