// lzh_segment_encoder.cpp: hash-chain match finding and a price-driven
// shortest-path parse over windows of 16K positions (each position's
// literal and every length of its matches are weighed with the code lengths
// of the block being built), then greedy block splitting. The chain depths, the
// brief search inside long matches and the window size are set for about
// twice zip -6's processor time with a few per cent smaller output.
#include "archive/lib/lzh_encode/lzh_segment_encoder.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <vector>

#include "archive/lib/lzh_encode/lzh_block_writer.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <cpuid.h>
#endif

namespace kavrel::lzh {
namespace {

constexpr int hashBits = 16;
constexpr uint32_t ringSize = 1u << 16;  // chain links; the largest window
constexpr uint16_t noGap = 0xFFFF;       // farther back than the widest window
constexpr int windowPositions = 16384;    // positions per shortest-path pass
constexpr int maxCandidates = 16;        // matches kept per position
constexpr size_t prefetchDistance = 8;  // positions between a head's prefetch and its use
constexpr size_t skipMargin = 4;         // the last few positions of a long match are searched fully
constexpr size_t maxUnitsPerGroup = 64;   // keeps the search for block cuts short
constexpr int farThreeByteMatch = 1024;  // the first prices take no three-byte match from farther back

// The eight bytes at p, the first in the lowest place.
inline uint64_t firstEight(const uint8_t* p) {
  uint64_t value;
  std::memcpy(&value, p, 8);
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap64(value);
  return value;
}

inline uint32_t hash3(const uint8_t* p) {
  const uint32_t value = static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
  return (value * 2654435761u) >> (32 - hashBits);
}

// hash3 of the first three of eight bytes (from firstEight).
inline uint32_t hash3(uint64_t eight) {
  const uint32_t value = __builtin_bswap32(static_cast<uint32_t>(eight)) >> 8;
  return (value * 2654435761u) >> (32 - hashBits);
}

// The hash of the first bytes of eight (from firstEight) that mask keeps.
inline uint32_t hashLong(uint64_t eight, uint64_t mask) {
  return static_cast<uint32_t>(((eight & mask) * 0x9E3779B97F4A7C15ull) >> (64 - hashBits));
}

// Length of the common prefix of a and b, at most limit (a before b).
inline int matchLength(const uint8_t* a, const uint8_t* b, int limit) {
  int length = 0;
  while (length + 8 <= limit) {
    uint64_t x, y;
    std::memcpy(&x, a + length, 8);
    std::memcpy(&y, b + length, 8);
    if (x != y) return length + (std::countr_zero(x ^ y) >> 3);
    length += 8;
  }
  while (length < limit && a[length] == b[length]) ++length;
  return length;
}

// How hard the match finder and the parser look.
struct SearchDepth {
  int niceLength;       // a match this long is taken at once
  int maxChain;         // long-chain steps per position
  int shortChainSteps;  // short-chain steps per position
  int goodLength;       // after a match this long, fewer steps
  int skipLength;       // positions inside a match this long are searched less
  int insideSteps;      // long-chain steps at such a position
  int longHashBytes;    // bytes the positions of a long chain share (6 to 8)
};

// Normal: about twice zip -6's processor time. High: about three times
// Normal's, 2 % smaller on source text. Each piece of Normal takes one of
// two settings from its own bytes. In text, six shared bytes are so common
// that the long chains grow deep: an eight-byte chain is walked faster,
// and two more short-chain steps find the six- and seven-byte matches near
// by. Machine code has many useful matches of six and seven bytes far
// back, and keeps the six-byte chain. High takes the eight-byte chain in
// text too, or Normal's text setting would outdo it there. Text takes
// no match at once before the longest length: the parse weighs the long
// matches of repetitive text better than a window cut short at them, and
// the brief search inside matches from 20 bytes pays for that time.
constexpr SearchDepth normalDepth{96, 48, 4, 64, 20, 4, 6};
constexpr SearchDepth normalTextDepth{256, 48, 6, 64, 20, 6, 8};
constexpr SearchDepth highDepth{256, 48, 16, 256, 64, 32, 6};
constexpr SearchDepth highTextDepth{256, 48, 16, 256, 64, 32, 8};

uint64_t longHashMask(const SearchDepth& depth) {
  return depth.longHashBytes >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * depth.longHashBytes)) - 1;
}

// Text has no zero bytes; machine code and most binary formats have many.
bool looksLikeText(const uint8_t* data, size_t size) {
  const size_t zeros = static_cast<size_t>(std::count(data, data + size, uint8_t{0}));
  return zeros * 256 < size;
}

// A parse entry: the cost of reaching a position above, the step that
// reaches it below (stepField - its length; 1 = literal). The smaller entry
// is the cheaper one and, at equal cost, the one of the longer step, which is
// the step from the earliest position. Costs stay below 2^22 (a window of
// 16384 positions at 16 bits and less each), so entries fit in 31 bits.
constexpr int stepBits = 9;
constexpr int32_t stepField = (1 << stepBits) - 1;
constexpr int32_t unreached = 0x7FFFFFFF;
constexpr int32_t reachEntry(int32_t cost, int length) { return cost << stepBits | (stepField - length); }
constexpr int32_t costOf(int32_t entry) { return entry >> stepBits; }
constexpr int stepOf(int32_t entry) { return stepField - (entry & stepField); }

// Added to the lanes of a vector that lie past the end of a match: read at
// 8 - n (8 = the widest vector), the first n lanes get nothing and the rest
// a cost above every real one (which still leaves room below unreached).
constexpr int32_t pastMatch = 0x40000000;
alignas(64) constexpr int32_t beyondMatch[16] = {0, 0, 0, 0, 0, 0, 0, 0, pastMatch, pastMatch, pastMatch, pastMatch,
                                                 pastMatch, pastMatch, pastMatch, pastMatch};

struct Candidate {
  uint16_t length;
  uint16_t distance;  // at most 65535, the widest window
};

// Lanes of 32-bit costs: four (SSE2 on x86-64, NEON on ARM, plain code
// elsewhere), or eight where the processor has AVX2. A macro, not a
// template: GCC 12 takes a vector_size that depends on a template argument
// for a plain int.
#define KAVREL_LZH_LANES(Name, N)                                                  \
  struct Name {                                                                           \
    typedef int32_t Vector __attribute__((vector_size(N * 4)));                           \
    static constexpr int count = N;                                                       \
    __attribute__((always_inline)) static Vector load(const int32_t* p) {          \
      Vector v;                                                                           \
      std::memcpy(&v, p, sizeof v);                                                       \
      return v;                                                                           \
    }                                                                                     \
    __attribute__((always_inline)) static void store(int32_t* p, const Vector& v) {\
      std::memcpy(p, &v, sizeof v);                                                       \
    }                                                                                     \
  };
KAVREL_LZH_LANES(FourLanes, 4)
constexpr int maxLanes = 8;
static_assert(sizeof beyondMatch / sizeof beyondMatch[0] == 2 * maxLanes);

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KAVREL_LZH_AVX2 1
// Its helpers and the parse's loop are always inlined into the AVX2 parse,
// so no 256-bit value crosses a call (the warning about their passing
// convention does not apply).
#pragma GCC diagnostic ignored "-Wpsabi"
KAVREL_LZH_LANES(EightLanes, 8)
// The wide parse also counts leading zeros in one instruction (the position
// slot of each match); processors with AVX2 have it, but both are asked for.
bool hasLeadingZeroCount() {
  unsigned a, b, c, d;
  return __get_cpuid(0x80000001, &a, &b, &c, &d) && (c & bit_LZCNT) != 0;
}
const bool hasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") && hasLeadingZeroCount());
#endif
std::atomic<bool> wideParseAllowed{true};

}  // namespace

struct SegmentEncoder::State {
  MethodParameters parameters;
  Effort effort;
  SearchDepth depth;  // chosen for each piece
  uint64_t longMask = 0;
  std::vector<uint32_t> head = std::vector<uint32_t>(size_t{1} << hashBits);
  // Chains hold the distance back to the previous position of the same
  // hash (noGap: none within the window), half the size of whole links, so
  // more of them stay in the cache.
  std::vector<uint16_t> chain = std::vector<uint16_t>(ringSize);
  // A second chain of positions that share six bytes: common three-byte
  // strings fill the first chain, and the long matches lie deep in it.
  std::vector<uint32_t> longHead = std::vector<uint32_t>(size_t{1} << hashBits);
  std::vector<uint16_t> longChain = std::vector<uint16_t>(ringSize);
  // Room for every position of a window to have the most matches; left
  // uninitialised, so that only the part a window really fills is ever
  // given memory (a few hundred KiB of its 1 MiB on most data).
  std::unique_ptr<Candidate[]> candidates =
      std::make_unique_for_overwrite<Candidate[]>(static_cast<size_t>(windowPositions) * maxCandidates);
  std::vector<uint32_t> candidateStart;
  // The parse's cheapest way to reach each position, one entry per position
  // (see reachEntry): cost and step in one value, so that relaxing a length
  // is a single minimum. The matches' offers gather in reached (aligned to
  // the widest vector); the literal step, the last to reach a position, is
  // weighed in a register and the result goes to chosen, which the vectors
  // never touch: a vector load that overlaps a recent narrower store waits
  // for it.
  std::vector<int32_t> reached;
  int32_t* reachedEntries = nullptr;
  std::vector<int32_t> chosen = std::vector<int32_t>(windowPositions + 1);
  std::vector<Symbol> path;  // the symbols of the unit being parsed
  BlockStatistics pathStatistics;
  std::vector<Symbol> traced = std::vector<Symbol>(windowPositions);
  std::vector<Symbol> block;
  BlockStatistics priceStatistics;
  int32_t literalLengthPrice[literalLengthSymbols] = {};
  // For each match length, its price as a parse entry (reachEntry(price,
  // length)); read several lengths at a time.
  int32_t lengthEntry[maxMatch + 1 + maxLanes] = {};
  int32_t positionPrice[maxPositionSymbols];
  const uint8_t* data = nullptr;
  size_t size = 0;
  // Links hold base + position + 1. Each piece starts ringSize above every
  // link of the pieces before (and above 0, no link), so the heads need no
  // clearing between pieces (small files are many pieces of a few
  // kilobytes) and such links lie farther back than any window.
  uint32_t base = ringSize;

  State(Method method, Effort effort)
      : parameters(parametersOf(method)), effort(effort), depth(effort == Effort::High ? highDepth : normalDepth) {
    candidateStart.resize(windowPositions + 1);
    reached.resize(windowPositions + 1 + 2 * maxMatch + maxLanes);
    reachedEntries = reached.data();
    while (reinterpret_cast<uintptr_t>(reachedEntries) % (maxLanes * 4) != 0) ++reachedEntries;
    block.reserve(maxBlockSymbols);
  }

  // The heads a position a little ahead will read: random places in two
  // tables larger than the first-level cache, fetched while this one is
  // searched. Inlined by force: as a call, the compiler takes the function
  // for one without effect and drops it.
  __attribute__((always_inline)) void prefetchHeads(size_t pos) const {
    if (pos + 8 > size) return;
    const uint64_t eight = firstEight(data + pos);
    __builtin_prefetch(&head[hash3(eight)]);
    __builtin_prefetch(&longHead[hashLong(eight, longMask)]);
  }

  struct Links {
    uint32_t shortLink, longLink;  // the previous heads (0: none)
  };

  // Links pos into both chains (the long one only with eight bytes left,
  // neither with fewer than three) and returns the heads it replaced.
  __attribute__((always_inline)) Links insertBoth(size_t pos) {
    prefetchHeads(pos + prefetchDistance);
    const uint32_t here = base + static_cast<uint32_t>(pos + 1);
    if (__builtin_expect(pos + 8 > size, 0)) {
      if (pos + minMatch > size) return {0, 0};
      const uint32_t h = hash3(data + pos);
      const uint32_t link = head[h];
      chain[pos & (ringSize - 1)] = gapTo(link, pos);
      head[h] = here;
      return {link, 0};
    }
    // Both hashes from one load.
    const uint64_t eight = firstEight(data + pos);
    const uint32_t h = hash3(eight);
    const uint32_t link = head[h];
    chain[pos & (ringSize - 1)] = gapTo(link, pos);
    head[h] = here;
    const uint32_t longH = hashLong(eight, longMask);
    const uint32_t longLink = longHead[longH];
    longChain[pos & (ringSize - 1)] = gapTo(longLink, pos);
    longHead[longH] = here;
    return {link, longLink};
  }

  void insert(size_t pos) { insertBoth(pos); }

  // The chain entry of pos for the previous link of its hash. A gap of
  // noGap or more leads out of every window, so no previous link is stored
  // as noGap too, and a walk needs no test of its own for the chain's end.
  // Links before the piece (and 0, none) lie at least ringSize below it.
  uint16_t gapTo(uint32_t link, size_t pos) const {
    return static_cast<uint16_t>(std::min<uint32_t>(base + static_cast<uint32_t>(pos + 1) - link, noGap));
  }

  // Walks one chain from link, appending matches longer than best. Inlined:
  // it runs twice for most positions, and the call cost a tenth of the time.
  // Positions are data offsets (before the piece: negative), so that a step
  // is a load, a subtraction and one bound check.
  __attribute__((always_inline)) int walk(size_t pos, uint32_t link, const std::vector<uint16_t>& links, int steps,
                                          int limit, int& best, Candidate* out, int count) {
    const uint8_t* current = data + pos;
    const ptrdiff_t here = static_cast<ptrdiff_t>(pos);
    // The oldest position inside the window and the piece.
    const ptrdiff_t oldest = std::max<ptrdiff_t>(0, here - static_cast<ptrdiff_t>(parameters.maxDistance));
    const uint16_t* gaps = links.data();
    uint16_t firstTwo;
    std::memcpy(&firstTwo, current, 2);
    // A candidate must agree in the two bytes that end at best (and in the
    // first two) to be longer than best. They are kept apart from best: the
    // compiler cannot tell that the stores of candidates leave the data
    // alone, and would load them at every step.
    const auto twoAt = [](const uint8_t* p) {
      uint16_t two;
      std::memcpy(&two, p, 2);
      return two;
    };
    uint16_t currentAtBest = twoAt(current + best - 1);
    const uint8_t* dataAtBest = data + best - 1;
    ptrdiff_t candidate = static_cast<ptrdiff_t>(link) - static_cast<ptrdiff_t>(base) - 1;
    while (candidate >= oldest) {
      const uint8_t* earlier = data + candidate;
      uint16_t earlierTwo;
      std::memcpy(&earlierTwo, earlier, 2);
      if (__builtin_expect(twoAt(dataAtBest + candidate) == currentAtBest && earlierTwo == firstTwo, 0)) {
        const int length = matchLength(earlier, current, limit);
        if (length > best) {
          // A good match found: the rest of the chain is searched less deeply.
          if (length >= depth.goodLength && best < depth.goodLength) steps = std::min(steps, depth.maxChain / 4 + 1);
          best = length;
          out[count++] = {static_cast<uint16_t>(length), static_cast<uint16_t>(here - candidate)};
          if (length >= limit || length >= depth.niceLength || count == maxCandidates) break;
          currentAtBest = twoAt(current + best - 1);
          dataAtBest = data + best - 1;
        }
      }
      if (--steps == 0) break;
      candidate -= gaps[candidate & (ringSize - 1)];
    }
    return count;
  }

  // Inserts pos and collects its matches, each longer than the one before;
  // every length is matched at the nearest distance found.
  int findMatches(size_t pos, Candidate* out) {
    const size_t available = size - pos;
    if (available < static_cast<size_t>(minMatch)) return 0;
    const int limit = static_cast<int>(std::min<size_t>(available, maxMatch));
    const auto [link, longLink] = insertBoth(pos);
    int best = minMatch - 1;
    const int shortCount = walk(pos, link, chain, depth.shortChainSteps, limit, best, out, 0);
    if (best >= limit || best >= depth.niceLength || shortCount == maxCandidates) return shortCount;
    return nearestForEachLength(out, shortCount, walk(pos, longLink, longChain, depth.maxChain, limit, best, out, shortCount));
  }

  // A position inside a long match: the match itself, shortened, and any
  // longer one the long chain shows within a few steps. On repetitive text
  // a match starting inside another often reaches much further; searching
  // only the six-byte chain keeps this cheap.
  int findInside(size_t pos, int carriedLength, uint16_t carriedDistance, Candidate* out) {
    out[0] = {static_cast<uint16_t>(carriedLength), carriedDistance};
    if (pos + 8 > size) {
      insert(pos);
      return 1;
    }
    const uint32_t longLink = insertBoth(pos).longLink;
    const int limit = static_cast<int>(std::min<size_t>(size - pos, maxMatch));
    int best = carriedLength;
    if (best >= limit) return 1;
    return nearestForEachLength(out, 1, walk(pos, longLink, longChain, depth.insideSteps, limit, best, out, 1));
  }

  // Matches come in rising length; a longer match found nearer serves the
  // shorter lengths too. Those of one walk [0, first) lie ever farther, and
  // so do those of a second walk [first, count): only the first's that lie
  // as far as the second's nearest give way to it.
  static int nearestForEachLength(Candidate* out, int first, int count) {
    if (count == first) return count;
    const uint16_t nearest = out[first].distance;
    int kept = first;
    while (kept > 0 && out[kept - 1].distance >= nearest) --kept;
    if (kept == first) return count;
    std::copy(out + first, out + count, out + kept);
    return kept + count - first;
  }

  void updatePrices() {
    uint8_t literalLengthLengths[literalLengthSymbols];
    uint8_t positionLengths[maxPositionSymbols];
    blockCodeLengths(priceStatistics, parameters, literalLengthLengths, positionLengths);
    for (int i = 0; i < literalLengthSymbols; ++i)
      literalLengthPrice[i] = literalLengthLengths[i] ? literalLengthLengths[i] : (i < 256 ? 11 : 12);
    for (int i = 0; i < parameters.positionSymbols; ++i) {
      const uint32_t base = positionLengths[i] ? positionLengths[i] : 7;
      positionPrice[i] = base + (i > 1 ? static_cast<uint32_t>(i - 1) : 0);
    }
    priceLengths();
  }

  void priceLengths() {
    for (int length = minMatch; length <= maxMatch; ++length)
      lengthEntry[length] = reachEntry(literalLengthPrice[256 + length - minMatch], length);
  }

  // The first window has no statistics to price it with: they come from a
  // quick walk over its matches, taking the longest match at each position
  // unless the next position has a longer one, and no three-byte match from
  // far back (such a match seldom beats its literals). Much cheaper than a
  // parse of the window with guessed prices, and the output comes out a
  // little smaller.
  void primeStatistics(size_t start, int count) {
    // The longest match at i (none: null) and its length, cut at the
    // window's end.
    const auto longestAt = [&](int i) -> const Candidate* {
      return candidateStart[i] == candidateStart[i + 1] ? nullptr : &candidates[candidateStart[i + 1] - 1];
    };
    const auto lengthAt = [&](int i) {
      const Candidate* longest = longestAt(i);
      return longest ? std::min<int>(longest->length, count - i) : 0;
    };
    int length = count > 0 ? lengthAt(0) : 0;
    for (int i = 0; i < count;) {
      const int next = i + 1 < count ? lengthAt(i + 1) : 0;
      if (length >= minMatch && next <= length && (length > minMatch || longestAt(i)->distance <= farThreeByteMatch)) {
        priceStatistics.add(matchSymbol(length, longestAt(i)->distance));
        i += length;
        length = i < count ? lengthAt(i) : 0;
      } else {
        priceStatistics.add(literalSymbol(data[start + i]));
        ++i;
        length = next;
      }
    }
  }

  // Shortest path over positions [start, start + count) whose matches are
  // gathered; appends the chosen symbols to path. Every length of every
  // match is weighed (a long match often pays best cut short where a
  // longer one begins), several lengths at a time. Both widths give the
  // same result.
  void parse(size_t start, int count) {
#ifdef KAVREL_LZH_AVX2
    if (hasAvx2 && wideParseAllowed.load(std::memory_order_relaxed)) return parseWide(start, count);
#endif
    relaxAll<FourLanes>(start, count);
    tracePath(start, count);
  }

#ifdef KAVREL_LZH_AVX2
  __attribute__((target("avx2,lzcnt"))) void parseWide(size_t start, int count) {
    relaxAll<EightLanes>(start, count);
    tracePath(start, count);
  }
#endif

  template <class L>
  __attribute__((always_inline)) void relaxAll(size_t start, int count) {
    using V = typename L::Vector;
    int32_t* entries = reachedEntries;
    int32_t* const best = chosen.data();
    std::fill(entries, entries + count + 1 + maxLanes, unreached);
    int32_t current = 0;  // best[i]
    best[0] = 0;
    for (int i = 0; i < count; ++i) {
      const int32_t base = costOf(current);
      const int32_t literal = reachEntry(base + literalLengthPrice[data[start + i]], 1);
      current = std::min(literal, entries[i + 1]);
      best[i + 1] = current;
      const int reach = count - i;
      int length = minMatch;
      int32_t* from = entries + i;
      for (uint32_t k = candidateStart[i]; k < candidateStart[i + 1]; ++k) {
        const Candidate& candidate = candidates[k];
        const V matchBase = V{} + ((base + positionPrice[positionSlot(candidate.distance - 1)]) << stepBits);
        const int top = std::min<int>(candidate.length, reach);
        // Whole vectors of lengths, then the last few.
        for (; length + L::count - 1 <= top; length += L::count) {
          const V offered = matchBase + L::load(lengthEntry + length);
          const V old = L::load(from + length);
          L::store(from + length, offered < old ? offered : old);
        }
        if (length <= top) {
          // Lanes past the match are offered a cost no real path reaches;
          // the position's literal replaces it before the position is used.
          const V beyond = L::load(beyondMatch + maxLanes - (top + 1 - length));
          const V offered = matchBase + L::load(lengthEntry + length) + beyond;
          const V old = L::load(from + length);
          L::store(from + length, offered < old ? offered : old);
        }
        length = top + 1;
      }
    }
  }

  // Walks back from the end of the window, writing the steps backwards
  // from the end of traced. A step of length L from position p used the
  // first of p's matches at least L long (each match serves the lengths
  // above the one before it).
  void tracePath(size_t start, int count) {
    Symbol* const end = traced.data() + count;
    Symbol* step = end;
    for (int i = count; i > 0;) {
      const int length = stepOf(chosen[i]);
      if (length == 1) {
        *--step = literalSymbol(data[start + i - 1]);
      } else {
        const Candidate* candidate = &candidates[candidateStart[i - length]];
        while (candidate->length < length) ++candidate;
        *--step = matchSymbol(length, candidate->distance);
      }
      pathStatistics.add(*step);
      i -= length;
    }
    path.insert(path.end(), step, end);
  }

  // Parsed windows wait in a group of up to a block's worth of symbols; the
  // group is then cut into blocks where separate tables pay for themselves.
  struct Unit {
    size_t begin = 0, end = 0;  // in block
    BlockStatistics statistics;
  };
  std::vector<Unit> units;
  BlockStatistics groupStatistics;
  BlockStatistics previousTail;  // the last window of the group written before

  // Adds the path as a unit; pathStatistics are those of its symbols.
  void addToGroup(const std::vector<Symbol>& symbols, BitWriter& out) {
    if (block.size() + symbols.size() > maxBlockSymbols || units.size() == maxUnitsPerGroup) flushGroup(out);
    Unit unit;
    unit.begin = block.size();
    unit.statistics = pathStatistics;
    block.insert(block.end(), symbols.begin(), symbols.end());
    unit.end = block.size();
    groupStatistics.add(unit.statistics);
    units.push_back(unit);
    // Prices follow the group, or the end of the group before while this
    // one is young.
    priceStatistics = groupStatistics;
    if (units.size() < 2) priceStatistics.add(previousTail);
  }

  void flushGroup(BitWriter& out) {
    if (units.empty()) return;
    writeRange(0, units.size(), groupStatistics, out);
    previousTail = units.back().statistics;
    block.clear();
    units.clear();
    groupStatistics = BlockStatistics{};
  }

  // Writes units [first, last) as one block, or splits them at the point
  // that saves most and handles both sides the same way.
  void writeRange(size_t first, size_t last, const BlockStatistics& total, BitWriter& out) {
    // A single unit has no cut to weigh.
    uint64_t best = last - first > 1 ? blockBits(total, parameters) : 0;
    size_t bestCut = 0;
    BlockStatistics left, bestLeft;
    for (size_t cut = first + 1; cut < last; ++cut) {
      left.add(units[cut - 1].statistics);
      BlockStatistics right = total;
      right.subtract(left);
      const uint64_t cost = blockBits(left, parameters) + blockBits(right, parameters);
      if (cost < best) {
        best = cost;
        bestCut = cut;
        bestLeft = left;
      }
    }
    if (bestCut == 0) {
      writeBlock(block.data() + units[first].begin, units[last - 1].end - units[first].begin, total, parameters, out);
      return;
    }
    BlockStatistics bestRight = total;
    bestRight.subtract(bestLeft);
    writeRange(first, bestCut, bestLeft, out);
    writeRange(bestCut, last, bestRight, out);
  }
};

SegmentEncoder::SegmentEncoder(Method method, Effort effort) : state_(std::make_unique<State>(method, effort)) {}
SegmentEncoder::~SegmentEncoder() = default;

bool allowWideParse(bool allow) { return wideParseAllowed.exchange(allow); }

size_t historyFor(Method method, size_t offset) {
  return std::min<size_t>(offset, size_t{1} << parametersOf(method).dictionaryBits);
}

void SegmentEncoder::encode(const uint8_t* data, size_t historySize, size_t size, BitWriter& out, bool endsMember) {
  State& s = *state_;
  s.data = data;
  s.size = endsMember ? size - 1 : size;
  const bool text = looksLikeText(data + historySize, size - historySize);
  s.depth = s.effort == Effort::High ? (text ? highTextDepth : highDepth) : (text ? normalTextDepth : normalDepth);
  s.longMask = longHashMask(s.depth);
  if (static_cast<uint64_t>(s.base) + size + 1 + ringSize > 0xFFFFFFFFu) {
    std::fill(s.head.begin(), s.head.end(), 0);
    std::fill(s.longHead.begin(), s.longHead.end(), 0);
    s.base = ringSize;
  }
  s.block.clear();
  s.units.clear();
  s.groupStatistics = BlockStatistics{};
  s.previousTail = BlockStatistics{};
  s.priceStatistics = BlockStatistics{};
  s.path.clear();
  s.pathStatistics = BlockStatistics{};
  for (size_t pos = 0; pos < historySize; ++pos) s.insert(pos);

  size = s.size;
  bool firstWindow = true;
  size_t pos = historySize;
  size_t unitStart = pos;
  while (pos < size) {
    // Gather matches until the window is full or a long match ends it.
    const size_t start = pos;
    int count = 0;
    Candidate longMatch{0, 0};
    uint32_t used = 0;
    // Inside a long match a position is searched only briefly (findInside).
    size_t carriedEnd = 0;
    uint16_t carriedDistance = 0;
    while (count < windowPositions && pos < size) {
      s.candidateStart[count] = used;
      const int found = pos + skipMargin < carriedEnd
                            ? s.findInside(pos, static_cast<int>(carriedEnd - pos), carriedDistance, s.candidates.get() + used)
                            : s.findMatches(pos, s.candidates.get() + used);
      if (found > 0 && s.candidates[used + found - 1].length >= s.depth.skipLength) {
        carriedEnd = pos + s.candidates[used + found - 1].length;
        carriedDistance = s.candidates[used + found - 1].distance;
      }
      if (found > 0 && s.candidates[used + found - 1].length >= s.depth.niceLength) {
        longMatch = s.candidates[used + found - 1];
        break;
      }
      used += static_cast<uint32_t>(found);
      ++count;
      ++pos;
    }
    s.candidateStart[count] = used;

    if (count > 0) {
      if (firstWindow) {
        s.primeStatistics(start, count);
        s.updatePrices();
        s.priceStatistics = BlockStatistics{};
        firstWindow = false;
      }
      s.parse(start, count);
    }
    if (longMatch.length != 0) {
      s.path.push_back(matchSymbol(longMatch.length, longMatch.distance));
      s.pathStatistics.add(s.path.back());
      for (size_t skip = 1; skip < longMatch.length; ++skip) s.insert(pos + skip);
      pos += longMatch.length;
    }
    // The path holds the windows since unitStart: a unit of the block
    // splitter covers a full window of positions, however many long
    // matches cut it.
    if (pos - unitStart < static_cast<size_t>(windowPositions) && pos < size) continue;
    if (!s.path.empty()) s.addToGroup(s.path, out);
    s.path.clear();
    s.pathStatistics = BlockStatistics{};
    unitStart = pos;
    if (pos < size) s.updatePrices();  // for the next unit
  }
  s.flushGroup(out);
  s.base += static_cast<uint32_t>(s.size + 1) + ringSize;
}

}  // namespace kavrel::lzh
