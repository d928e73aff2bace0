// The "a" command's gathering of members: what -a1 and -d1 take, and what
// they never take; and the failures that stop it before anything is written.
#include "archive/lib/tests/arclib_fixture.h"
#include "archive/lib/tests/drives_fixture.h"

#include "archive/lib/lzh_add.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kavrel::arc {
namespace {

using namespace kavrel::arc::testing;

// Gathers members from a small folder tree and checks both the list and the archive made from it.
// Some tests go straight to gatherMembers through names(), which uses fixed host paths for the
// folder and the archive; others send a command line through callUnlha and read the answer. SetUp
// builds the shared tree under /work/docs on C, the one drive mapped here. The command's Windows
// paths must name the same places as the host paths in names(). What a test adds to the tree, such
// as a pipe, stays in its own fresh drive folder.
class LzhAdd : public DrivesTest {
 protected:
  LzhAdd() : DrivesTest(QStringLiteral("C")) {}
  void SetUp() override {
    QDir().mkpath(c(QStringLiteral("/work/docs/sub/deeper")));
    QDir().mkpath(c(QStringLiteral("/work/docs/empty folder")));
    writeBytes(c(QStringLiteral("/work/docs/b.txt")), "b");
    writeBytes(c(QStringLiteral("/work/docs/A.txt")), "a");
    writeBytes(c(QStringLiteral("/work/docs/.hidden")), "h");
    writeBytes(c(QStringLiteral("/work/docs/readonly.txt")), "r");
    ::chmod(QFile::encodeName(c(QStringLiteral("/work/docs/readonly.txt"))).constData(), 0444);
    writeBytes(c(QStringLiteral("/work/docs/sub/deeper/z.txt")), "z");
    // This has the very path that names() passes as the archive, so the walk meets its own target
    // inside the folder it is packing and has to leave it out.
    writeBytes(c(QStringLiteral("/work/docs/docs.lzh")), "an older archive");
    writeBytes(c(QStringLiteral("/work/docs/.docs.lzh.Ab3xYz")), "a writer's temporary left by a crash");
    ::symlink("/", QFile::encodeName(c(QStringLiteral("/work/docs/rootlink"))).constData());
  }
  // Folders get a trailing "/" in the result, so that one comparison shows names, order and kind
  // together. The result of gatherMembers comes back through ok, apart from the report, because a
  // walk can succeed while the report is already marked as failed.
  std::vector<std::string> names(const AddCommand& command, bool& ok, Report& report) {
    std::vector<lzh::SourceMember> members;
    ok = gatherMembers(command, c(QStringLiteral("/work/docs")), c(QStringLiteral("/work/docs/docs.lzh")), members, report);
    std::vector<std::string> out;
    for (const auto& m : members) out.push_back(m.archiveName + (m.isFolder ? "/" : ""));
    return out;
  }
};

TEST_F(LzhAdd, WholeTreeTakesHiddenReadOnlyAndFoldersButNotTheArchiveItsTemporaryOrLinkedFolders) {
  AddCommand command;
  command.wholeTree = true;
  command.archive = "C:\\work\\docs\\docs.lzh";
  command.folder = "C:\\work\\docs\\";
  Report report;
  bool ok = false;
  const auto got = names(command, ok, report);
  EXPECT_TRUE(ok);
  // Order counts in this comparison: a folder comes before what lies in it, and "empty folder/" is
  // there only because folders are members of their own. Neither docs.lzh nor .docs.lzh.Ab3xYz may
  // appear.
  EXPECT_EQ(got, (std::vector<std::string>{".hidden", "A.txt", "b.txt", "empty folder/", "readonly.txt", "sub/", "sub/deeper/",
                                           "sub/deeper/z.txt"}));
  EXPECT_NE(report.text().find("skipped: rootlink (a link to a folder)"), std::string::npos);
  // ok is true here and failed() is true as well: the skipped link does not stop the gathering,
  // but it does decide the outcome of the call.
  EXPECT_TRUE(report.failed()) << "a skipped entry is never a success";
}

// An entry that cannot be stored is left out with its reason, the others
// are written, and the call fails: a backup must not take the archive for
// a complete one.
TEST_F(LzhAdd, AnEntryLeftOutFailsTheCallButTheOthersAreWritten) {
  const QByteArray pipe = QFile::encodeName(c(QStringLiteral("/work/docs/pipe")));
  ASSERT_EQ(::mkfifo(pipe.constData(), 0644), 0);
  const QByteArray socketPath = QFile::encodeName(c(QStringLiteral("/work/docs/sock")));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path is a fixed array, so a long temporary folder must end the test here, before the
  // memcpy. The strict comparison leaves one byte over, and the zeroed address makes that byte the
  // terminating NUL, which memcpy does not bring along.
  ASSERT_LT(size_t(socketPath.size()), sizeof address.sun_path);
  std::memcpy(address.sun_path, socketPath.constData(), socketPath.size());
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  // Binding is what creates the socket entry in the folder; nobody has to listen or connect for
  // the walk to meet it.
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::symlink("sub", QFile::encodeName(c(QStringLiteral("/work/docs/linked"))).constData());
  struct Row {
    std::string line;
    std::vector<std::string> skipped;
  };
  // The second row asks for "SOCK" and expects "sock" in the report, so the name shown is the one
  // on disk, not the one typed. The last row walks the whole tree and therefore meets rootlink
  // from SetUp too, which the named rows never touch.
  const Row rows[] = {
      {R"(a -a1 "C:\work\new.lzh" "C:\work\docs\" "b.txt" "pipe")", {"skipped: pipe (not a regular file)"}},
      {R"(a -a1 "C:\work\new.lzh" "C:\work\docs\" "SOCK" "b.txt")", {"skipped: sock (not a regular file)"}},
      {R"(a -a1 "C:\work\new.lzh" "C:\work\docs\" "b.txt" "linked")", {"skipped: linked (a link to a folder)"}},
      {R"(a -d1 "C:\work\new.lzh" "C:\work\docs\")",
       {"skipped: pipe (not a regular file)", "skipped: sock (not a regular file)", "skipped: linked (a link to a folder)",
        "skipped: rootlink (a link to a folder)"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    // Without this, b.txt in the listing below could come from the archive of the row before.
    QFile::remove(c(QStringLiteral("/work/new.lzh")));
    const Answer a = callUnlha(row.line);
    EXPECT_NE(a.result, 0) << a.text;
    for (const std::string& line : row.skipped) EXPECT_NE(a.text.find(line), std::string::npos) << a.text;
    EXPECT_EQ(a.text.find("is complete"), std::string::npos) << a.text;
    // A separate call reads the archive back, which shows that the failed call still left a
    // readable archive with the good member in it.
    const Answer listed = callUnlha(R"(l "C:\work\new.lzh")");
    EXPECT_EQ(listed.result, 0) << listed.text;
    EXPECT_NE(listed.text.find("b.txt"), std::string::npos) << listed.text;
  }
  ::close(listener);
}

TEST_F(LzhAdd, NamedFilesAreTakenCaseInsensitivelyAndAMissingOneFails) {
  AddCommand command;
  command.archive = "C:\\work\\docs\\docs.lzh";
  command.folder = "C:\\work\\docs\\";
  // The members follow the order of the names given, not a sorted one: .hidden comes last here,
  // though it is first in the whole tree. Naming "sub" brings everything below it.
  command.names = {"a.TXT", "sub", ".hidden"};
  Report report;
  bool ok = false;
  EXPECT_EQ(names(command, ok, report), (std::vector<std::string>{"A.txt", "sub/", "sub/deeper/", "sub/deeper/z.txt", ".hidden"}));
  EXPECT_TRUE(ok);
  // One name that exists does not make up for one that does not. The second Report keeps the text
  // of the first gathering out of the check.
  command.names = {"b.txt", "missing.txt"};
  Report missing;
  names(command, ok, missing);
  EXPECT_FALSE(ok);
  EXPECT_NE(missing.text().find("missing.txt was not found"), std::string::npos) << missing.text();
}

// The tree is read while the first members compress, and the status each
// entry had in the walk is the one stored: the archive is the one the whole
// list gives the writer without any status, in its order, and the count at
// the end is of every member given. A link to a file stands for the file.
TEST_F(LzhAdd, TheArchiveHoldsTheGatheredMembersInTheirOrder) {
  QDir().mkpath(c(QStringLiteral("/work/tree/x/y/z")));
  // Length and content come from the name itself: "x/2.txt" has '2' (50) at index 2 and gives 3050
  // times 'x', while "w.txt" has 't' (116) there and gives 3116 times 'w'.
  for (const char* name : {"x/2.txt", "x/y/1.txt", "x/y/z/0.txt", "w.txt", "x/10.txt"})
    writeBytes(c(QStringLiteral("/work/tree/") + QString::fromUtf8(name)), std::string(3000 + name[2], name[0]));
  ::chmod(QFile::encodeName(c(QStringLiteral("/work/tree/x/2.txt"))).constData(), 0444);
  ASSERT_EQ(::symlink("../w.txt", QFile::encodeName(c(QStringLiteral("/work/tree/x/link.txt"))).constData()), 0);
  AddCommand command;
  command.wholeTree = true;
  command.archive = "C:\\work\\tree.lzh";
  command.folder = "C:\\work\\tree\\";
  Report gathered;
  std::vector<lzh::SourceMember> members;
  ASSERT_TRUE(gatherMembers(command, c(QStringLiteral("/work/tree")), c(QStringLiteral("/work/tree.lzh")), members, gathered));
  // Five files, the link to w.txt, and the folders x, x/y and x/y/z make nine.
  ASSERT_EQ(members.size(), 9u);
  const Answer a = callUnlha(R"(a -d1 "C:\work\tree.lzh" "C:\work\tree\")");
  ASSERT_EQ(a.result, 0) << a.text;
  EXPECT_NE(a.text.find("is complete (9 members given)"), std::string::npos) << a.text;
  // The members were gathered before the call, with their status. Clearing it makes the second
  // archive depend on what the writer finds by itself; as the files have not changed in between,
  // both ways must agree.
  for (lzh::SourceMember& member : members) member.status.reset();
  const std::string unknownStatus = QFile::encodeName(c(QStringLiteral("/work/unknown.lzh"))).toStdString();
  ASSERT_TRUE(lzh::addToArchive(unknownStatus, members, lzh::AddOptions{}, [](const std::string&) {}));
  // Comparing whole files covers headers, order and packed data at once. The two archives have
  // different names, so the name of the archive must not enter its bytes.
  EXPECT_EQ(readBytes(c(QStringLiteral("/work/tree.lzh"))), readBytes(c(QStringLiteral("/work/unknown.lzh"))));
  const Answer listed = callUnlha(R"(l "C:\work\tree.lzh")");
  ASSERT_EQ(listed.result, 0) << listed.text;
  std::vector<std::string> expected, shown;
  for (const lzh::SourceMember& member : members) expected.push_back(member.archiveName + (member.isFolder ? "/" : ""));
  std::istringstream lines(listed.text);
  // A member line is the name, a tab and more columns, so the text before the first tab is the
  // name. Lines without a tab are dropped, as are the heading and the total, which have tabs too.
  for (std::string line; std::getline(lines, line);) {
    const std::string name = line.substr(0, line.find('\t'));
    if (line.find('\t') != std::string::npos && name != "Name" && name != "Total") shown.push_back(name);
  }
  EXPECT_EQ(shown, expected) << listed.text;
}

TEST_F(LzhAdd, FailuresBeforeWritingLeaveNoArchive) {
  struct Row {
    std::string line;
    const char* reason;
  };
  // Each row breaks one precondition: no folder for the archive, no source folder, a missing name,
  // nothing to pack, a network path. "empty folder" is a member when its parent is walked, but as
  // the root it yields nothing.
  const Row rows[] = {
      {R"(a -a1 "C:\out\new.lzh" "C:\work\docs\" "b.txt")", "folder of the archive"},
      {R"(a -d1 "C:\work\new.lzh" "C:\nowhere\")", "does not exist"},
      {R"(a -a1 "C:\work\new.lzh" "C:\work\docs\" "missing.txt")", "was not found"},
      {R"(a -d1 "C:\work\new.lzh" "C:\work\docs\empty folder\")", "nothing to compress"},
      {R"(a -d1 "\\server\share\new.lzh" "C:\work\docs\")", "cannot be reached"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    const Answer a = callUnlha(row.line);
    EXPECT_NE(a.result, 0);
    EXPECT_NE(a.text.find(row.reason), std::string::npos) << a.text;
    // No row may create this file, so the rows need no cleaning up between them.
    EXPECT_FALSE(QFile::exists(c(QStringLiteral("/work/new.lzh"))));
  }
}

}  // namespace
}  // namespace kavrel::arc
