// NAME.crc beside the pieces: written by the split, checked by the join.
#include "files/tests/split_join_support.h"

#include <QProcess>
#include <QStandardPaths>

#include <functional>
#include <optional>
#include <QStandardPaths>

namespace kavrel::testing {
namespace {

// The CRC-32 of a file as Python's zlib, a reader of our own, computes it.
QString peerCrc32(const QString& hostPath) {
  QProcess python;
  // The format gives eight upper-case digits with leading zeros, the form in which the split
  // writes its crc32 line.
  python.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-c"),
                QStringLiteral("import sys, zlib; print('%08X' % zlib.crc32(open(sys.argv[1], 'rb').read()))"),
                hostPath});
  // A Python that is missing or takes longer than 30 seconds gives a null string, which the
  // caller's check for eight digits catches.
  if (!python.waitForFinished(30000)) return QString();
  return QString::fromLatin1(python.readAllStandardOutput().trimmed());
}

class SplitChecksumTest : public SplitJoinTest {
 protected:
  // x.bin of 2,500 bytes split into three pieces of 1 KB; x.bin itself gone.
  QByteArray splitThree() {
    // 2,500 bytes make pieces of 1,024, 1,024 and 452 bytes, so the last one is a short piece.
    const QByteArray original = pattern(2500, 7);
    put(QStringLiteral("x.bin"), original);
    split(QStringLiteral("x.bin"), QStringLiteral("1"));
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_EQ(f.log.text(), kDivided);
    // With the original gone, a joined x.bin can only come from the pieces.
    EXPECT_TRUE(QFile::remove(host(QStringLiteral("x.bin"))));
    return original;
  }
  const QStringList kPieces = {QStringLiteral("x.bin.000"), QStringLiteral("x.bin.001"), QStringLiteral("x.bin.002")};
};

TEST_F(SplitChecksumTest, SplitWritesNameSizeAndCrcBesideThePieces) {
  const QByteArray original = pattern(2500, 7);
  put(QStringLiteral("x.bin"), original);
  const QString expectedCrc = peerCrc32(host(QStringLiteral("x.bin")));
  ASSERT_EQ(expectedCrc.size(), 8);
  split(QStringLiteral("x.bin"), QStringLiteral("1"));
  EXPECT_EQ(get(QStringLiteral("x.bin.crc")),
            "filename=x.bin\r\nsize=2500\r\ncrc32=" + expectedCrc.toLatin1() + "\r\n");

  // No pieces, no .crc.
  put(QStringLiteral("small.bin"), pattern(500));
  // 500 bytes fit within a single piece of 4 KB, so nothing is split.
  split(QStringLiteral("small.bin"), QStringLiteral("4"), 1);
  EXPECT_FALSE(has(QStringLiteral("small.bin.crc")));
}

TEST_F(SplitChecksumTest, JoinChecksTheCrcFileWhenThereIsOne) {
  // Each damage runs after the split and before the join. The failure is the error expected, or
  // nullopt where the join must succeed. The shortened last piece drops from 452 to 400 bytes, so
  // the total no longer matches the recorded 2500.
  const struct {
    const char* name;
    std::function<void()> damage;
    std::optional<ErrorCode> failure;
  } rows[] = {
      {"intact", [] {}, std::nullopt},
      {"a byte changed in a piece",
       [this] {
         QByteArray piece = get(QStringLiteral("x.bin.001"));
         // One flipped bit leaves the size as it was, so only the CRC can reveal it.
         piece[100] = char(piece[100] ^ 0x01);
         put(QStringLiteral("x.bin.001"), piece);
       },
       ErrorCode::ChecksumMismatch},
      {"the last piece cut short",
       [this] { put(QStringLiteral("x.bin.002"), get(QStringLiteral("x.bin.002")).left(400)); },
       ErrorCode::ChecksumMismatch},
      {"no .crc, as before", [this] { QFile::remove(host(QStringLiteral("x.bin.crc"))); },
       std::nullopt},
      {"lower-case hex and LF line ends",
       [this] { put(QStringLiteral("x.bin.crc"), get(QStringLiteral("x.bin.crc")).toLower().replace("\r\n", "\n")); },
       std::nullopt},
      {"size only",
       [this] { put(QStringLiteral("x.bin.crc"), "filename=x.bin\nsize=2500\n"); }, std::nullopt},
      {"a .crc with nothing to check", [this] { put(QStringLiteral("x.bin.crc"), "garbage\n"); },
       ErrorCode::InvalidArgument},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    for (const QString& name : entries()) QFile::remove(host(name));
    f.dialogs.expectAllUsed();
    const QByteArray original = splitThree();
    row.damage();
    // Other content under the target name shows both outcomes: a good join replaces it, a failed
    // one must leave it alone.
    put(QStringLiteral("x.bin"), "the file that was there");
    f.pane.setText(QStringLiteral("earlier log"));
    // Only a failing join shows a box, so only then is a reply queued.
    if (row.failure) f.dialogs.answerMessage();
    // The .crc name is passed along with the pieces even in the row that has deleted the file, so
    // the join has to cope with its absence.
    join(kPieces + QStringList{QStringLiteral("x.bin.crc")});
    if (row.failure) {
      EXPECT_EQ(f.dialogs.messages().last(), trapText(*row.failure));
      EXPECT_EQ(get(QStringLiteral("x.bin")), "the file that was there") << "the joined output is not kept";
      EXPECT_EQ(f.log.text(), QStringLiteral("earlier log"));
    } else {
      EXPECT_EQ(get(QStringLiteral("x.bin")), original);
      EXPECT_EQ(f.log.text(), kJoined);
    }
    QStringList left = entries();
    left.removeOne(QStringLiteral("x.bin"));
    // Does nothing in the row without a .crc, so one comparison serves all the rows.
    left.removeOne(QStringLiteral("x.bin.crc"));
    EXPECT_EQ(left, kPieces) << "no temporary left";
  }
}

}  // namespace
}  // namespace kavrel::testing
