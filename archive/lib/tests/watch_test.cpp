// The libraries' second entry: a cancel flag read at every member and
// between the pieces of a big one, and progress sent back to the caller.
// A canceled call fails, drops the member in progress with its temporary,
// creates no new archive and leaves an updated one as it was.
#include "archive/lib/include/archiver_watch.h"
#include "archive/lib/tests/arclib_fixture.h"
#include "archive/lib/tests/drives_fixture.h"

#include <QDir>

#include <gtest/gtest.h>

namespace kavrel::arc {
namespace {

using namespace kavrel::arc::testing;

// The caller's side: a flag, set once progress passes cancelAfterBytes.
struct Caller {
  // The library reads this through the pointer handed over in watch(). Setting it before a call
  // cancels before the first member; progress() sets it in mid-call.
  int32_t cancel = 0;
  // The default is too large for any byte count here to reach, so a Caller left as it is watches
  // without canceling.
  uint64_t cancelAfterBytes = UINT64_MAX;
  int progressCalls = 0;
  uint64_t lastBytes = 0, lastBytesTotal = 0, lastMembersTotal = 0;
  std::vector<std::string> members;

  // It is static so that it can be passed as a plain function pointer; context carries the Caller
  // back in.
  static void progress(void* context, const char* member, uint64_t, uint64_t membersTotal, uint64_t bytesDone,
                       uint64_t bytesTotal) {
    auto* self = static_cast<Caller*>(context);
    ++self->progressCalls;
    // A big member reports many times in a row, so a name is added only when it differs from the
    // last one. The list then shows the members in the order they were handled.
    if (self->members.empty() || self->members.back() != member) self->members.emplace_back(member);
    self->lastBytes = bytesDone;
    self->lastBytesTotal = bytesTotal;
    self->lastMembersTotal = membersTotal;
    // This only raises the flag. The call goes on until the library next reads it, so lastBytes
    // may lie beyond cancelAfterBytes.
    if (bytesDone >= self->cancelAfterBytes) self->cancel = 1;
  }
};

class Watch : public DrivesTest {
 protected:
  Watch() : DrivesTest(QStringLiteral("CD")) {}
  // The sizes matter to the tests: a.txt is 5 bytes and big.bin 3 << 20 = 3,145,728, so both
  // together must be reported as 3,145,733.
  void SetUp() override {
    QDir().mkpath(c(QStringLiteral("/work/src")));
    QDir().mkpath(c(QStringLiteral("/bak")));
    writeBytes(c(QStringLiteral("/work/src/a.txt")), "alpha");
    // Noise that does not compress: many pieces, and a stored member.
    writeBytes(c(QStringLiteral("/work/src/big.bin")), randomBytes(3 << 20, 7));
  }
  // A watch outlasts the call it was set for and points into a Caller on the test's stack.
  // Clearing both libraries keeps the next test from reaching a Caller that is gone.
  void TearDown() override {
    UnlhaSetWatch(nullptr);
    UnZipSetWatch(nullptr);
  }
  // The caller must outlive the calls being watched, since its flag and its own address go into
  // the watch. ZIP tests must pass UnZipSetWatch, as the default sets the LZH side.
  void watch(Caller& caller, ArchiverSetWatch set = UnlhaSetWatch) {
    const ArchiverWatch w{&caller.cancel, &Caller::progress, &caller};
    EXPECT_EQ(set(&w), 0);
  }
  // The small member comes first and the big one last; the cancel tests rely on that order.
  static constexpr const char* kAdd = R"(a -a1 "C:\bak\src.lzh" "C:\work\src\" "a.txt" "big.bin")";
};

TEST_F(Watch, CompressCanceledInsideABigMemberCreatesNoArchive) {
  Caller caller;
  caller.cancelAfterBytes = 1;  // at the first progress with bytes
  watch(caller);
  const Answer a = callUnlha(kAdd);
  EXPECT_NE(a.result, 0);
  EXPECT_NE(a.text.find("canceled"), std::string::npos) << a.text;
  EXPECT_EQ(caller.members.back(), "big.bin");
  EXPECT_LT(caller.lastBytes, uint64_t(3) << 20) << "stopped between two pieces, not at the end";
  EXPECT_EQ(caller.lastMembersTotal, 2u);
  EXPECT_EQ(caller.lastBytesTotal, (uint64_t(3) << 20) + 5);
  EXPECT_EQ(filesBelow(c(QStringLiteral("/bak"))), QStringList()) << "no archive, no temporary";
}

TEST_F(Watch, UpdateCanceledLeavesTheArchiveAsItWas) {
  // No watch is set yet, so this call completes and gives an archive to compare with. The file is
  // then changed, so an update that went through would show in the bytes.
  ASSERT_EQ(callUnlha(R"(a -a1 "C:\bak\src.lzh" "C:\work\src\" "a.txt")").result, 0);
  const std::string before = readBytes(c(QStringLiteral("/bak/src.lzh")));
  writeBytes(c(QStringLiteral("/work/src/a.txt")), "a newer alpha");
  Caller caller;
  caller.cancelAfterBytes = 1;
  watch(caller);
  EXPECT_NE(callUnlha(kAdd).result, 0);
  EXPECT_EQ(readBytes(c(QStringLiteral("/bak/src.lzh"))), before);
  EXPECT_EQ(filesBelow(c(QStringLiteral("/bak"))), QStringList{"src.lzh"});
}

TEST_F(Watch, ExtractCanceledInsideABigMemberKeepsTheEarlierOnesAndDropsIt) {
  ASSERT_EQ(callUnlha(kAdd).result, 0);
  Caller caller;
  // 1,048,576 bytes lies past the 5 bytes of a.txt and well short of the end of big.bin, so the
  // cancel falls inside the second member.
  caller.cancelAfterBytes = 1 << 20;
  watch(caller);
  const Answer x = callUnlha(R"(x -a1 "C:\bak\src.lzh" "D:\out\")");
  EXPECT_NE(x.result, 0);
  EXPECT_NE(x.text.find("canceled"), std::string::npos) << x.text;
  EXPECT_EQ(filesBelow(d(QStringLiteral("/out"))), QStringList{"a.txt"}) << "big.bin and its temporary are gone";
  EXPECT_EQ(readBytes(d(QStringLiteral("/out/a.txt"))), "alpha");
  EXPECT_EQ(caller.lastMembersTotal, 2u);
  EXPECT_EQ(caller.lastBytesTotal, (uint64_t(3) << 20) + 5) << "totals known from the archive";
}

TEST_F(Watch, ProgressReachesTheEndWhenNothingCancels) {
  ASSERT_EQ(callUnlha(kAdd).result, 0);
  Caller caller;
  watch(caller);
  EXPECT_EQ(callUnlha(R"(x -a1 "C:\bak\src.lzh" "D:\out\")").result, 0);
  EXPECT_EQ(caller.members, (std::vector<std::string>{"a.txt", "big.bin"}));
  // One report for each of the two members would make only 2 calls, so a third has to come from
  // inside a member.
  EXPECT_GE(caller.progressCalls, 3) << "a big member reports between its pieces";
  EXPECT_EQ(readBytes(d(QStringLiteral("/out/big.bin"))), readBytes(c(QStringLiteral("/work/src/big.bin"))));
}

TEST_F(Watch, ZipExtractCanceledBeforeItsFirstMemberWritesNothing) {
  writeBytes(c(QStringLiteral("/a.zip")), zipArchive({{.name = "one.txt", .data = "1"}, {.name = "two.txt", .data = "2"}}));
  Caller caller;
  // The flag is up before the call starts, so not even the small first member may be written.
  caller.cancel = 1;
  watch(caller, UnZipSetWatch);
  const Answer x = callUnZip(R"(-xs "C:\a.zip" "D:\out\")");
  EXPECT_NE(x.result, 0);
  EXPECT_EQ(filesBelow(d(QStringLiteral("/out"))), QStringList());
  // Removing the watch makes the next call whole again.
  UnZipSetWatch(nullptr);
  // caller.cancel is still 1 here, so success shows that the flag is no longer read once the watch
  // is removed.
  EXPECT_EQ(callUnZip(R"(-xs "C:\a.zip" "D:\out\")").result, 0);
  EXPECT_EQ(filesBelow(d(QStringLiteral("/out"))), (QStringList{"one.txt", "two.txt"}));
}

}  // namespace
}  // namespace kavrel::arc
