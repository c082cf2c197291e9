// Growable sets of non-negative integers stored one bit per element, used
// to select buses by filters. Element e is bit e mod 32 of word e/32 + 1.
#pragma once

#include <cstdint>
#include <vector>

#include "core/ftypes.hpp"

// A set owns its words; copying copies them. WORDS keeps slot 0 unused so
// that word w of the bit layout is WORDS[w]; NWORDS is the count of words
// in use, 0 while the set is not allocated.
struct SETTYPE {
  std::vector<std::int32_t> WORDS;
  std::int32_t NWORDS = 0;

  SETTYPE() = default;
  SETTYPE(const SETTYPE&) = default;
  SETTYPE(SETTYPE&&) noexcept = default;
  SETTYPE& operator=(const SETTYPE& b);  // the assignment of SETS_mp_SET_EQUAL
  SETTYPE& operator=(SETTYPE&&) noexcept = default;
};

void SETS_mp_INIT_SET(SETTYPE& set, std::int32_t n);
bool SETS_mp_SET_IS_VALID(const SETTYPE& set);
void SETS_mp_ENSURE_SET_CAPACITY(SETTYPE& set, std::int32_t e);
void SETS_mp_ENSURE_SET_CAPACITY0(SETTYPE& set);
void SETS_mp_ENSURE_SET_EQUAL_SIZE(SETTYPE& a, SETTYPE& b);
void SETS_mp_SET_MEMBER(SETTYPE& set, std::int32_t e);
void SETS_mp_SET_CLEAR_MEMBER(SETTYPE& set, std::int32_t e);
void SETS_mp_SET_OR_CLEAR_MEMBER(SETTYPE& set, std::int32_t e, logical flag);
bool SETS_mp_SET_HAS_MEMBER(const SETTYPE& set, std::int32_t e);
void SETS_mp_SET_ALL_ELEM(SETTYPE& set);
void SETS_mp_SET_UNION(SETTYPE& a, SETTYPE& b, SETTYPE& c);
void SETS_mp_SET_INTERSECTION(SETTYPE& a, SETTYPE& b, SETTYPE& c);
void SETS_mp_SET_EQUAL(SETTYPE& a, SETTYPE& b);
void SETS_mp_GET_ELEM_BIT(std::int32_t e, std::int32_t& word, std::int32_t& bit);
