// Password ZIP archives over the real unzip32 library: archives made by
// `zip -P` (traditional PKWARE encryption) and `7zz -p -mem=AES256` (WinZip
// AES), extracted with the right password, a wrong one and none.
#include "archive/mnu_arc.h"
#include "archive/zip_password.h"

#include "archive/tests/archive_test_support.h"

#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace kavrel::testing {
namespace {

// ASCII: 7zz refuses other characters in an AES password.
const QString kPassword = QStringLiteral("s3cret pass!");

// Runs a tool to its end in folder and returns its exit code, or -1 when it can't be started or
// takes longer than 60 seconds, so the callers' comparison with 0 covers those cases too. The
// arguments go over as a list without a shell, which keeps the space and the "!" of kPassword
// intact.
int run(const QString& program, const QStringList& arguments, const QString& folder) {
  QProcess process;
  process.setWorkingDirectory(folder);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  if (!process.waitForStarted() || !process.waitForFinished(60000)) return -1;
  return process.exitCode();
}

// Folders are listed as well as files, so an empty folder left behind shows up too. The names are
// sorted because QDirIterator promises no order; a folder that does not exist gives an empty list.
QStringList filesBelow(const QString& folder) {
  QStringList names;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) names << QDir(folder).relativeFilePath(it.next());
  names.sort();
  return names;
}

// Chooses the tool that adds the encrypted members; plain.txt is put in by zip in both cases.
enum class Maker { ZipP, SevenZipAes };

// Builds C:\in\locked.zip anew for each test and selects it, so a test body only has to supply a
// password reply and look at what arrived below C:\tmp.
class ZipPassword : public ::testing::TestWithParam<Maker> {
 protected:
  // A failed ASSERT or a skip in here keeps the test body from running, so the bodies can rely on
  // the archive being there.
  void SetUp() override {
    KAVREL_REQUIRE_REAL_LIBRARIES();
    const char* tool = GetParam() == Maker::ZipP ? "zip" : "7zz";
    if (QStandardPaths::findExecutable(QLatin1String(tool)).isEmpty()) GTEST_SKIP() << tool << " missing";
    installProgramFolder(f, binFolder());
    f.window.dstDir = QStringLiteral("C:\\tmp");
    f.drives.makeFolder(QStringLiteral("C:\\tmp"));
    f.drives.writeFile(QStringLiteral("C:\\src\\a.txt"), QByteArray("alpha\n").repeated(500));
    f.drives.writeFile(QStringLiteral("C:\\src\\sub\\b.bin"), QByteArray(3000, '\x7f'));
    f.drives.writeFile(QStringLiteral("C:\\src\\plain.txt"), "not encrypted");
    f.drives.makeFolder(QStringLiteral("C:\\in"));
    const QString archive = f.drives.host(QStringLiteral("C:\\in\\locked.zip"));
    const QString source = f.drives.host(QStringLiteral("C:\\src"));
    // plain.txt is stored without encryption, the others with it.
    ASSERT_EQ(run(QStringLiteral("zip"), {QStringLiteral("-q"), archive, QStringLiteral("plain.txt")}, source), 0);
    // Both tools add to the archive that already holds plain.txt, which gives one archive with
    // mixed members. zip takes the password as an argument of its own, 7zz only joined to -p.
    if (GetParam() == Maker::ZipP)
      ASSERT_EQ(run(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-P"), kPassword, archive,
                                            QStringLiteral("a.txt"), QStringLiteral("sub/b.bin")},
                    source),
                0);
    else
      ASSERT_EQ(run(QStringLiteral("7zz"), {QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("-p") + kPassword,
                                            QStringLiteral("-mem=AES256"), archive, QStringLiteral("a.txt"),
                                            QStringLiteral("sub/b.bin")},
                    source),
                0);
    f.window.folder = QStringLiteral("C:\\in");
    f.window.selected = {QStringLiteral("locked.zip")};
    // With mkFol set the members land in a folder named after the archive, the one target() points
    // to.
    f.window.mkFol = true;
  }
  // The reply has to be queued before the click, since the password is asked for while
  // mnuArc_Click runs. A null reply stands for a cancelled prompt.
  void extractWith(const QString& reply) {
    f.dialogs.answerPassword(reply);
    mnuArc_Click(f.session, 1);
  }
  QString target() const { return f.drives.host(QStringLiteral("C:\\tmp\\locked")); }
  SessionFixture f{QStringLiteral("C")};
};

TEST_P(ZipPassword, RightPasswordIsAskedOnceAndExtractsEveryMember) {
  extractWith(kPassword);
  // Other dialogs may be recorded as well, so only the password prompts are counted. The size is
  // asserted before asked[0] is read.
  std::vector<DialogCall> asked;
  for (const DialogCall& call : f.dialogs.calls())
    if (call.kind == DialogCall::Kind::Password) asked.push_back(call);
  ASSERT_EQ(asked.size(), 1u) << "once per archive";
  EXPECT_EQ(asked[0].title, kZipPasswordTitle);
  EXPECT_TRUE(asked[0].text.contains(QStringLiteral("locked.zip"))) << asked[0].text.toStdString();
  EXPECT_TRUE(f.dialogs.messages().isEmpty());
  EXPECT_EQ(f.drives.readFile(QStringLiteral("C:\\tmp\\locked\\a.txt")), QByteArray("alpha\n").repeated(500));
  EXPECT_EQ(f.drives.readFile(QStringLiteral("C:\\tmp\\locked\\sub\\b.bin")), QByteArray(3000, '\x7f'));
  EXPECT_EQ(f.drives.readFile(QStringLiteral("C:\\tmp\\locked\\plain.txt")), "not encrypted");
  EXPECT_FALSE(f.log.text().contains(kPassword)) << "the password is never logged";
  // Finds the password even where a log line broke it off at its space.
  EXPECT_FALSE(f.log.text().contains(QStringLiteral("s3cret")));
}

// Both replies run on the same session and archive. The unencrypted plain.txt must still come out
// each time.
TEST_P(ZipPassword, WrongPasswordOrNoneFailsEachEncryptedMemberAndLeavesNothing) {
  const struct {
    const char* name;
    QString reply;
    const char* reason;
  } rows[] = {{"wrong", QStringLiteral("wrong"), "wrong password"}, {"cancelled", QString(), "encrypted; no password was given"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Without this, files from the first row could satisfy or spoil the check of the second.
    QDir(target()).removeRecursively();
    extractWith(row.reply);
    const QString log = f.log.text();
    for (const char* member : {"a.txt", "sub/b.bin"}) {
      // The closing bracket is left out, as in "a.txt (wrong password", so more text may follow
      // the reason.
      const QString line = QLatin1String(member) + QStringLiteral(" (") + QLatin1String(row.reason);
      EXPECT_TRUE(log.contains(line)) << "reported per member: " << member << "\n" << log.toStdString();
    }
    // The list would also name "sub", so the folder of the failed b.bin must not remain either.
    EXPECT_EQ(filesBelow(target()), (QStringList{QStringLiteral("plain.txt")})) << "no half-written member, no temporary";
    // The typed reply is itself a word of the reason. With two failed members "wrong" and "wrong
    // password" both count 2; an echo of the reply would make it 3 against 2. The cancelled row
    // passes here without being tested.
    EXPECT_FALSE(log.contains(QStringLiteral("wrong")) && row.reply == QStringLiteral("wrong") &&
                 log.count(QStringLiteral("wrong")) != log.count(QStringLiteral("wrong password")))
        << "the typed text is not in the log";
  }
}

TEST_P(ZipPassword, NoFolderIsMadeWhenNothingIsExtracted) {
  // Only encrypted members this time.
  const QString archive = f.drives.host(QStringLiteral("C:\\in\\locked.zip"));
  // Deletes the plain.txt entry from the finished archive, leaving just the two encrypted members.
  ASSERT_EQ(run(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("-d"), archive, QStringLiteral("plain.txt")},
                f.drives.host(QStringLiteral("C:\\in"))),
            0);
  extractWith(QStringLiteral("wrong"));
  EXPECT_FALSE(QFileInfo::exists(target())) << "no folder made for nothing";
  // The destination folder existed before the extraction and has to survive it.
  EXPECT_TRUE(f.drives.exists(QStringLiteral("C:\\tmp")));
}

INSTANTIATE_TEST_SUITE_P(Makers, ZipPassword, ::testing::Values(Maker::ZipP, Maker::SevenZipAes),
                         [](const ::testing::TestParamInfo<Maker>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names.
                           return info.param == Maker::ZipP ? std::string("ZipP") : std::string("SevenZipAes256");
                         });

// AES members carry no CRC: their authentication code must catch a changed
// byte, with the right password.
TEST(ZipAes, ChangedDataIsCaughtWithTheRightPassword) {
  KAVREL_REQUIRE_REAL_LIBRARIES();
  if (QStandardPaths::findExecutable(QStringLiteral("7zz")).isEmpty()) GTEST_SKIP() << "7zz missing";
  SessionFixture f{QStringLiteral("C")};
  installProgramFolder(f, binFolder());
  f.window.dstDir = QStringLiteral("C:\\tmp");
  f.window.mkFol = false;
  f.drives.makeFolder(QStringLiteral("C:\\tmp"));
  f.drives.writeFile(QStringLiteral("C:\\in\\big.txt"), QByteArray("0123456789").repeated(300));
  // -mx0 stores without compressing, so the 3000 bytes keep their length as encrypted data.
  // Compressed, this repeating text would shrink far below the offset changed further down.
  ASSERT_EQ(run(QStringLiteral("7zz"), {QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("-mx0"),
                                        QStringLiteral("-p") + kPassword, QStringLiteral("-mem=AES256"),
                                        QStringLiteral("aes.zip"), QStringLiteral("big.txt")},
                f.drives.host(QStringLiteral("C:\\in"))),
            0);
  QByteArray bytes = f.drives.readFile(QStringLiteral("C:\\in\\aes.zip"));
  // The first match is the name in the local file header, just ahead of the data. A name that is
  // not found gives -1 and stops the test here.
  const qsizetype name = bytes.indexOf("big.txt");
  ASSERT_GT(name, 0);
  // Flipping one bit always changes the byte and leaves the file's length and headers as they
  // were.
  bytes[name + 1000] = char(bytes[name + 1000] ^ 0x20);  // inside the stored data
  f.drives.writeFile(QStringLiteral("C:\\in\\aes.zip"), bytes);
  f.window.folder = QStringLiteral("C:\\in");
  f.window.selected = {QStringLiteral("aes.zip")};
  f.dialogs.answerPassword(kPassword);
  mnuArc_Click(f.session, 1);
  // mkFol is off, so a member that got through would lie directly in C:\tmp.
  EXPECT_FALSE(f.drives.exists(QStringLiteral("C:\\tmp\\big.txt"))) << f.log.text().toStdString();
  EXPECT_TRUE(f.log.text().contains(QStringLiteral("error: big.txt"))) << f.log.text().toStdString();
}

TEST(ZipWithoutPassword, AsksNothing) {
  KAVREL_REQUIRE_REAL_LIBRARIES();
  if (QStandardPaths::findExecutable(QStringLiteral("zip")).isEmpty()) GTEST_SKIP() << "zip missing";
  SessionFixture f{QStringLiteral("C")};
  installProgramFolder(f, binFolder());
  f.window.dstDir = QStringLiteral("C:\\tmp");
  f.drives.makeFolder(QStringLiteral("C:\\tmp"));
  f.drives.writeFile(QStringLiteral("C:\\in\\a.txt"), "open");
  ASSERT_EQ(run(QStringLiteral("zip"), {QStringLiteral("-q"), QStringLiteral("open.zip"), QStringLiteral("a.txt")},
                f.drives.host(QStringLiteral("C:\\in"))),
            0);
  f.window.folder = QStringLiteral("C:\\in");
  f.window.selected = {QStringLiteral("open.zip")};
  // No password reply is queued.
  mnuArc_Click(f.session, 1);
  EXPECT_EQ(f.drives.readFile(QStringLiteral("C:\\tmp\\open\\a.txt")), "open");
  for (const DialogCall& call : f.dialogs.calls()) EXPECT_NE(call.kind, DialogCall::Kind::Password);
}

}  // namespace
}  // namespace kavrel::testing
