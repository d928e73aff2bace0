/*
 * Puts one decoded member into the extractor's open file, from memory or by decoding it again, and
 * turns each failure into an abandoned file with a reason.
 */
#include "archive/lib/parallel_write.h"

namespace kavrel::arc {

bool writeDecoded(int fd, const MemberSlice& slice, EnableFormat format, const DecodedMember& decoded,
                  Extractor& extractor) {
  const DecodedMember* result = &decoded;
  DecodedMember streamed;
  bool sinkFailed = false;
  if (slice.inMemory) {
    if (!decoded.data.empty() && !extractor.write(decoded.data.data(), decoded.data.size())) sinkFailed = true;
  } else {
    decodeSlice(fd, slice, format, streamed, [&](const void* data, size_t size) {
      if (extractor.write(data, size)) return true;
      sinkFailed = true;
      return false;
    });
    result = &streamed;
    // An empty headerError means the slice held no member, hence the substitute text.
    if (!sinkFailed && !streamed.headerRead) {
      extractor.abandonFile("the archive is damaged: " + (streamed.headerError.empty() ? std::string("unreadable data")
                                                                                      : streamed.headerError));
      return false;
    }
  }
  // Tested before dataOk, which a refused write also leaves false when streaming; the other order
  // would report a write failure as damage.
  if (sinkFailed) {
    extractor.abandonFile(extractor.failureReason());
    return false;
  }
  if (!result->dataOk) {
    extractor.abandonFile("the archive is damaged: " + result->dataError);
    return false;
  }
  return true;
}

}  // namespace kavrel::arc
