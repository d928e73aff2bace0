// The built program as a user starts it: an archive named on the command
// line (as a file manager passes it) is extracted into the destination
// folder before the window opens.
#include "archive/archiver_library.h"
#include "tests/support/sandbox.h"
#include "tests/support/session_fixture.h"

#include <QProcess>
#include <QSettings>

#include <gtest/gtest.h>

namespace kavrel {
namespace {

// The test packs two files into an archive on a sandbox drive, writes the destination folder into
// the settings file, starts the real program with the archive as its argument and compares the
// extracted files with the originals.
TEST(Program, ExtractsTheArchiveGivenOnTheCommandLine) {
  testing::DriveSandbox drives(QStringLiteral("CD"));
  drives.writeFile(QStringLiteral("C:\\src\\a.txt"), "alpha\n");
  drives.writeFile(QStringLiteral("C:\\src\\写真.txt"), QByteArray(70000, 'p'));
  drives.makeFolder(QStringLiteral("C:\\in"));
  auto made = callArchiver(testing::binFolder(), Archiver::Unlha, 0,
                           QStringLiteral("a -a1 \"C:\\in\\data.lzh\" \"C:\\src\\\" \"a.txt\" \"写真.txt\""));
  ASSERT_TRUE(made.ok());
  ASSERT_EQ(made.value().result, 0) << made.value().answer.constData();
  {
    // The inner block ends the life of the settings object, which writes the file to disk. The
    // program is a separate process and would not see values still held in memory.
    QSettings settings(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/Kavrel/Kavrel.ini"),
                       QSettings::IniFormat);
    settings.setValue(QStringLiteral("dstDir/path"), QStringLiteral("D:\\out"));
  }

  QProcess program;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Lets the program run without a display.
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  environment.insert(QStringLiteral("KAVREL_QUIT_WHEN_SHOWN"), QStringLiteral("1"));
  program.setProcessEnvironment(environment);
  program.setWorkingDirectory(drives.folderOf(QLatin1Char('C')));
  // The program gets the host's path of the archive, not the C: path used inside the sandbox.
  program.start(testing::binFolder() + QStringLiteral("/kavrel"), {drives.host(QStringLiteral("C:\\in\\data.lzh"))});
  ASSERT_TRUE(program.waitForFinished(30000)) << "the program did not end";
  EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().constData();

  // The files land in a folder named after the archive: data.lzh gives D:\out\data.
  EXPECT_EQ(drives.readFile(QStringLiteral("D:\\out\\data\\a.txt")), "alpha\n");
  EXPECT_EQ(drives.readFile(QStringLiteral("D:\\out\\data\\写真.txt")), QByteArray(70000, 'p'));
}

}  // namespace
}  // namespace kavrel
