// Archives in folders whose host names are not UTF-8: the command line
// carries the names' own bytes into the libraries, which reach the same
// files to list and extract.
#include "archive/archiver_library.h"
#include "archive/command_line.h"

#include "archive/tests/archive_test_support.h"
#include "platform/host_name.h"
#include "tests/support/session_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kavrel {
namespace {

using testing::SessionFixture;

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
  ASSERT_EQ(::rename((root + "/work").constData(), (root + "/caf\xe9").constData()), 0);
  const QString archive = QStringLiteral("C:\\") + fromHostName(QByteArray("caf\xe9")) + QStringLiteral("\\x.lzh");
  struct stat st;

  auto listed = callArchiver(program, Archiver::Unlha, 0, unlhaListCommandLine(archive));
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(listed.value().result, 0) << listed.value().answer.constData();
  EXPECT_TRUE(listed.value().answer.contains("readme.txt")) << listed.value().answer.constData();

  ASSERT_EQ(::mkdir((root + "/out\xff").constData(), 0755), 0);
  const QString target = QStringLiteral("C:\\out") + fromHostName(QByteArray("\xff")) + QLatin1Char('\\');
  auto extracted = callArchiver(program, Archiver::Unlha, 0, unlhaExtractCommandLine(archive, target));
  ASSERT_TRUE(extracted.ok());
  EXPECT_EQ(::stat((root + "/out\xff/readme.txt").constData(), &st), 0) << extracted.value().answer.constData();
}

}  // namespace
}  // namespace kavrel
