// lzh_header_writer.cpp: building the level-2 headers we write (the layout
// is drawn in lzh_header.h).
#include "lzh_header.h"

#include "archive_time.h"
#include "byte_order.h"
#include "crc.h"
#include "name_codec.h"

#include <optional>

namespace kavrel::arc {
namespace {

// OS id of the headers we write: MS-DOS, whose attribute byte we store.
constexpr uint8_t kOsId = 'M';
constexpr uint32_t kCodePage932 = 932;

void putExtension(std::vector<uint8_t>& out, uint8_t type, const std::string& data) {
  putLe(out, 3 + data.size(), 2);
  out.push_back(type);
  out.insert(out.end(), data.begin(), data.end());
}

std::string leBytes(uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
  return out;
}

}  // namespace

std::vector<uint8_t> buildLzhHeader(const LzhHeaderFields& fields) {
  // Folder part (every component for a folder) and file part of the name.
  std::string folderPart, filePart;
  if (fields.isFolder) {
    folderPart = fields.archiveName;
  } else {
    const size_t slash = fields.archiveName.rfind('/');
    if (slash != std::string::npos) folderPart = fields.archiveName.substr(0, slash);
    filePart = slash == std::string::npos ? fields.archiveName : fields.archiveName.substr(slash + 1);
  }
  const std::optional<std::string> folderCp932 = encodeCp932(folderPart);
  const std::optional<std::string> fileCp932 = encodeCp932(filePart);
  const bool needsUtf16 = !folderCp932 || !fileCp932;
  const bool needs64 = fields.originalSize > kLzhLargest32BitSize || fields.packedSize > kLzhLargest32BitSize;

  std::vector<uint8_t> out;
  out.reserve(128 + 3 * fields.archiveName.size());
  putLe(out, 0, 2);  // total header size, set below
  out.insert(out.end(), fields.method, fields.method + 5);
  putLe(out, needs64 ? kLzhLargest32BitSize : fields.packedSize, 4);
  putLe(out, needs64 ? kLzhLargest32BitSize : fields.originalSize, 4);
  putLe(out, fields.modificationTime, 4);
  // Reserved at level 2: libarchive refuses a header with anything but
  // 0x20 here, so the attributes go in their extended header.
  out.push_back(0x20);
  out.push_back(2);
  putLe(out, fields.dataCrc, 2);
  out.push_back(kOsId);

  const size_t crcAt = out.size() + 3;
  putExtension(out, kLzhExtHeaderCrc, std::string(2, '\0'));
  putExtension(out, kLzhExtCodePage, leBytes(kCodePage932, 4));
  if (fields.isFolder || needsUtf16) {
    // A folder entry is named by its folder header alone: every reader
    // takes a missing file-name header as an empty name.
    if (!fields.isFolder) putExtension(out, kLzhExtFileName, fileCp932 ? *fileCp932 : encodeCp932Lossy(filePart));
    if (!folderPart.empty()) {
      std::string folder = folderCp932 ? *folderCp932 : encodeCp932Lossy(folderPart);
      for (char& c : folder)
        if (c == '/') c = static_cast<char>(0xFF);
      folder.push_back(static_cast<char>(0xFF));
      putExtension(out, kLzhExtFolderName, folder);
    }
  } else {
    // A file's whole relative name in its file-name header, "/" between
    // folders: every reader takes it so, and it spares a folder header. "/"
    // is never the second byte of a CP932 character, as "\\" can be.
    putExtension(out, kLzhExtFileName, folderPart.empty() ? *fileCp932 : *folderCp932 + "/" + *fileCp932);
  }
  // Every reader takes a file without an attribute header as 0x20 and a
  // folder (its method says so) as a folder, so only other attributes need
  // one: 5 bytes less on most members.
  const std::string attributes{static_cast<char>(fields.attributes), '\0'};
  const size_t attributesAt = out.size();
  if (fields.attributes != usualAttributes(fields.isFolder)) putExtension(out, kLzhExtAttributes, attributes);
  const std::string time = leBytes(windowsTimeOfUnixSeconds(fields.modificationTime), 8);
  putExtension(out, kLzhExtWindowsTimes, time + time + time);
  // The same time once more as a Unix time: some readers take the two
  // halves of each Windows time in the wrong order, and they take the time
  // of whichever header comes last. Readers that honour the Windows times
  // still do, since those are finer.
  putExtension(out, kLzhExtUnixTime, leBytes(static_cast<uint32_t>(fields.modificationTime), 4));
  if (needs64) putExtension(out, kLzhExtSizes64, leBytes(fields.packedSize, 8) + leBytes(fields.originalSize, 8));
  if (needsUtf16) {
    if (!filePart.empty()) putExtension(out, kLzhExtUtf16FileName, encodeUtf16le(filePart));
    if (!folderPart.empty()) {
      std::string folder = encodeUtf16le(folderPart);
      for (size_t i = 0; i + 1 < folder.size(); i += 2)
        if (folder[i] == '/' && folder[i + 1] == 0) folder[i] = folder[i + 1] = static_cast<char>(0xFF);
      folder.append(2, static_cast<char>(0xFF));
      putExtension(out, kLzhExtUtf16FolderName, folder);
    }
  }
  putLe(out, 0, 2);  // end of the extended headers
  if (out.size() % 256 == 0) {
    // Some readers take a length whose low byte is 0 for the end mark, and
    // 7-Zip reads on right after the end of the extended headers, whatever
    // the length says (a byte after them ends the archive there for it).
    // So the header grows by an attribute header, a second one where it
    // has one: every reader takes either as it takes the header without.
    std::vector<uint8_t> extension;
    putExtension(extension, kLzhExtAttributes, attributes);
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(attributesAt), extension.begin(), extension.end());
  }
  setLe(out, 0, out.size(), 2);
  setLe(out, crcAt, crc16Arc(out.data(), out.size()), 2);
  return out;
}

}  // namespace kavrel::arc
