// Hash index of the names of one 1-based table, kept in step with the table
// by the name lookups.
#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/ftypes.hpp"

struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// Hash index of the names first..count of one table, mapping each trimmed
// name to its lowest index. It is trusted only while it agrees with the
// table: a lower count means the table was refilled (rebuild), a higher one
// that entries were appended (index them); a hit whose entry no longer
// carries the name, or a last indexed entry whose name the index does not
// hold, means entries were moved or the table refilled (rebuild). Renames
// below the last entry are seen only through search_index_changed.
template <std::size_t N>
class NameIndex {
 public:
  NameIndex(const fchar<N>* table, const std::int32_t* count, std::int32_t first, std::int32_t not_found)
      : table_(table), count_(count), first_(first), not_found_(not_found) {}

  // Model libraries may search from the engines' parallel loops: the index
  // is brought up to date under its lock.
  std::int32_t find(std::string_view name) {
    name = rtrim(name.substr(0, std::min(name.size(), N)));
    std::lock_guard<std::mutex> g(lock_);
    sync();
    std::int32_t i = lookup(name);
    if (i != not_found_ && table_[i].trim() != name) {
      rebuild();
      i = lookup(name);
    }
    return i;
  }

  void invalidate() {
    std::lock_guard<std::mutex> g(lock_);
    reset();
  }

 private:
  std::int32_t lookup(std::string_view name) const {
    auto it = map_.find(name);
    return it == map_.end() ? not_found_ : it->second;
  }
  // The last indexed entry still carries a name that the index finds.
  bool last_entry_holds() const {
    if (built_ < first_) return true;
    const std::string_view name = table_[built_].trim();
    const std::int32_t i = lookup(name);
    return i != not_found_ && i <= built_ && table_[i].trim() == name;
  }
  void sync() {
    if (*count_ < built_ || !last_entry_holds()) reset();
    for (std::int32_t i = built_ + 1; i <= *count_; ++i) map_.try_emplace(std::string(table_[i].trim()), i);
    built_ = *count_;
  }
  void reset() {
    built_ = first_ - 1;
    map_.clear();
  }
  void rebuild() {
    reset();
    sync();
  }

  const fchar<N>* table_;
  const std::int32_t* count_;
  std::int32_t first_;
  std::int32_t not_found_;
  std::int32_t built_ = first_ - 1;
  std::unordered_map<std::string, std::int32_t, NameHash, std::equal_to<>> map_;
  std::mutex lock_;
};
