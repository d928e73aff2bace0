// Tests of the program start: Windows word splitting, path translation,
// detached start without a shell, and refusals of what cannot be started.
#include "platform/program_start.h"
#include "tests/support/sandbox.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kavrel {
namespace {

using testing::DriveSandbox;

// The line is UTF-8 and words is the full split. The first word follows the same rules as the
// others: \"a alone on a line gives "a, so backslash escapes count in the program's position too.
struct SplitCase {
  const char* line;
  QStringList words;
};

TEST(SplitWindowsCommandLine, FollowsTheRuntimeRules) {
  const SplitCase cases[] = {
      {"", {}},
      {"   \t ", {}},
      {"a b", {"a", "b"}},
      {"  a \t b  ", {"a", "b"}},
      {R"("c:\Program Files\x.exe" arg)", {R"(c:\Program Files\x.exe)", "arg"}},
      {R"(a"b c"d)", {"ab cd"}},
      {R"("")", {""}},
      {R"(a "" b)", {"a", "", "b"}},
      {R"(a\b c:\d\)", {R"(a\b)", R"(c:\d\)"}},
      {R"(a\\b)", {R"(a\\b)"}},
      {R"(\"a)", {R"("a)"}},          // 1 backslash + quote: literal quote
      {R"(\\"a b")", {R"(\a b)"}},     // 2 backslashes + quote: one, and the quote groups
      {R"(\\\"a)", {R"(\"a)"}},        // 3: one backslash and a literal quote
      {R"(\\\\"a b")", {R"(\\a b)"}},  // 4: two, the quote groups
      {R"("a\\" b)", {R"(a\)", "b"}},
      {R"("unterminated  x)", {"unterminated  x"}},
      {"日本 語", {"日本", "語"}},
  };
  for (const SplitCase& row : cases) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(splitWindowsCommandLine(QString::fromUtf8(row.line)), row.words);
  }
}

// A recording program written as a script: its working folder, session id,
// pid and arguments, NUL-separated, renamed into place when complete.
constexpr char kRecorder[] =
    "#!/bin/sh\n"
    "PATH=/usr/bin:/bin\n"
    "out=\"$KAVREL_RECORD_FILE\"\n"
    "{ printf '%s\\0' \"$(pwd)\" \"$(cut -d' ' -f6 /proc/$$/stat)\" \"$$\" \"$0\"; "
    "for a in \"$@\"; do printf '%s\\0' \"$a\"; done; } > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n";

// The fields follow the order in which the recorder prints them: folder, session, pid, then its
// own path and arguments.
struct Record {
  QString cwd;
  qint64 session = 0;
  qint64 pid = 0;
  QStringList argv;  // argv[0] first
};

class ProgramStartTest : public ::testing::Test {
 protected:
  // The started program inherits the environment, so the output path has to be set before any
  // start. Passing it this way leaves the command line free for what each test wants to check.
  void SetUp() override {
    recordFile_ = drives_.root() + QStringLiteral("/record.out");
    qputenv("KAVREL_RECORD_FILE", QFile::encodeName(recordFile_));
  }
  void TearDown() override { qunsetenv("KAVREL_RECORD_FILE"); }

  // Writes the recorder at a Windows path of the sandbox, executable.
  QString installRecorder(const QString& windowsPath) {
    drives_.writeFile(windowsPath, kRecorder);
    const QString host = drives_.host(windowsPath);
    ::chmod(QFile::encodeName(host).constData(), 0755);
    // The recorder sees this host path as its own name, so tests compare it with argv[0].
    return host;
  }

  // Waits a few seconds at most for the recorder's file.
  std::optional<Record> waitForRecord() {
    QElapsedTimer timer;
    timer.start();
    // Existence is enough to wait for: the script fills a .tmp file and renames it, so a file
    // under the final name is complete. Waiting on the process is no option, as the started
    // program is not a child of the test.
    while (!QFile::exists(recordFile_)) {
      if (timer.elapsed() > 5000) return std::nullopt;
      QThread::msleep(10);
    }
    QFile file(recordFile_);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QList<QByteArray> fields = file.readAll().split('\0');
    fields.removeLast();  // after the last NUL
    // Folder, session, pid and the program's path are printed even without arguments, so fewer
    // than four fields is no valid record.
    if (fields.size() < 4) return std::nullopt;
    Record record;
    record.cwd = QFile::decodeName(fields[0]);
    record.session = fields[1].trimmed().toLongLong();
    record.pid = fields[2].toLongLong();
    for (qsizetype i = 3; i < fields.size(); ++i) record.argv << QFile::decodeName(fields[i]);
    // Removed so that a second start in the same test waits for its own record and does not read
    // this one again.
    QFile::remove(recordFile_);
    return record;
  }

  DriveSandbox drives_{QStringLiteral("CD")};
  QString recordFile_;
};

TEST_F(ProgramStartTest, StartsDetachedInTheOwnWorkingFolderWithTranslatedPaths) {
  const QString program = installRecorder(QStringLiteral("C:\\bin\\rec"));
  // Only a.txt is created. The argument "my file.txt" names nothing on disk and must be translated
  // all the same, so translation depends on the drive being mapped, not on the file existing.
  drives_.writeFile(QStringLiteral("D:\\docs\\a.txt"), "x");
  const Result<qint64> started = startProgram(
      QStringLiteral(R"(C:\bin\rec D:\docs\a.txt "D:\docs\my file.txt" q:\unmapped /etc plain)"),
      drives_.map());
  ASSERT_TRUE(started.ok()) << started.status().description().toStdString();
  const auto record = waitForRecord();
  ASSERT_TRUE(record);
  // Exec keeps the process id, so the pid the shell reports must be the very one startProgram
  // returned, not that of the process in between.
  EXPECT_EQ(record->pid, started.value());
  // The program runs in the caller's folder, not in the folder of the executable.
  EXPECT_EQ(record->cwd, QDir::currentPath());
  // A session other than the test's shows that the program was detached.
  EXPECT_NE(record->session, static_cast<qint64>(::getsid(0)));
  EXPECT_EQ(record->argv, (QStringList{program, drives_.folderOf('D') + QStringLiteral("/docs/a.txt"),
                                       drives_.folderOf('D') + QStringLiteral("/docs/my file.txt"),
                                       QStringLiteral("q:\\unmapped"), QStringLiteral("/etc"),
                                       QStringLiteral("plain")}));
  // The middle process was reaped and the program is not our child.
  int status = 0;
  // With no children left, running or finished, waitpid fails with ECHILD. It would return 0 for a
  // child still running, or a pid for one that nobody reaped.
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(ProgramStartTest, NoShellInterpretsTheLine) {
  installRecorder(QStringLiteral("C:\\rec"));
  const QString marker = drives_.root() + QStringLiteral("/injected");
  ASSERT_TRUE(startProgram(QStringLiteral("C:\\rec $(touch ") + marker + QStringLiteral(") ;touch ") + marker +
                               QStringLiteral(" `x` *"),
                           drives_.map())
                  .ok());
  const auto record = waitForRecord();
  ASSERT_TRUE(record);
  // Each piece arrives as literal text: the line is split at blanks, with no substitution, no
  // command separator and no expansion of the star.
  EXPECT_EQ(record->argv.mid(1), (QStringList{"$(touch", marker + ")", ";touch", marker, "`x`", "*"}));
  // Checked after the record has arrived, when the program has certainly run; a shell would have
  // created the marker.
  EXPECT_FALSE(QFile::exists(marker));
}

TEST_F(ProgramStartTest, FindsAnUnquotedProgramPathWithSpaces) {
  const QString program = installRecorder(QStringLiteral("C:\\Program Files\\Rec Dir\\rec.exe"));
  // Plain splitting would give c:\program, files\rec, dir\rec.exe, first and second. The start has
  // to join the first three to find the program and pass only the last two on. The line is in
  // lower case, while argv[0] is expected in the spelling on disk.
  ASSERT_TRUE(startProgram(QStringLiteral("c:\\program files\\rec dir\\rec.exe first second"), drives_.map()).ok());
  auto record = waitForRecord();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->argv, (QStringList{program, "first", "second"}));

  // A trailing blank gives no argument at all.
  ASSERT_TRUE(startProgram(QStringLiteral("c:\\Program Files\\Rec Dir\\rec.exe "), drives_.map()).ok());
  record = waitForRecord();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->argv, QStringList{program});
}

TEST_F(ProgramStartTest, SearchesPathForABareNameAndTakesHostPaths) {
  const QString program = installRecorder(QStringLiteral("C:\\tools\\kavrel-rec"));
  const QByteArray savedPath = qgetenv("PATH");
  // The first folder does not exist, so the search has to go on to the second. The recorder sets
  // its own PATH and still finds its tools under this one.
  qputenv("PATH", QFile::encodeName(drives_.folderOf('C') + QStringLiteral("/nothing:") + drives_.folderOf('C') +
                                    QStringLiteral("/tools")));
  const Result<qint64> bare = startProgram(QStringLiteral("kavrel-rec arg"), drives_.map());
  // Restored before the first assertion, so a failure does not leave later tests with the changed
  // PATH.
  qputenv("PATH", savedPath);
  ASSERT_TRUE(bare.ok());
  auto record = waitForRecord();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->argv, (QStringList{program, "arg"}));

  ASSERT_TRUE(startProgram(program + QStringLiteral(" x"), drives_.map()).ok());
  record = waitForRecord();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->argv, (QStringList{program, "x"}));
}

TEST_F(ProgramStartTest, RefusesWhatCannotBeStarted) {
  drives_.writeFile(QStringLiteral("C:\\data\\plain.txt"), "text");
  // These bytes are no executable format, so with the execute bit set the file passes a check of
  // its mode and fails only at exec. The failure then has to travel back from the new process to
  // the caller.
  drives_.writeFile(QStringLiteral("C:\\data\\garbage.exe"), QByteArray("\x01\x02\x03\x04garbage", 11));
  ::chmod(QFile::encodeName(drives_.host(QStringLiteral("C:\\data\\garbage.exe"))).constData(), 0755);
  drives_.makeFolder(QStringLiteral("C:\\data\\folder"));
  drives_.writeFile(QStringLiteral("C:\\data\\my notes.txt"), "text");
  struct Row {
    QString line;
    ErrorCode code;
  };
  // The codes separate the stages. A blank line has no program and is an invalid argument, while
  // an empty pair of quotes is a word that names no file. With "my notes.txt arg" the path is
  // found across the blank first, and only then refused for lacking the execute bit. An unmapped
  // drive and a share path each have their own code.
  const Row rows[] = {
      {QString(), ErrorCode::InvalidArgument},
      {QStringLiteral(" "), ErrorCode::InvalidArgument},
      {QStringLiteral(" \t "), ErrorCode::InvalidArgument},
      {QStringLiteral("\"\""), ErrorCode::FileNotFound},
      {QStringLiteral("C:\\data\\missing.exe"), ErrorCode::FileNotFound},
      {QStringLiteral("C:\\nofolder\\missing.exe arg"), ErrorCode::FileNotFound},
      {QStringLiteral("C:\\data\\plain.txt\\below"), ErrorCode::FileNotFound},
      {QStringLiteral("C:\\data\\plain.txt"), ErrorCode::PermissionDenied},
      {QStringLiteral("C:\\data\\folder"), ErrorCode::PermissionDenied},
      {QStringLiteral("C:\\data\\my notes.txt"), ErrorCode::PermissionDenied},
      {QStringLiteral("C:\\data\\my notes.txt arg"), ErrorCode::PermissionDenied},
      {QStringLiteral("C:\\data\\"), ErrorCode::PermissionDenied},
      {QStringLiteral("C:\\data\\garbage.exe"), ErrorCode::PermissionDenied},  // exec itself fails
      {QStringLiteral("Q:\\unmapped.exe"), ErrorCode::DeviceNotReady},
      {QStringLiteral("\\\\server\\share\\x.exe"), ErrorCode::PathNotFound},
      {QStringLiteral("no-such-program-kavrel"), ErrorCode::FileNotFound},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line.toStdString());
    const Result<qint64> result = startProgram(row.line, drives_.map());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.status().code(), row.code);
  }
  int status = 0;
  // Failed starts must not leave a child behind either, including the one that got as far as exec.
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
}

}  // namespace
}  // namespace kavrel
