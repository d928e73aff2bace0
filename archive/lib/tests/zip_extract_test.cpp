// ZIP extraction and listing through the UnZip entry: archives written by
// zip, 7zz and bsdtar; names in CP932 and UTF-8; hostile, encrypted,
// overlapping and damaged archives built here.
#include "archive/lib/tests/arclib_fixture.h"
#include "archive/lib/tests/drives_fixture.h"
#include "archive/lib/tests/peer_tree.h"

#include "archive/lib/entry_name.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>
#include <zlib.h>

#include "archive/lib/zip_read.h"

namespace kavrel::arc {
namespace {

using namespace kavrel::arc::testing;

class ZipExtract : public DrivesTest {
 protected:
  void archive(const std::string& bytes) const { writeBytes(c(QStringLiteral("/a.zip")), bytes); }
  Answer extract() const { return callUnZip(R"(-xs "C:\a.zip" "D:\out\")"); }
};

TEST_F(ZipExtract, PeerArchivesReadByteForByte) {
  const QString src = c(QStringLiteral("/src"));
  std::string text;
  // The rows repeat every 97 lines, so this text packs well, while the random noise does not; the
  // writers thus have both kinds of data to handle.
  for (int i = 0; i < 5000; ++i) text += "row " + std::to_string(i % 97) + "\n";
  const PeerTree tree{.text = text, .noise = randomBytes(100000, 7)};
  tree.writeTo(src);
  drives.setTime(QStringLiteral("C:\\src\\フォルダ\\下\\noise.bin"), 1650000000);
  const std::string zipPath = c(QStringLiteral("/a.zip")).toStdString();
  // The switches vary the packing method: -0 stores without compressing and -mm=BZip2 uses BZip2,
  // so more than Deflate has to be decoded.
  const std::string writers[] = {
      "zip -qr '" + zipPath + "' フォルダ .hidden empty",
      "zip -qr -0 '" + zipPath + "' フォルダ .hidden empty",
      "7zz a -tzip '" + zipPath + "' フォルダ .hidden empty",
      "7zz a -tzip -mm=BZip2 '" + zipPath + "' フォルダ .hidden empty",
      "bsdtar --format zip -cf '" + zipPath + "' フォルダ .hidden empty",
  };
  for (const std::string& writer : writers) {
    SCOPED_TRACE(writer);
    // zip and 7zz add to an archive that already exists, so the previous one must go first.
    // Clearing the output keeps files from an earlier writer from passing the checks.
    QFile::remove(c(QStringLiteral("/a.zip")));
    QDir(d(QStringLiteral("/out"))).removeRecursively();
    // Changing into the folder keeps the stored names relative, and the UTF-8 locale lets the
    // tools read the Japanese names as characters.
    ASSERT_EQ(run("cd '" + src.toStdString() + "' && LC_ALL=C.UTF-8 " + writer), 0);
    const Answer a = extract();
    EXPECT_EQ(a.result, 0) << a.text;
    tree.expectIn(d(QStringLiteral("/out")), a.text);
    // ZIP's basic time field counts in steps of two seconds, so the restored time may be off by
    // that much.
    EXPECT_LE(std::llabs(QFileInfo(d(QStringLiteral("/out/フォルダ/下/noise.bin"))).lastModified().toSecsSinceEpoch() - 1650000000), 2);
    const Answer l = callUnZip(R"(-l "C:\a.zip")");
    EXPECT_EQ(l.result, 0) << l.text;
    EXPECT_NE(l.text.find("フォルダ/表示ソ.txt"), std::string::npos) << l.text;
    // The files are the text, the noise, .hidden and empty; the folders are フォルダ and 下 inside it.
    EXPECT_NE(l.text.find("4 files, 2 folders"), std::string::npos) << l.text;
  }
}

TEST_F(ZipExtract, NamesAreCp932UnlessFlaggedUtf8) {
  archive(zipArchive({
      {.name = "\x95\x5C\x8E\xA6\x83\x5C.txt", .data = "cp932"},
      {.name = "\xE8\xA1\xA8\xE7\xA4\xBA.txt", .data = "utf8", .flags = 0x0800},
      {.name = "\x83\x74\x83\x48\x83\x8B\x83\x5F/in.txt", .data = "in folder"},
  }));
  // In CP932 the second byte of 表 and of ソ is 0x5C, the backslash. A name split into parts before
  // decoding would break at those bytes, so one file named 表示ソ.txt shows that decoding comes
  // first. Flag 0x0800 marks the second name as UTF-8.
  const Answer a = extract();
  EXPECT_EQ(a.result, 0) << a.text;
  EXPECT_EQ(readBytes(d(QStringLiteral("/out/表示ソ.txt"))), "cp932");
  EXPECT_EQ(readBytes(d(QStringLiteral("/out/表示.txt"))), "utf8");
  EXPECT_EQ(readBytes(d(QStringLiteral("/out/フォルダ/in.txt"))), "in folder");
}

TEST_F(ZipExtract, HostileNamesAreRefusedTheOthersExtracted) {
  // The 0xFF bytes become "/" in decodeName, so that row turns into "a/../../x" and must be
  // refused like the plain one. This holds only if names are checked after decoding.
  const char* names[] = {"../x", "/etc/x", "C:\\x", "c:/x", "\\\\server\\share\\x", "..\\x", "a\xFF..\xFF..\xFFx", "a\x02z", "dir/../../x"};
  for (const char* name : names) {
    SCOPED_TRACE(printableName(name));
    // The whole drive is emptied, not just the output folder, because "../x" would land beside
    // out. The listing at the end covers all of D: for the same reason.
    QDir(d()).removeRecursively();
    QDir().mkpath(d());
    archive(zipArchive({{.name = name, .data = "bad"}, {.name = "good.txt", .data = "good"}}));
    const Answer a = extract();
    EXPECT_NE(a.result, 0);
    EXPECT_NE(a.text.find("refused: "), std::string::npos) << a.text;
    EXPECT_EQ(readBytes(d(QStringLiteral("/out/good.txt"))), "good") << a.text;
    EXPECT_EQ(filesBelow(d()), QStringList({QStringLiteral("out/good.txt")}));
  }
}

TEST_F(ZipExtract, LinksAreNotMade) {
  // Made on Unix (version made by 3.x), mode 0120777: a link to /tmp, then
  // a member meant to be written through it.
  archive(zipArchive({{.name = "evil", .data = "/tmp", .madeBy = 0x031E, .external = 0120777u << 16},
                      {.name = "evil/x", .data = "through", .madeBy = 0x031E, .external = 0100644u << 16}}));
  // The Unix mode sits in the upper 16 bits of the external attributes, hence the shifts in the
  // fixture. With the first member refused, no link exists for "evil/x" to pass through.
  const Answer a = extract();
  EXPECT_NE(a.result, 0);
  EXPECT_NE(a.text.find("refused: evil (links are not extracted)"), std::string::npos) << a.text;
  EXPECT_FALSE(QFileInfo(d(QStringLiteral("/out/evil"))).isSymLink());
  // Some unrelated /tmp/x may exist on the machine, so the check fails only if it holds this
  // member's text.
  EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/x")) && readBytes(QStringLiteral("/tmp/x")) == "through");
}

TEST_F(ZipExtract, OverlappingMembersAreRefusedWhole) {
  // Three directory entries share one local member: the overlap bomb.
  std::string data(5000, 'A');
  archive(zipArchive({{.name = "a", .data = data}, {.name = "b", .data = data, .cdOffset = 0}, {.name = "c", .data = data, .cdOffset = 0}}));
  // A cdOffset of 0 makes the entries for b and c point at the local header of a. The refusal
  // covers the whole archive, so even a, which is fine on its own, must not be written.
  const Answer a = extract();
  EXPECT_NE(a.result, 0);
  EXPECT_NE(a.text.find("overlapping"), std::string::npos) << a.text;
  EXPECT_FALSE(QFileInfo::exists(d(QStringLiteral("/out/a"))));
}

TEST_F(ZipExtract, EncryptedMembersAreReportedNotGuessed) {
  const QString src = c(QStringLiteral("/src"));
  QDir().mkpath(src);
  writeBytes(src + QStringLiteral("/secret.txt"), "secret");
  writeBytes(src + QStringLiteral("/open.txt"), "open");
  // The second zip run adds open.txt to the same archive without a password, giving one encrypted
  // and one plain member. The plain one must still be extracted.
  ASSERT_EQ(run("cd '" + src.toStdString() + "' && zip -q -P pass '" + c(QStringLiteral("/a.zip")).toStdString() + "' secret.txt"), 0);
  ASSERT_EQ(run("cd '" + src.toStdString() + "' && zip -q '" + c(QStringLiteral("/a.zip")).toStdString() + "' open.txt"), 0);
  const Answer a = extract();
  EXPECT_NE(a.result, 0);
  EXPECT_NE(a.text.find("refused: secret.txt (encrypted"), std::string::npos) << a.text;
  EXPECT_FALSE(QFileInfo::exists(d(QStringLiteral("/out/secret.txt"))));
  EXPECT_EQ(readBytes(d(QStringLiteral("/out/open.txt"))), "open");
  // Listing needs no password, since the directory is readable; the encrypted member is marked
  // with an E.
  const Answer l = callUnZip(R"(-l "C:\a.zip")");
  EXPECT_NE(l.text.find("-----E"), std::string::npos) << l.text;
}

TEST_F(ZipExtract, NewerFileKept) {
  archive(zipArchive({{.name = "keep.txt", .data = "archived"}}));  // 2023-12-20
  QDir().mkpath(d(QStringLiteral("/out")));
  // The name differs from the archived keep.txt only in case. As on Windows, both must count as
  // the same file, so the newer one is found and no second file appears beside it.
  writeBytes(d(QStringLiteral("/out/Keep.TXT")), "mine");
  drives.setTime(QStringLiteral("D:\\out\\Keep.TXT"), 1800000000);
  const Answer a = extract();
  // Keeping a newer file is reported as skipped but does not make the call fail.
  EXPECT_EQ(a.result, 0);
  EXPECT_NE(a.text.find("skipped: keep.txt (a newer file exists)"), std::string::npos) << a.text;
  EXPECT_EQ(readBytes(d(QStringLiteral("/out/Keep.TXT"))), "mine");
  EXPECT_EQ(filesBelow(d(QStringLiteral("/out"))), QStringList({QStringLiteral("Keep.TXT")}));
}

TEST_F(ZipExtract, DamagedArchivesFailCleanly) {
  const QString src = c(QStringLiteral("/src"));
  QDir().mkpath(src);
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "zip text " + std::to_string(i) + "\n";
  writeBytes(src + QStringLiteral("/t.txt"), text);
  ASSERT_EQ(run("cd '" + src.toStdString() + "' && zip -q '" + c(QStringLiteral("/good.zip")).toStdString() + "' t.txt"), 0);
  const std::string good = readBytes(c(QStringLiteral("/good.zip")));
  std::vector<std::string> rows;
  // The offsets hit different structures: 0 the signature, 14 the CRC and 18 the packed size in
  // the local header, a third of the way in the data, and the last two the directory and the end
  // record.
  for (size_t at : {size_t(0), size_t(14), size_t(18), size_t(40), good.size() / 3, good.size() - 30, good.size() - 6}) {
    std::string flipped = good;
    // XOR with a nonzero value always changes the byte, so no row is accidentally undamaged.
    flipped[at] = static_cast<char>(flipped[at] ^ 0x21);
    rows.push_back(flipped);
  }
  // The cuts leave an empty file, a bare signature, a local header without its name, half of the
  // archive, and all but the last byte.
  for (size_t length : {size_t(0), size_t(4), size_t(30), good.size() / 2, good.size() - 1}) rows.push_back(good.substr(0, length));
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    QDir(d()).removeRecursively();
    archive(rows[i]);
    const Answer a = extract();
    const QString out = d(QStringLiteral("/out/t.txt"));
    // Either outcome is allowed, but not success with wrong data, nor a failure without an error
    // line. After a failure, a file that is there must still be complete.
    if (a.result == 0) {
      // A flip in a field no reader needs (a time) may pass; the data then
      // must be right.
      EXPECT_EQ(readBytes(out), text) << a.text;
    } else {
      EXPECT_NE(a.text.find("error"), std::string::npos) << a.text;
      if (QFileInfo::exists(out)) {
        EXPECT_EQ(readBytes(out), text);
      }
    }
    if (QFileInfo::exists(d(QStringLiteral("/out")))) {
      // A member that failed halfway must not leave its temporary file behind.
      for (const QString& f : filesBelow(d(QStringLiteral("/out")))) {
        EXPECT_FALSE(f.contains(QStringLiteral(".kvtmp-")));
      }
    }
    // The answer is ignored: listing a damaged archive may succeed or fail, but it must return.
    callUnZip(R"(-l "C:\a.zip")");
  }
}

TEST_F(ZipExtract, CrcMismatchLeavesNoFile) {
  // The stored CRC is deliberately not that of "payload", so the mismatch shows only after the
  // data is read. The bad member must leave nothing, and the next one is still extracted.
  archive(zipArchive({{.name = "bad.txt", .data = "payload", .crc = 0x12345678}, {.name = "fine.txt", .data = "fine"}}));
  const Answer a = extract();
  EXPECT_NE(a.result, 0);
  EXPECT_NE(a.text.find("error: bad.txt ("), std::string::npos) << a.text;
  EXPECT_FALSE(QFileInfo::exists(d(QStringLiteral("/out/bad.txt"))));
  EXPECT_EQ(readBytes(d(QStringLiteral("/out/fine.txt"))), "fine");
}

TEST_F(ZipExtract, DirectoryOrderOtherThanTheDataOrder) {
  // Members are matched to the decoder by their data's position, whatever
  // order the central directory lists them in.
  archive(zipArchive({{.name = "one.txt", .data = "1"}, {.name = "two.txt", .data = "22"}, {.name = "three.txt", .data = "333"}},
                     {2, 0, 1}));
  // The directory lists three, one, two, while the data lies as one, two, three. The contents
  // differ, so a member paired with the wrong data would fail its check.
  const Answer a = extract();
  EXPECT_EQ(a.result, 0) << a.text;
  EXPECT_EQ(readBytes(d(QStringLiteral("/out/one.txt"))), "1");
  EXPECT_EQ(readBytes(d(QStringLiteral("/out/two.txt"))), "22");
  EXPECT_EQ(readBytes(d(QStringLiteral("/out/three.txt"))), "333");
}

// Packs the input as a bare Deflate stream: the negative window size -15 leaves out the zlib
// header and trailer, which is the form ZIP method 8 holds.
std::string rawDeflate(const std::string& input) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  // deflateBound gives the largest possible output, so a single deflate call with Z_FINISH can
  // complete the stream; the string is then cut to total_out.
  std::string out(deflateBound(&z, input.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  z.avail_in = static_cast<uInt>(input.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST_F(ZipExtract, StreamLongerThanDeclaredIsStopped) {
  // 8 MB of zeros in some 8 KB, declared as 100 bytes.
  const std::string zeros(8 << 20, '\0');
  const std::string packed = rawDeflate(zeros);
  archive(zipArchive({{.name = "bomb.bin", .data = packed, .crc = crc32Zip(reinterpret_cast<const uint8_t*>(zeros.data()), 100),
                       .method = 8, .originalSize = 100},
                      {.name = "after.txt", .data = "after"}}));
  // The CRC covers just the first 100 zeros, so a reader that stopped at the declared size would
  // find both size and CRC correct. The failure must therefore come from noticing that the stream
  // goes on.
  const Answer a = extract();
  EXPECT_NE(a.result, 0);
  EXPECT_NE(a.text.find("error: bomb.bin ("), std::string::npos) << a.text;
  EXPECT_NE(a.text.find("runs past its declared size"), std::string::npos) << a.text;
  EXPECT_NE(a.text.find("bomb.bin"), std::string::npos) << a.text;
  EXPECT_FALSE(QFileInfo::exists(d(QStringLiteral("/out/bomb.bin"))));
  EXPECT_EQ(readBytes(d(QStringLiteral("/out/after.txt"))), "after");
}

TEST_F(ZipExtract, DeclaredTotalsAndEntryCountAreCapped) {
  std::vector<ZipMemberFixture> many;
  for (int i = 0; i < 30; ++i) many.push_back({.name = "f" + std::to_string(i), .data = "x"});
  archive(zipArchive(many));
  Report report;
  Limits limits;
  limits.maxEntries = 20;
  // extractZip is called directly because the command line has no way to pass Limits.
  extractZip(c(QStringLiteral("/a.zip")), d(QStringLiteral("/out")), report, limits);
  EXPECT_TRUE(report.failed());
  EXPECT_NE(report.text().find("more than the limit of 20"), std::string::npos) << report.text();
  // f0 would fit within the 20 allowed entries, but the count is checked before anything is
  // written.
  EXPECT_FALSE(QFileInfo::exists(d(QStringLiteral("/out/f0"))));

  archive(zipArchive({{.name = "huge", .data = "x", .originalSize = 0xFFFFFFF0}, {.name = "huge2", .data = "x", .originalSize = 0xFFFFFFF0}}));
  Report sizeReport;
  Limits small;
  // Each member declares 4,294,967,280 bytes, 16 below this limit of 4,294,967,296, so only their
  // sum goes over it. Really they hold one byte each: the declared sizes are what counts.
  small.maxTotalBytes = uint64_t(1) << 32;
  extractZip(c(QStringLiteral("/a.zip")), d(QStringLiteral("/out")), sizeReport, small);
  EXPECT_TRUE(sizeReport.failed());
  EXPECT_NE(sizeReport.text().find("declares"), std::string::npos) << sizeReport.text();
  EXPECT_FALSE(QFileInfo::exists(d(QStringLiteral("/out/huge"))));
}

TEST_F(ZipExtract, ListingColumns) {
  archive(zipArchive({{.name = "docs/", .data = "", .external = 0x10}, {.name = "docs/a.txt", .data = "hello", .external = 0x21}}));
  const Answer a = callUnZip(R"(-l "C:\a.zip")");
  EXPECT_EQ(a.result, 0) << a.text;
  EXPECT_NE(a.text.find("Stored"), std::string::npos);
  EXPECT_NE(a.text.find("2023-12-20 12:00:00"), std::string::npos) << a.text;
  // Attribute 0x21 is read-only (0x01) plus archive (0x20), shown as R and A with dashes between.
  // The 0x10 on "docs/" marks a directory, which is why the count is one file and one folder.
  EXPECT_NE(a.text.find("R---A"), std::string::npos);
  char crc[12];
  // The CRC is expected as eight upper-case hex digits with leading zeros, which fit the 12-byte
  // buffer along with the terminator.
  std::snprintf(crc, sizeof crc, "%08X", crc32Zip(reinterpret_cast<const uint8_t*>("hello"), 5));
  EXPECT_NE(a.text.find(crc), std::string::npos);
  EXPECT_NE(a.text.find("1 files, 1 folders"), std::string::npos);
  const Answer missing = callUnZip(R"(-l "C:\none.zip")");
  EXPECT_NE(missing.result, 0);
  EXPECT_NE(missing.text.find("cannot be opened"), std::string::npos);
}

}  // namespace
}  // namespace kavrel::arc
