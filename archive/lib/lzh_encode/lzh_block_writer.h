// lzh_block_writer.h: one block of the static-Huffman LZH format: the
// symbol count, the T table (lengths of the C table's length code), the C
// table, the P table, then the coded symbols. Also the exact size a block
// would take, for the block splitter.
#pragma once

#include <cstdint>
#include <vector>

#include "archive/lib/lzh_encode/lzh_bit_writer.h"
#include "archive/lib/lzh_encode/lzh_format.h"

namespace kavrel::lzh {

struct BlockStatistics {
  uint32_t literalLength[literalLengthSymbols] = {};
  uint32_t position[maxPositionSymbols] = {};
  uint64_t extraBits = 0;
  uint32_t symbols = 0;

  void add(Symbol symbol) {
    ++symbols;
    ++literalLength[codeOf(symbol)];
    if (codeOf(symbol) >= 256) {
      const int slot = positionSlot(distanceCodeOf(symbol));
      ++position[slot];
      if (slot > 1) extraBits += static_cast<uint64_t>(slot - 1);
    }
  }
  void add(const BlockStatistics& other) {
    for (int i = 0; i < literalLengthSymbols; ++i) literalLength[i] += other.literalLength[i];
    for (int i = 0; i < maxPositionSymbols; ++i) position[i] += other.position[i];
    extraBits += other.extraBits;
    symbols += other.symbols;
  }
  // Removes statistics that were added before.
  void subtract(const BlockStatistics& other) {
    for (int i = 0; i < literalLengthSymbols; ++i) literalLength[i] -= other.literalLength[i];
    for (int i = 0; i < maxPositionSymbols; ++i) position[i] -= other.position[i];
    extraBits -= other.extraBits;
    symbols -= other.symbols;
  }
};

// Bits a block of these statistics takes, tables included.
uint64_t blockBits(const BlockStatistics& statistics, const MethodParameters& parameters);

// Writes symbols [0, count) as one block (1 <= count <= maxBlockSymbols);
// statistics are those of exactly these symbols.
void writeBlock(const Symbol* symbols, size_t count, const BlockStatistics& statistics, const MethodParameters& parameters,
                BitWriter& out);

// The block that ends every member: its last byte alone, coded in zero
// bits. Some readers peek a whole table's width of bits ahead when they
// decode a symbol and fail when the stream ends sooner; others fail when
// the zero padding after the last block is shorter than 3 bits. The unused
// P table of this block takes a complete two-code form whose length is
// chosen to give 3 to 7 bits of padding.
void writeFinalBlock(uint8_t lastByte, const MethodParameters& parameters, BitWriter& out);

// Code lengths a block of these statistics would use, for the parser's
// prices (0 where a symbol does not occur).
void blockCodeLengths(const BlockStatistics& statistics, const MethodParameters& parameters,
                      uint8_t* literalLengthLengths, uint8_t* positionLengths);

}  // namespace kavrel::lzh
