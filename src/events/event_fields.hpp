// The fields of a disturbance entry's text, and the failure of an entry.
//
// Fields are separated by blanks or commas (any run of them counts as one
// separator); a field that begins with ' or " runs to the matching closing
// quote, a doubled quote standing for one, so that names may hold blanks or
// commas. Field 1 is the keyword.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class EventFields {
 public:
  explicit EventFields(std::string_view text);

  std::size_t count() const { return fields_.size(); }
  bool has(std::size_t k) const { return k >= 1 && k <= fields_.size(); }
  // Field k (1-based) without its quotes; empty when absent.
  std::string_view text(std::size_t k) const;
  // Field k blank-padded or cut to len characters, as names are compared.
  std::string word(std::size_t k, std::size_t len) const;

  // Numeric conversions of field k: true when the field holds a number.
  bool real(std::size_t k, double& v) const;
  bool integer(std::size_t k, std::int32_t& v) const;

 private:
  struct Field {
    std::string value;
    bool quoted;
  };
  std::vector<Field> fields_;
};

// The keyword of an entry text (its first field), empty for an empty text.
std::string event_keyword(std::string_view text);

// Why an entry was refused: the text of the log line after "t = " and the
// time; `show_entry` puts the entry's text on the next line; `on_disc_trace`
// writes the line on the discrete trace instead of the log.
struct EventFailure {
  std::string message;
  bool show_entry = true;
  bool on_disc_trace = false;
};

// Messages shared by the events and the ramps.
inline constexpr std::string_view kMissingFields = "Error in disturbance description - missing parameters:";
inline constexpr std::string_view kBadField = "Error in disturbance description:";
inline constexpr std::string_view kMistake = "Mistake in disturbance description: ";
