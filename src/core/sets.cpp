// Bit sets: storage grows on demand and never shrinks; negative elements are
// never members and are ignored by every write.
#include "core/sets.hpp"

#include <algorithm>

namespace {

// Smallest allocation in words (1024 elements), used on first allocation and when two unallocated
// sets are equalled.
constexpr std::int32_t min_words = 32;

// Resizes to n words (n never below the present count): old bits kept,
// new words clear.
void grow_to(SETTYPE& set, std::int32_t n) {
  // One word more than n because slot 0 is unused; resize keeps the old words and fills the new
  // ones with 0.
  set.WORDS.resize(static_cast<std::size_t>(n) + 1, 0);
  set.NWORDS = n;
}

std::uint32_t bit_mask(std::int32_t bit) { return std::uint32_t{1} << bit; }

// Word operation of union and intersection, after the three sets were
// brought to one size.
template <class Op>
void combine(SETTYPE& a, SETTYPE& b, SETTYPE& c, Op op) {
  SETS_mp_ENSURE_SET_EQUAL_SIZE(a, b);
  SETS_mp_ENSURE_SET_EQUAL_SIZE(a, c);
  // Repeated on purpose: growing a to c's size can leave b short again. Sizes a 32, b 40, c 50
  // become 40, 40, then a 50, so b must grow to 50 as well.
  SETS_mp_ENSURE_SET_EQUAL_SIZE(a, b);
  for (std::int32_t w = 1; w <= c.NWORDS; ++w)
    c.WORDS[w] = static_cast<std::int32_t>(op(static_cast<std::uint32_t>(a.WORDS[w]),
                                              static_cast<std::uint32_t>(b.WORDS[w])));
}

}  // namespace

SETTYPE& SETTYPE::operator=(const SETTYPE& b) {
  if (this != &b) {
    SETTYPE copy = b;  // b is const here: size the copy, not b itself
    SETS_mp_SET_EQUAL(*this, copy);
  }
  return *this;
}

void SETS_mp_INIT_SET(SETTYPE& set, std::int32_t n) {
  set.WORDS.clear();
  set.NWORDS = 0;
  // n / 32 + 1 words hold elements 0..n; n = 5000 needs 157 words, while any n below 992 gets the
  // 32-word floor.
  grow_to(set, std::max(min_words, n / 32 + 1));
}

bool SETS_mp_SET_IS_VALID(const SETTYPE& set) { return set.NWORDS > 0; }

void SETS_mp_ENSURE_SET_CAPACITY(SETTYPE& set, std::int32_t e) {
  // 1-based word of element e: e = 64 lies in word 3, so 3 words are needed.
  const std::int32_t need = e / 32 + 1;
  if (!SETS_mp_SET_IS_VALID(set))
    grow_to(set, std::max(min_words, need));
  else if (set.NWORDS < need)
    grow_to(set, need);
}

void SETS_mp_ENSURE_SET_CAPACITY0(SETTYPE& set) { SETS_mp_ENSURE_SET_CAPACITY(set, 0); }

void SETS_mp_ENSURE_SET_EQUAL_SIZE(SETTYPE& a, SETTYPE& b) {
  std::int32_t target = std::max(a.NWORDS, b.NWORDS);
  // Two unallocated sets are both given min_words.
  if (target == 0) target = min_words;
  if (a.NWORDS < target) grow_to(a, target);
  if (b.NWORDS < target) grow_to(b, target);
}

void SETS_mp_SET_MEMBER(SETTYPE& set, std::int32_t e) {
  if (e < 0) return;
  // Writes grow the set to reach e, a clear included.
  SETS_mp_ENSURE_SET_CAPACITY(set, e);
  std::int32_t w = 0, bit = 0;
  SETS_mp_GET_ELEM_BIT(e, w, bit);
  set.WORDS[w] = static_cast<std::int32_t>(static_cast<std::uint32_t>(set.WORDS[w]) | bit_mask(bit));
}

void SETS_mp_SET_CLEAR_MEMBER(SETTYPE& set, std::int32_t e) {
  if (e < 0) return;
  SETS_mp_ENSURE_SET_CAPACITY(set, e);
  std::int32_t w = 0, bit = 0;
  SETS_mp_GET_ELEM_BIT(e, w, bit);
  set.WORDS[w] = static_cast<std::int32_t>(static_cast<std::uint32_t>(set.WORDS[w]) & ~bit_mask(bit));
}

void SETS_mp_SET_OR_CLEAR_MEMBER(SETTYPE& set, std::int32_t e, logical flag) {
  if (flag)
    SETS_mp_SET_MEMBER(set, e);
  else
    SETS_mp_SET_CLEAR_MEMBER(set, e);
}

bool SETS_mp_SET_HAS_MEMBER(const SETTYPE& set, std::int32_t e) {
  if (e < 0 || !SETS_mp_SET_IS_VALID(set)) return false;
  std::int32_t w = 0, bit = 0;
  SETS_mp_GET_ELEM_BIT(e, w, bit);
  // A test never grows the set: elements past the allocated words are absent.
  if (w > set.NWORDS) return false;
  return (static_cast<std::uint32_t>(set.WORDS[w]) & bit_mask(bit)) != 0;
}

void SETS_mp_SET_ALL_ELEM(SETTYPE& set) {
  // -1 has all 32 bits set, so every element in the allocated words becomes a member; elements
  // past them stay absent.
  for (std::int32_t w = 1; w <= set.NWORDS; ++w) set.WORDS[w] = -1;
}

void SETS_mp_SET_UNION(SETTYPE& a, SETTYPE& b, SETTYPE& c) {
  combine(a, b, c, [](std::uint32_t x, std::uint32_t y) { return x | y; });
}

void SETS_mp_SET_INTERSECTION(SETTYPE& a, SETTYPE& b, SETTYPE& c) {
  combine(a, b, c, [](std::uint32_t x, std::uint32_t y) { return x & y; });
}

void SETS_mp_SET_EQUAL(SETTYPE& a, SETTYPE& b) {
  if (&a == &b) return;
  SETS_mp_ENSURE_SET_EQUAL_SIZE(a, b);
  // b may have been grown by the size step; the copy then replaces a's words, so a ends with b's
  // size and bits.
  a.WORDS = b.WORDS;
  a.NWORDS = b.NWORDS;
}

void SETS_mp_GET_ELEM_BIT(std::int32_t e, std::int32_t& word, std::int32_t& bit) {
  // Example: e = 37 gives word 2, bit 5.
  word = e / 32 + 1;
  bit = e % 32;
}
