// Cancel of the FTP upload against a real server on 127.0.0.1: between two
// files, and inside a big file's transfer. The files sent stay sent, the
// part of the stopped one is deleted again, the next is not begun, no
// "Mistake" line is logged, and the connection is closed with its QUIT.
#include "net/mnu_int.h"
#include "net/tests/ftp_test_server.h"
#include "platform/work_watch.h"
#include "tests/support/cancel_at.h"
#include "tests/support/session_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kavrel {
namespace {

using testing::CancelAt;
using testing::FtpServerOptions;
using testing::FtpTestServer;

struct UploadCancel : ::testing::Test {
  testing::SessionFixture f;

  void SetUp() override {
    for (const char* name : {"ftp_proxy", "FTP_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(name);
    f.window.folder = QStringLiteral("C:\\data");
    f.drives.writeFile(QStringLiteral("C:\\data\\a.txt"), "alpha");
    f.drives.writeFile(QStringLiteral("C:\\data\\b.txt"), "bravo");
    f.drives.writeFile(QStringLiteral("C:\\data\\big.bin"), QByteArray(48 << 20, 'z'));
  }
  bool uploadCanceled(const FtpTestServer& server, CancelAt& control, const QStringList& selected) {
    f.appSet.ftpSvr = server.address();
    f.appSet.ftpUsr = server.options().user;
    f.appSet.ftpPw = server.options().password;
    f.window.selected = selected;
    f.session.work = &control;
    // As on a command's worker thread.
    const WorkWatch watch{control.cancelFlag(), [&control](int64_t bytes) { control.addBytes(bytes); }};
    const WorkWatchScope watching(watch);
    try {
      mnuInt_Click(f.session, 0);
    } catch (const Canceled&) {
      return true;
    }
    return false;
  }
};

TEST_F(UploadCancel, BetweenTwoFilesTheNextIsNotBegunAndTheConnectionCloses) {
  FtpTestServer server;
  CancelAt control(2);
  EXPECT_TRUE(uploadCanceled(server, control, {"a.txt", "b.txt"}));
  EXPECT_EQ(server.readStored(QStringLiteral("a.txt")), "alpha");
  EXPECT_FALSE(server.stored(QStringLiteral("b.txt")));
  EXPECT_EQ(server.commandsNamed("STOR").size(), 1);
  EXPECT_EQ(server.commandsNamed("QUIT").size(), 1);
  EXPECT_EQ(f.pane.text(), QStringLiteral("Now puting ...\r\nSuccess to put a.txt.\r\n"));
  EXPECT_FALSE(f.dialogs.busy());
  EXPECT_TRUE(f.dialogs.messages().isEmpty());
}

TEST_F(UploadCancel, InsideABigTransferItStopsThereAndTheConnectionCloses) {
  FtpTestServer server;
  CancelAt control(0, 1 << 20);  // inside big.bin
  EXPECT_TRUE(uploadCanceled(server, control, {"a.txt", "big.bin", "b.txt"}));
  EXPECT_EQ(server.readStored(QStringLiteral("a.txt")), "alpha");
  EXPECT_FALSE(server.stored(QStringLiteral("big.bin"))) << "the part sent is left on the server";
  EXPECT_EQ(server.commandsNamed("DELE"), QStringList{QStringLiteral("DELE big.bin")});
  EXPECT_FALSE(server.stored(QStringLiteral("b.txt")));
  EXPECT_EQ(server.commandsNamed("QUIT").size(), 1);
  EXPECT_EQ(f.pane.text(), QStringLiteral("Now puting ...\r\nSuccess to put a.txt.\r\n"));
  EXPECT_TRUE(f.dialogs.messages().isEmpty()) << f.dialogs.messages().join('|').toStdString();
}

}  // namespace
}  // namespace kavrel
