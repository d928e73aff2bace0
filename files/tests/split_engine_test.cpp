// The byte work under split and join: ranges with holes, a source that
// shrinks under the split, and files beyond 2 GiB (sparse, so they cost
// neither disk nor time).
#include "files/split_join.h"
#include "files/split_join_bytes.h"
#include "files/tests/split_join_support.h"

#include <QFile>
#include <QFileInfo>

#include <csignal>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kavrel::testing {
namespace {

// Tests the copying layer below the menu command directly, on raw file descriptors and on
// SplitSource with writePieces, and takes one large file through split and join by the menu.
// Sparse files are described as lists of stretches: putSparse writes them, expectedAt works out
// from the same list what a range must hold, and readAt fetches such a range, so a file of several
// GiB is never loaded whole. Both copy functions run through the same rows and have to give the
// same results. Offsets are 64-bit, since the sizes pass 2^32.
constexpr int64_t kGiB = int64_t(1) << 30;

// One run of written data in an otherwise empty file; bytes that no stretch covers read as zero.
struct Stretch {
  int64_t offset;
  QByteArray bytes;
};

class SplitEngineTest : public SplitJoinTest {
 protected:
  // A sparse file of the given length holding these stretches of data.
  void putSparse(const QString& name, int64_t length, const std::vector<Stretch>& stretches) {
    const int fd = ::open(qPrintable(host(name)), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // The length is set first and only the stretches are written, which leaves holes between them.
    // A stretch has to end within the length, or pwrite would extend the file.
    ASSERT_EQ(::ftruncate(fd, length), 0);
    for (const Stretch& s : stretches)
      ASSERT_EQ(::pwrite(fd, s.bytes.constData(), size_t(s.bytes.size()), s.offset), s.bytes.size());
    ::close(fd);
  }
  QByteArray readAt(const QString& name, int64_t offset, int64_t size) {
    QByteArray bytes(size, '\x7f');
    const int fd = ::open(qPrintable(host(name)), O_RDONLY);
    // EXPECT rather than ASSERT, because the fatal form returns without a value and so works only
    // in void functions.
    EXPECT_GE(fd, 0);
    const ssize_t got = ::pread(fd, bytes.data(), size_t(size), offset);
    ::close(fd);
    // A short or failed read shrinks the result, so the caller's comparison fails on the size.
    bytes.resize(got < 0 ? 0 : got);
    return bytes;
  }
  struct stat statOf(const QString& name) {
    struct stat st {};
    EXPECT_EQ(::stat(qPrintable(host(name)), &st), 0);
    return st;
  }
  // The bytes a sparse file of these stretches holds in [from, from + size).
  static QByteArray expectedAt(const std::vector<Stretch>& stretches, int64_t from, int64_t size) {
    // Starts as one hole and overlays the stretches in list order, as putSparse does. A stretch at
    // 100000 seen from 100001 contributes from its second byte on, which lands at index 0.
    QByteArray bytes(size, '\0');
    for (const Stretch& s : stretches)
      for (int64_t i = 0; i < s.bytes.size(); ++i)
        if (s.offset + i >= from && s.offset + i < from + size) bytes[qsizetype(s.offset + i - from)] = s.bytes[qsizetype(i)];
    return bytes;
  }
};

using CopyFunction = CopyOutcome (*)(int, int64_t, int64_t, int, int64_t, const QString&, const QString&);
struct NamedCopy {
  const char* name;
  CopyFunction copy;
};
// The name goes into the trace, so a failing row tells which of the two functions it came from.
const NamedCopy kCopies[] = {{"copyRange", &copyRange}, {"copyRangeThroughBuffer", &copyRangeThroughBuffer}};

TEST_F(SplitEngineTest, CopyRangeKeepsHolesAndBytes) {
  const std::vector<Stretch> stretches{{0, pattern(10, 1)}, {100000, pattern(5000, 2)}, {400000, pattern(3, 3)}};
  putSparse(QStringLiteral("s"), 1000000, stretches);
  struct Row {
    int64_t from, length, to;
  };
  // The row from 5 takes five bytes of the first stretch, a hole and the first four bytes of the
  // second. The one from 200000 lies wholly in a hole, and the last starts writing 2 MiB into the
  // target.
  for (const NamedCopy& named : kCopies)
    for (const Row& row : {Row{0, 1000000, 0}, Row{5, 99999, 7}, Row{100001, 300003, 0}, Row{200000, 100000, 3},
                           Row{999999, 1, 0}, Row{0, 3000000 - 2000000, 1 << 21}}) {
      SCOPED_TRACE(std::string(named.name) + " from " + std::to_string(row.from));
      const int in = ::open(qPrintable(host(QStringLiteral("s"))), O_RDONLY);
      const int out = ::open(qPrintable(host(QStringLiteral("t"))), O_RDWR | O_CREAT | O_TRUNC, 0644);
      ASSERT_GE(in, 0);
      ASSERT_GE(out, 0);
      CopyOutcome outcome = named.copy(in, row.from, row.length, out, row.to, QStringLiteral("s"), QStringLiteral("t"));
      ASSERT_TRUE(outcome.ok()) << outcome.status.description().toStdString();
      // Sets the full length, since a copy whose range ends in a hole is not required to have
      // extended the target by itself.
      ASSERT_EQ(::ftruncate(out, row.to + row.length), 0);
      ::close(in);
      ::close(out);
      EXPECT_EQ(get(QStringLiteral("t")), QByteArray(row.to, '\0') + expectedAt(stretches, row.from, row.length));
    }
}

// With 100 bytes in the source, 101 misses by a single byte and 5000 by far; both have to be
// errors, not short copies reported as success.
TEST_F(SplitEngineTest, CopyRangePastTheEndFailsOnTheReadSide) {
  put(QStringLiteral("s"), pattern(100));
  const int in = ::open(qPrintable(host(QStringLiteral("s"))), O_RDONLY);
  const int out = ::open(qPrintable(host(QStringLiteral("t"))), O_RDWR | O_CREAT | O_TRUNC, 0644);
  for (const NamedCopy& named : kCopies)
    for (int64_t length : {101, 5000}) {
      SCOPED_TRACE(named.name);
      CopyOutcome outcome = named.copy(in, 0, length, out, 0, QStringLiteral("s"), QStringLiteral("t"));
      EXPECT_FALSE(outcome.ok());
      EXPECT_EQ(outcome.side, CopySide::Read);
      EXPECT_EQ(outcome.status.code(), ErrorCode::IoError);
    }
  ::close(in);
  ::close(out);
}

TEST_F(SplitEngineTest, AFailedWriteIsTheTargetSide) {
  put(QStringLiteral("s"), pattern(5000));
  for (const NamedCopy& named : kCopies) {
    SCOPED_TRACE(named.name);
    const int in = ::open(qPrintable(host(QStringLiteral("s"))), O_RDONLY);
    const int out = ::open(qPrintable(host(QStringLiteral("t"))), O_RDWR | O_CREAT | O_TRUNC, 0644);
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // No ASSERT stands between lowering the limit and restoring it, as its early return would
    // leave the limit in force for later tests.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved;
    limit.rlim_cur = 3000;  // the target cannot grow past 3,000 bytes
    ::setrlimit(RLIMIT_FSIZE, &limit);
    CopyOutcome outcome = named.copy(in, 0, 5000, out, 0, QStringLiteral("s"), QStringLiteral("t"));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    ::close(in);
    ::close(out);
    EXPECT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.side, CopySide::Write);
    EXPECT_EQ(outcome.status.code(), ErrorCode::DiskFull);
  }
}

// After the cut to 3000 bytes, pieces 0 and 1 can still be read in full, while piece 2, from 2048
// to 3072, runs short. Names are therefore given only once the whole source has been read.
TEST_F(SplitEngineTest, ASourceThatShrinksLeavesNoPieceAtAll) {
  const QByteArray original = pattern(5000);
  put(QStringLiteral("x.bin"), original);
  put(QStringLiteral("x.bin.000"), "earlier");
  auto source = SplitSource::open(f.fs, data(QStringLiteral("x.bin")));
  ASSERT_TRUE(source.ok());
  ASSERT_EQ(source.value().length(), 5000);
  // Another program cuts the file after its length was taken.
  ASSERT_TRUE(QFile::resize(host(QStringLiteral("x.bin")), 3000));
  Status status = writePieces(f.fs, source.value(), 1024, 5);
  EXPECT_EQ(status.code(), ErrorCode::IoError);
  EXPECT_EQ(entries(), (QStringList{QStringLiteral("x.bin"), QStringLiteral("x.bin.000")}))
      << "the pieces read before the failure take no name either";
  EXPECT_EQ(get(QStringLiteral("x.bin.000")), QByteArray("earlier"));
}

// The count rounds up, with one piece as the minimum for an empty file: 40000000 / 1024 is
// 39062.5, hence 39063.
TEST_F(SplitEngineTest, PieceCountRule) {
  EXPECT_EQ(pieceCount(0, 1024), 1);
  EXPECT_EQ(pieceCount(1, 1024), 1);
  EXPECT_EQ(pieceCount(1024, 1024), 1);
  EXPECT_EQ(pieceCount(1025, 1024), 2);
  EXPECT_EQ(pieceCount(40000000, 1024), 39063);
  EXPECT_EQ(pieceCount(5 * kGiB + 1, int32_t(kGiB)), 6);
}

// A file past 2 GiB, past 4 GiB too, is split into 1 GiB pieces and joined
// back through the commands; the bytes around every 32-bit boundary and
// every piece boundary come back in place.
TEST_F(SplitEngineTest, FilesBeyondTwoGiBSplitAndJoin) {
  const int64_t length = 4 * kGiB + 5000;
  const std::vector<Stretch> stretches{
      {0, pattern(4096, 1)},
      {kGiB - 3, pattern(7, 2)},      // across the end of piece 0
      {2 * kGiB - 2, pattern(4, 3)},  // across 2^31
      {2 * kGiB + 100, pattern(70000, 4)},
      {4 * kGiB - 1, pattern(2, 5)},  // across 2^32
      {length - 10, pattern(10, 6)},
  };
  putSparse(QStringLiteral("disk.img"), length, stretches);
  // 1048576 KB is 2^30 bytes, so the file makes four full pieces and a fifth of 5000 bytes.
  split(QStringLiteral("disk.img"), QStringLiteral("1048576"));
  ASSERT_EQ(f.log.text(), kDivided);

  for (int i = 0; i < 5; ++i) {
    const QString piece = numberedPiece(QStringLiteral("disk.img"), i);
    SCOPED_TRACE(piece.toStdString());
    const int64_t pieceLength = i < 4 ? kGiB : 5000;
    EXPECT_EQ(int64_t(statOf(piece).st_size), pieceLength);
    // st_blocks counts units of 512 bytes; less than 4 MiB on disk for a 1 GiB piece shows that
    // the holes were not filled with written zeros.
    EXPECT_LT(int64_t(statOf(piece).st_blocks) * 512, 4 << 20) << "holes stay holes";
    for (const Stretch& s : stretches) {
      // Looks 16 bytes past each end of the stretch, clipped to this piece. The stretch at 1 GiB -
      // 3 gives 19 bytes at the end of piece 0 and 20 at the start of piece 1; where the two do
      // not meet, from is not below to.
      const int64_t from = std::max<int64_t>(s.offset - 16, i * kGiB);
      const int64_t to = std::min<int64_t>(s.offset + s.bytes.size() + 16, i * kGiB + pieceLength);
      if (from < to) {
        EXPECT_EQ(readAt(piece, from - i * kGiB, to - from), expectedAt(stretches, from, to - from));
      }
    }
  }
  EXPECT_FALSE(has(QStringLiteral("disk.img.005")));

  // With the source gone, the file checked below can only be the one the join built.
  ASSERT_TRUE(QFile::remove(host(QStringLiteral("disk.img"))));
  join({QStringLiteral("disk.img.000"), QStringLiteral("disk.img.001"), QStringLiteral("disk.img.002"),
        QStringLiteral("disk.img.003"), QStringLiteral("disk.img.004")});
  ASSERT_EQ(f.log.text(), kJoined);
  EXPECT_EQ(int64_t(statOf(QStringLiteral("disk.img")).st_size), length);
  for (const Stretch& s : stretches) {
    SCOPED_TRACE(s.offset);
    const int64_t from = std::max<int64_t>(s.offset - 16, 0);
    // Clipped at the end of the file: the last stretch starts 10 bytes before it, so 26 bytes are
    // read instead of 42.
    const int64_t size = std::min<int64_t>(s.bytes.size() + 32, length - from);
    EXPECT_EQ(readAt(QStringLiteral("disk.img"), from, size), expectedAt(stretches, from, size));
  }
}

TEST_F(SplitEngineTest, ASplitKilledAtAnyPointLeavesNoTemporary) {
  constexpr int kPieces = 48;
  constexpr int32_t kPieceSize = 1 << 20;
  put(QStringLiteral("x.bin"), QByteArray(kPieces * kPieceSize, 's'));
  // The delays run from a kill straight after the fork to one that may come when all pieces are
  // done. The checks have to hold at any point between, so no exact timing is needed.
  for (int delay : {0, 500, 2000, 5000, 10000, 20000, 40000, 80000, 300000}) {
    SCOPED_TRACE("killed after " + std::to_string(delay) + " us");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto source = SplitSource::open(f.fs, data(QStringLiteral("x.bin")));
      ::_exit(source.ok() && writePieces(f.fs, source.value(), kPieceSize, kPieces).ok() ? 0 : 1);
    }
    if (delay > 0) ::usleep(useconds_t(delay));
    ::kill(child, SIGKILL);
    // Waits until the child is gone, so it cannot change the folder during the checks; a child
    // that had already finished is collected here too.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    for (const QString& name : entries()) {
      EXPECT_FALSE(name.startsWith(QLatin1Char('.'))) << name.toStdString() << " left behind";
      if (name != QStringLiteral("x.bin")) {
        EXPECT_EQ(QFileInfo(host(name)).size(), kPieceSize) << "a named piece is whole";
      }
    }
    // Clears the pieces so that the next round starts from the source alone and its checks see
    // only what that round left.
    for (const QString& name : entries()) {
      if (name != QStringLiteral("x.bin")) {
        ASSERT_TRUE(QFile::remove(host(name)));
      }
    }
  }
}

}  // namespace
}  // namespace kavrel::testing
