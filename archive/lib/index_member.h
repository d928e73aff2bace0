// index_member.h: a member of our own index (LzhMember, ZipMember) as
// Extractor and the listing take it.
//
// Both indexes name the fields alike, so each reader hands its members over
// the same way: the facts Extractor needs, the links and folders that take
// no data, the sizes the archive declares, and a listing row.
#pragma once

#include "archive/lib/extractor.h"
#include "archive/lib/listing.h"

#include <cstdio>
#include <string>
#include <vector>

namespace kavrel::arc {

template <class Member>
MemberInfo infoOf(const Member& m) {
  MemberInfo info;
  info.name = m.name;
  info.mtimeNs = m.mtimeNs;
  info.declaredSize = m.originalSize;
  info.unixMode = m.unixMode & 07777;
  info.readOnly = (m.dosAttributes & 0x01) != 0;
  return info;
}

// Refuses a link or makes a folder; true when m was either, so that the
// caller goes on to the next member.
template <class Member>
bool placeLinkOrFolder(const Member& m, Extractor& extractor) {
  if (m.isSymlink) {
    extractor.refuse(m.name, "links are not extracted");
    return true;
  }
  if (m.isFolder) {
    extractor.folder(infoOf(m));
    return true;
  }
  return false;
}

// The original sizes the members declare, all together.
template <class Member>
uint64_t declaredBytes(const std::vector<Member>& members) {
  uint64_t declared = 0;
  for (const Member& m : members) declared += m.originalSize;
  return declared;
}

// The row of m; the caller gives what the formats state differently: the
// method's name, how many hex digits its CRC has, and encryption.
template <class Member>
ListRow listRowOf(const Member& m, std::string method, int crcDigits, bool encrypted = false) {
  ListRow row;
  row.name = m.name;
  row.originalSize = m.originalSize;
  row.packedSize = m.packedSize;
  row.method = std::move(method);
  row.mtimeNs = m.mtimeNs;
  row.attributes = dosAttributes(static_cast<uint8_t>(m.dosAttributes | (m.isFolder ? 0x10 : 0)), encrypted);
  char crc[12];
  std::snprintf(crc, sizeof crc, "%0*X", crcDigits, static_cast<unsigned>(m.crc));
  row.crc = m.isFolder ? "" : crc;
  row.isFolder = m.isFolder;
  return row;
}

}  // namespace kavrel::arc
