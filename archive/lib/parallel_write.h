// parallel_write.h: the writer's side of a member decoded by the pool.
#pragma once

#include "archive/lib/extractor.h"
#include "archive/lib/member_decode_pool.h"

namespace kavrel::arc {

// Writes a decoded member into the file extractor has begun: its bytes
// from memory, or (a member too large to wait in memory) decoded again
// here and streamed. false after the file was abandoned (damaged data, a
// failed write), with the reasons of one libarchive pass.
bool writeDecoded(int fd, const MemberSlice& slice, EnableFormat format, const DecodedMember& decoded,
                  Extractor& extractor);

}  // namespace kavrel::arc
