// index_member.h: a member of our own index (LzhMember, ZipMember) as
// Extractor takes it.
//
// Both indexes name the fields alike, so each reader hands its members over
// the same way: the facts Extractor needs, and the links and folders that
// take no data.
#pragma once

#include "archive/lib/extractor.h"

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

}  // namespace kavrel::arc
