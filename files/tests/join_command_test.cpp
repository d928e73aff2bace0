// mnuDiv index 1, the join, over real files in C:\data: which pieces are
// read, how the output is named, and that a failure writes nothing.
#include "files/tests/split_join_support.h"

#include <csignal>

#include <sys/resource.h>
#include <sys/stat.h>

namespace kavrel::testing {
namespace {

// Runs the join command over numbered piece files and checks the output's bytes, the log, the
// dialog calls in order and the entries left in the folder. putPieces writes the pieces and
// returns them concatenated, which is what a good join has to produce. expectTrapped describes a
// failed join: the pointer changes, the error is shown, the pointer goes back and the earlier log
// text stays. The tests that loop over rows build a fresh fixture for each row, so that no log
// text or dialog record carries over.
class JoinTest : public SplitJoinTest {
 protected:
  // Pieces name.000 ... of the given sizes, each of its own bytes.
  QByteArray putPieces(const QString& stem, std::initializer_list<int> sizes, int first = 0) {
    QByteArray all;
    int i = first;
    for (int size : sizes) {
      // The seed follows the piece's number, 10 for .000 and 11 for .001, so that pieces joined in
      // the wrong order can be told from the right result.
      const QByteArray bytes = pattern(size, 10 + i);
      put(numberedPiece(stem, i++), bytes);
      all += bytes;
    }
    return all;
  }
  void expectTrapped(ErrorCode code) {
    // The whole record of calls is compared, so this fits only the first command of a test; a
    // second one would add to the list.
    EXPECT_EQ(calls(), (QStringList{QStringLiteral("hourglass"), QStringLiteral("message ") + trapText(code),
                                    QStringLiteral("default")}));
    EXPECT_EQ(f.log.text(), QStringLiteral("earlier log"));
  }
};

TEST_F(JoinTest, JoinsThePiecesInOrderReplacingAnEarlierFile) {
  const QByteArray joined = putPieces(QStringLiteral("x.zip"), {1024, 1024, 452});
  // The earlier file has 9999 bytes and the pieces 2500 together, so a tail left by writing over
  // it in place would show.
  put(QStringLiteral("x.zip"), pattern(9999, 99));
  join({QStringLiteral("x.zip.000"), QStringLiteral("x.zip.001"), QStringLiteral("x.zip.002")});
  EXPECT_EQ(get(QStringLiteral("x.zip")), joined);
  EXPECT_EQ(f.log.text(), kJoined);
  EXPECT_EQ(calls(), (QStringList{QStringLiteral("hourglass"), QStringLiteral("default")}));
  // The pieces stay after a join; only the output is new.
  EXPECT_EQ(entries(), (QStringList{QStringLiteral("x.zip"), QStringLiteral("x.zip.000"), QStringLiteral("x.zip.001"),
                                    QStringLiteral("x.zip.002")}));
}

TEST_F(JoinTest, PiecesAreFoundByNumberNotBySelectedName) {
  const QByteArray first = putPieces(QStringLiteral("x.zip"), {300, 400});
  // Were the selected pair read, the output would have 400 + 500 bytes instead of 300 + 400. The
  // selection gives the stem and how many pieces to read, and the numbers start at .000
  // regardless.
  put(QStringLiteral("x.zip.002"), pattern(500, 12));
  join({QStringLiteral("x.zip.001"), QStringLiteral("x.zip.002")});
  EXPECT_EQ(get(QStringLiteral("x.zip")), first) << "x.zip.000 and x.zip.001, not the selected pair";
  EXPECT_EQ(f.log.text(), kJoined);
}

TEST_F(JoinTest, MissingPiecesWriteNothing) {
  struct Row {
    // What is on the disk and what the window claims is selected are set apart, as a selected name
    // need not exist any more.
    QStringList present;
    QStringList selected;
  };
  const QString p0 = QStringLiteral("x.zip.000"), p1 = QStringLiteral("x.zip.001"), p2 = QStringLiteral("x.zip.002");
  // The middle row selects x.zip.002 twice to bring the count to three, so that the numbers looked
  // for run from .000 to .002 with the gap between them.
  for (const Row& row : {Row{{p1, p2}, {p1, p2}},      // no x.zip.000
                         Row{{p0, p2}, {p0, p2, p2}},  // a gap: no x.zip.001
                         Row{{p0}, {p0, p1}}}) {       // the last one missing
    for (bool earlierOutput : {false, true}) {
      SCOPED_TRACE((row.selected.join(QLatin1Char(' ')) + (earlierOutput ? " over x.zip" : "")).toStdString());
      SessionFixture fresh;
      // A drive's root already ends in a backslash, so the names are appended to it directly.
      fresh.window.folder = QStringLiteral("C:\\");
      fresh.pane.setText(QStringLiteral("earlier log"));
      for (const QString& name : row.present) fresh.drives.writeFile(QStringLiteral("C:\\") + name, pattern(100));
      const QByteArray earlier = pattern(50, 7);
      if (earlierOutput) fresh.drives.writeFile(QStringLiteral("C:\\x.zip"), earlier);
      fresh.window.selected = row.selected;
      fresh.dialogs.answerMessage();
      mnuDiv_Click(fresh.session, 1);
      EXPECT_EQ(fresh.dialogs.messages(), QStringList{trapText(ErrorCode::FileNotFound)});
      EXPECT_EQ(fresh.log.text(), QStringLiteral("earlier log"));
      EXPECT_FALSE(fresh.dialogs.busy());
      // Hidden entries are listed too, so that a temporary with a leading dot would also be
      // noticed.
      QStringList left = QDir(fresh.drives.root() + QStringLiteral("/C"))
                             .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
      QStringList expected = row.present;
      if (earlierOutput) {
        expected << QStringLiteral("x.zip");
        EXPECT_EQ(fresh.drives.readFile(QStringLiteral("C:\\x.zip")), earlier);
      }
      left.sort();
      expected.sort();
      EXPECT_EQ(left, expected) << "no output, no temporary";
    }
  }
}

TEST_F(JoinTest, StemsAgreeWithoutTheirLastExtension) {
  // report.txt and report.doc share the stem "report".
  const QByteArray report = putPieces(QStringLiteral("report"), {10, 20});
  // Neither selected file exists on the disk. Both names cut to "report", the count is two, and so
  // report.000 and report.001 are read and the output is called "report".
  join({QStringLiteral("report.doc"), QStringLiteral("report.txt")});
  EXPECT_EQ(get(QStringLiteral("report")), report);
  EXPECT_EQ(f.log.text(), kJoined);
}

TEST_F(JoinTest, ANameWithoutADotIsItsOwnStem) {
  const QByteArray joined = putPieces(QStringLiteral("data"), {64, 65});
  // This file is selected and is also the output's name. It counts as one of the two names but is
  // not read as a piece: data.000 and data.001 are, and their 129 bytes replace it.
  put(QStringLiteral("data"), pattern(3, 5));
  join({QStringLiteral("data"), QStringLiteral("data.000")});
  EXPECT_EQ(get(QStringLiteral("data")), joined);
}

TEST_F(JoinTest, DifferentStemsAreRefused) {
  put(QStringLiteral("abc"), "1");
  put(QStringLiteral("abd"), "2");
  f.dialogs.answerMessage();
  join({QStringLiteral("abc"), QStringLiteral("abd")});
  // The message is the only call, so the names are compared before the pointer turns into the
  // hourglass.
  EXPECT_EQ(calls(), QStringList{QStringLiteral("message ﾌｧｲﾙ名(3桁の追い番号部分を除く)は同じでなければなりません")});
  EXPECT_EQ(f.log.text(), QStringLiteral("earlier log"));
  EXPECT_EQ(entries(), (QStringList{QStringLiteral("abc"), QStringLiteral("abd")}));
}

TEST_F(JoinTest, StemsCompareCaseInsensitivelyAndTheFirstNamesTheOutput) {
  // The output takes its spelling from the first name, X.ZIP, and the second piece must still be
  // found although it is written x.zip.001.
  put(QStringLiteral("X.ZIP.000"), pattern(30, 1));
  put(QStringLiteral("x.zip.001"), pattern(40, 2));
  join({QStringLiteral("X.ZIP.000"), QStringLiteral("x.zip.001")});
  EXPECT_EQ(entries(),
            (QStringList{QStringLiteral("X.ZIP"), QStringLiteral("X.ZIP.000"), QStringLiteral("x.zip.001")}));
  EXPECT_EQ(get(QStringLiteral("X.ZIP")), pattern(30, 1) + pattern(40, 2));
}

TEST_F(JoinTest, JoinNeedsTwoFiles) {
  put(QStringLiteral("x.zip.000"), "a");
  // No file and one file are both too few. The record is not cleared between the passes, hence the
  // same message twice below.
  for (const QStringList& names : {QStringList{}, QStringList{QStringLiteral("x.zip.000")}}) {
    select(names);
    f.dialogs.answerMessage();
    mnuDiv_Click(f.session, 1);
  }
  EXPECT_EQ(calls(), QStringList(2, QStringLiteral("message 結合するﾌｧｲﾙを指定してください")));
  EXPECT_EQ(entries(), QStringList{QStringLiteral("x.zip.000")});
}

TEST_F(JoinTest, MoreThan501SelectedIsTrapped) {
  QStringList names;
  // 502 names, numbered 0 to 501, one more than the limit. None of them exists, so a subscript
  // error instead of a missing file shows that the count is checked before the pieces are looked
  // for.
  for (int i = 0; i < 502; ++i) names << numberedPiece(QStringLiteral("x"), i);
  f.dialogs.answerMessage();
  join(names);
  EXPECT_EQ(f.dialogs.messages(), QStringList{trapText(ErrorCode::SubscriptOutOfRange)});
  EXPECT_EQ(f.dialogs.busyChanges(), 0);
  EXPECT_TRUE(entries().isEmpty());
}

TEST_F(JoinTest, AReadOnlyOutputStaysAndAMissingPieceIsReportedFirst) {
  const QByteArray locked = pattern(20, 8);
  putPieces(QStringLiteral("x.zip"), {100, 100});
  put(QStringLiteral("x.zip"), locked);
  // On Linux a file's own mode does not stop a rename over it, so an output put in place by a
  // rename needs a check of its own to be refused here.
  makeReadOnly(QStringLiteral("x.zip"));
  f.dialogs.answerMessage();
  join({QStringLiteral("x.zip.000"), QStringLiteral("x.zip.001")});
  expectTrapped(ErrorCode::PermissionDenied);
  EXPECT_EQ(get(QStringLiteral("x.zip")), locked);

  // With a piece missing as well, the missing piece is what is reported,
  // as when every piece is read before the output is written.
  f.dialogs.answerMessage();
  join({QStringLiteral("x.zip.000"), QStringLiteral("x.zip.001"), QStringLiteral("x.zip.002")});
  // Only the last message is looked at, as the record still holds the calls of the first join.
  EXPECT_EQ(f.dialogs.messages().last(), trapText(ErrorCode::FileNotFound));
  EXPECT_EQ(get(QStringLiteral("x.zip")), locked);
  EXPECT_EQ(entries(),
            (QStringList{QStringLiteral("x.zip"), QStringLiteral("x.zip.000"), QStringLiteral("x.zip.001")}));
}

TEST_F(JoinTest, APieceThatIsAFolderIsNotFound) {
  putPieces(QStringLiteral("x.zip"), {100});
  // The name exists, but a folder holds no bytes to join, so it has to count as missing. The good
  // first piece must not lead to an output either.
  f.drives.makeFolder(data(QStringLiteral("x.zip.001")));
  f.dialogs.answerMessage();
  join({QStringLiteral("x.zip.000"), QStringLiteral("x.zip.001")});
  expectTrapped(ErrorCode::FileNotFound);
  EXPECT_FALSE(has(QStringLiteral("x.zip")));
}

TEST_F(JoinTest, APipeIsNoPieceAndDoesNotHang) {
  putPieces(QStringLiteral("x.zip"), {100});
  // Opening a pipe for reading waits until somebody opens it for writing, which nobody does here.
  // A plain open of this piece would never return.
  ASSERT_EQ(::mkfifo(qPrintable(host(QStringLiteral("x.zip.001"))), 0644), 0);
  f.dialogs.answerMessage();
  join({QStringLiteral("x.zip.000"), QStringLiteral("x.zip.001")});
  expectTrapped(ErrorCode::FileNotFound);
  EXPECT_FALSE(has(QStringLiteral("x.zip")));
}

TEST_F(JoinTest, AnOutputThatCannotBeWrittenCompletelyLeavesTheEarlierOne) {
  putPieces(QStringLiteral("x.zip"), {1000, 1000});
  const QByteArray earlier = pattern(10, 9);
  put(QStringLiteral("x.zip"), earlier);
  f.dialogs.answerMessage();
  {
    // The kernel's file size limit stops the output part way through.
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // By default SIGXFSZ ends the process. Ignored, it lets the write fail with an error that the
    // join can report.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved;
    // 1500 lies between the first piece's 1000 bytes and the full 2000, so the output breaks off
    // in the second piece. Only the soft limit is lowered, so it can be raised again without
    // privileges.
    limit.rlim_cur = 1500;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    join({QStringLiteral("x.zip.000"), QStringLiteral("x.zip.001")});
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
  }
  // A write beyond the size limit fails with EFBIG, not ENOSPC, and is expected to be reported as
  // a full disk all the same.
  expectTrapped(ErrorCode::DiskFull);
  EXPECT_EQ(get(QStringLiteral("x.zip")), earlier);
  EXPECT_EQ(entries(),
            (QStringList{QStringLiteral("x.zip"), QStringLiteral("x.zip.000"), QStringLiteral("x.zip.001")}));
}

TEST_F(JoinTest, AnEmptyPieceAddsNothing) {
  put(QStringLiteral("x.zip.000"), pattern(10, 1));
  // An empty piece is a file of no bytes, not a missing one: it takes its number, and .002 is
  // still read after it.
  put(QStringLiteral("x.zip.001"), QByteArray());
  put(QStringLiteral("x.zip.002"), pattern(10, 2));
  join({QStringLiteral("x.zip.000"), QStringLiteral("x.zip.001"), QStringLiteral("x.zip.002")});
  EXPECT_EQ(get(QStringLiteral("x.zip")), pattern(10, 1) + pattern(10, 2));
  EXPECT_EQ(f.log.text(), kJoined);
}

TEST_F(JoinTest, SplitThenJoinGivesTheBytesBack) {
  struct Row {
    int length;
    const char* reply;
  };
  // Reply 1 cuts pieces of 1024 bytes, so 2048 and 501 * 1024 divide evenly, into 2 and 501
  // pieces, while 100000 with reply 7 leaves a shorter last piece.
  for (const Row& row : {Row{100000, "7"}, Row{2048, "1"}, Row{501 * 1024, "1"}}) {
    SCOPED_TRACE(row.length);
    SessionFixture fresh;
    fresh.drives.makeFolder(QStringLiteral("C:\\Movies"));
    fresh.window.folder = QStringLiteral("C:\\Movies\\");
    const QByteArray original = pattern(row.length, row.length);
    fresh.drives.writeFile(QStringLiteral("C:\\Movies\\movie.avi"), original);
    fresh.window.selected = QStringList{QStringLiteral("movie.avi")};
    fresh.dialogs.answerPrompt(QString::fromUtf8(row.reply));
    mnuDiv_Click(fresh.session, 0);
    ASSERT_EQ(fresh.log.text(), kDivided);

    // With the original gone, the file read back at the end can only have come from the join. It
    // also keeps the original out of the listing that becomes the selection.
    ASSERT_TRUE(QFile::remove(fresh.drives.host(QStringLiteral("C:\\Movies\\movie.avi"))));
    // In the smaller rows a .crc beside the pieces is selected with them and must not count as a
    // piece, or the join would look for a number that was never written.
    QStringList pieces = QDir(fresh.drives.host(QStringLiteral("C:\\Movies"))).entryList(QDir::Files);
    std::reverse(pieces.begin(), pieces.end());  // the order of the selection does not matter
    // 501 pieces fill the selection table: their .crc cannot be selected too.
    if (pieces.size() > 501) pieces.removeOne(QStringLiteral("movie.avi.crc"));
    fresh.window.selected = pieces;
    mnuDiv_Click(fresh.session, 1);
    EXPECT_EQ(fresh.log.text(), kJoined);
    EXPECT_EQ(fresh.drives.readFile(QStringLiteral("C:\\Movies\\movie.avi")), original);
  }
}

}  // namespace
}  // namespace kavrel::testing
