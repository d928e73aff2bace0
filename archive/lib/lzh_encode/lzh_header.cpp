// lzh_header.cpp: building level-2 headers; walking the headers of an
// existing archive.
#include "archive/lib/lzh_encode/lzh_header.h"

#include <cstring>

#include "archive/lib/lzh_encode/lzh_names.h"
#include "archive/lib/lzh_encode/lzh_writer.h"

namespace kavrel::lzh {
namespace {

// OS id of the headers we write: MS-DOS, whose attribute byte we store.
constexpr uint8_t osId = 'M';
// Gap between 1601, where Windows file times start, and 1970, counted in steps of 100 nanoseconds.
constexpr uint64_t fileTimeUnixEpoch = 116444736000000000ull;

// Appends the low bytes of value, lowest first; anything above the given byte count is dropped.
void putLe(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Overwrites bytes that must already be in out; it never grows the vector. buildHeader uses it for
// the fields that are known only at the end.
void setLe(std::vector<uint8_t>& out, size_t at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The size field counts itself and the type byte as well as the data, so two bytes of data give a
// size of 5. The walk in parseArchive steps by this same count.
void putExtension(std::vector<uint8_t>& out, uint8_t type, const std::string& data) {
  putLe(out, 3 + data.size(), 2);
  out.push_back(type);
  out.insert(out.end(), data.begin(), data.end());
}

uint64_t le(const uint8_t* p, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
  return value;
}

}  // namespace

std::vector<uint8_t> buildHeader(const HeaderFields& fields) {
  // Folder part (every component for a folder) and file part of the name.
  std::string folderPart, filePart;
  // A folder has an empty file part. Its file name extension is still written, with no data, while
  // the UTF-16 one is left out.
  if (fields.isFolder) {
    folderPart = fields.archiveName;
  } else {
    // "a/b/c.txt" splits into "a/b" and "c.txt"; the slash itself goes to neither part, and the
    // folder extensions add their own closing separator.
    const size_t slash = fields.archiveName.rfind('/');
    if (slash != std::string::npos) folderPart = fields.archiveName.substr(0, slash);
    filePart = slash == std::string::npos ? fields.archiveName : fields.archiveName.substr(slash + 1);
  }
  const std::optional<std::string> folderCp932 = toCp932(folderPart);
  const std::optional<std::string> fileCp932 = toCp932(filePart);
  const bool needsUtf16 = !folderCp932 || !fileCp932;

  std::vector<uint8_t> out;
  out.reserve(128 + 3 * fields.archiveName.size());
  putLe(out, 0, 2);  // header length, set below
  out.insert(out.end(), fields.method, fields.method + 5);
  putLe(out, fields.packedSize, 4);
  putLe(out, fields.originalSize, 4);
  putLe(out, fields.modificationTime, 4);
  out.push_back(0x20);
  out.push_back(2);
  putLe(out, fields.dataCrc, 2);
  out.push_back(osId);

  // The CRC value lies behind its extension's two size bytes and type byte. The fixed part is 24
  // bytes long, so this is 27.
  const size_t crcAt = out.size() + 3;
  putExtension(out, 0x00, std::string(2, '\0'));
  std::string codePage;
  // 932 is 0x03A4, so the four data bytes are A4 03 00 00.
  codePage.push_back(static_cast<char>(932 & 0xFF));
  codePage.push_back(static_cast<char>(932 >> 8));
  codePage.append(2, '\0');
  putExtension(out, 0x46, codePage);
  putExtension(out, 0x01, fileCp932 ? *fileCp932 : toCp932Lossy(filePart));
  if (!folderPart.empty()) {
    std::string folder = folderCp932 ? *folderCp932 : toCp932Lossy(folderPart);
    // Replacing single bytes is sound here because the second byte of a CP932 character is never
    // 0x2F.
    for (char& c : folder)
      if (c == '/') c = static_cast<char>(0xFF);
    folder.push_back(static_cast<char>(0xFF));
    putExtension(out, 0x02, folder);
  }
  // The braces make a string of two characters, so the attributes take two bytes with the upper
  // one zero.
  putExtension(out, 0x40, std::string{static_cast<char>(fields.attributes), '\0'});
  std::string times;
  // The seconds are widened to 64 bits before the multiplication, which would overflow 32 bits
  // after 429 seconds.
  const uint64_t fileTime = fileTimeUnixEpoch + uint64_t{fields.modificationTime} * 10000000ull;
  // The one time we have fills all three 8-byte slots, 24 bytes in total.
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 8; ++i) times.push_back(static_cast<char>(fileTime >> (8 * i)));
  putExtension(out, 0x41, times);
  if (needsUtf16) {
    if (!filePart.empty()) putExtension(out, 0x44, toUtf16le(filePart));
    if (!folderPart.empty()) {
      std::string folder = toUtf16le(folderPart);
      // Both bytes of a unit are compared, since a character such as U+012F also has 0x2F as its
      // low byte. A separator becomes the unit 0xFFFF.
      for (size_t i = 0; i + 1 < folder.size(); i += 2)
        if (folder[i] == '/' && folder[i + 1] == 0) folder[i] = folder[i + 1] = static_cast<char>(0xFF);
      folder.append(2, static_cast<char>(0xFF));
      putExtension(out, 0x45, folder);
    }
  }
  putLe(out, 0, 2);  // end of the extension headers
  // Some readers take a length byte of 0 for the end of the archive.
  if (out.size() % 256 == 0) out.push_back(0);
  // The length goes in before the CRC because the CRC covers it, along with any padding byte. The
  // CRC's own two bytes are still zero while it is computed.
  setLe(out, 0, out.size(), 2);
  setLe(out, crcAt, crc16(out.data(), out.size()), 2);
  return out;
}

// Trailing separators are dropped too, so "Dir\Sub\" and "dir/sub" give the same key.
std::string nameKey(const std::string& name) {
  std::string key = name;
  for (char& c : key) {
    // Working by bytes leaves other UTF-8 characters intact, as all bytes of a multi-byte sequence
    // are 0x80 or above.
    if (c == '\\') c = '/';
    else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  while (!key.empty() && key.back() == '/') key.pop_back();
  return key;
}

std::optional<std::vector<ExistingMember>> parseArchive(uint64_t archiveSize, ReadAt readAt, void* context,
                                                        std::string& error) {
  std::vector<ExistingMember> members;
  uint64_t offset = 0;
  std::vector<uint8_t> header;
  while (offset < archiveSize) {
    uint8_t first = 0;
    if (!readAt(context, offset, &first, 1)) break;
    if (first == 0) break;  // end mark
    uint8_t fixed[26];
    // 24 bytes are enough for every field read from this buffer; the last one used is the level at
    // index 20.
    if (archiveSize - offset < 24 || !readAt(context, offset, fixed, std::min<uint64_t>(26, archiveSize - offset))) {
      error = "truncated member header";
      return std::nullopt;
    }
    if (fixed[2] != '-' || fixed[6] != '-') {
      error = "not an LZH archive";
      return std::nullopt;
    }
    const int level = fixed[20];
    const uint64_t packed = le(fixed + 7, 4);
    uint64_t headerSize = 0;
    int sizeField = 2;
    uint64_t extensionsAt = 0, extensionsEnd = 0;
    if (level == 0 || level == 1) {
      // The first byte leaves out itself and the byte after it: a value of 25 means a header of 27
      // bytes.
      headerSize = uint64_t{fixed[0]} + 2;
      if (level == 1) {
        // At level 1 the last two bytes of the base header are the size of the first extension.
        // The extensions follow it and are counted in the packed size, so their end is bounded by
        // the end of the member.
        extensionsAt = offset + headerSize - 2;
        extensionsEnd = offset + headerSize + packed;
      }
    } else if (level == 2) {
      headerSize = le(fixed, 2);
      extensionsAt = offset + 24;
      extensionsEnd = offset + headerSize;
    } else if (level == 3) {
      uint8_t size[4];
      if (archiveSize - offset < 28 || !readAt(context, offset + 24, size, 4)) {
        error = "truncated member header";
        return std::nullopt;
      }
      headerSize = le(size, 4);
      sizeField = 4;
      extensionsAt = offset + 28;
      extensionsEnd = offset + headerSize;
    } else {
      error = "unknown header level";
      return std::nullopt;
    }
    const uint64_t length = headerSize + packed;
    // Comparing with the bytes left avoids adding to offset. The minimum of 22 keeps the name
    // length byte at index 21 inside the header and guarantees that the outer loop moves forward.
    if (headerSize < 22 || length > archiveSize - offset) {
      error = "truncated member";
      return std::nullopt;
    }
    std::string folderName, fileName, utf16File, utf16Folder;
    bool utf8 = false;
    if (level <= 1) {
      header.resize(headerSize);
      readAt(context, offset, header.data(), headerSize);
      // The name is cut at the end of the header when its length byte claims more.
      const size_t nameLength = std::min<size_t>(header[21], headerSize - 22);
      fileName.assign(reinterpret_cast<const char*>(header.data() + 22), nameLength);
    }
    // Extension headers: size, type, data; size 0 ends the list.
    for (uint64_t at = extensionsAt; at != 0 && at + sizeField <= extensionsEnd;) {
      uint8_t sizeBytes[4];
      if (!readAt(context, at, sizeBytes, sizeField)) break;
      const uint64_t size = le(sizeBytes, sizeField);
      if (size == 0) break;
      // A size must leave room for the type byte, so data[0] exists below and at always advances.
      if (size <= static_cast<uint64_t>(sizeField) || at + size > extensionsEnd) {
        error = "damaged extension header";
        return std::nullopt;
      }
      std::string data(size - static_cast<uint64_t>(sizeField), '\0');
      readAt(context, at + sizeField, data.data(), data.size());
      const uint8_t type = static_cast<uint8_t>(data[0]);
      const std::string body = data.substr(1);
      // At level 1 this replaces the name taken from the base header.
      if (type == 0x01) fileName = body;
      else if (type == 0x02) folderName = body;
      else if (type == 0x44) utf16File = body;
      else if (type == 0x45) utf16Folder = body;
      else if (type == 0x46 && body.size() == 4 && le(reinterpret_cast<const uint8_t*>(body.data()), 4) == 65001) utf8 = true;
      at += size;
    }
    std::string name = folderName;
    for (char& c : name)
      if (static_cast<uint8_t>(c) == 0xFF) c = '/';
    // The 0xFF bytes are already slashes here, so a folder stored with its closing separator does
    // not get a second one.
    if (!name.empty() && name.back() != '/') name.push_back('/');
    name += fileName;
    for (char& c : name)
      if (static_cast<uint8_t>(c) == 0xFF) c = '/';
    ExistingMember member;
    member.offset = offset;
    member.length = length;
    // Separators were replaced before decoding, as 0xFF is not a character for the converter to
    // handle.
    member.name = utf8 ? name : fromCp932(name);
    if (!utf16File.empty() || !utf16Folder.empty()) {
      // The UTF-16 names, where present, are the exact ones.
      std::string units = utf16Folder;
      for (size_t i = 0; i + 1 < units.size(); i += 2)
        if (static_cast<uint8_t>(units[i]) == 0xFF && static_cast<uint8_t>(units[i + 1]) == 0xFF) units[i] = '/', units[i + 1] = 0;
      std::string fixedFolder = fromUtf16le(units);
      if (!fixedFolder.empty() && fixedFolder.back() != '/') fixedFolder.push_back('/');
      // Either UTF-16 part may be present alone; the other half is then cut from the decoded name
      // at its last slash. With only a UTF-16 file name, "dir/x_.txt" keeps "dir/" and takes the
      // new file part.
      const size_t slash = member.name.rfind('/');
      const std::string file = utf16File.empty() ? (slash == std::string::npos ? member.name : member.name.substr(slash + 1))
                                                 : fromUtf16le(utf16File);
      member.name = (utf16Folder.empty() ? (slash == std::string::npos ? std::string() : member.name.substr(0, slash + 1))
                                         : fixedFolder) + file;
    }
    // Older headers separate folders with "\\" (after decoding, so that the
    // second byte of a CP932 character is never taken for one).
    for (char& c : member.name)
      if (c == '\\') c = '/';
    members.push_back(member);
    // Header and data are skipped together, so the data is never read and offset lands on the next
    // header or the end mark.
    offset += length;
  }
  return members;
}

}  // namespace kavrel::lzh
