// lzh_huffman.cpp: Huffman lengths by the two-queue method, then limited to
// the maximum length by moving leaves down the tree until the Kraft sum is
// exact again (the frequent symbols keep the short codes).
#include "archive/lib/lzh_encode/lzh_huffman.h"

#include <algorithm>
#include <vector>

namespace kavrel::lzh {

int buildCodeLengths(const uint32_t* frequencies, int n, int maxLength, uint8_t* lengths) {
  std::vector<int> symbols;
  symbols.reserve(n);
  for (int i = 0; i < n; ++i) {
    lengths[i] = 0;
    if (frequencies[i] != 0) symbols.push_back(i);
  }
  const int used = static_cast<int>(symbols.size());
  if (used < 2) return used;
  std::stable_sort(symbols.begin(), symbols.end(),
                   [&](int a, int b) { return frequencies[a] < frequencies[b]; });

  // Nodes 0..used-1 are the leaves in ascending weight; internal nodes follow
  // in the order they are made, which is ascending weight as well.
  std::vector<uint64_t> weight(2 * used);
  std::vector<int> parent(2 * used, -1);
  for (int i = 0; i < used; ++i) weight[i] = frequencies[symbols[i]];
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
  std::vector<int> depth(2 * used, 0);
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
