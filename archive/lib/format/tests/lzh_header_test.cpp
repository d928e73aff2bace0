// The LZH header reader and writer: what we write reads back field for
// field, every damaged byte of a header is caught, and the levels other
// writers use are read with their checks.
#include "archive/lib/format/archive_time.h"
#include "archive/lib/format/crc.h"
#include "archive/lib/format/lzh_header.h"
#include "archive/lib/format/lzh_index.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <limits>

namespace kavrel::arc {
namespace {

// An archive in memory behind a descriptor, as the readers take it.
class MemoryArchive {
 public:
  explicit MemoryArchive(const std::vector<uint8_t>& bytes) : fd_(memfd_create("archive", MFD_CLOEXEC)), size_(bytes.size()) {
    if (!bytes.empty()) {
      EXPECT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
  }
  ~MemoryArchive() { ::close(fd_); }
  int fd() const { return fd_; }
  uint64_t size() const { return size_; }

 private:
  int fd_;
  uint64_t size_;
};

std::vector<uint8_t> memberOf(const LzhHeaderFields& fields, const std::string& data) {
  std::vector<uint8_t> bytes = buildLzhHeader(fields);
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}

LzhHeaderFields storedFields(const std::string& name, const std::string& data) {
  LzhHeaderFields f;
  f.archiveName = name;
  f.packedSize = f.originalSize = data.size();
  f.modificationTime = 1700000000;
  f.dataCrc = crc16Arc(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  return f;
}

TEST(LzhHeader, WhatWeWriteReadsBack) {
  struct Row {
    std::string name;
    bool isFolder;
    uint64_t original;
  } rows[] = {
      {"a.txt", false, 5},
      {"dir/sub/日本語.txt", false, 1},
      {"한국어/파일.txt", false, 3},  // no CP932 form: UTF-16 names besides
      {"folder/inner", true, 0},
      {"big.bin", false, uint64_t{5} << 30},  // 64-bit sizes
      {std::string(300, 'n'), false, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LzhHeaderFields f;
    f.archiveName = row.name;
    f.isFolder = row.isFolder;
    std::memcpy(f.method, row.isFolder ? "-lhd-" : "-lh7-", 6);
    f.originalSize = row.original;
    f.packedSize = row.isFolder ? 0 : 1;
    f.modificationTime = 1700000001;
    f.dataCrc = 0xBEEF;
    f.attributes = row.isFolder ? kAttributeDirectory : (kAttributeArchive | kAttributeReadOnly);
    const std::vector<uint8_t> bytes = memberOf(f, row.isFolder ? "" : "x");
    ASSERT_NE(buildLzhHeader(f).size() % 256, 0u);
    const MemoryArchive archive(bytes);
    LzhMember m;
    std::string error;
    ASSERT_TRUE(readLzhHeader(archive.fd(), 0, archive.size(), m, error)) << error;
    EXPECT_EQ(m.name, row.name);
    EXPECT_EQ(m.isFolder, row.isFolder);
    EXPECT_EQ(m.originalSize, row.original);
    EXPECT_EQ(m.packedSize, f.packedSize);
    EXPECT_EQ(m.crc, 0xBEEF);
    EXPECT_EQ(m.level, 2);
    EXPECT_EQ(m.mtimeNs, int64_t{1700000001} * 1000000000);
    EXPECT_EQ(m.dosAttributes, f.attributes);
    EXPECT_EQ(m.dataOffset, buildLzhHeader(f).size());
  }
}

// Any one byte of a header changed is refused, never read as another
// member: the header CRC covers all of it.
TEST(LzhHeader, EveryChangedByteOfOurHeaderIsCaught) {
  const std::string data = "some data";
  const std::vector<uint8_t> good = memberOf(storedFields("folder/name.txt", data), data);
  const size_t headerSize = good.size() - data.size();
  for (size_t at = 0; at < headerSize; ++at) {
    for (uint8_t delta : {uint8_t{1}, uint8_t{0x80}, uint8_t{8}}) {
      std::vector<uint8_t> bad = good;
      bad[at] = static_cast<uint8_t>(bad[at] + delta);
      const MemoryArchive archive(bad);
      LzhMember m;
      std::string error;
      EXPECT_FALSE(readLzhHeader(archive.fd(), 0, archive.size(), m, error)) << "byte " << at << " + " << int(delta);
    }
  }
}

// Levels 0 and 1 as older writers made them: the checksum is checked,
// names use "\" between folders, the Unix extension of level 0 is read.
std::vector<uint8_t> level0or1(int level, const std::string& name, const std::string& data, bool unixExtension) {
  std::vector<uint8_t> h = {0, 0};
  const char* method = "-lh0-";
  h.insert(h.end(), method, method + 5);
  auto put32 = [&h](uint32_t v) {
    for (int i = 0; i < 4; ++i) h.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put32(static_cast<uint32_t>(data.size()) + (level == 1 ? 7 : 0));
  put32(static_cast<uint32_t>(data.size()));
  put32(0x57948000);  // 2023-12-20 16:00:00 local
  h.push_back(0x20);
  h.push_back(static_cast<uint8_t>(level));
  h.push_back(static_cast<uint8_t>(name.size()));
  h.insert(h.end(), name.begin(), name.end());
  const uint16_t crc = crc16Arc(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  h.push_back(crc & 0xFF);
  h.push_back(crc >> 8);
  if (level == 0 && unixExtension) {
    h.push_back('U');
    h.push_back(0);
    put32(1700000000);
    h.push_back(0xA4);  // 0644
    h.push_back(0x81);
    h.insert(h.end(), 4, 0);
  }
  if (level == 1) {
    h.push_back('W');
    h.push_back(7);  // next: a 0x54 Unix time header of 7 bytes
    h.push_back(0);
  }
  h[0] = static_cast<uint8_t>(h.size() - 2);
  uint8_t sum = 0;
  for (size_t i = 2; i < h.size(); ++i) sum = static_cast<uint8_t>(sum + h[i]);
  h[1] = sum;
  if (level == 1) {
    h.push_back(0x54);
    put32(1700000000);
    h.push_back(0);
    h.push_back(0);
  }
  h.insert(h.end(), data.begin(), data.end());
  return h;
}

TEST(LzhHeader, OlderLevelsAreCheckedAndRead) {
  for (int level : {0, 1}) {
    SCOPED_TRACE(level);
    const std::vector<uint8_t> bytes = level0or1(level, "dir\\file.txt", "payload", true);
    const MemoryArchive archive(bytes);
    LzhMember m;
    std::string error;
    ASSERT_TRUE(readLzhHeader(archive.fd(), 0, archive.size(), m, error)) << error;
    EXPECT_EQ(m.name, "dir\\file.txt");
    EXPECT_EQ(m.packedSize, 7u);
    EXPECT_EQ(m.endOffset(), bytes.size());
    EXPECT_EQ(m.mtimeNs, int64_t{1700000000} * 1000000000);
    if (level == 0) {
      EXPECT_EQ(m.unixMode, 0100644u);
    }
    std::vector<uint8_t> bad = bytes;
    bad[23] ^= 0x01;  // inside the name: the checksum no longer adds up
    const MemoryArchive damaged(bad);
    EXPECT_FALSE(readLzhHeader(damaged.fd(), 0, damaged.size(), m, error));
    EXPECT_NE(error.find("checksum"), std::string::npos) << error;
  }
}

// Windows times outside what nanoseconds since 1970 can hold give nothing
// (the header's other stamp stays), never a wrapped date.
TEST(ArchiveTime, WindowsTimesAtTheEdges) {
  struct Row {
    uint64_t windowsTime;
    std::optional<int64_t> ns;
  } rows[] = {
      {0, std::nullopt},
      {116444736000000000ull, 0},
      {116444736000000000ull + 10000000ull, 1000000000},
      {1, std::nullopt},  // 1601: before what int64 nanoseconds reach
      {116444736000000000ull - 10000000ull, -1000000000},
      {std::numeric_limits<uint64_t>::max(), std::nullopt},
      {116444736000000000ull + uint64_t(std::numeric_limits<int64_t>::max() / 100), (std::numeric_limits<int64_t>::max() / 100) * 100},
      {116444736000000000ull + uint64_t(std::numeric_limits<int64_t>::max() / 100) + 1, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.windowsTime);
    EXPECT_EQ(windowsTimeNs(row.windowsTime), row.ns);
  }
}

// The offset of the first extended header of the given type in one of our
// level-2 headers (its size field), or 0.
size_t extensionAt(const std::vector<uint8_t>& bytes, uint8_t type) {
  for (size_t at = kLzhLevel2FirstExtensionOffset;;) {
    const size_t size = bytes[at] | bytes[at + 1] << 8;
    if (size == 0) return 0;
    if (bytes[at + 2] == type) return at;
    at += size;
  }
}

// The header CRC again, after a test changed the header.
void resealHeader(std::vector<uint8_t>& bytes) {
  const size_t headerSize = bytes[0] | bytes[1] << 8;
  const size_t crcAt = kLzhLevel2FirstExtensionOffset + 3;
  bytes[crcAt] = bytes[crcAt + 1] = 0;
  const uint16_t crc = crc16Arc(bytes.data(), headerSize);
  bytes[crcAt] = crc & 0xFF;
  bytes[crcAt + 1] = crc >> 8;
}

// One of our headers with its time headers turned into a type no reader
// knows, so that a test can add the ones it needs.
std::vector<uint8_t> withoutTimeHeaders(std::vector<uint8_t> bytes) {
  for (const uint8_t type : {kLzhExtWindowsTimes, kLzhExtUnixTime})
    if (const size_t at = extensionAt(bytes, type)) bytes[at + 2] = 0x7E;
  resealHeader(bytes);
  return bytes;
}

// One of our headers with an extended header added before its end mark,
// as other writers put Windows and Unix times.
std::vector<uint8_t> withExtension(std::vector<uint8_t> bytes, uint8_t type, const std::vector<uint8_t>& data) {
  size_t end = kLzhLevel2FirstExtensionOffset;
  while (const size_t size = bytes[end] | bytes[end + 1] << 8) end += size;
  std::vector<uint8_t> extension = {static_cast<uint8_t>(3 + data.size()), 0, type};
  extension.insert(extension.end(), data.begin(), data.end());
  bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(end), extension.begin(), extension.end());
  const size_t headerSize = (bytes[0] | bytes[1] << 8) + extension.size();
  bytes[0] = headerSize & 0xFF;
  bytes[1] = static_cast<uint8_t>(headerSize >> 8);
  resealHeader(bytes);
  return bytes;
}

std::vector<uint8_t> littleEndian(uint64_t value, int bytes) {
  std::vector<uint8_t> out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
  return out;
}

// Windows times for creation, modification and access, all the same.
std::vector<uint8_t> windowsTimes(uint64_t modified) {
  std::vector<uint8_t> out;
  for (int k = 0; k < 3; ++k) {
    const std::vector<uint8_t> one = littleEndian(modified, 8);
    out.insert(out.end(), one.begin(), one.end());
  }
  return out;
}

// Our headers carry the base time again as Windows times (creation,
// modification and access alike) and, last, as a Unix time: readers that
// misread the Windows times take the last time header.
TEST(LzhHeader, TheTimeIsRepeatedAsWindowsTimesAndLastAsUnixTime) {
  const std::vector<uint8_t> ours = memberOf(storedFields("dir/t.txt", "x"), "x");
  EXPECT_EQ(ours[15] | ours[16] << 8 | ours[17] << 16 | uint32_t{ours[18]} << 24, 1700000000u);
  const size_t windows = extensionAt(ours, kLzhExtWindowsTimes);
  const size_t unix = extensionAt(ours, kLzhExtUnixTime);
  ASSERT_NE(windows, 0u);
  ASSERT_GT(unix, windows);
  EXPECT_EQ(std::vector<uint8_t>(ours.begin() + windows + 3, ours.begin() + windows + 27),
            windowsTimes(windowsTimeOfUnixSeconds(1700000000)));
  ASSERT_EQ(ours[unix] | ours[unix + 1] << 8, 7);
  EXPECT_EQ(ours[unix + 3] | ours[unix + 4] << 8 | ours[unix + 5] << 16 | uint32_t{ours[unix + 6]} << 24, 1700000000u);
}

// A header whose Windows time is the largest value keeps its Unix time.
TEST(LzhHeader, AnExtremeWindowsTimeKeepsTheBaseTime) {
  std::vector<uint8_t> times = windowsTimes(windowsTimeOfUnixSeconds(1700000000));
  std::memset(times.data() + 8, 0xFF, 8);
  const std::vector<uint8_t> bytes = withExtension(withoutTimeHeaders(memberOf(storedFields("t.txt", "x"), "x")), kLzhExtWindowsTimes, times);
  const MemoryArchive archive(bytes);
  LzhMember m;
  std::string error;
  ASSERT_TRUE(readLzhHeader(archive.fd(), 0, archive.size(), m, error)) << error;
  EXPECT_EQ(m.mtimeNs, int64_t{1700000000} * 1000000000);
}

// A header may carry the time again as Windows times and a Unix-time
// header after them (ours do). A reader
// takes the Windows times first; the Unix time counts only where it is the
// one time beside the base header.
TEST(LzhHeader, TheUnixTimeHeaderCountsOnlyWithoutWindowsTimes) {
  const std::vector<uint8_t> plain = withoutTimeHeaders(memberOf(storedFields("t.txt", "x"), "x"));
  struct Row {
    const char* what;
    bool withWindowsTimes;
    int64_t expectedSeconds;
  } rows[] = {
      {"Windows times and a different Unix time", true, 1700000000},
      {"the Unix time alone", false, 1600000000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<uint8_t> bytes = plain;
    if (row.withWindowsTimes)
      bytes = withExtension(bytes, kLzhExtWindowsTimes, windowsTimes(windowsTimeOfUnixSeconds(1700000000)));
    bytes = withExtension(bytes, kLzhExtUnixTime, littleEndian(1600000000, 4));
    const MemoryArchive archive(bytes);
    LzhMember m;
    std::string error;
    ASSERT_TRUE(readLzhHeader(archive.fd(), 0, archive.size(), m, error)) << error;
    EXPECT_EQ(m.mtimeNs, row.expectedSeconds * 1000000000);
  }
}

// The attribute header only where the attributes are not the usual ones
// (0x20 for a file, 0x10 for a folder), byte 19 always the reserved 0x20
// (libarchive refuses anything else there). Either way the attributes read
// back, and a header of the earlier form, with an attribute header on
// every member, reads the same.
TEST(LzhHeader, AnAttributeHeaderOnlyForUnusualAttributes) {
  struct Row {
    const char* name;
    bool isFolder;
    uint8_t attributes;
    bool withHeader;
  } rows[] = {
      {"plain.txt", false, kAttributeArchive, false},
      {"readonly.txt", false, kAttributeArchive | kAttributeReadOnly, true},
      {".hidden", false, kAttributeArchive | kAttributeHidden, true},
      {".hiddenro", false, kAttributeArchive | kAttributeHidden | kAttributeReadOnly, true},
      {"folder", true, kAttributeDirectory, false},
      {".folder", true, kAttributeDirectory | kAttributeHidden, true},
      {"odd.bin", false, 0, true},  // no archive bit: not the usual file
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LzhHeaderFields f = storedFields(row.name, row.isFolder ? "" : "x");
    f.isFolder = row.isFolder;
    if (row.isFolder) std::memcpy(f.method, "-lhd-", 6);
    f.attributes = row.attributes;
    const std::vector<uint8_t> bytes = memberOf(f, row.isFolder ? "" : "x");
    EXPECT_EQ(bytes[19], 0x20);
    const size_t at = extensionAt(bytes, kLzhExtAttributes);
    EXPECT_EQ(at != 0, row.withHeader);
    if (at != 0) {
      EXPECT_EQ(bytes[at] | bytes[at + 1] << 8, 5);
      EXPECT_EQ(bytes[at + 3], row.attributes);
      EXPECT_EQ(bytes[at + 4], 0);
    }
    std::vector<std::vector<uint8_t>> forms = {bytes};
    if (!row.withHeader) forms.push_back(withExtension(bytes, kLzhExtAttributes, {row.attributes, 0}));
    for (const std::vector<uint8_t>& form : forms) {
      const MemoryArchive archive(form);
      LzhMember m;
      std::string error;
      ASSERT_TRUE(readLzhHeader(archive.fd(), 0, archive.size(), m, error)) << error;
      EXPECT_EQ(m.name, row.name);
      EXPECT_EQ(m.isFolder, row.isFolder);
      EXPECT_EQ(int{m.dosAttributes}, int{row.attributes});
    }
  }
}

TEST(LzhIndex, ReadsWholeOrSaysWhereItStopped) {
  std::vector<uint8_t> bytes;
  for (const char* name : {"a", "b", "c"}) {
    const std::vector<uint8_t> m = memberOf(storedFields(name, "data"), "data");
    bytes.insert(bytes.end(), m.begin(), m.end());
  }
  bytes.push_back(0);
  {
    const MemoryArchive archive(bytes);
    const LzhIndex index = readLzhIndex(archive.fd(), archive.size(), 10);
    EXPECT_TRUE(index.complete()) << index.error;
    EXPECT_EQ(index.members.size(), 3u);
    const LzhIndex capped = readLzhIndex(archive.fd(), archive.size(), 2);
    EXPECT_FALSE(capped.complete());
    EXPECT_EQ(capped.members.size(), 2u);
  }
  // The second header's length raised by 8: the index stops there.
  const size_t second = bytes.size() / 3;
  std::vector<uint8_t> bad = bytes;
  bad[second] = static_cast<uint8_t>(bad[second] + 8);
  const MemoryArchive archive(bad);
  const LzhIndex index = readLzhIndex(archive.fd(), archive.size(), 10);
  EXPECT_FALSE(index.complete());
  EXPECT_EQ(index.members.size(), 1u);
}

}  // namespace
}  // namespace kavrel::arc
