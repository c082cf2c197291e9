/*
 * Splits an entry text into fields once, in the constructor, and answers later 1-based lookups
 * from the stored list. The numeric lookups refuse a quoted field, so a quoted name is never read
 * as a number. event_keyword builds a throwaway split and keeps only field 1.
 */
#include "events/event_fields.hpp"

#include <cmath>

#include "core/listdirected.hpp"

namespace {

bool is_separator(char c) { return c == ' ' || c == ',' || c == '\t'; }

}  // namespace

EventFields::EventFields(std::string_view s) {
  std::size_t i = 0;
  while (true) {
    while (i < s.size() && is_separator(s[i])) ++i;
    if (i >= s.size()) break;
    const char q = s[i];
    if (q == '\'' || q == '"') {
      std::string value;
      ++i;
      while (i < s.size()) {
        if (s[i] == q) {
          // A doubled quote inside a quoted field stands for one, so 'A''B' gives A'B. A closing
          // quote ends the field even with no separator after it, so 'a'b gives the two fields a
          // and b.
          if (i + 1 < s.size() && s[i + 1] == q) {
            value += q;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        value += s[i++];
      }
      fields_.push_back({std::move(value), true});
    } else {
      const std::size_t b = i;
      while (i < s.size() && !is_separator(s[i])) ++i;
      fields_.push_back({std::string(s.substr(b, i - b)), false});
    }
  }
}

std::string_view EventFields::text(std::size_t k) const {
  return has(k) ? std::string_view(fields_[k - 1].value) : std::string_view();
}

std::string EventFields::word(std::size_t k, std::size_t len) const {
  std::string w(text(k).substr(0, len));
  w.resize(len, ' ');
  return w;
}

bool EventFields::real(std::size_t k, double& v) const {
  if (!has(k) || fields_[k - 1].quoted) return false;
  double x = 0.0;
  if (ld::read_number(fields_[k - 1].value, x) != 0) return false;
  v = x;
  return true;
}

bool EventFields::integer(std::size_t k, std::int32_t& v) const {
  if (!has(k) || fields_[k - 1].quoted) return false;
  return ld::read_int(fields_[k - 1].value, v) == 0;
}

std::string event_keyword(std::string_view text) { return std::string(EventFields(text).text(1)); }
