// The used part of a pooled table. Units 1 .. count own consecutive slices
// ad(k) .. ad(k + 1) - 1 of a pool numbered from 1 (ad(1) = 1), so the pool
// is in use from entry 1 to used_entries(count, ad); 0 without units.
#pragma once

#include <cstdint>

inline std::int32_t used_entries(std::int32_t count, const std::int32_t* ad) {
  return count > 0 ? ad[count + 1] - 1 : 0;
}
