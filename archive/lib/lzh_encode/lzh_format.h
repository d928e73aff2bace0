// lzh_format.h: constants of the -lh5-, -lh6- and -lh7- stream and the
// symbol form the parser hands to the block writer.
#pragma once

#include <bit>
#include <cstdint>

#include "archive/lib/lzh_encode/lzh_writer.h"

namespace kavrel::lzh {

constexpr int minMatch = 3;
constexpr int maxMatch = 256;
constexpr int literalLengthSymbols = 256 + maxMatch - minMatch + 1;  // 510, the C alphabet
constexpr int lengthTableSymbols = 19;                               // the T alphabet
constexpr int maxPositionSymbols = 17;
constexpr int maxBlockSymbols = 65535;

struct MethodParameters {
  const char* id;        // "-lh7-"
  int dictionaryBits;    // 13, 15, 16
  int positionSymbols;   // NP = dictionaryBits + 1
  int positionBits;      // width of the P table's counts
  uint32_t maxDistance;  // farthest match, kept inside the reader's window
};

inline MethodParameters parametersOf(Method method) {
  switch (method) {
    case Method::Lh5: return {"-lh5-", 13, 14, 4, (1u << 13) - 1};
    case Method::Lh6: return {"-lh6-", 15, 16, 5, (1u << 15) - 1};
    case Method::Lh7: break;
  }
  return {"-lh7-", 16, 17, 5, (1u << 16) - 1};
}

// A parsed symbol: a literal byte (< 256), or a match as its C symbol in the
// low 9 bits with the distance minus one above.
using Symbol = uint32_t;
inline Symbol literalSymbol(uint8_t byte) { return byte; }
inline Symbol matchSymbol(int length, uint32_t distance) {
  return static_cast<uint32_t>(256 + length - minMatch) | ((distance - 1) << 9);
}
inline int codeOf(Symbol symbol) { return static_cast<int>(symbol & 0x1FF); }
inline uint32_t distanceCodeOf(Symbol symbol) { return symbol >> 9; }  // distance - 1
// The P symbol of a distance - 1 value: its bit width.
inline int positionSlot(uint32_t distanceCode) { return std::bit_width(distanceCode); }

}  // namespace kavrel::lzh
