// mnuDiv index 0, the split, over real files in C:\data: the pieces, the
// messages, the refusals and what a failure leaves behind.
#include "files/tests/split_join_support.h"

#include <QFile>

#include <csignal>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace kavrel::testing {
namespace {

// Drives the split command end to end: a test puts files in the folder, queues the dialog answers,
// clicks index 0 and then compares the folder listing, the file bytes, the log text and the
// recorded dialog calls. Answers have to be queued before the click, one for each prompt or
// message expected. Where every row needs a clean slate, the test builds its own SessionFixture
// instead of using the shared f. A log seeded with "earlier log" tells an untouched log from one
// the command wrote.
struct PiecesRow {
  int64_t length;
  const char* reply;
  std::vector<int64_t> pieces;
};

// A class of its own carries the table parameter, so the plain SplitJoinTest fixture stays free
// for the TEST_F cases below.
class SplitPiecesTest : public SplitJoinTest, public ::testing::WithParamInterface<PiecesRow> {};

TEST_P(SplitPiecesTest, WritesEachPieceAndKeepsTheSource) {
  const PiecesRow& row = GetParam();
  const QByteArray original = pattern(row.length);
  put(QStringLiteral("x.bin"), original);
  split(QStringLiteral("x.bin"), QString::fromUtf8(row.reply));

  QStringList expected{QStringLiteral("x.bin")};
  // Running start of the next piece: for 2500 bytes at 1 KB it goes 0, 1024, 2048 and ends at
  // 2500, so each piece is compared with its own slice of the source.
  int64_t offset = 0;
  for (size_t i = 0; i < row.pieces.size(); ++i) {
    const QString name = numberedPiece(QStringLiteral("x.bin"), int(i));
    expected << name;
    SCOPED_TRACE(name.toStdString());
    EXPECT_EQ(get(name), original.mid(offset, row.pieces[i]));
    offset += row.pieces[i];
  }
  // Checks the row as much as the command: its piece lengths have to add up to the file, or a tail
  // would go uncompared.
  EXPECT_EQ(offset, row.length);
  // The checksum file comes only with a real split; every row of the table has two pieces or more,
  // so each expects one.
  if (row.pieces.size() >= 2) expected << QStringLiteral("x.bin.crc");
  expected.sort();
  EXPECT_EQ(entries(), expected) << "exactly the pieces and their .crc, no temporary left";
  EXPECT_EQ(get(QStringLiteral("x.bin")), original);
  EXPECT_EQ(f.log.text(), kDivided);
  EXPECT_EQ(calls(), (QStringList{kPrompt, QStringLiteral("hourglass"), QStringLiteral("default")}));
}

// 2048 at 1 KB gives two full pieces and no empty third, while 2049 adds a third of one byte.
// Replies of 1.5 and 2.5 both round to the even 2 KB, so 5000 bytes leave 904 after two pieces of
// 2048.
INSTANTIATE_TEST_SUITE_P(Table, SplitPiecesTest,
                         ::testing::Values(PiecesRow{2500, "1", {1024, 1024, 452}}, PiecesRow{2048, "1", {1024, 1024}},
                                           PiecesRow{2049, "1", {1024, 1024, 1}},
                                           PiecesRow{5000, "1.5", {2048, 2048, 904}},
                                           PiecesRow{5000, "2.5", {2048, 2048, 904}},
                                           PiecesRow{4097, " 2 ", {2048, 2048, 1}}, PiecesRow{1025, "1", {1024, 1}},
                                           PiecesRow{10241, "1e1", {10240, 1}}));

TEST_F(SplitJoinTest, SplitPromptHasAnEmptyDefault) {
  put(QStringLiteral("x.bin"), pattern(2000));
  split(QStringLiteral("x.bin"), QStringLiteral("1"));
  // front() on an empty list is undefined, so the test stops here if no dialog was shown.
  ASSERT_FALSE(f.dialogs.calls().empty());
  EXPECT_EQ(f.dialogs.calls().front().defaultText, QString());
  EXPECT_EQ(f.dialogs.calls().front().title, QStringLiteral("ﾌｧｲﾙの分割"));
}

// 2097151 KB is the largest reply whose byte size still fits 32 bits: 2097151 * 1024 = 2147482624,
// under 2147483647. One more is refused as Overflow in the test of bad replies.
TEST_F(SplitJoinTest, SplitNotNeededWhenOnePieceHoldsTheFile) {
  struct Row {
    int64_t length;
    const char* reply;
  };
  // An empty file takes the same path: one piece by the count rule.
  for (const Row& row : {Row{1024, "1"}, Row{500, "4"}, Row{0, "1"}, Row{2048, "2"}, Row{100, "2097151"}}) {
    SCOPED_TRACE(row.length);
    SessionFixture fresh;
    fresh.drives.makeFolder(QStringLiteral("C:\\data"));
    fresh.window.folder = QStringLiteral("C:\\data");
    fresh.drives.writeFile(QStringLiteral("C:\\data\\x.bin"), pattern(row.length));
    fresh.window.selected = QStringList{QStringLiteral("x.bin")};
    // The answers are queued in the order the command asks for them: first the size, then OK for
    // the message.
    fresh.dialogs.answerPrompt(QString::fromUtf8(row.reply)).answerMessage();
    mnuDiv_Click(fresh.session, 0);
    EXPECT_EQ(fresh.dialogs.messages(), QStringList{QStringLiteral("分割する必要はありません。")});
    EXPECT_EQ(fresh.log.text(), kDivided) << "the success line comes after the message too";
    const auto& seen = fresh.dialogs.calls();
    // Prompt, hourglass, message, default pointer; the count is asserted because the lines below
    // index into the list.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_TRUE(seen[1].kind == DialogCall::Kind::Busy && seen[1].busy) << "the message shows with the hourglass";
    EXPECT_TRUE(seen[3].kind == DialogCall::Kind::Busy && !seen[3].busy);
    EXPECT_EQ(QDir(fresh.drives.host(QStringLiteral("C:\\data")))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("x.bin")});
  }
}

// Each reply is negative or rounds to zero: 0.4 and 0.5 become 0, the latter by half to even.
// -2147483648 times 1024 would not fit 32 bits, yet silence is expected and not Overflow, so the
// test for less than one has to come before the range check on the byte size.
TEST_F(SplitJoinTest, SplitEndsSilentlyBelowOneKb) {
  for (const char* reply : {"0", "-3", "0.4", "-0.5", "0.5", "-2147483648"}) {
    SCOPED_TRACE(reply);
    SessionFixture fresh;
    fresh.drives.writeFile(QStringLiteral("C:\\x.bin"), pattern(3000));
    fresh.pane.setText(QStringLiteral("earlier log"));
    fresh.window.selected = QStringList{QStringLiteral("x.bin")};
    fresh.dialogs.answerPrompt(QString::fromUtf8(reply));
    mnuDiv_Click(fresh.session, 0);
    EXPECT_EQ(fresh.dialogs.calls().size(), 1u) << "the prompt only: no message, no hourglass";
    EXPECT_EQ(fresh.log.text(), QStringLiteral("earlier log"));
    EXPECT_FALSE(fresh.drives.exists(QStringLiteral("C:\\x.bin.000")));
  }
}

// Two limits give Overflow. 2147483648 already fails as a 32-bit number of KB, while 2097152 reads
// as a number and fails on conversion, since 2097152 * 1024 = 2147483648 is one past the 32-bit
// maximum.
TEST_F(SplitJoinTest, SplitRefusesBadRepliesBeforeAnything) {
  struct Row {
    const char* reply;  // "" is also what Cancel gives
    ErrorCode code;
  };
  for (const Row& row : {Row{"abc", ErrorCode::TypeMismatch}, Row{"", ErrorCode::TypeMismatch},
                         Row{"1.5KB", ErrorCode::TypeMismatch}, Row{"2147483648", ErrorCode::Overflow},
                         Row{"2097152", ErrorCode::Overflow}, Row{"1e10", ErrorCode::Overflow}}) {
    SCOPED_TRACE(row.reply);
    SessionFixture fresh;
    fresh.drives.writeFile(QStringLiteral("C:\\x.bin"), pattern(3000));
    fresh.pane.setText(QStringLiteral("earlier log"));
    fresh.window.selected = QStringList{QStringLiteral("x.bin")};
    fresh.dialogs.answerPrompt(QString::fromUtf8(row.reply)).answerMessage();
    mnuDiv_Click(fresh.session, 0);
    EXPECT_EQ(fresh.dialogs.messages(), QStringList{trapText(row.code)});
    EXPECT_EQ(fresh.dialogs.busyChanges(), 0) << "the trap comes before the hourglass";
    EXPECT_EQ(fresh.log.text(), QStringLiteral("earlier log"));
    EXPECT_FALSE(fresh.drives.exists(QStringLiteral("C:\\x.bin.000")));
  }
}

// An empty selection and a pair of files are both expected to be refused before the prompt, so
// only message answers are queued.
TEST_F(SplitJoinTest, SplitNeedsExactlyOneFile) {
  put(QStringLiteral("a"), "a");
  put(QStringLiteral("b"), "b");
  for (const QStringList& names : {QStringList{}, QStringList{QStringLiteral("a"), QStringLiteral("b")}}) {
    select(names);
    f.dialogs.answerMessage();
    mnuDiv_Click(f.session, 0);
  }
  // Both clicks run on the same session, so the message is recorded twice.
  EXPECT_EQ(f.dialogs.messages(), QStringList(2, QStringLiteral("分割するﾌｧｲﾙを1個指定してください")));
  EXPECT_EQ(f.dialogs.busyChanges(), 0);
  EXPECT_EQ(f.log.text(), QStringLiteral("earlier log"));
}

// The selection is one that index 0 could split, so only the index can account for the silence.
// Index 1 is the join and is left out.
TEST_F(SplitJoinTest, OtherIndexesDoNothing) {
  put(QStringLiteral("x.bin"), pattern(3000));
  select({QStringLiteral("x.bin")});
  mnuDiv_Click(f.session, 2);
  mnuDiv_Click(f.session, -1);
  EXPECT_TRUE(f.dialogs.calls().empty());
  EXPECT_EQ(entries(), QStringList{QStringLiteral("x.bin")});
}

// 1000 * 1024 + 1 = 1024001 bytes make a thousand full pieces and one of a single byte, numbered
// 000 to 1000.
TEST_F(SplitJoinTest, SplitIntoThousandAndOnePiecesCountsOnPastNineNineNine) {
  const QByteArray original = pattern(1000 * 1024 + 1);
  put(QStringLiteral("p"), original);
  split(QStringLiteral("p"), QStringLiteral("1"));
  EXPECT_EQ(entries().size(), 1003) << "the file, its 1,001 pieces and its .crc";
  EXPECT_EQ(get(QStringLiteral("p.000")), original.left(1024));
  EXPECT_EQ(get(QStringLiteral("p.999")), original.mid(999 * 1024, 1024));
  EXPECT_EQ(get(QStringLiteral("p.1000")), original.right(1));
  // Three digits are a minimum width: earlier numbers get no extra zero when the set runs on to
  // four digits.
  EXPECT_FALSE(has(QStringLiteral("p.0999")));
  EXPECT_FALSE(has(QStringLiteral("p.1001")));
  EXPECT_EQ(f.log.text(), kDivided);
}

// The count limit is tested on both sides: 32767 * 1024 = 33553408 bytes fill exactly 32767 pieces
// and pass, one byte more needs a 32768th and is refused.
TEST_F(SplitJoinTest, SplitRefusesMoreThan32767PiecesBeforeWriting) {
  struct Row {
    int64_t length;
    bool refused;
  };
  // 40,000,000 bytes would make 39,063 pieces of 1 KB.
  for (const Row& row : {Row{40000000, true}, Row{32767LL * 1024 + 1, true}, Row{32767LL * 1024, false}}) {
    SCOPED_TRACE(row.length);
    SessionFixture fresh;
    fresh.drives.makeFolder(QStringLiteral("C:\\big"));
    fresh.window.folder = QStringLiteral("C:\\big");
    {
      QFile file(fresh.drives.host(QStringLiteral("C:\\big\\movie.avi")));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      // Setting the length is enough, as only the piece count and names are checked, not the
      // contents.
      ASSERT_TRUE(file.resize(row.length));
    }
    fresh.pane.setText(QStringLiteral("earlier log"));
    fresh.window.selected = QStringList{QStringLiteral("movie.avi")};
    fresh.dialogs.answerPrompt(QStringLiteral("1"));
    if (row.refused) fresh.dialogs.answerMessage();
    mnuDiv_Click(fresh.session, 0);
    QStringList entries = QDir(fresh.drives.host(QStringLiteral("C:\\big")))
                              .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    // With the source and the .crc taken out, whatever is left counts as a piece, hidden files
    // included, so a leftover temporary would spoil the count.
    entries.removeOne(QStringLiteral("movie.avi"));
    const bool hasChecksum = entries.removeOne(QStringLiteral("movie.avi.crc"));
    const int written = int(entries.size());
    EXPECT_EQ(hasChecksum, !row.refused);
    if (row.refused) {
      EXPECT_EQ(fresh.dialogs.messages(), QStringList{trapText(ErrorCode::Overflow)});
      EXPECT_EQ(fresh.log.text(), QStringLiteral("earlier log"));
      EXPECT_EQ(written, 0);
      EXPECT_FALSE(fresh.dialogs.busy()) << "the default pointer is back";
    } else {
      EXPECT_EQ(fresh.log.text(), kDivided);
      EXPECT_EQ(written, 32767);
      // Numbering starts at 0, so the last of 32767 pieces is 32766.
      EXPECT_TRUE(fresh.drives.exists(QStringLiteral("C:\\big\\movie.avi.32766")));
    }
  }
}

// The name is selected but never created. The failure surfaces after the size was accepted and the
// hourglass set, and its message shows before the default pointer returns.
TEST_F(SplitJoinTest, SplitOfAMissingFileIsTrapped) {
  select({QStringLiteral("gone.bin")});
  f.dialogs.answerPrompt(QStringLiteral("1")).answerMessage();
  mnuDiv_Click(f.session, 0);
  EXPECT_EQ(calls(),
            (QStringList{kPrompt, QStringLiteral("hourglass"),
                         QStringLiteral("message ") + trapText(ErrorCode::FileNotFound), QStringLiteral("default")}));
  EXPECT_EQ(f.log.text(), QStringLiteral("earlier log"));
  EXPECT_TRUE(entries().isEmpty());
}

TEST_F(SplitJoinTest, SplitReplacesEarlierPiecesWhateverTheirCase) {
  const QByteArray original = pattern(2500);
  put(QStringLiteral("x.bin"), original);
  // The earlier pieces are longer than the new ones and use other seeds, so bytes left over from
  // them would show in the comparisons.
  put(QStringLiteral("x.bin.000"), pattern(9000, 1));
  put(QStringLiteral("X.BIN.001"), pattern(9000, 2));
  split(QStringLiteral("x.bin"), QStringLiteral("1"));
  // The upper-case name keeps its spelling and gets the new bytes. It sorts first because the list
  // is ordered by character code, where X comes before x.
  EXPECT_EQ(entries(), (QStringList{QStringLiteral("X.BIN.001"), QStringLiteral("x.bin"), QStringLiteral("x.bin.000"),
                                    QStringLiteral("x.bin.002"), QStringLiteral("x.bin.crc")}))
      << "the piece of another letter case is the same file on Windows";
  EXPECT_EQ(get(QStringLiteral("x.bin.000")), original.left(1024));
  EXPECT_EQ(get(QStringLiteral("X.BIN.001")), original.mid(1024, 1024));
  EXPECT_EQ(get(QStringLiteral("x.bin.002")), original.mid(2048));
}

// The locked piece is the middle one of three: 000 is already in place when it is met, and neither
// 002 nor the .crc may follow. A failure while reading the source is different and leaves no new
// piece at all.
TEST_F(SplitJoinTest, SplitStopsAtAReadOnlyPieceKeepingTheOnesBefore) {
  const QByteArray original = pattern(2500);
  const QByteArray locked = pattern(77, 3);
  put(QStringLiteral("x.bin"), original);
  put(QStringLiteral("x.bin.001"), locked);
  makeReadOnly(QStringLiteral("x.bin.001"));
  split(QStringLiteral("x.bin"), QStringLiteral("1"), 1);
  EXPECT_EQ(f.dialogs.messages(), QStringList{trapText(ErrorCode::PermissionDenied)});
  EXPECT_EQ(entries(),
            (QStringList{QStringLiteral("x.bin"), QStringLiteral("x.bin.000"), QStringLiteral("x.bin.001")}));
  EXPECT_EQ(get(QStringLiteral("x.bin.000")), original.left(1024)) << "the complete piece before stays";
  EXPECT_EQ(get(QStringLiteral("x.bin.001")), locked);
  EXPECT_EQ(get(QStringLiteral("x.bin")), original);
  EXPECT_EQ(f.log.text(), QStringLiteral("earlier log"));
  EXPECT_FALSE(f.dialogs.busy());
}

TEST_F(SplitJoinTest, SplitInAReadOnlyFolderWritesNothing) {
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser writes into read-only folders";
  put(QStringLiteral("x.bin"), pattern(2500));
  const QString folder = f.drives.host(QStringLiteral("C:\\data"));
  // Creating a name needs write permission on the folder, so dropping it blocks temporaries and
  // pieces alike while x.bin stays readable.
  ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
  split(QStringLiteral("x.bin"), QStringLiteral("1"), 1);
  // Given back at once, because removing the files of the folder later needs the write permission
  // too.
  QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  EXPECT_EQ(f.dialogs.messages(), QStringList{trapText(ErrorCode::PermissionDenied)});
  EXPECT_EQ(entries(), QStringList{QStringLiteral("x.bin")});
}

// Files may not grow past a limit for the scope (the kernel's file size
// limit, which holds for every user): a write beyond it fails like a full
// disk, part way through a file.
class FileSizeLimit {
 public:
  // The limit applies to the whole process, so keep the scope down to the write under test.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // Passing the limit raises SIGXFSZ, whose default action ends the process; with the signal
    // ignored, the write returns an error instead.
    previous_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    // Only the soft limit is lowered. The hard one stays as it was, so the destructor can raise
    // the soft limit again without privileges.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // The limit goes back first and the signal handling second, so no write can meet the low limit
  // with the default action in force.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  void (*previous_)(int) = nullptr;
};

// Both files are put in place before the limit takes hold, as x.bin alone is longer than 1500
// bytes. The very first 2048-byte piece fails, so the old 100-byte x.bin.000 must survive and no
// temporary may remain.
TEST_F(SplitJoinTest, SplitFailingHalfWayThroughAPieceLeavesNoPartOfIt) {
  const QByteArray original = pattern(5000);
  const QByteArray earlier = pattern(100, 4);
  put(QStringLiteral("x.bin"), original);
  put(QStringLiteral("x.bin.000"), earlier);
  {
    FileSizeLimit limit(1500);  // pieces of 2,048 bytes cannot be written
    split(QStringLiteral("x.bin"), QStringLiteral("2"), 1);
  }
  EXPECT_EQ(f.dialogs.messages(), QStringList{trapText(ErrorCode::DiskFull)});
  EXPECT_EQ(entries(), (QStringList{QStringLiteral("x.bin"), QStringLiteral("x.bin.000")}));
  EXPECT_EQ(get(QStringLiteral("x.bin.000")), earlier) << "an earlier piece is replaced only by a complete one";
  EXPECT_EQ(f.log.text(), QStringLiteral("earlier log"));
}

}  // namespace
}  // namespace kavrel::testing
