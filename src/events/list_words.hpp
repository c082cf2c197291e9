// The words of a line read by list-directed rules: separated by blanks,
// tabs or one comma; a word holding blanks is quoted with ' or " (a doubled
// quote inside stands for one); a '/' outside quotes ends the line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// At most `max_words` words of `line`, unquoted, in order.
std::vector<std::string> list_directed_words(std::string_view line, std::size_t max_words);
