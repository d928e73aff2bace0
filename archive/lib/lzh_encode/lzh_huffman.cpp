// lzh_huffman.cpp: Huffman lengths by the two-queue method, then limited to
// the maximum length by moving leaves down the tree until the Kraft sum is
// exact again (the frequent symbols keep the short codes).
#include "archive/lib/lzh_encode/lzh_huffman.h"

#include <algorithm>

namespace kavrel::lzh {

int buildCodeLengths(const uint32_t* frequencies, int n, int maxLength, uint8_t* lengths) {
  // Called for every candidate block cut, so it works on the stack: the
  // alphabets are at most a few hundred symbols.
  constexpr int maxSymbols = 1024;
  if (n > maxSymbols) n = maxSymbols;
  // Leaves sorted by weight, ties by symbol: frequency and symbol in one key.
  uint64_t keys[maxSymbols];
  int used = 0;
  for (int i = 0; i < n; ++i) {
    lengths[i] = 0;
    if (frequencies[i] != 0) keys[used++] = static_cast<uint64_t>(frequencies[i]) << 16 | static_cast<uint64_t>(i);
  }
  if (used < 2) return used;
  std::sort(keys, keys + used);
  int symbols[maxSymbols];
  for (int i = 0; i < used; ++i) symbols[i] = static_cast<int>(keys[i] & 0xFFFF);

  // Nodes 0..used-1 are the leaves in ascending weight; internal nodes follow
  // in the order they are made, which is ascending weight as well.
  uint64_t weight[2 * maxSymbols];
  int parent[2 * maxSymbols];
  for (int i = 0; i < used; ++i) weight[i] = keys[i] >> 16;
  int nextLeaf = 0, nextInner = used, made = used;
  auto takeSmallest = [&]() {
    if (nextLeaf < used && (nextInner >= made || weight[nextLeaf] <= weight[nextInner])) return nextLeaf++;
    return nextInner++;
  };
  while (made < 2 * used - 1) {
    const int a = takeSmallest();
    const int b = takeSmallest();
    weight[made] = weight[a] + weight[b];
    parent[a] = parent[b] = made;
    ++made;
  }
  int depth[2 * maxSymbols];
  depth[made - 1] = 0;
  int lengthCount[64] = {};
  for (int node = made - 2; node >= 0; --node) depth[node] = depth[parent[node]] + 1;
  for (int i = 0; i < used; ++i) ++lengthCount[std::min(depth[i], maxLength)];

  // Kraft sum in units of 2^-maxLength; clamping only made it larger.
  uint64_t kraft = 0;
  for (int len = 1; len <= maxLength; ++len) kraft += static_cast<uint64_t>(lengthCount[len]) << (maxLength - len);
  while (kraft > (uint64_t{1} << maxLength)) {
    --lengthCount[maxLength];
    for (int len = maxLength - 1; len > 0; --len) {
      if (lengthCount[len] != 0) {
        --lengthCount[len];
        lengthCount[len + 1] += 2;
        break;
      }
    }
    --kraft;
  }
  // The most frequent symbols (at the end of the sorted list) get the shortest codes.
  int index = used - 1;
  for (int len = 1; len <= maxLength; ++len)
    for (int k = 0; k < lengthCount[len]; ++k) lengths[symbols[index--]] = static_cast<uint8_t>(len);
  return used;
}

void buildCodes(const uint8_t* lengths, int n, uint16_t* codes) {
  int count[maxCodeLength + 2] = {};
  for (int i = 0; i < n; ++i) ++count[lengths[i]];
  count[0] = 0;
  uint32_t next[maxCodeLength + 2] = {};
  uint32_t code = 0;
  for (int len = 1; len <= maxCodeLength; ++len) {
    code = (code + count[len - 1]) << 1;
    next[len] = code;
  }
  for (int i = 0; i < n; ++i)
    codes[i] = lengths[i] ? static_cast<uint16_t>(next[lengths[i]]++) : 0;
}

}  // namespace kavrel::lzh
