// deflate64.h: decoding Deflate64 ("enhanced deflate", ZIP method 9), which
// zlib and libarchive do not read.
//
// It is deflate with three changes: a 64 KiB window, length code 285 taking
// 16 extra bits on a base of 3 (instead of meaning 258), and distance codes
// 30 and 31 (bases 32769 and 49153, 14 extra bits each). The decoder reads
// the compressed bytes through a callback and hands the output over in
// blocks as it comes; it never writes more than the limit it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace kavrel::arc {

// Fills buffer with up to size bytes of compressed data; 0 at its end.
using Deflate64Input = std::function<size_t(uint8_t* buffer, size_t size)>;
// Takes a block of output; false stops the decoding.
using Deflate64Output = std::function<bool(const uint8_t* data, size_t size)>;

// true when the stream ended cleanly (its last block) with at most
// outputLimit bytes; false with error set otherwise (error empty when the
// output callback stopped it).
bool inflate64(const Deflate64Input& input, const Deflate64Output& output, uint64_t outputLimit, std::string& error);

}  // namespace kavrel::arc
