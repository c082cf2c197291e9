// Helpers shared by the network readers: failure reports, count lines and
// the reading of numeric record fields.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace netread {

// A record field with its full 20 characters, trailing blanks included, as
// the readers' messages print names.
std::string field20(std::int32_t c, std::int32_t k);
std::string trimmed(std::int32_t c, std::int32_t k);

// Stops the start-up: a stop with `tag` and an empty text, then `line` on
// the log.
void fail(std::string_view tag, std::string_view line);

// "more than " + limit in five characters + rest.
std::string more_than(std::int32_t limit, std::string_view rest);

// Count line of a reader: on the log when the answers are typed, and on
// the initialisation dump when it is open and `to_dump` is set.
void count_line(std::string_view text, bool to_dump = true);

// A reader's context for numeric fields: the tag to stop with and the head
// of its lines (keyword and the record's name), e.g. "LINE " + name(20).
struct FieldReader {
  std::string tag;
  std::string head;
  std::int32_t c;

  // Field k read as list-directed input. A field that is not a number stops
  // the start-up; false is returned and the caller returns at once. A null
  // field (a lone slash) leaves `v` unchanged.
  bool real(std::int32_t k, double& v) const;
  // A breaker field: any non-zero integer is closed (1).
  bool breaker(std::int32_t k, std::int32_t& v) const;
};

}  // namespace netread
