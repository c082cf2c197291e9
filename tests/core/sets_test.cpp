// Bit sets: sizing, growth, membership and the set operations.
#include "core/sets.hpp"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

// Builds a set sized for n elements, then sets each listed member.
SETTYPE made(std::int32_t n, std::initializer_list<std::int32_t> members) {
  SETTYPE s;
  SETS_mp_INIT_SET(s, n);
  for (std::int32_t e : members) SETS_mp_SET_MEMBER(s, e);
  return s;
}

TEST(BitSets, SizingAndGrowth) {
  struct Case {
    std::int32_t init_n;  // -1: never initialised
    std::int32_t added;
    std::int32_t words;
  };
  // NWORDS never drops below 32 words, that is 1024 bits. Element e lives in word e/32 + 1, and
  // adding past the capacity grows the set to exactly that word: 1023 fits in 32 words, 1024 needs
  // 33, 2047 needs 64. Sizing for 5000 gives 157 words (156.25 rounded up). WORDS has one more
  // entry than NWORDS because words are counted from 1.
  const Case cases[] = {
      {100, -1, 32},    {5000, -1, 157}, {100, 1023, 32}, {100, 1024, 33},
      {100, 2047, 64},  {-1, 0, 32},     {-1, 5000, 157}, {5000, 10, 157},
  };
  for (const Case& c : cases) {
    SETTYPE s;
    // A default-constructed SETTYPE is not valid until INIT_SET or a first SET_MEMBER sizes it.
    EXPECT_FALSE(SETS_mp_SET_IS_VALID(s));
    if (c.init_n >= 0) SETS_mp_INIT_SET(s, c.init_n);
    if (c.added >= 0) SETS_mp_SET_MEMBER(s, c.added);
    EXPECT_EQ(s.NWORDS, c.words) << c.init_n << " " << c.added;
    EXPECT_EQ(static_cast<std::int32_t>(s.WORDS.size()), c.words + 1);
    if (c.added >= 0) {
      EXPECT_TRUE(SETS_mp_SET_HAS_MEMBER(s, c.added));
    }
  }
  // Growth keeps the bits already set.
  SETTYPE s = made(100, {0, 31, 1023});
  SETS_mp_SET_MEMBER(s, 4000);
  for (std::int32_t e : {0, 31, 1023, 4000}) EXPECT_TRUE(SETS_mp_SET_HAS_MEMBER(s, e)) << e;
  EXPECT_FALSE(SETS_mp_SET_HAS_MEMBER(s, 1024));
}

TEST(BitSets, MembershipEdges) {
  SETTYPE s = made(100, {});
  EXPECT_FALSE(SETS_mp_SET_HAS_MEMBER(s, 1023));
  EXPECT_FALSE(SETS_mp_SET_HAS_MEMBER(s, -1));
  EXPECT_FALSE(SETS_mp_SET_HAS_MEMBER(s, 32 * s.NWORDS));  // at the capacity
  // Negative elements are ignored by set, clear and set-or-clear alike: the size stays at 32 words
  // and every word stays 0.
  SETS_mp_SET_MEMBER(s, -1);
  SETS_mp_SET_CLEAR_MEMBER(s, -5);
  SETS_mp_SET_OR_CLEAR_MEMBER(s, -3, 1);
  EXPECT_EQ(s.NWORDS, 32);
  for (std::int32_t w = 1; w <= s.NWORDS; ++w) EXPECT_EQ(s.WORDS[w], 0);

  // Bit 31 is the sign bit of its word: it must set and clear like any other.
  SETS_mp_SET_OR_CLEAR_MEMBER(s, 31, 1);
  SETS_mp_SET_OR_CLEAR_MEMBER(s, 32, 1);
  EXPECT_TRUE(SETS_mp_SET_HAS_MEMBER(s, 31));
  EXPECT_TRUE(SETS_mp_SET_HAS_MEMBER(s, 32));
  EXPECT_FALSE(SETS_mp_SET_HAS_MEMBER(s, 30));
  SETS_mp_SET_OR_CLEAR_MEMBER(s, 31, 0);
  EXPECT_FALSE(SETS_mp_SET_HAS_MEMBER(s, 31));
  EXPECT_TRUE(SETS_mp_SET_HAS_MEMBER(s, 32));
  // Clearing beyond the capacity grows the set and leaves the element out.
  SETS_mp_SET_CLEAR_MEMBER(s, 1100);
  EXPECT_EQ(s.NWORDS, 35);
  EXPECT_FALSE(SETS_mp_SET_HAS_MEMBER(s, 1100));

  std::int32_t word = 0, bit = 0;
  // 70 = 2 * 32 + 6, giving word 3 and bit 6.
  SETS_mp_GET_ELEM_BIT(70, word, bit);
  EXPECT_EQ(word, 3);
  EXPECT_EQ(bit, 6);
}

TEST(BitSets, AllElementsFillsTheCapacity) {
  SETTYPE s = made(100, {});
  // All 32 words are filled, which covers elements 0 to 1023 rather than just the 100 the set was
  // sized for.
  SETS_mp_SET_ALL_ELEM(s);
  for (std::int32_t e = 0; e < 1024; ++e) ASSERT_TRUE(SETS_mp_SET_HAS_MEMBER(s, e)) << e;
  EXPECT_FALSE(SETS_mp_SET_HAS_MEMBER(s, 1024));
}

TEST(BitSets, UnionAndIntersection) {
  SETTYPE a = made(100, {3, 70});
  SETTYPE b = made(100, {70, 5000});
  SETTYPE c;
  // b grew to 157 words for 5000, and the intersection brings a, b and c all to that size.
  SETS_mp_SET_INTERSECTION(a, b, c);
  EXPECT_EQ(a.NWORDS, 157);
  EXPECT_EQ(b.NWORDS, 157);
  EXPECT_EQ(c.NWORDS, 157);
  for (std::int32_t e : {3, 70, 5000}) EXPECT_EQ(SETS_mp_SET_HAS_MEMBER(c, e), e == 70) << e;

  SETTYPE d = made(100, {1});
  SETTYPE big = made(9000, {});
  // 9000 needs 282 words (281.25 rounded up), so the output's size sets the size for all three
  // sets.
  SETS_mp_SET_UNION(a, b, big);  // the output's own size counts too
  EXPECT_EQ(a.NWORDS, big.NWORDS);
  for (std::int32_t e : {3, 70, 5000}) EXPECT_TRUE(SETS_mp_SET_HAS_MEMBER(big, e)) << e;
  EXPECT_FALSE(SETS_mp_SET_HAS_MEMBER(big, 1));
  // The output is the same object as the first input, and the members of both inputs still end up
  // in it.
  SETS_mp_SET_UNION(d, a, d);  // output aliasing an input
  for (std::int32_t e : {1, 3, 70}) EXPECT_TRUE(SETS_mp_SET_HAS_MEMBER(d, e)) << e;
}

TEST(BitSets, AssignmentCopiesTheWords) {
  SETTYPE a = made(100, {5});
  SETTYPE b = made(5000, {7, 4000});
  // a takes b's size of 157 words and its bits, and loses its own member 5. Later changes to b are
  // not seen in a.
  SETS_mp_SET_EQUAL(a, b);
  SETS_mp_SET_MEMBER(b, 9);
  SETS_mp_SET_CLEAR_MEMBER(b, 7);
  EXPECT_EQ(a.NWORDS, 157);
  EXPECT_TRUE(SETS_mp_SET_HAS_MEMBER(a, 7));
  EXPECT_TRUE(SETS_mp_SET_HAS_MEMBER(a, 4000));
  EXPECT_FALSE(SETS_mp_SET_HAS_MEMBER(a, 9));
  EXPECT_FALSE(SETS_mp_SET_HAS_MEMBER(a, 5));

  // A larger target keeps its size: both sides are brought to the larger count.
  SETTYPE wide = made(9000, {1});
  SETTYPE narrow = made(100, {2});
  // Only narrow's member 2 is copied in, and wide's member 1 is gone. Setting 3 in narrow
  // afterwards does not reach wide.
  wide = narrow;
  EXPECT_EQ(wide.NWORDS, 282);
  EXPECT_TRUE(SETS_mp_SET_HAS_MEMBER(wide, 2));
  EXPECT_FALSE(SETS_mp_SET_HAS_MEMBER(wide, 1));
  SETS_mp_SET_MEMBER(narrow, 3);
  EXPECT_FALSE(SETS_mp_SET_HAS_MEMBER(wide, 3));

  SETTYPE none1, none2;
  // Two uninitialised sets both get the 32-word minimum.
  SETS_mp_ENSURE_SET_EQUAL_SIZE(none1, none2);
  EXPECT_EQ(none1.NWORDS, 32);
  EXPECT_EQ(none2.NWORDS, 32);
}

}  // namespace
