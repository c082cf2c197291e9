// Scalar and string types shared with model libraries.
//
// Module data keep the layout that model libraries bind to: 4-byte logicals,
// blank-padded fixed-length character strings without a terminating NUL, and
// tables indexed from 1 (slot 0 allocated and unused).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

// 4-byte logical: 0 is false, anything else true; the program writes 1.
using logical = std::int32_t;

// A logical that another thread or an embedding program may write while a
// run is paused or in progress (end flag, error flag).
struct atomic_logical {
  std::atomic<std::int32_t> v{0};

  operator bool() const noexcept { return v.load() != 0; }
  atomic_logical& operator=(bool b) noexcept {
    v.store(b ? 1 : 0);
    return *this;
  }
  atomic_logical& operator=(const atomic_logical&) = delete;
};
static_assert(sizeof(atomic_logical) == 4);

// String helpers with the blank-padding rules of fixed-length names.
inline bool is_gap_char(char c) noexcept { return c == ' ' || c == '\0'; }

// Text without trailing blanks.
inline std::string_view rtrim(std::string_view s) noexcept {
  std::size_t n = s.size();
  while (n > 0 && is_gap_char(s[n - 1])) --n;
  return s.substr(0, n);
}

// Text without leading blanks (the text shifted left over its blanks).
inline std::string_view ltrim(std::string_view s) noexcept {
  std::size_t b = 0;
  while (b < s.size() && is_gap_char(s[b])) ++b;
  return s.substr(b);
}

inline bool is_blank(std::string_view s) noexcept { return rtrim(s).empty(); }

// Equality of blank-padded strings: the shorter one counts as padded with
// blanks, letter case counts.
inline bool fequal(std::string_view a, std::string_view b) noexcept {
  // Of one length, the two are equal padded exactly when equal as they are.
  if (a.size() == b.size()) return a == b;
  return rtrim(a) == rtrim(b);
}

// Copy of s truncated or blank-padded to exactly n characters.
inline std::string fpad(std::string_view s, std::size_t n) {
  std::string r(s.substr(0, n));
  r.resize(n, ' ');
  return r;
}

// Fixed-length character string of N characters, blank-padded.
// Trivial on purpose: large tables are blanked explicitly by their owners
// instead of at program load.
template <std::size_t N>
struct fchar {
  char c[N];

  static constexpr std::size_t size() noexcept { return N; }

  // s may be empty (its data then possibly null) or a view into this very
  // string (dropping a front part of it), hence the guard and the move.
  void assign(std::string_view s) noexcept {
    const std::size_t k = s.size() < N ? s.size() : N;
    if (k != 0) std::memmove(c, s.data(), k);
    std::memset(c + k, ' ', N - k);
  }
  void blank() noexcept { std::memset(c, ' ', N); }
  fchar& operator=(std::string_view s) noexcept {
    assign(s);
    return *this;
  }

  std::string_view view() const noexcept { return {c, N}; }
  std::string_view trim() const noexcept { return rtrim(view()); }
  std::string str() const { return std::string(trim()); }
  bool is_blank() const noexcept { return trim().empty(); }

  bool operator==(std::string_view s) const noexcept { return fequal(view(), s); }
  template <std::size_t M>
  bool operator==(const fchar<M>& o) const noexcept { return fequal(view(), o.view()); }
};

// The first entry of `list` whose `model` equals the blank-padded `name`
// as fequal compares them, or null. The name is trimmed once: the lists of
// built-in models are searched at every evaluation of a unit.
template <class List, std::size_t N>
auto find_by_model(const List& list, const fchar<N>& name) noexcept -> decltype(&*std::begin(list)) {
  const std::string_view wanted = name.trim();
  for (const auto& e : list)
    if (rtrim(e.model) == wanted) return &e;
  return nullptr;
}

template <std::size_t N>
inline fchar<N> make_fchar(std::string_view s) noexcept {
  fchar<N> r;
  r.assign(s);
  return r;
}
