// lzh_huffman.h: length-limited Huffman code lengths and canonical codes as
// the LZH block format uses them (codes assigned by length, then symbol).
#pragma once

#include <cstdint>

namespace kavrel::lzh {

constexpr int maxCodeLength = 16;

// Code lengths for n symbols of the given frequencies, none longer than
// maxLength, forming a complete code when two or more symbols occur.
// Symbols of frequency 0 get length 0. Returns the number of symbols that
// occur; with exactly one, its length is 0 too (the single-symbol form).
int buildCodeLengths(const uint32_t* frequencies, int n, int maxLength, uint8_t* lengths);

// Canonical codes (MSB first) for the given lengths.
void buildCodes(const uint8_t* lengths, int n, uint16_t* codes);

}  // namespace kavrel::lzh
