// lzh_block_writer.cpp: the tables of a block in their coded forms. Each
// table with a single used symbol is written in its short form (count 0 and
// the symbol), which a strict reader requires instead of a one-code table.
#include "archive/lib/lzh_encode/lzh_block_writer.h"

#include <algorithm>

#include "archive/lib/lzh_encode/lzh_huffman.h"

namespace kavrel::lzh {
namespace {

constexpr int lengthTableCountBits = 5;  // TBIT
constexpr int literalCountBits = 9;      // CBIT

// Stands in for BitWriter when a block is only sized: it adds up the widths and ignores the
// values, so writeTables gives the size and the output from the same code path.
struct BitCounter {
  uint64_t bits = 0;
  void put(int count, uint32_t) { bits += static_cast<uint64_t>(count); }
};

// Lengths of the T or P table: 3 bits each, 7 and more as a run of ones
// closed by a zero; for the T table, after the third length a 2-bit count
// of zero lengths that follow (at most three).
template <class Sink>
void writeTableLengths(Sink& out, const uint8_t* lengths, int alphabet, int countBits, int special) {
  // Trailing zero lengths are left out. Callers come here only with two or more used symbols, so n
  // is at least 2 and can't be mistaken for the count 0 that marks the short form.
  int n = alphabet;
  while (n > 0 && lengths[n - 1] == 0) --n;
  out.put(countBits, static_cast<uint32_t>(n));
  int i = 0;
  while (i < n) {
    const int len = lengths[i++];
    // Length 7 is written as 1110 in 4 bits and length 8 as 11110 in 5; the first three ones are
    // what sets them apart from 0 to 6.
    if (len <= 6) out.put(3, static_cast<uint32_t>(len));
    else out.put(len - 3, (1u << (len - 3)) - 2);
    // i has already moved past the length just written, so 3 means indexes 0 to 2 are out, and -1
    // matches nowhere. The 2-bit count is written even when it is 0 or the table ends here; a
    // table of fewer than three lengths has none.
    if (i == special) {
      int zeros = 0;
      while (i < n && zeros < 3 && lengths[i] == 0) ++i, ++zeros;
      out.put(2, static_cast<uint32_t>(zeros));
    }
  }
}

// Runs of the C lengths as T symbols: 0 = one zero, 1 = 3..18 zeros,
// 2 = 20..531 zeros, k + 2 = length k.
template <class Emit>
void forEachLiteralLengthRun(const uint8_t* lengths, int n, Emit emit) {
  int i = 0;
  while (i < n) {
    const int len = lengths[i++];
    if (len != 0) {
      emit(len + 2, 0, 0);
      continue;
    }
    // The first zero was consumed above, so the run starts at 1.
    int run = 1;
    while (i < n && lengths[i] == 0) ++i, ++run;
    if (run <= 2) {
      for (int k = 0; k < run; ++k) emit(0, 0, 0);
    } else if (run <= 18) {
      emit(1, 4, run - 3);
    } else if (run == 19) {
      // 19 fits neither run symbol, as 1 ends at 18 and 2 starts at 20. It is split into one zero
      // and a run of 18 (extra 18 - 3 = 15).
      emit(0, 0, 0);
      emit(1, 4, 15);
    } else {
      // A run is shorter than the 510-symbol alphabet, so run - 20 fits in 9 bits.
      emit(2, literalCountBits, run - 20);
    }
  }
}

int usedLength(const uint8_t* lengths, int alphabet) {
  int n = alphabet;
  while (n > 0 && lengths[n - 1] == 0) --n;
  return n;
}

// A Used field of 2 or more selects a table's full form; below that its lengths are all 0, its
// symbols cost no bits, and the matching single field is written instead.
struct Tables {
  uint8_t literalLength[literalLengthSymbols];
  uint16_t literalLengthCode[literalLengthSymbols];
  int literalLengthUsed = 0;
  int singleLiteralLength = 0;
  uint8_t lengthTable[lengthTableSymbols];
  uint16_t lengthTableCode[lengthTableSymbols];
  int lengthTableUsed = 0;
  int singleLengthTable = 0;
  uint8_t position[maxPositionSymbols];
  uint16_t positionCode[maxPositionSymbols];
  int positionUsed = 0;
  int singlePosition = 0;
};

// Returns 0 when nothing occurs, so a block without matches names position 0 in its short P table.
int firstUsed(const uint32_t* frequencies, int n) {
  for (int i = 0; i < n; ++i)
    if (frequencies[i]) return i;
  return 0;
}

// The code lengths of the three tables, and their codes where withCodes
// (sizing a block needs only the lengths).
void buildTables(const BlockStatistics& statistics, const MethodParameters& parameters, Tables& tables, bool withCodes) {
  tables.literalLengthUsed = buildCodeLengths(statistics.literalLength, literalLengthSymbols, maxCodeLength, tables.literalLength);
  tables.singleLiteralLength = firstUsed(statistics.literalLength, literalLengthSymbols);
  if (withCodes) buildCodes(tables.literalLength, literalLengthSymbols, tables.literalLengthCode);
  uint32_t lengthFrequencies[lengthTableSymbols] = {};
  // With a short C table no lengths are sent, so the T frequencies stay zero and the T table comes
  // out empty.
  if (tables.literalLengthUsed >= 2) {
    // Counts with the same run splitter that writeTables emits from, so each T symbol written
    // there has been counted here. If the two differed, a symbol could go out with length 0 and
    // vanish from the stream.
    forEachLiteralLengthRun(tables.literalLength, usedLength(tables.literalLength, literalLengthSymbols),
                            [&](int symbol, int, int) { ++lengthFrequencies[symbol]; });
  }
  tables.lengthTableUsed = buildCodeLengths(lengthFrequencies, lengthTableSymbols, maxCodeLength, tables.lengthTable);
  tables.singleLengthTable = firstUsed(lengthFrequencies, lengthTableSymbols);
  if (withCodes) buildCodes(tables.lengthTable, lengthTableSymbols, tables.lengthTableCode);
  tables.positionUsed = buildCodeLengths(statistics.position, parameters.positionSymbols, maxCodeLength, tables.position);
  tables.singlePosition = firstUsed(statistics.position, parameters.positionSymbols);
  if (withCodes) buildCodes(tables.position, parameters.positionSymbols, tables.positionCode);
}

template <class Sink>
void writeTables(Sink& out, uint32_t symbolCount, const Tables& tables, const MethodParameters& parameters) {
  out.put(16, symbolCount);
  if (tables.literalLengthUsed >= 2) {
    if (tables.lengthTableUsed >= 2) {
      writeTableLengths(out, tables.lengthTable, lengthTableSymbols, lengthTableCountBits, 3);
    } else {
      // One T symbol can describe a whole C table: with only bytes 0 and 1 used, both lengths are
      // 1, both give T symbol 3, and each then takes zero bits.
      out.put(lengthTableCountBits, 0);
      out.put(lengthTableCountBits, static_cast<uint32_t>(tables.singleLengthTable));
    }
    const int n = usedLength(tables.literalLength, literalLengthSymbols);
    out.put(literalCountBits, static_cast<uint32_t>(n));
    forEachLiteralLengthRun(tables.literalLength, n, [&](int symbol, int extraBits, int extra) {
      out.put(tables.lengthTable[symbol], tables.lengthTableCode[symbol]);
      out.put(extraBits, static_cast<uint32_t>(extra));
    });
  } else {
    // The T table is empty too, but its count and symbol still have to be present before the C
    // table's short form.
    out.put(lengthTableCountBits, 0);
    out.put(lengthTableCountBits, 0);
    out.put(literalCountBits, 0);
    out.put(literalCountBits, static_cast<uint32_t>(tables.singleLiteralLength));
  }
  if (tables.positionUsed >= 2) {
    writeTableLengths(out, tables.position, parameters.positionSymbols, parameters.positionBits, -1);
  } else {
    out.put(parameters.positionBits, 0);
    out.put(parameters.positionBits, static_cast<uint32_t>(tables.singlePosition));
  }
}

}  // namespace

uint64_t blockBits(const BlockStatistics& statistics, const MethodParameters& parameters) {
  Tables tables;
  buildTables(statistics, parameters, tables, false);
  BitCounter counter;
  writeTables(counter, statistics.symbols, tables, parameters);
  uint64_t bits = counter.bits + statistics.extraBits;
  // A sole used symbol has length 0 and adds nothing here, which matches what writeBlock emits for
  // it.
  for (int i = 0; i < literalLengthSymbols; ++i) bits += static_cast<uint64_t>(statistics.literalLength[i]) * tables.literalLength[i];
  for (int i = 0; i < parameters.positionSymbols; ++i) bits += static_cast<uint64_t>(statistics.position[i]) * tables.position[i];
  return bits;
}

// Makes the same buildCodeLengths calls as buildTables, so the prices agree with the block later
// written. A symbol that is the only one used also gets 0. The outputs need room for
// literalLengthSymbols and parameters.positionSymbols entries.
void blockCodeLengths(const BlockStatistics& statistics, const MethodParameters& parameters,
                      uint8_t* literalLengthLengths, uint8_t* positionLengths) {
  buildCodeLengths(statistics.literalLength, literalLengthSymbols, maxCodeLength, literalLengthLengths);
  buildCodeLengths(statistics.position, parameters.positionSymbols, maxCodeLength, positionLengths);
}

void writeBlock(const Symbol* symbols, size_t count, const BlockStatistics& statistics, const MethodParameters& parameters,
                BitWriter& out) {
  Tables tables;
  buildTables(statistics, parameters, tables, true);
  // The count comes from the argument and the codes from statistics, so the two must describe the
  // same symbols: one missing from statistics would have length 0 and be lost.
  writeTables(out, static_cast<uint32_t>(count), tables, parameters);
  for (size_t i = 0; i < count; ++i) {
    const Symbol symbol = symbols[i];
    const int code = codeOf(symbol);
    out.put(tables.literalLength[code], tables.literalLengthCode[code]);
    if (code >= 256) {
      // The position's code and its extra bits (at most 16 + 15) in one go.
      const uint32_t distanceCode = distanceCodeOf(symbol);
      const int slot = positionSlot(distanceCode);
      // The slot is the bit width, so the top bit is implied and only those below it are sent.
      // Distance 6 gives code 5 (101), slot 3 and the two extra bits 01; slots 0 and 1 need none.
      const int extraBits = slot > 1 ? slot - 1 : 0;
      const uint32_t extra = distanceCode & ((1u << extraBits) - 1);
      out.put(tables.position[slot] + extraBits, static_cast<uint32_t>(tables.positionCode[slot]) << extraBits | extra);
    }
  }
}

void writeFinalBlock(uint8_t lastByte, const MethodParameters& parameters, BitWriter& out) {
  // Everything in this block except the P lengths, which add 3 bits each.
  const uint64_t fixedBits = 16 + 2 * lengthTableCountBits + 2 * literalCountBits + parameters.positionBits;
  int lengths = 2;
  while (lengths < 9) {
    // end is the number of bits used in the last byte; 1 to 5 leaves 7 to 3 of padding. From 6, 7
    // or 0 one more length leads to 1, 2 or 3, so the loop stops at 2 or 3 lengths. For -lh5-
    // starting on a byte boundary, 48 + 6 bits gives 6, so a third length is taken: 57 bits, 7 of
    // padding.
    const uint64_t end = (out.bitCount() + fixedBits + 3 * static_cast<uint64_t>(lengths)) % 8;
    if (end >= 1 && end <= 5) break;
    ++lengths;
  }
  out.put(16, 1);
  out.put(lengthTableCountBits, 0);
  out.put(lengthTableCountBits, 0);
  out.put(literalCountBits, 0);
  out.put(literalCountBits, lastByte);
  out.put(parameters.positionBits, static_cast<uint32_t>(lengths));
  // Two lengths of 1 already form a complete code; a third is a zero that only moves the end of
  // the stream. Unlike in writeTableLengths, that trailing zero is kept and counted.
  for (int i = 0; i < lengths; ++i) out.put(3, i < 2 ? 1 : 0);
}

}  // namespace kavrel::lzh
