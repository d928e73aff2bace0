// Archives in folders whose host names are not UTF-8: the command line
// carries the names' own bytes into the libraries, which reach the same
// files to list and extract.
#include "archive/archiver_library.h"
#include "archive/command_line.h"

#include "archive/tests/archive_test_support.h"
#include "platform/host_name.h"
#include "tests/support/session_fixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrel {
namespace {

using testing::SessionFixture;

// Drives the real archiver libraries through callArchiver over host folders whose names hold
// single bytes such as 0xE9, which are not valid UTF-8. The tests make such names with POSIX calls
// on raw bytes, turn them into drive paths with fromHostName, and check what the libraries did on
// the host side. Contents are compared through a reader that gives "(missing)" for a file that
// cannot be opened, so an absent file shows up as a plain mismatch. Both tests first require the
// real libraries and install them as the program folder.
QByteArray bytesOf(const QString& hostPath) {
  QFile file(hostPath);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// The archive is made while its folder still has a plain name, and the folder is renamed
// afterwards. A failure in the list or extract steps therefore points at the odd name and not at
// compression.
TEST(HostNameArchive, AnArchiveInAFolderNamedInBytesThatAreNotUtf8IsListedAndExtracted) {
  KAVREL_REQUIRE_REAL_LIBRARIES();
  SessionFixture f{QStringLiteral("C")};
  testing::installProgramFolder(f, testing::binFolder());
  const QString program = f.session.programFolder;
  f.drives.writeFile(QStringLiteral("C:\\work\\readme.txt"), QByteArray("hello\r\n").repeated(50));
  auto added = callArchiver(program, Archiver::Unlha, 0,
                            addCommandLine(QStringLiteral("C:\\work\\x.lzh"), QStringLiteral("C:\\work\\"), {QStringLiteral("readme.txt")}));
  ASSERT_TRUE(added.ok());
  const QByteArray root = toHostName(f.drives.folderOf(QLatin1Char('C')));
  // After this rename C:\work no longer exists. The archive can be reached only through the name
  // that fromHostName gives for the raw bytes.
  ASSERT_EQ(::rename((root + "/work").constData(), (root + "/caf\xe9").constData()), 0);
  const QString archive = QStringLiteral("C:\\") + fromHostName(QByteArray("caf\xe9")) + QStringLiteral("\\x.lzh");
  struct stat st;

  auto listed = callArchiver(program, Archiver::Unlha, 0, unlhaListCommandLine(archive));
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(listed.value().result, 0) << listed.value().answer.constData();
  EXPECT_TRUE(listed.value().answer.contains("readme.txt")) << listed.value().answer.constData();

  // The target folder is made with raw bytes too, so extraction has to reach an existing folder of
  // exactly this name. Had the libraries changed the byte on the way, readme.txt would not be
  // found at the path tested below.
  ASSERT_EQ(::mkdir((root + "/out\xff").constData(), 0755), 0);
  const QString target = QStringLiteral("C:\\out") + fromHostName(QByteArray("\xff")) + QLatin1Char('\\');
  auto extracted = callArchiver(program, Archiver::Unlha, 0, unlhaExtractCommandLine(archive, target));
  ASSERT_TRUE(extracted.ok());
  EXPECT_EQ(::stat((root + "/out\xff/readme.txt").constData(), &st), 0) << extracted.value().answer.constData();
}

// Files and folders named in bytes that are not UTF-8, in a folder so named,
// are compressed (a byte that is not UTF-8 becomes the Latin-1 character of
// that value, and the report says so), and come back from our extraction
// and from a peer's with their contents.
TEST(HostNameArchive, FilesNamedInBytesThatAreNotUtf8AreCompressedAndReadBack) {
  KAVREL_REQUIRE_REAL_LIBRARIES();
  SessionFixture f{QStringLiteral("C")};
  testing::installProgramFolder(f, testing::binFolder());
  const QString program = f.session.programFolder;
  const QByteArray root = toHostName(f.drives.folderOf(QLatin1Char('C')));
  const QByteArray source = root + "/src\xe9";
  ASSERT_EQ(::mkdir(source.constData(), 0755), 0);
  ASSERT_EQ(::mkdir((source + "/d\xfc").constData(), 0755), 0);
  // ASSERT_GE returns from this lambda only, so the test runs on after a failed open and the later
  // checks fail as well. O_EXCL makes an already existing file an error.
  const auto put = [](const QByteArray& path, const QByteArray& bytes) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0) << path.constData();
    EXPECT_EQ(::write(fd, bytes.constData(), size_t(bytes.size())), bytes.size());
    ::close(fd);
  };
  put(source + "/caf\xe9.txt", "bytes of the cafe");
  put(source + "/d\xfc/x.txt", "inside");
  put(source + "/plain.txt", "plain");
  const QString folder = QStringLiteral("C:\\src") + fromHostName(QByteArray("\xe9")) + QLatin1Char('\\');
  // The first row names no files, so the folder as a whole is compressed. The second names the
  // same three entries one by one, which also sends the raw bytes through the file arguments.
  const struct {
    QStringList names;
  } rows[] = {{{}}, {{fromHostName(QByteArray("caf\xe9.txt")), fromHostName(QByteArray("d\xfc")), QStringLiteral("plain.txt")}}};
  // Both rows write C:\x.lzh and C:\out, so these are removed at the start of a pass. Leftovers of
  // the first row could otherwise satisfy the checks of the second.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.names.join(QLatin1Char(' ')).toStdString());
    ::unlink((root + "/x.lzh").constData());
    auto added = callArchiver(program, Archiver::Unlha, 0, addCommandLine(QStringLiteral("C:\\x.lzh"), folder, row.names));
    ASSERT_TRUE(added.ok());
    const std::string answer = added.value().answer.constData();
    EXPECT_EQ(added.value().result, 0) << answer;
    // Byte 0xE9 is é in Latin-1, hence "caf<E9>.txt" in the report for the original and "café.txt"
    // for the stored name.
    EXPECT_NE(answer.find("renamed: caf<E9>.txt is stored as café.txt"), std::string::npos) << answer;

    const QString out = f.drives.folderOf(QLatin1Char('C')) + QStringLiteral("/out");
    QDir(out).removeRecursively();
    auto extracted = callArchiver(program, Archiver::Unlha, 0, unlhaExtractCommandLine(QStringLiteral("C:\\x.lzh"), QStringLiteral("C:\\out\\")));
    ASSERT_TRUE(extracted.ok());
    EXPECT_EQ(extracted.value().result, 0) << extracted.value().answer.constData();
    // The stored names are proper Unicode by now, so ordinary QString paths find the extracted
    // files. In the same way the folder byte 0xFC has become ü.
    EXPECT_EQ(bytesOf(out + QStringLiteral("/café.txt")), QByteArray("bytes of the cafe"));
    EXPECT_EQ(bytesOf(out + QStringLiteral("/dü/x.txt")), QByteArray("inside"));
    EXPECT_EQ(bytesOf(out + QStringLiteral("/plain.txt")), QByteArray("plain"));

    // bsdtar reads the UTF-16 names (a CP932-only reader sees "caf_.txt").
    if (QStandardPaths::findExecutable(QStringLiteral("bsdtar")).isEmpty()) continue;
    // Reached only where bsdtar is installed; elsewhere the row ends with the checks of our own
    // extraction.
    const QString peerOut = f.drives.folderOf(QLatin1Char('C')) + QStringLiteral("/peer");
    QDir(peerOut).removeRecursively();
    // bsdtar changes into the -C folder before extracting and does not create it, so it has to
    // exist first.
    ASSERT_TRUE(QDir().mkpath(peerOut));
    QProcess peer;
    peer.start(QStringLiteral("bsdtar"), {QStringLiteral("-xf"), fromHostName(root + "/x.lzh"), QStringLiteral("-C"), peerOut});
    // Allows a minute. The result is also false when the program could not be started, and the
    // exit code means something only after this has succeeded.
    ASSERT_TRUE(peer.waitForFinished(60000));
    EXPECT_EQ(peer.exitCode(), 0) << peer.readAll().constData();
    EXPECT_EQ(bytesOf(peerOut + QStringLiteral("/café.txt")), QByteArray("bytes of the cafe"));
    EXPECT_EQ(bytesOf(peerOut + QStringLiteral("/dü/x.txt")), QByteArray("inside"));
  }
  // QTemporaryDir cannot remove names it cannot encode.
  EXPECT_EQ(std::system(("rm -rf '" + source + "'").constData()), 0);
}

}  // namespace
}  // namespace kavrel
