// The archive commands, start-up extraction and the floppy round trip over
// the real archiver libraries, judged by peers (7zz, jlha, lsar/unar,
// bsdtar through peer-check). Skipped where the libraries are not built.
#include "archive/mnu_arc.h"
#include "archive/mnu_bup.h"

#include "archive/tests/archive_test_support.h"
#include "archive/tests/floppy_support.h"
#include "files/copy_engine.h"

#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

#include "tests/support/peers.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kavrel::testing {
namespace {

// Runs program in folder; returns its exit code (-1 when it cannot start).
int run(const QString& program, const QStringList& arguments, const QString& folder = QString(),
        QString* output = nullptr) {
  // The result is -1 both when the program cannot start and when it is still running after two
  // minutes. In these cases the output argument is left as it was. Error text is merged into
  // standard output, so a failing peer's complaint ends up in the report that a test prints.
  QProcess process;
  if (!folder.isEmpty()) process.setWorkingDirectory(folder);
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  if (!process.waitForStarted() || !process.waitForFinished(120000)) return -1;
  if (output) *output = QString::fromUtf8(process.readAll());
  return process.exitCode();
}

bool havePeer(const char* name) { return !QStandardPaths::findExecutable(QLatin1String(name)).isEmpty(); }

QString peerCheckPath() { return QString::fromStdString(::kavrel::testing::peerCheckTool()); }

// The fixed seed gives the same bytes on every run. Random bytes hardly compress, so an archive of
// them stays about as large as the data, and the disk counts expected further down depend on that.
QByteArray randomBytes(qsizetype size, quint32 seed) {
  QByteArray bytes(size, '\0');
  QRandomGenerator generator(seed);
  for (qsizetype i = 0; i < size; ++i) bytes[i] = static_cast<char>(generator.generate() & 0xFF);
  return bytes;
}

// Files of a tree by relative path (hidden ones included) with their bytes.
std::map<QString, QByteArray> treeOf(const QString& hostFolder) {
  std::map<QString, QByteArray> files;
  // QDir::Hidden is needed for dot files such as .hidden. Folders are not listed themselves, so an
  // empty folder leaves no trace in the map.
  QDirIterator it(hostFolder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile file(path);
    // A file that cannot be opened is left out of the map, so it shows up as a missing name when
    // two trees are compared.
    if (file.open(QIODevice::ReadOnly)) files[QDir(hostFolder).relativeFilePath(path)] = file.readAll();
  }
  return files;
}

// The expected tree must not be empty, or two empty folders would pass as equal. The ASSERT checks
// return from this helper and not from the test that called it.
void expectSameTree(const QString& expected, const QString& actual) {
  const auto want = treeOf(expected);
  const auto got = treeOf(actual);
  ASSERT_FALSE(want.empty());
  QStringList wantNames, gotNames;
  for (const auto& entry : want) wantNames << entry.first;
  for (const auto& entry : got) gotNames << entry.first;
  // Names are compared before contents, so got.at(name) below finds every name and cannot throw.
  // Both lists come out of a std::map and are therefore in the same order.
  ASSERT_EQ(gotNames, wantNames);
  // The bytes are compared inside EXPECT_TRUE, so a mismatch prints the file's name instead of
  // dumping its contents.
  for (const auto& [name, bytes] : want) EXPECT_TRUE(got.at(name) == bytes) << qPrintable(name);
}

// Fixture with a drive sandbox of its own for each test: C:\prog links to the real libraries,
// C:\work\docs is the source tree and c:\tmp is the default destination. Tests that need another
// destination set dstDir themselves before the click.
class Real : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here leaves SetUp early, and gtest then does not run the test body.
    KAVREL_REQUIRE_REAL_LIBRARIES();
    installProgramFolder(f, binFolder());
    f.window.dstDir = QStringLiteral("c:\\tmp");
    f.drives.makeFolder(QStringLiteral("C:\\tmp"));
    // A small tree: text, binary, a hidden file, a Japanese name, a sub-folder.
    f.drives.writeFile(QStringLiteral("C:\\work\\docs\\readme.txt"), QByteArray("hello\r\n").repeated(300));
    f.drives.writeFile(QStringLiteral("C:\\work\\docs\\data.bin"), randomBytes(70000, 7));
    f.drives.writeFile(QStringLiteral("C:\\work\\docs\\.hidden"), "secret settings");
    f.drives.writeFile(QStringLiteral("C:\\work\\docs\\日本語の名前.txt"), "日本語");
    f.drives.writeFile(QStringLiteral("C:\\work\\docs\\sub\\deep.txt"), QByteArray("deep ").repeated(1000));
  }
  QString host(const char* windowsPath) const { return f.drives.host(QString::fromUtf8(windowsPath)); }
  // Whether this build's unlha32 can write LZH at all.
  bool lzhWritingWorks() {
    // The answer is judged by whether the file appears, not by the call's result. The probe lies
    // outside C:\work\docs and is deleted again, so it gets into neither the archives nor the tree
    // comparisons. The call uses the session's program folder, so SetUp must have run.
    const QString probe = QStringLiteral("C:\\probe.lzh");
    callArchiver(f.session.programFolder, Archiver::Unlha, 0,
                 QStringLiteral(R"(a -a1 "C:\probe.lzh" "C:\work\docs\" "readme.txt")"));
    const bool written = f.drives.exists(probe);
    f.fs.deleteFile(probe);
    return written;
  }
  SessionFixture f{QStringLiteral("ACD")};
};

// As a macro, the ASSERT ends the test body itself; inside a helper function it would end just the
// helper. It calls a member of Real, so it works in tests of that fixture.
#define KAVREL_REQUIRE_LZH_WRITING() \
  do {                               \
    ASSERT_TRUE(lzhWritingWorks()) << "unlha32 cannot write LZH"; \
  } while (0)

TEST_F(Real, CompressTheWholeFolderReadByThePeers) {
  KAVREL_REQUIRE_LZH_WRITING();
  // Nothing is selected and no archive name is given here, so the whole folder is packed and the
  // archive takes the folder's name: docs gives D:\docs.lzh.
  f.window.folder = QStringLiteral("C:\\work\\docs");
  f.window.dstDir = QStringLiteral("D:\\");
  mnuArc_Click(f.session, 0);
  EXPECT_TRUE(f.dialogs.messages().isEmpty());
  EXPECT_FALSE(f.log.text().isEmpty());
  ASSERT_TRUE(f.drives.exists(QStringLiteral("D:\\docs.lzh"))) << qPrintable(f.log.text());
  QString report;
  // The peer tool gets the archive and the source folder and has to exit with 0. Its report is
  // printed when it does not.
  EXPECT_EQ(run(peerCheckPath(), {host("D:\\docs.lzh"), host("C:\\work\\docs")}, QString(), &report), 0)
      << qPrintable(report);
}

TEST_F(Real, CompressTheSelectedFilesOnly) {
  KAVREL_REQUIRE_LZH_WRITING();
  if (!havePeer("7zz")) GTEST_SKIP() << "7zz missing";
  f.window.folder = QStringLiteral("C:\\work\\docs");
  f.window.selected = {QStringLiteral("data.bin"), QStringLiteral("readme.txt")};
  // The name already carries the extension, in capitals. The archive is expected as two.lzh, so no
  // second extension may be added.
  f.window.cmpFil = QStringLiteral("two.LZH");
  mnuArc_Click(f.session, 0);
  ASSERT_TRUE(f.drives.exists(QStringLiteral("C:\\tmp\\two.lzh"))) << qPrintable(f.log.text());
  QString listing;
  // With -slt, 7zz prints one "key = value" pair per line, which lets the member names be picked
  // out by their prefix.
  ASSERT_EQ(run(QStringLiteral("7zz"), {QStringLiteral("l"), QStringLiteral("-slt"), host("C:\\tmp\\two.lzh")},
                QString(), &listing),
            0);
  QStringList paths;
  // The archive's own path is also printed as a "Path = " line and is dropped by its .lzh ending.
  // The prefix is 7 characters long, hence mid(7): "Path = data.bin" gives "data.bin".
  for (const QString& line : listing.split(QLatin1Char('\n')))
    if (line.startsWith(QStringLiteral("Path = ")) && !line.endsWith(QStringLiteral(".lzh")))
      paths << line.mid(7).trimmed();
  // Sorted because the order of members inside the archive is not under test.
  paths.sort();
  EXPECT_EQ(paths, (QStringList{QStringLiteral("data.bin"), QStringLiteral("readme.txt")}));
}

TEST_F(Real, ExtractAZipMadeBy7zzIntoAFolderNamedAfterIt) {
  if (!havePeer("7zz")) GTEST_SKIP() << "7zz missing";
  // 7zz runs inside the source folder and packs ".", so the members have relative names and the
  // hidden file and the sub-folder are included.
  ASSERT_EQ(run(QStringLiteral("7zz"), {QStringLiteral("a"), QStringLiteral("-tzip"), host("C:\\in\\Photos.ZIP"),
                                        QStringLiteral(".")},
                host("C:\\work\\docs")),
            0);
  f.window.folder = QStringLiteral("C:\\in");
  f.window.selected = {QStringLiteral("Photos.ZIP")};
  // With mkFol set, the files go into a folder named after the archive without its extension:
  // Photos.ZIP under c:\tmp gives C:\tmp\Photos.
  f.window.mkFol = true;
  mnuArc_Click(f.session, 1);
  EXPECT_TRUE(f.dialogs.messages().isEmpty());
  EXPECT_FALSE(f.log.text().isEmpty());
  expectSameTree(host("C:\\work\\docs"), host("C:\\tmp\\Photos"));
}

TEST_F(Real, ExtractAnLzhMadeByJlha) {
  if (!havePeer("jlha")) GTEST_SKIP() << "jlha missing";
  f.drives.makeFolder(QStringLiteral("C:\\in"));
  // jlha also runs inside the source folder, so the third member is stored as sub/deep.txt and
  // must come out in a sub-folder.
  ASSERT_EQ(run(QStringLiteral("jlha"), {QStringLiteral("aq"), host("C:\\in\\made.lzh"), QStringLiteral("readme.txt"),
                                         QStringLiteral("data.bin"), QStringLiteral("sub/deep.txt")},
                host("C:\\work\\docs")),
            0);
  f.window.folder = QStringLiteral("C:\\in");
  f.window.selected = {QStringLiteral("made.lzh")};
  // Without mkFol the members land directly in the destination. The test does not make D:\got
  // beforehand.
  f.window.mkFol = false;
  f.window.dstDir = QStringLiteral("D:\\got");
  mnuArc_Click(f.session, 1);
  // Three members were packed, so they are compared one by one; a comparison with the whole source
  // tree would miss the hidden file and the Japanese name.
  EXPECT_EQ(f.drives.readFile(QStringLiteral("D:\\got\\readme.txt")),
            f.drives.readFile(QStringLiteral("C:\\work\\docs\\readme.txt")));
  EXPECT_EQ(f.drives.readFile(QStringLiteral("D:\\got\\data.bin")),
            f.drives.readFile(QStringLiteral("C:\\work\\docs\\data.bin")));
  EXPECT_EQ(f.drives.readFile(QStringLiteral("D:\\got\\sub\\deep.txt")),
            f.drives.readFile(QStringLiteral("C:\\work\\docs\\sub\\deep.txt")));
}

TEST_F(Real, ListShowsTheMembers) {
  KAVREL_REQUIRE_LZH_WRITING();
  f.window.folder = QStringLiteral("C:\\work\\docs");
  f.window.dstDir = QStringLiteral("D:\\");
  // The first click makes the archive that the second one lists.
  mnuArc_Click(f.session, 0);
  f.window.folder = QStringLiteral("D:\\");
  f.window.selected = {QStringLiteral("docs.lzh")};
  mnuArc_Click(f.session, 2);
  EXPECT_TRUE(f.log.text().contains(QStringLiteral("readme.txt"))) << qPrintable(f.log.text());
  // The library's answer buffer keeps its full size, with NULs after the report. None of that
  // padding may reach the log.
  EXPECT_FALSE(f.log.text().contains(QLatin1Char('\0')));
}

TEST_F(Real, AHostileZipWritesNothingOutsideItsTarget) {
  f.drives.makeFolder(QStringLiteral("C:\\in"));
  // Python's zipfile stores names such as ../evil.txt as given, so the archive can hold members
  // that point above the target, to the root and to a drive.
  const QString script = QStringLiteral(
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
      "    z.writestr('../evil.txt', 'up one')\n"
      "    z.writestr('../../evil2.txt', 'up two')\n"
      "    z.writestr('/abs.txt', 'absolute')\n"
      "    z.writestr('C:/drive.txt', 'drive')\n"
      "    z.writestr('fine.txt', 'fine')\n");
  ASSERT_EQ(run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, host("C:\\in\\bad.zip")}), 0);
  f.window.folder = QStringLiteral("C:\\in");
  f.window.selected = {QStringLiteral("bad.zip")};
  f.window.mkFol = true;
  mnuArc_Click(f.session, 1);
  EXPECT_FALSE(f.log.text().isEmpty());
  // Only the target folder may have gained files.
  const auto everything = treeOf(f.drives.root());
  // The whole sandbox is walked, with paths relative to its root. The target is C/tmp/bad/, so
  // ../evil.txt written literally would appear as C/tmp/evil.txt and match no allowed prefix. The
  // other three prefixes cover what the test and the fixture put there.
  for (const auto& entry : everything) {
    const QString& path = entry.first;
    const bool allowed = path.startsWith(QStringLiteral("C/tmp/bad/")) || path.startsWith(QStringLiteral("C/in/")) ||
                         path.startsWith(QStringLiteral("C/work/")) || path.startsWith(QStringLiteral("C/prog/"));
    EXPECT_TRUE(allowed) << qPrintable(path);
  }
}

TEST_F(Real, ATruncatedArchiveIsReportedNotFatal) {
  if (!havePeer("jlha")) GTEST_SKIP() << "jlha missing";
  f.drives.makeFolder(QStringLiteral("C:\\in"));
  ASSERT_EQ(run(QStringLiteral("jlha"), {QStringLiteral("aq"), host("C:\\in\\whole.lzh"), QStringLiteral("readme.txt"),
                                         QStringLiteral("data.bin"), QStringLiteral("sub/deep.txt")},
                host("C:\\work\\docs")),
            0);
  const QByteArray archive = f.drives.readFile(QStringLiteral("C:\\in\\whole.lzh"));
  // Makes sure the archive is long enough for both halves to hold data and for the loop below,
  // which starts at byte 40, to change something.
  ASSERT_GT(archive.size(), 100);
  f.drives.writeFile(QStringLiteral("C:\\in\\cut.lzh"), archive.left(archive.size() / 2));
  QByteArray garbage = archive;
  // Changes bytes 40, 137, 234 and so on. XOR with a non-zero value alters each byte it touches,
  // so the damage cannot leave the archive as it was.
  for (qsizetype i = 40; i < garbage.size(); i += 97) garbage[i] = static_cast<char>(garbage[i] ^ 0x5A);
  f.drives.writeFile(QStringLiteral("C:\\in\\mangled.lzh"), garbage);
  f.drives.writeFile(QStringLiteral("C:\\in\\empty.zip"), QByteArray());
  f.drives.writeFile(QStringLiteral("C:\\in\\text.lzh"), "not an archive at all");
  for (const char* name : {"cut.lzh", "mangled.lzh", "empty.zip", "text.lzh"}) {
    SCOPED_TRACE(name);
    // The log is emptied for each archive, so text found after the extraction comes from this
    // archive and not from the one before.
    f.pane.setText(QString());
    f.window.folder = QStringLiteral("C:\\in");
    f.window.selected = {QString::fromUtf8(name)};
    f.window.dstDir = QStringLiteral("c:\\tmp");
    mnuArc_Click(f.session, 1);
    EXPECT_FALSE(f.log.text().isEmpty());
    // A damaged archive is reported in the log, not in a message box.
    EXPECT_TRUE(f.dialogs.messages().isEmpty());
    mnuArc_Click(f.session, 2);
    EXPECT_FALSE(f.log.text().isEmpty());
  }
}

// A level-0 -lh0- member: enough to name any path the way an attacker would.
QByteArray storedLzhMember(const QByteArray& name, const QByteArray& data) {
  // CRC-16 with the reflected polynomial 0xA001 and start value 0, taken over the unpacked data as
  // LZH expects. The single byte 0x01 gives 0xC0C1.
  quint16 crc = 0;
  for (const char byte : data) {
    crc ^= static_cast<quint8>(byte);
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
  }
  QByteArray header;
  // Appends a number low byte first: 300, which is 0x12C, becomes 2C 01 00 00.
  auto le32 = [&](quint32 v) {
    for (int i = 0; i < 4; ++i) header.append(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  header.append("-lh0-");
  // The packed size and the original size are equal because -lh0- stores the data without
  // compressing it.
  le32(static_cast<quint32>(data.size()));
  le32(static_cast<quint32>(data.size()));
  le32(0x5A210000);  // a DOS date and time
  // Attribute, header level 0, name length and name. The header's length has to fit in one byte as
  // well, and its other fields take 22 bytes, so a name can have at most 233.
  header.append(char(0x20)).append(char(0)).append(static_cast<char>(name.size())).append(name);
  header.append(static_cast<char>(crc & 0xFF)).append(static_cast<char>(crc >> 8));
  // The checksum is the sum of the header bytes modulo 256. The CRC must already be in place,
  // while the size and checksum bytes put in front afterwards are not counted.
  quint8 sum = 0;
  for (const char byte : header) sum = static_cast<quint8>(sum + static_cast<quint8>(byte));
  QByteArray member;
  member.append(static_cast<char>(header.size())).append(static_cast<char>(sum)).append(header).append(data);
  return member;
}

TEST_F(Real, AHostileLzhWritesNothingOutsideItsTarget) {
  QByteArray archive;
  // The names mix both separators. a\..\..\evil3.txt first goes down into a, then up two levels,
  // and so ends beside the target although it does not begin with "..". Each payload contains its
  // member's name.
  for (const char* name : {"..\\evil.txt", "../evil2.txt", "/abs.txt", "C:\\drive.txt", "a\\..\\..\\evil3.txt",
                           "fine.txt"})
    archive += storedLzhMember(QByteArray(name), QByteArray("payload of ") + name);
  // A zero where the next header size would stand marks the end of the archive.
  archive.append('\0');
  f.drives.writeFile(QStringLiteral("C:\\in\\bad.lzh"), archive);
  f.window.folder = QStringLiteral("C:\\in");
  f.window.selected = {QStringLiteral("bad.lzh")};
  f.window.mkFol = true;
  mnuArc_Click(f.session, 1);
  EXPECT_FALSE(f.log.text().isEmpty());
  EXPECT_TRUE(f.dialogs.messages().isEmpty());
  for (const auto& entry : treeOf(f.drives.root())) {
    const QString& path = entry.first;
    const bool allowed = path.startsWith(QStringLiteral("C/tmp/bad/")) || path.startsWith(QStringLiteral("C/in/")) ||
                         path.startsWith(QStringLiteral("C/work/")) || path.startsWith(QStringLiteral("C/prog/"));
    EXPECT_TRUE(allowed) << qPrintable(path);
  }
  // The one harmless member is there.
  EXPECT_EQ(f.drives.readFile(QStringLiteral("C:\\tmp\\bad\\fine.txt")), QByteArray("payload of fine.txt"));
}

TEST_F(Real, StartUpExtractsTheArgumentIntoTheDestination) {
  KAVREL_REQUIRE_LZH_WRITING();
  f.window.folder = QStringLiteral("C:\\work\\docs");
  f.window.dstDir = QStringLiteral("C:\\in");
  f.drives.makeFolder(QStringLiteral("C:\\in"));
  // The name has no extension this time, and the archive is expected as data.lzh.
  f.window.cmpFil = QStringLiteral("data");
  mnuArc_Click(f.session, 0);
  ASSERT_TRUE(f.drives.exists(QStringLiteral("C:\\in\\data.lzh")));
  // The destination is moved away from the archive's folder and the log is emptied, so the checks
  // below see what the start-up extraction did and not the compression.
  f.window.dstDir = QStringLiteral("c:\\tmp");
  f.window.mkFol = true;
  f.pane.setText(QString());
  extractAtStartup(f.session, host("C:\\in\\data.lzh"));  // a file manager passes a host path
  EXPECT_TRUE(f.dialogs.messages().isEmpty());
  EXPECT_FALSE(f.log.text().isEmpty());
  expectSameTree(host("C:\\work\\docs"), host("C:\\tmp\\data"));
}

// Backs up C:\work\docs to as many disks as it takes, restores them into
// c:\tmp\restore\ and compares the trees byte for byte.
void roundTrip(SessionFixture& f, const QString& treeHost, int expectedDisks) {
  Floppies floppies{f};
  int count = 0;
  f.window.folder = QStringLiteral("C:\\work\\docs");
  // The number of disks is known only when the first message arrives, so its handler reads the
  // number and queues one disk swap for each disk. Text that does not parse gives 0, queues
  // nothing and fails the count check below.
  f.dialogs.answerMessage(Answer::Ok, [&](const DialogCall& call) {
    // "空のFDが" + N + "枚必要です。"
    count = QString(call.text).remove(QStringLiteral("空のFDが")).remove(QStringLiteral("枚必要です。")).toInt();
    if (count == 1) f.dialogs.answerMessage(Answer::Ok, floppies.backupSwap(0));
    for (int i = 0; count > 1 && i < count; ++i) f.dialogs.answerMessage(Answer::Ok, floppies.backupSwap(i));
  });
  mnuBup_Click(f.session, 0);
  ASSERT_EQ(count, expectedDisks) << qPrintable(f.log.text());
  // No further swap follows the last disk, so it is ejected here before the disks are read. The
  // check above has already ruled out a count of 0, which would give index -1.
  floppies.eject(count - 1);
  ASSERT_EQ(f.log.text(), QStringLiteral("Success to Backup files.\r\n"));
  ASSERT_FALSE(f.drives.exists(QStringLiteral("C:\\prog\\lhtemp.lzh")));

  // The joined volumes are an archive the peers read.
  QByteArray joined;
  // Each disk holds one volume, and the volumes are plain consecutive pieces, so appending them in
  // disk order gives the archive again. The joined file goes to D:, outside the trees being
  // compared.
  for (const Disk& disk : floppies.disks()) joined += disk.begin()->second;
  f.drives.writeFile(QStringLiteral("D:\\joined.lzh"), joined);
  QString report;
  EXPECT_EQ(run(peerCheckPath(), {f.drives.host(QStringLiteral("D:\\joined.lzh")), treeHost}, QString(), &report), 0)
      << qPrintable(report);

  f.window.mkFol = true;
  // Restore first asks how many disks there are, then shows one message per disk. Each is answered
  // by inserting the disk that the backup filled, in the same order.
  f.dialogs.answerPrompt(QString::number(count));
  for (int i = 0; i < count; ++i) f.dialogs.answerMessage(Answer::Ok, floppies.restoreSwap(floppies.disks()[i]));
  mnuBup_Click(f.session, 1);
  EXPECT_EQ(f.log.text(), QStringLiteral("Success to restore files.\r\n"));
  EXPECT_FALSE(f.drives.exists(QStringLiteral("C:\\prog\\lhtemp.lzh")));
  expectSameTree(treeHost, f.drives.host(QStringLiteral("C:\\tmp\\restore")));
}

TEST_F(Real, RestoreOfVolumesCutFromAPeerArchive) {
  if (!havePeer("jlha")) GTEST_SKIP() << "jlha missing";
  f.drives.writeFile(QStringLiteral("C:\\work\\docs\\big\\noise.bin"), randomBytes(1600000, 5));
  f.drives.makeFolder(QStringLiteral("C:\\in"));
  ASSERT_EQ(run(QStringLiteral("jlha"), {QStringLiteral("aq"), host("C:\\in\\peer.lzh"), QStringLiteral("readme.txt"),
                                         QStringLiteral("data.bin"), QStringLiteral("sub/deep.txt"),
                                         QStringLiteral("big/noise.bin")},
                host("C:\\work\\docs")),
            0);
  const QByteArray archive = f.drives.readFile(QStringLiteral("C:\\in\\peer.lzh"));
  // The archive must need exactly two disks of 1433600 bytes: more than one volume and at most
  // 2867200 bytes. Otherwise the cut below would not match the two disks announced.
  ASSERT_GT(archive.size(), 1433600);
  ASSERT_LE(archive.size(), 2 * 1433600);
  Floppies floppies{f};
  f.window.mkFol = true;
  // The first disk gets the first 1433600 bytes as .000 and the second gets the rest as .001.
  f.dialogs.answerPrompt(QStringLiteral("2"))
      .answerMessage(Answer::Ok, floppies.restoreSwap({{QStringLiteral("lhtemp.lzh.000"), archive.left(1433600)}}))
      .answerMessage(Answer::Ok, floppies.restoreSwap({{QStringLiteral("lhtemp.lzh.001"), archive.mid(1433600)}}));
  mnuBup_Click(f.session, 1);
  EXPECT_EQ(f.log.text(), QStringLiteral("Success to restore files.\r\n"));
  EXPECT_FALSE(f.drives.exists(QStringLiteral("C:\\prog\\lhtemp.lzh")));
  // The archive holds these four files and not the rest of the source folder, so they are compared
  // by name.
  for (const char* name : {"readme.txt", "data.bin", "sub\\deep.txt", "big\\noise.bin"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(f.drives.readFile(QStringLiteral("C:\\tmp\\restore\\") + QString::fromUtf8(name)) ==
                f.drives.readFile(QStringLiteral("C:\\work\\docs\\") + QString::fromUtf8(name)));
  }
}

TEST_F(Real, BackupAndRestoreAcrossSeveralDisks) {
  KAVREL_REQUIRE_LZH_WRITING();
  // Two million random bytes stay above 1433600 when packed and, with the small files added, below
  // 2867200, hence two disks.
  f.drives.writeFile(QStringLiteral("C:\\work\\docs\\big\\noise.bin"), randomBytes(2000000, 11));
  roundTrip(f, host("C:\\work\\docs"), 2);
}

TEST_F(Real, BackupAndRestoreOnOneDisk) {
  KAVREL_REQUIRE_LZH_WRITING();
  // Without the large file the tree packs to little more than its 70000 random bytes, which fits
  // on one disk.
  roundTrip(f, host("C:\\work\\docs"), 1);
}

// Files whose names differ only in letter case are all backed up and all
// restored (the backup once reported success without them).
TEST_F(Real, BackupAndRestoreKeepNamesThatDifferOnlyInCase) {
  KAVREL_REQUIRE_LZH_WRITING();
  // Host paths: a Windows path would find readme.txt for README.TXT.
  for (const char* name : {"README.TXT", "Ж.txt", "ж.txt"}) {
    // README.TXT pairs with the readme.txt made in SetUp, and the two Cyrillic names form a second
    // pair outside ASCII. Each file contains its own name, so contents swapped within a pair would
    // fail the byte comparison. The file closes at the end of each turn, before the backup reads
    // it.
    QFile file(host("C:\\work\\docs") + QLatin1Char('/') + QString::fromUtf8(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("content of ") + name);
  }
  roundTrip(f, host("C:\\work\\docs"), 1);
}

// A backup that leaves an entry out is no success: the report says what was
// skipped and why, and no disk is asked for.
TEST_F(Real, ABackupThatSkipsAnEntryDoesNotReportSuccess) {
  KAVREL_REQUIRE_LZH_WRITING();
  // A FIFO is an entry that is not a regular file. An ordinary open for reading would wait for a
  // writer, and here none ever comes.
  ASSERT_EQ(::mkfifo(QFile::encodeName(host("C:\\work\\docs") + QStringLiteral("/pipe")).constData(), 0644), 0);
  f.window.folder = QStringLiteral("C:\\work\\docs");
  // No answer is scripted: a prompt for disks would fail the test.
  mnuBup_Click(f.session, 0);
  const QString log = f.log.text();
  EXPECT_FALSE(log.contains(QStringLiteral("Success to Backup files."))) << qPrintable(log);
  EXPECT_TRUE(log.contains(QStringLiteral("skipped: pipe (not a regular file)"))) << qPrintable(log);
  EXPECT_FALSE(f.drives.exists(QStringLiteral("C:\\prog\\lhtemp.lzh")));
}

}  // namespace
}  // namespace kavrel::testing
