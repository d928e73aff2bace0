// lzh_encode.cpp: a whole member as one compressed stream, piece by piece
// exactly as the archive writer does it in parallel.
#include <algorithm>

#include "archive/lib/lzh_encode/lzh_block_writer.h"
#include "archive/lib/lzh_encode/lzh_segment_encoder.h"
#include "archive/lib/lzh_encode/lzh_writer.h"

namespace kavrel::lzh {

std::vector<uint8_t> encode(const uint8_t* data, size_t size, Method method, Effort effort) {
  BitWriter out;
  if (size == 0) return out.finish();
  SegmentEncoder encoder(method, effort);
  for (size_t offset = 0; offset < size; offset += segmentSize) {
    const size_t history = historyFor(method, offset);
    const size_t end = std::min(size, offset + segmentSize);
    encoder.encode(data + offset - history, history, end - offset + history, out, end == size);
  }
  writeFinalBlock(data[size - 1], parametersOf(method), out);
  return out.finish();
}

std::vector<uint8_t> encode(const uint8_t* data, size_t size, Method method) {
  return encode(data, size, method, Effort::Normal);
}

}  // namespace kavrel::lzh
