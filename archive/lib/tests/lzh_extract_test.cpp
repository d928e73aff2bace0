// LZH extraction and listing through the Unlha entry: archives written by
// jlha, hostile and damaged archives built here, bombs, the newer-file rule.
#include "archive/lib/tests/arclib_fixture.h"
#include "archive/lib/tests/drives_fixture.h"
#include "archive/lib/tests/peer_tree.h"

#include "archive/lib/extractor.h"
#include "archive/lib/lzh_read.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace kavrel::arc {
namespace {

using namespace kavrel::arc::testing;

// The tests place an archive at /a.lzh on the scratch C: drive, run an extract or list command
// through the Unlha entry, and check its result code, its report text and the files found below
// the scratch D: drive. The helpers c() and d() give host paths for the places which the commands
// name by drive letter, so a test can prepare and inspect files without going through the entry.
// Archives come from jlha or are built member by member with lzhArchive, whose fields can claim
// sizes, CRCs and names at odds with the data. The test of the caps calls extractLzh directly,
// since it passes its own Limits.
class LzhExtract : public DrivesTest {
 protected:
  // This is the host side of C:\a.lzh, the path extract() names, so it has to be written before
  // extract() is called. Calling it again within a test sets up the next archive.
  void archive(const std::string& bytes) const { writeBytes(c(QStringLiteral("/a.lzh")), bytes); }
  Answer extract() const { return callUnlha(R"(x -a1 "C:\a.lzh" "D:\out\")"); }
};

TEST_F(LzhExtract, JlhaArchivesReadByteForByte) {
  // The peer tree, written by jlha in each method and header level.
  const QString src = c(QStringLiteral("/src"));
  std::string text;
  // Since 7919 % 1000 is 919, the numbers run 0, 919, 838 and so on through all 1000 values before
  // repeating. One such cycle is 20,890 bytes, so whole-line repeats lie beyond the 8 KiB window
  // of -lh5- but inside the 64 KiB one of -lh7-. The full text is 83,560 bytes, more than either
  // window holds.
  for (int i = 0; i < 4000; ++i) text += "line " + std::to_string(i * 7919 % 1000) + " of the text\n";
  const PeerTree tree{.text = text, .noise = randomBytes(70000, 42)};
  tree.writeTo(src);
  for (const char* sw : {"ao5y", "ao7y", "ao6y", "a0o5y", "a1o7y", "a2o7y"}) {
    SCOPED_TRACE(sw);
    // Both removals matter on each round: "a" adds to an archive that is already there, and files
    // left from the round before could satisfy the checks even if this one extracted nothing.
    QDir(d(QStringLiteral("/out"))).removeRecursively();
    QFile::remove(c(QStringLiteral("/a.lzh")));
    // Running inside src makes jlha store names relative to it, and the UTF-8 locale lets it read
    // the Japanese argument correctly.
    ASSERT_EQ(run("cd '" + src.toStdString() + "' && LC_ALL=C.UTF-8 jlha " + sw + " '" +
                  c(QStringLiteral("/a.lzh")).toStdString() + "' フォルダ .hidden empty"),
              0);
    const Answer a = extract();
    EXPECT_EQ(a.result, 0) << a.text;
    tree.expectIn(d(QStringLiteral("/out")), a.text);
    // In CP932 both 表 and ソ end in byte 5C, the backslash. A reader that looked for separators
    // byte by byte, before decoding the name, would split this one in the wrong places.
    EXPECT_NE(a.text.find("extracted: フォルダ/表示ソ.txt"), std::string::npos) << a.text;
    // Modification times come back (two seconds of MS-DOS granularity).
    const qint64 want = QFileInfo(src + QStringLiteral("/フォルダ/下/noise.bin")).lastModified().toSecsSinceEpoch();
    const qint64 got = QFileInfo(d(QStringLiteral("/out/フォルダ/下/noise.bin"))).lastModified().toSecsSinceEpoch();
    EXPECT_LE(std::llabs(want - got), 2);
    // No temporary file is left anywhere.
    for (const QString& f : filesBelow(d(QStringLiteral("/out")))) EXPECT_FALSE(f.contains(QStringLiteral(".kvtmp-"))) << f.toStdString();
  }
}

TEST_F(LzhExtract, TargetFolderIsMadeWithParents) {
  // With no method given the fixture stores the data as -lh0-, so no decoder is involved here.
  archive(lzhArchive({{.name = "a.txt", .data = "abc"}}));
  const Answer a = callUnlha(R"(x -a1 "C:\a.lzh" "D:\new\deeper\still\")");
  EXPECT_EQ(a.result, 0) << a.text;
  EXPECT_EQ(readBytes(d(QStringLiteral("/new/deeper/still/a.txt"))), "abc");
}

TEST_F(LzhExtract, FolderTimesAreRestoredAfterTheirFiles) {
  // Byte FF separates and ends folder names in an LZH header. The folder entries come first on
  // purpose: making inner changes the time of docs, and writing a.txt changes that of inner, so
  // times set as each entry is met would be overwritten with the present time.
  archive(lzhArchive({{.method = "-lhd-", .name = "", .folder = "docs\xFF", .data = "", .mtime = 1500000000},
                      {.method = "-lhd-", .name = "", .folder = "docs\xFFinner\xFF", .data = "", .mtime = 1510000000},
                      {.name = "a.txt", .folder = "docs\xFFinner\xFF", .data = "a", .mtime = 1600000000}}));
  const Answer a = extract();
  ASSERT_EQ(a.result, 0) << a.text;
  EXPECT_EQ(QFileInfo(d(QStringLiteral("/out/docs"))).lastModified().toSecsSinceEpoch(), 1500000000);
  EXPECT_EQ(QFileInfo(d(QStringLiteral("/out/docs/inner"))).lastModified().toSecsSinceEpoch(), 1510000000);
  EXPECT_EQ(QFileInfo(d(QStringLiteral("/out/docs/inner/a.txt"))).lastModified().toSecsSinceEpoch(), 1600000000);
  // A folder entry has an empty name of its own, so the report shows its path with a closing
  // slash.
  EXPECT_NE(a.text.find("extracted: docs/inner/\n"), std::string::npos) << a.text;
}

TEST_F(LzhExtract, NamesFollowCodePageAndUtf16Headers) {
  // "ソ" in CP932 is 83 5C; in UTF-16LE BD 30. CP1252 "é" is E9.
  std::string utf16;
  // The low byte goes first: 名 is U+540D and becomes 0D 54.
  for (char16_t ch : std::u16string(u"Ünicode名.txt")) {
    utf16 += static_cast<char>(ch & 0xFF);
    utf16 += static_cast<char>(ch >> 8);
  }
  archive(lzhArchive({
      {.name = "\x83\x5C.txt", .folder = "\x95\x5C\xFF", .data = "1"},
      {.name = "caf\xE9.txt", .data = "2", .codePage = 1252},
      {.name = "fallback.txt", .data = "3", .utf16Name = utf16},
      {.name = "\xE8\xA1\xA8\xE7\xA4\xBA.txt", .data = "4", .osId = 'U'},  // LHa for UNIX on a UTF-8 system
      {.name = "\x95\x5C.txt", .data = "5", .osId = 'U'},      // ... and on a Shift_JIS one
  }));
  // The two members with osId 'U' differ only in what their bytes allow: E8 A1 A8 is valid UTF-8
  // for 表, while 95 cannot begin a UTF-8 character, so 95 5C has to be read as Shift_JIS. The
  // third member must come out under its UTF-16 name, not as fallback.txt.
  const Answer a = extract();
  EXPECT_EQ(a.result, 0) << a.text;
  EXPECT_EQ(readBytes(d(QStringLiteral("/out/表/ソ.txt"))), "1") << a.text;
  EXPECT_EQ(readBytes(d(QStringLiteral("/out/café.txt"))), "2");
  EXPECT_EQ(readBytes(d(QStringLiteral("/out/Ünicode名.txt"))), "3");
  EXPECT_EQ(readBytes(d(QStringLiteral("/out/表示.txt"))), "4");
  EXPECT_EQ(readBytes(d(QStringLiteral("/out/表.txt"))), "5");
}

TEST_F(LzhExtract, LegacyMethodGoesThroughLhasaWithOurNames) {
  // -pm0- (stored, PMarc) is a method libarchive does not read; its CP932
  // name must still come out right.
  archive(lzhArchive({
      {.method = "-pm0-", .name = "\x95\x5C\x8E\xA6.txt", .data = "stored by pmarc"},
      {.method = "-lh0-", .name = "plain.txt", .data = "plain"},
      {.method = "-lh9-", .name = "odd.bin", .data = "????"},
  }));
  // The one unknown method, -lh9-, is enough to make the result non-zero, yet the members before
  // it must still be written.
  const Answer a = extract();
  EXPECT_EQ(readBytes(d(QStringLiteral("/out/表示.txt"))), "stored by pmarc") << a.text;
  EXPECT_EQ(readBytes(d(QStringLiteral("/out/plain.txt"))), "plain");
  EXPECT_FALSE(QFileInfo::exists(d(QStringLiteral("/out/odd.bin"))));
  EXPECT_NE(a.text.find("refused: odd.bin"), std::string::npos) << a.text;
  EXPECT_NE(a.result, 0);
}

TEST_F(LzhExtract, HostileNamesAreRefusedTheOthersExtracted) {
  struct Row {
    LzhMemberFixture member;
    const char* shown;
  };
  // The second value is the name as the report prints it: FF separators become slashes, and the
  // control byte 01 is written out as the four characters \x01. A bad name is refused outright,
  // not trimmed into a usable one; a/../../x, for instance, goes down one level and up two, ending
  // outside the target.
  const std::vector<Row> rows = {
      {{.name = "../x", .data = "bad"}, "../x"},
      {{.name = "/etc/x", .data = "bad"}, "/etc/x"},
      {{.name = "C:\\x", .data = "bad"}, "C:\\x"},
      {{.name = "\\\\server\\share\\x", .data = "bad"}, "\\\\server\\share\\x"},
      {{.name = "..\\x", .data = "bad"}, "..\\x"},
      {{.name = "x", .folder = "..\xFF", .data = "bad"}, "../x"},
      {{.name = "x", .folder = "a\xFF..\xFF..\xFF", .data = "bad"}, "a/../../x"},
      {{.name = "a\x01z", .data = "bad"}, "a\\x01z"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.shown);
    // The whole drive root is emptied, not just out, because the file list below starts at the
    // root. That is where ../x would land, one level above D:\out.
    QDir(d()).removeRecursively();
    QDir().mkpath(d());
    archive(lzhArchive({row.member, {.name = "good.txt", .data = "good"}}));
    const Answer a = extract();
    EXPECT_NE(a.result, 0);
    // Only the start of the message is compared, so the reason that follows the name may change
    // freely.
    EXPECT_NE(a.text.find(std::string("refused: ") + row.shown), std::string::npos) << a.text;
    EXPECT_EQ(readBytes(d(QStringLiteral("/out/good.txt"))), "good");
    // Nothing but the good file anywhere on either drive's outside.
    EXPECT_EQ(filesBelow(d()), QStringList({QStringLiteral("out/good.txt")}));
    // A file of that name might exist on the host for other reasons, so it counts as a failure
    // only if it holds this member's data.
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/etc/x")) && readBytes(QStringLiteral("/etc/x")) == "bad");
  }
}

// File type 0120000 in the mode marks a symbolic link, and the name carries link and destination
// joined by "|". The two halves of the test differ in who made the link: first the archive tries
// to, then one is already on disk.
TEST_F(LzhExtract, LinksAreNotMadeAndNothingIsWrittenThroughThem) {
  // A link entry pointing out, then a file "through" it; and a link that a
  // user already has in the target folder.
  archive(lzhArchive({
      {.method = "-lhd-", .name = "evil|/tmp", .data = "", .unixMode = 0120777},
      {.name = "x", .folder = "evil\xFF", .data = "through the link"},
      {.name = "ok.txt", .data = "ok"},
  }));
  QDir().mkpath(d(QStringLiteral("/out")));
  QDir().mkpath(c(QStringLiteral("/elsewhere")));
  ASSERT_EQ(::symlink(QFile::encodeName(c(QStringLiteral("/elsewhere"))).constData(),
                      QFile::encodeName(d(QStringLiteral("/out/userlink"))).constData()),
            0);
  Answer a = extract();
  EXPECT_NE(a.result, 0);
  EXPECT_NE(a.text.find("refused: evil (links are not extracted)"), std::string::npos) << a.text;
  EXPECT_FALSE(QFileInfo(d(QStringLiteral("/out/evil"))).isSymLink());
  EXPECT_EQ(readBytes(d(QStringLiteral("/out/evil/x"))), "through the link");  // a plain folder of ours
  EXPECT_EQ(readBytes(d(QStringLiteral("/out/ok.txt"))), "ok");
  // Here userlink already exists and leads to C:\elsewhere, so creating the member's folder would
  // appear to succeed. The path has to be checked for links before anything is opened, or x would
  // be written outside the target.
  archive(lzhArchive({{.name = "x", .folder = "userlink\xFF", .data = "bad"}}));
  a = extract();
  EXPECT_NE(a.result, 0);
  EXPECT_NE(a.text.find("refused: userlink/x (its path passes through a link)"), std::string::npos) << a.text;
  EXPECT_TRUE(filesBelow(c(QStringLiteral("/elsewhere"))).isEmpty());
}

// The member time 1600000000 lies between those of the two existing files: NEW.TXT at 1700000000
// is newer and stays, old.txt at 1500000000 is older and is replaced.
TEST_F(LzhExtract, NewerFileKeptOlderReplacedAtomically) {
  archive(lzhArchive({{.name = "new.txt", .data = "archived", .mtime = 1600000000},
                      {.name = "old.txt", .data = "archived", .mtime = 1600000000}}));
  QDir().mkpath(d(QStringLiteral("/out")));
  // The case differs from the member's new.txt on purpose: names must match as on Windows, or the
  // extraction would put a second file beside this one and never compare the times.
  writeBytes(d(QStringLiteral("/out/NEW.TXT")), "mine, newer");
  writeBytes(d(QStringLiteral("/out/old.txt")), "mine, older");
  // The times must be set after the writes, which leave both files dated now and therefore newer
  // than the members.
  drives.setTime(QStringLiteral("D:\\out\\NEW.TXT"), 1700000000);
  drives.setTime(QStringLiteral("D:\\out\\old.txt"), 1500000000);
  struct stat before{};
  ::stat(QFile::encodeName(d(QStringLiteral("/out/old.txt"))).constData(), &before);
  const Answer a = extract();
  // Keeping a newer file is a normal outcome, so a skipped member leaves the result at 0.
  EXPECT_EQ(a.result, 0) << a.text;
  EXPECT_NE(a.text.find("skipped: new.txt (a newer file exists)"), std::string::npos) << a.text;
  EXPECT_EQ(readBytes(d(QStringLiteral("/out/NEW.TXT"))), "mine, newer");
  // The folder listing decides this check. On a file system that ignores case, exists() would be
  // true for new.txt even when only NEW.TXT is there.
  EXPECT_FALSE(QFileInfo::exists(d(QStringLiteral("/out/new.txt"))) && QFileInfo(d(QStringLiteral("/out/new.txt"))).fileName() == QStringLiteral("new.txt") &&
               filesBelow(d(QStringLiteral("/out"))).contains(QStringLiteral("new.txt")));
  EXPECT_EQ(readBytes(d(QStringLiteral("/out/old.txt"))), "archived");
  EXPECT_NE(a.text.find("extracted: old.txt (replaced the existing file)"), std::string::npos) << a.text;
  struct stat after{};
  ::stat(QFile::encodeName(d(QStringLiteral("/out/old.txt"))).constData(), &after);
  EXPECT_NE(before.st_ino, after.st_ino);  // replaced by rename, not rewritten in place
  EXPECT_EQ(after.st_mtime, 1600000000);
}

TEST_F(LzhExtract, DamagedArchivesFailCleanly) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "some text " + std::to_string(i) + "\n";
  const QString src = c(QStringLiteral("/src"));
  QDir().mkpath(src);
  writeBytes(src + QStringLiteral("/t.txt"), text);
  ASSERT_EQ(run("cd '" + src.toStdString() + "' && jlha ao7 '" + c(QStringLiteral("/good.lzh")).toStdString() + "' t.txt"), 0);
  const std::string good = readBytes(c(QStringLiteral("/good.lzh")));
  // Above 200 bytes, every offset and cut used below falls inside the archive, and the middle lies
  // well past the fixed small offsets.
  ASSERT_GT(good.size(), 200u);
  struct Row {
    const char* what;
    std::string bytes;
  };
  std::vector<Row> rows;
  for (size_t at : {size_t(2), size_t(9), size_t(22), size_t(30), good.size() / 2, good.size() - 3}) {
    std::string flipped = good;
    // XOR with a non-zero value always changes the byte, so no row is left undamaged.
    flipped[at] = static_cast<char>(flipped[at] ^ 0x5A);
    rows.push_back({"flipped byte", flipped});
  }
  for (size_t length : {size_t(1), size_t(10), size_t(25), good.size() / 2, good.size() - 2})
    rows.push_back({"truncated", good.substr(0, length)});
  rows.push_back({"not an archive", std::string("hello, this is plain text and no archive at all\n")});
  rows.push_back({"empty", std::string()});
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.what) + " of " + std::to_string(row.bytes.size()) + " bytes");
    // Without this, a t.txt from an earlier row could stand in for this row's output, or be kept
    // by the newer-file rule.
    QDir(d()).removeRecursively();
    archive(row.bytes);
    const Answer a = extract();
    EXPECT_NE(a.result, 0) << a.text;
    EXPECT_NE(a.text.find("error"), std::string::npos) << a.text;
    // Either nothing, or the complete right file, under the final name.
    const QString out = d(QStringLiteral("/out/t.txt"));
    // Damage and a good file can occur together, for example when the fault lies after the
    // member's data. The row must report an error even then; what may not appear is a partial or
    // altered t.txt.
    if (QFileInfo::exists(out)) {
      EXPECT_EQ(readBytes(out), text);
    }
    if (QFileInfo::exists(d(QStringLiteral("/out")))) {
      for (const QString& f : filesBelow(d(QStringLiteral("/out")))) EXPECT_FALSE(f.contains(QStringLiteral(".kvtmp-")));
    }
    const Answer l = callUnlha(R"(l "C:\a.lzh")");
    (void)l;  // listing damaged archives must not crash either
  }
}

// Bits written most significant first, as the -lh5- stream reads them.
class BitWriter {
 public:
  // Sends the low `bits` bits of value, highest first: put(5, 3) adds 1, 0, 1. A byte reaches out_
  // only when eight bits have gathered, so calls need not end on byte boundaries.
  void put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      current_ = static_cast<uint8_t>((current_ << 1) | ((value >> i) & 1));
      if (++count_ == 8) {
        out_ += static_cast<char>(current_);
        current_ = 0;
        count_ = 0;
      }
    }
  }
  // Pads the last byte with zero bits. The loop ends because put() sets count_ back to 0 at the
  // eighth bit; if the bits already fill whole bytes, nothing is added.
  std::string finish() {
    while (count_ != 0) put(0, 1);
    return out_;
  }

 private:
  std::string out_;
  uint8_t current_ = 0;
  int count_ = 0;
};

TEST_F(LzhExtract, SingleSymbolBlocksCannotExpandPastTheDeclaredSize) {
  // Each block: 65535 codes of one symbol (a 256-byte match at distance 1),
  // every table in its single-symbol form, costing no bits per code: some
  // 16 MB per block from 6 bytes. The member declares 1000 bytes.
  BitWriter bits;
  // A block takes 16+5+5+9+9+4+4 = 52 bits, so 64 blocks make 416 bytes. Each would expand to
  // 65535 x 256 = 16,776,960 bytes, about 1 GiB in all.
  for (int block = 0; block < 64; ++block) {
    bits.put(0xFFFF, 16);   // codes in the block
    bits.put(0, 5);         // pre-table: single symbol
    bits.put(0, 5);
    bits.put(0, 9);         // literal/length table: single symbol
    // Symbols from 256 up stand for match lengths starting at 3, so 509 means 509 - 256 + 3 = 256.
    bits.put(509, 9);       // length 256
    bits.put(0, 4);         // position table: single symbol
    bits.put(0, 4);
  }
  archive(lzhArchive({{.method = "-lh5-", .name = "bomb.bin", .data = bits.finish(), .originalSize = 1000, .crc = 0},
                      {.name = "after.txt", .data = "after"}}));
  const Answer a = extract();
  EXPECT_NE(a.result, 0);
  EXPECT_NE(a.text.find("bomb.bin"), std::string::npos) << a.text;
  // The stored CRC is wrong as well, but this message shows that decoding stopped at the size
  // limit instead of running to the end and failing on the checksum.
  EXPECT_NE(a.text.find("runs past its declared size"), std::string::npos) << a.text;
  EXPECT_EQ(readBytes(d(QStringLiteral("/out/after.txt"))), "after");
  EXPECT_FALSE(QFileInfo::exists(d(QStringLiteral("/out/bomb.bin"))));
  for (const QString& f : filesBelow(d(QStringLiteral("/out")))) EXPECT_FALSE(f.contains(QStringLiteral(".kvtmp-")));
}

TEST_F(LzhExtract, DeclaredTotalsAndEntryCountAreCapped) {
  // Sizes the archive only claims: 3 x 4 GiB - 1 against a 1 GiB budget.
  std::vector<LzhMemberFixture> members;
  // Each member holds a single byte of data, so only the sizes in the headers can exceed the
  // budget.
  for (int i = 0; i < 3; ++i) members.push_back({.name = "big" + std::to_string(i), .data = "x", .originalSize = 0xFFFFFFFF});
  archive(lzhArchive(members));
  Report report;
  Limits limits;
  limits.maxTotalBytes = uint64_t(1) << 30;
  // This takes host paths, not drive letters. The first member's claim alone is over the budget of
  // 2^30 bytes, and nothing may be written before that is noticed.
  extractLzh(c(QStringLiteral("/a.lzh")), d(QStringLiteral("/out")), report, limits);
  EXPECT_TRUE(report.failed());
  EXPECT_NE(report.text().find("more than the limit"), std::string::npos) << report.text();
  EXPECT_TRUE(filesBelow(d(QStringLiteral("/out"))).isEmpty());

  std::vector<LzhMemberFixture> many;
  for (int i = 0; i < 30; ++i) many.push_back({.name = "f" + std::to_string(i), .data = "x"});
  archive(lzhArchive(many));
  Report countReport;
  Limits small;
  small.maxEntries = 20;
  extractLzh(c(QStringLiteral("/a.lzh")), d(QStringLiteral("/out")), countReport, small);
  EXPECT_TRUE(countReport.failed());
  EXPECT_NE(countReport.text().find("more than 20 members"), std::string::npos) << countReport.text();
  // An empty folder shows that the count is checked before the first file is written; stopping at
  // the 21st member would leave twenty files behind.
  EXPECT_TRUE(filesBelow(d(QStringLiteral("/out"))).isEmpty());
}

TEST_F(LzhExtract, CrcMismatchLeavesNoFile) {
  // The data is stored and complete, so nothing fails while it is being read. Only comparing the
  // checksum at the end can show the mismatch, and by then all of the bytes have been produced.
  archive(lzhArchive({{.name = "bad.txt", .data = "payload", .crc = 0x1234}, {.name = "fine.txt", .data = "fine"}}));
  const Answer a = extract();
  EXPECT_NE(a.result, 0);
  EXPECT_NE(a.text.find("error: bad.txt ("), std::string::npos) << a.text;
  EXPECT_NE(a.text.find("CRC"), std::string::npos) << a.text;
  EXPECT_FALSE(QFileInfo::exists(d(QStringLiteral("/out/bad.txt"))));
  EXPECT_EQ(readBytes(d(QStringLiteral("/out/fine.txt"))), "fine");
}

TEST_F(LzhExtract, ListingShowsEveryColumnAndTotals) {
  archive(lzhArchive({{.method = "-lhd-", .name = "", .folder = "docs\xFF", .data = ""},
                      {.name = "a.txt", .folder = "docs\xFF", .data = "hello world", .mtime = 1700000000, .attribute = 0x21}}));
  const Answer a = callUnlha(R"(l "C:\a.lzh")");
  EXPECT_EQ(a.result, 0) << a.text;
  const size_t row = a.text.find("docs/a.txt");
  ASSERT_NE(row, std::string::npos) << a.text;
  // The name starts its row; the columns follow it.
  ASSERT_EQ(a.text[row - 1], '\n');
  // The search is narrowed to this one row, so that a value such as 11 or 100.0% cannot be matched
  // in the totals or in another row.
  const std::string line = a.text.substr(row, a.text.find('\n', row) - row);
  EXPECT_NE(line.find("11"), std::string::npos);
  EXPECT_NE(line.find("100.0%"), std::string::npos);
  EXPECT_NE(line.find("-lh0-"), std::string::npos);
  EXPECT_NE(line.find("2023-11-14 22:13:20"), std::string::npos) << line;  // TZ=UTC in tests
  // Attribute 0x21 is the MS-DOS read-only bit 0x01 plus the archive bit 0x20, shown as the first
  // and last of the five places.
  EXPECT_NE(line.find("R---A"), std::string::npos);
  char crc[8];
  std::snprintf(crc, sizeof crc, "%04X", crc16Arc(reinterpret_cast<const uint8_t*>("hello world"), 11));
  EXPECT_NE(line.find(crc), std::string::npos);
  // The tab right after the slash picks out the folder's own row, since docs/a.txt begins with the
  // same text.
  EXPECT_NE(a.text.find("\ndocs/\t"), std::string::npos);
  EXPECT_NE(a.text.find("1 files, 1 folders"), std::string::npos);
}

TEST_F(LzhExtract, LongReportIsCutInsideTheBuffer) {
  std::vector<LzhMemberFixture> members;
  // The fixed part of each name is 36 bytes in UTF-8, so a full name is at least 41. Reporting all
  // 1500 would need over 61,500 bytes for the names alone, twice the size allowed below.
  for (int i = 0; i < 1500; ++i) members.push_back({.name = "ファイル名の長いメンバー" + std::to_string(i) + ".txt", .data = "x"});
  // Names as CP932 bytes through iconv of the test's own: simpler to give
  // them as UTF-16.
  for (LzhMemberFixture& m : members) {
    const std::u16string wide = QString::fromStdString(m.name).toStdU16String();
    for (char16_t ch : wide) {
      m.utf16Name += static_cast<char>(ch & 0xFF);
      m.utf16Name += static_cast<char>(ch >> 8);
    }
    // All members share this short name, so 1500 separate files can appear only if the UTF-16
    // names are used.
    m.name = "n";
  }
  archive(lzhArchive(members));
  const Answer a = extract();
  EXPECT_EQ(a.result, 0);
  EXPECT_LT(a.text.size(), 30000u);
  EXPECT_NE(a.text.find("the report was cut"), std::string::npos);
  // Only the report is cut: extraction goes on to the last member, and the result stays 0.
  EXPECT_EQ(filesBelow(d(QStringLiteral("/out"))).size(), 1500);
  // A size of 1 leaves room for the terminating zero and nothing else, so the text is empty while
  // the command still succeeds.
  const Answer tiny = callUnlha(R"(l "C:\a.lzh")", 1);
  EXPECT_EQ(tiny.result, 0);
  EXPECT_EQ(tiny.text, "");
}

}  // namespace
}  // namespace kavrel::arc
