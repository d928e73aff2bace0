// lzh_segment_encoder.h: LZSS parsing and block output for one piece of a
// member. A member is cut into pieces of a fixed size; each piece sees the
// preceding window of input as history, so pieces can be encoded in
// parallel and their bit streams joined, with the same result for any
// number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "archive/lib/lzh_encode/lzh_bit_writer.h"
#include "archive/lib/lzh_encode/lzh_format.h"

namespace kavrel::lzh {

// Input bytes per piece; fixed so that the output never depends on threads.
constexpr size_t segmentSize = size_t{256} * 1024;

// Normal is the default; High searches far deeper for a few per cent less
// output at about three times the processor time.
enum class Effort { Normal, High };

class SegmentEncoder {
 public:
  explicit SegmentEncoder(Method method, Effort effort = Effort::Normal);
  ~SegmentEncoder();
  SegmentEncoder(const SegmentEncoder&) = delete;
  SegmentEncoder& operator=(const SegmentEncoder&) = delete;

  // Encodes data[historySize, size) as whole blocks appended to out;
  // data[0, historySize) is the input just before it (at most the window).
  // Matches never reach before data or past size. The piece that ends a
  // member (endsMember) leaves out its last byte, for writeFinalBlock.
  void encode(const uint8_t* data, size_t historySize, size_t size, BitWriter& out, bool endsMember);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A whole member's stream at the given effort (encode() is Normal).
std::vector<uint8_t> encode(const uint8_t* data, size_t size, Method method, Effort effort);

// Whether the parse may use the processor's widest vectors; the output is
// the same either way (tests compare both). Returns the previous setting.
bool allowWideParse(bool allow);

// The history a piece starting at offset needs.
size_t historyFor(Method method, size_t offset);

}  // namespace kavrel::lzh
