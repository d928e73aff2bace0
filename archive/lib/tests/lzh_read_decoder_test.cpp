// The workers' own LZH decoder gives back every byte our writer and jlha
// packed, with each method; on damaged or cut data it gives the exact bytes
// or "not proven", never other bytes and never a read outside its buffers.
#include "archive/lib/tests/arclib_fixture.h"
#include "archive/lib/tests/drives_fixture.h"

#include "archive/lib/archive_file.h"
#include "archive/lib/format/lzh_index.h"
#include "archive/lib/lzh_read_decoder.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <map>

namespace kavrel::arc {
namespace {

using namespace kavrel::arc::testing;

// Packs four known files with our writer and with jlha, then decodes each member straight from the
// archive's file descriptor and compares the result with the original bytes. The index gives a
// member's offset, sizes, CRC and method; the method is turned into window bits here (13 bits are
// 8 KiB, 16 are 64 KiB), and 0 marks a member the tests skip. files_ holds the originals by bare
// file name, and decodeMember is the single way into the decoder for both tests.
int dictionaryBitsOf(const std::string& method) {
  return method == "-lh5-" ? 13 : method == "-lh6-" ? 15 : method == "-lh7-" ? 16 : 0;
}

class LzhStreamDecoderTest : public DrivesTest {
 protected:
  void SetUp() override {
    // Text, a run of one byte (matches at distance one), noise with repeats
    // farther apart than the smaller windows, and a file longer than the
    // decoder's output chunk.
    std::string text;
    // 31 and 977 share no factor, so the numbers run through all 977 values before they repeat. A
    // full round is 16499 bytes, farther back than an 8 KiB window reaches.
    for (int line = 0; text.size() < 300000; ++line) text += "line " + std::to_string(line * 31 % 977) + " of text\n";
    files_["text.txt"] = text;
    files_["run.bin"] = std::string(70000, 'x') + "end";
    const std::string noise = randomBytes(20000, 3);
    // The second copy of the noise starts 60000 bytes after the first, within reach of a 64 KiB
    // window but not of a 32 KiB one. The third starts 20100 bytes after the second, which 32 KiB
    // reaches and 8 KiB does not.
    files_["far.bin"] = noise + std::string(40000, '.') + noise + randomBytes(100, 4) + noise;
    files_["tiny.txt"] = "ab";
    QDir().mkpath(c(QStringLiteral("/src")));
    for (const auto& [name, bytes] : files_) writeBytes(c(QStringLiteral("/src/") + QString::fromStdString(name)), bytes);
  }

  // The archives made, by name.
  std::vector<QString> archives() {
    // An archive is listed only if its writer succeeded, so a machine without jlha gets a shorter
    // list.
    std::vector<QString> made;
    if (callUnlha(R"(a -d1 "C:\ours.lzh" "C:\src\")").result == 0) made.push_back(QStringLiteral("ours.lzh"));
    const std::string src = c(QStringLiteral("/src")).toStdString();
    for (const char* level : {"5", "6", "7"})
      if (run("cd '" + src + "' && jlha ao" + level + "q ../jlha" + level + ".lzh *") == 0)
        made.push_back(QStringLiteral("jlha%1.lzh").arg(QLatin1String(level)));
    return made;
  }

  std::map<std::string, std::string> files_;
};

struct Decoded {
  bool proven = false;
  std::string bytes;
};

// The bytes are collected as the decoder hands them out, before its verdict is known, so they
// count only when proven is true. packedSize is a parameter of its own so that a test can claim
// less data than the index states.
Decoded decodeMember(int fd, const LzhMember& m, uint64_t packedSize) {
  LzhStreamDecoder decoder;
  Decoded out;
  out.proven = decoder.decode({fd, m.dataOffset, packedSize, m.originalSize, m.crc, dictionaryBitsOf(m.method)},
                              [&](const uint8_t* data, size_t size) {
                                out.bytes.append(reinterpret_cast<const char*>(data), size);
                                return true;
                              });
  return out;
}

TEST_F(LzhStreamDecoderTest, GivesBackEveryMemberOfEveryWriterAndMethod) {
  const std::vector<QString> made = archives();
  ASSERT_FALSE(made.empty());
  std::map<std::string, int> methods;
  for (const QString& archive : made) {
    SCOPED_TRACE(archive.toStdString());
    Report unused;
    const std::optional<ArchiveFile> file = openArchiveFile(c(QLatin1Char('/') + archive), unused);
    ASSERT_TRUE(file);
    for (const LzhMember& m : readLzhIndex(file->fd(), file->size(), 100).members) {
      if (dictionaryBitsOf(m.method) == 0) continue;
      SCOPED_TRACE(m.name + " " + m.method);
      ++methods[m.method];
      const Decoded d = decodeMember(file->fd(), m, m.packedSize);
      EXPECT_TRUE(d.proven);
      // Only the last part of the stored name is looked up, whatever folder the writer put before
      // it; a name that was never packed makes at() throw and fails the test.
      EXPECT_EQ(d.bytes, files_.at(QFileInfo(QString::fromStdString(m.name)).fileName().toStdString()));
    }
  }
  // Members with other methods are skipped above, so this shows that the loop really decoded
  // something with the largest window.
  EXPECT_GT(methods["-lh7-"], 0);
}

TEST_F(LzhStreamDecoderTest, DamagedOrCutDataIsNeverProvenWrong) {
  for (const QString& archive : archives()) {
    SCOPED_TRACE(archive.toStdString());
    const QString host = c(QLatin1Char('/') + archive);
    const std::string original = readBytes(host);
    Report unused;
    std::vector<LzhMember> members;
    {
      const std::optional<ArchiveFile> file = openArchiveFile(host, unused);
      ASSERT_TRUE(file);
      // The index is read from the undamaged archive, so its offsets, sizes and CRC stay right for
      // the damaged copies, which have the same length.
      members = readLzhIndex(file->fd(), file->size(), 100).members;
    }
    for (const LzhMember& m : members) {
      // Below 8 bytes the cuts further down would leave next to nothing, and an unsigned size
      // under 2 would wrap around at "- 2".
      if (dictionaryBitsOf(m.method) == 0 || m.packedSize < 8) continue;
      const std::string& expected = files_.at(QFileInfo(QString::fromStdString(m.name)).fileName().toStdString());
      for (int k = 0; k < 40; ++k) {
        std::string bytes = original;
        // Forty evenly spaced places, all inside the packed data: with 1000 packed bytes, k = 39
        // hits offset 975. The headers are never touched.
        const uint64_t at = m.dataOffset + (m.packedSize * static_cast<uint64_t>(k)) / 40;
        // The mask is 0x11, 0x22, 0x44 or 0x88 in turn, never zero, so the byte always changes, by
        // one bit in each half.
        bytes[at] = static_cast<char>(bytes[at] ^ (0x11 << (k % 4)));
        writeBytes(c(QStringLiteral("/bad.lzh")), bytes);
        const std::optional<ArchiveFile> file = openArchiveFile(c(QStringLiteral("/bad.lzh")), unused);
        ASSERT_TRUE(file);
        const Decoded d = decodeMember(file->fd(), m, m.packedSize);
        // A changed bit need not alter the output, so "proven" is allowed after damage, but only
        // with the exact original bytes.
        if (d.proven) EXPECT_EQ(d.bytes, expected) << m.name << " byte " << at;
      }
      const std::optional<ArchiveFile> file = openArchiveFile(host, unused);
      ASSERT_TRUE(file);
      // Half of the data can never be enough, while a loss of two bytes at the end may be
      // harmless, so the next check asks for the right bytes only if the decoder vouches for them.
      EXPECT_FALSE(decodeMember(file->fd(), m, m.packedSize / 2).proven) << m.name;
      const Decoded shorter = decodeMember(file->fd(), m, m.packedSize - 2);
      if (shorter.proven) EXPECT_EQ(shorter.bytes, expected) << m.name;
    }
  }
}

}  // namespace
}  // namespace kavrel::arc
