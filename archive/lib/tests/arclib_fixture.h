// arclib_fixture.h: building archives byte by byte for the library tests,
// and calling the C entries the way the program does.
//
// Hostile and damaged archives are made here, by the test, so that every
// fixture shows exactly which bytes it holds. lzhMember/lzhArchive write
// level-2 headers (header CRC included); zipArchive writes stored members
// with a central directory whose offsets a test may bend.
#pragma once

#include "archive/lib/format/crc.h"
#include "archive/lib/include/unlha32.h"
#include "archive/lib/include/unzip32.h"

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace kavrel::arc::testing {

inline void put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}
inline void put32(std::string& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

struct LzhMemberFixture {
  std::string method = "-lh0-";
  std::string name;        // raw bytes of the 0x01 header
  std::string folder;      // raw bytes of the 0x02 header (0xFF separated), none when empty
  std::string data;        // the stored data (for -lh0-: the original too)
  int64_t originalSize = -1;  // -1: data.size()
  int64_t crc = -1;           // -1: CRC of data
  uint32_t mtime = 1700000000;
  uint16_t unixMode = 0;      // 0x50 header when set
  std::string utf16Name;      // 0x44 header (raw UTF-16LE bytes) when set
  uint32_t codePage = 0;      // 0x46 header when set
  uint8_t attribute = 0x20;
  char osId = 'W';
};

inline std::string lzhMember(const LzhMemberFixture& s) {
  std::vector<std::string> headers;
  auto header = [&headers](uint8_t type, const std::string& payload) {
    std::string e(1, static_cast<char>(type));
    e += payload;
    headers.push_back(e);
  };
  header(0x00, std::string(2, '\0'));
  header(0x01, s.name);
  if (!s.folder.empty()) header(0x02, s.folder);
  {
    std::string a;
    put16(a, s.attribute);
    header(0x40, a);
  }
  if (s.unixMode) {
    std::string m;
    put16(m, s.unixMode);
    header(0x50, m);
  }
  if (!s.utf16Name.empty()) header(0x44, s.utf16Name);
  if (s.codePage) {
    std::string c;
    put32(c, s.codePage);
    header(0x46, c);
  }
  size_t total = 26;
  for (const std::string& e : headers) total += e.size() + 2;
  // Never a total that is a multiple of 256: readers take its low byte 0
  // for the end mark. Widen the CRC header by one byte.
  if (total % 256 == 0) headers[0] += '\0';
  std::string h;
  h += "  ";  // total size, set below
  h += s.method;
  put32(h, static_cast<uint32_t>(s.data.size()));
  put32(h, static_cast<uint32_t>(s.originalSize < 0 ? s.data.size() : s.originalSize));
  put32(h, s.mtime);
  h += static_cast<char>(0x20);
  h += static_cast<char>(2);
  const uint16_t crc = s.crc >= 0 ? static_cast<uint16_t>(s.crc)
                                  : crc16Arc(reinterpret_cast<const uint8_t*>(s.data.data()), s.data.size());
  put16(h, crc);
  h += s.osId;
  put16(h, static_cast<uint32_t>(headers[0].size() + 2));
  size_t crcAt = 0;
  for (size_t i = 0; i < headers.size(); ++i) {
    if (i == 0) crcAt = h.size() + 1;
    h += headers[i];
    put16(h, i + 1 < headers.size() ? static_cast<uint32_t>(headers[i + 1].size() + 2) : 0);
  }
  h[0] = static_cast<char>(h.size() & 0xFF);
  h[1] = static_cast<char>(h.size() >> 8);
  const uint16_t headerCrc = crc16Arc(reinterpret_cast<const uint8_t*>(h.data()), h.size());
  h[crcAt] = static_cast<char>(headerCrc & 0xFF);
  h[crcAt + 1] = static_cast<char>(headerCrc >> 8);
  return h + s.data;
}

inline std::string lzhArchive(const std::vector<LzhMemberFixture>& members) {
  std::string out;
  for (const LzhMemberFixture& m : members) out += lzhMember(m);
  out += '\0';
  return out;
}

struct ZipMemberFixture {
  std::string name;  // raw bytes
  std::string data;  // stored
  uint16_t flags = 0;
  uint16_t madeBy = 0x0014;  // MS-DOS
  uint32_t external = 0x20;
  uint16_t dosTime = 0x6000, dosDate = 0x5794;  // 2023-12-20 12:00:00
  int64_t cdOffset = -1;                        // bend the central directory's offset
  int64_t crc = -1;
  uint16_t method = 0;        // data is already in this method's form
  int64_t originalSize = -1;  // -1: data.size()
};

// The fields a local header and its central directory entry share, from
// "version needed" to "extra field length" (none).
inline void putZipHeaderFields(std::string& out, const ZipMemberFixture& m, uint32_t crc) {
  put16(out, 20);
  put16(out, m.flags);
  put16(out, m.method);
  put16(out, m.dosTime);
  put16(out, m.dosDate);
  put32(out, crc);
  put32(out, static_cast<uint32_t>(m.data.size()));
  put32(out, static_cast<uint32_t>(m.originalSize >= 0 ? m.originalSize : m.data.size()));
  put16(out, static_cast<uint32_t>(m.name.size()));
  put16(out, 0);
}

// cdOrder: the central directory's order of the members (default: as
// written).
inline std::string zipArchive(const std::vector<ZipMemberFixture>& members, std::vector<size_t> cdOrder = {}) {
  std::string out;
  std::vector<std::string> cdEntries;
  for (const ZipMemberFixture& m : members) {
    const uint32_t offset = static_cast<uint32_t>(out.size());
    const uint32_t crc = m.crc >= 0 ? static_cast<uint32_t>(m.crc)
                                    : crc32Zip(reinterpret_cast<const uint8_t*>(m.data.data()), m.data.size());
    std::string local;
    put32(local, 0x04034b50);
    putZipHeaderFields(local, m, crc);
    out += local + m.name + m.data;
    std::string c;
    put32(c, 0x02014b50);
    put16(c, m.madeBy);
    putZipHeaderFields(c, m, crc);
    put16(c, 0);
    put16(c, 0);
    put16(c, 0);
    put32(c, m.external);
    put32(c, m.cdOffset >= 0 ? static_cast<uint32_t>(m.cdOffset) : offset);
    cdEntries.push_back(c + m.name);
  }
  if (cdOrder.empty())
    for (size_t i = 0; i < members.size(); ++i) cdOrder.push_back(i);
  std::string cd;
  for (size_t i : cdOrder) cd += cdEntries[i];
  const uint32_t cdOffset = static_cast<uint32_t>(out.size());
  out += cd;
  std::string e;
  put32(e, 0x06054b50);
  put16(e, 0);
  put16(e, 0);
  put16(e, static_cast<uint32_t>(members.size()));
  put16(e, static_cast<uint32_t>(members.size()));
  put32(e, static_cast<uint32_t>(cd.size()));
  put32(e, cdOffset);
  put16(e, 0);
  return out + e;
}

inline void writeBytes(const QString& hostPath, const std::string& bytes) {
  QFile file(hostPath);
  if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write " + hostPath.toStdString());
  file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

inline std::string readBytes(const QString& hostPath) {
  QFile file(hostPath);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll().toStdString();
}

struct Answer {
  int32_t result = -1;
  std::string text;
};

// A buffer of size bytes (with a guard of 'Z's behind it), as the program
// passes one. Both entries share the type of UnlhaEntry.
inline Answer callThrough(UnlhaEntry entry, const std::string& line, uint32_t size) {
  std::vector<char> buffer(size + 16, 'Z');
  Answer a;
  a.result = entry(0, line.c_str(), buffer.data(), size);
  a.text = size > 0 ? std::string(buffer.data()) : std::string();
  return a;
}

inline Answer callUnlha(const std::string& line, uint32_t size = 30000) { return callThrough(Unlha, line, size); }
inline Answer callUnZip(const std::string& line, uint32_t size = 30000) { return callThrough(UnZip, line, size); }

// size bytes of noise (data that does not compress), the same for a seed.
inline std::string randomBytes(size_t size, quint32 seed) {
  std::string bytes(size, '\0');
  QRandomGenerator random(seed);
  for (char& ch : bytes) ch = static_cast<char>(random.generate() & 0xFF);
  return bytes;
}

// Runs a shell command line (peers writing fixtures); its exit status.
inline int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

}  // namespace kavrel::arc::testing
