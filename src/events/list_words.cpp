/*
 * Splits a line into at most max_words words, stopping early at the end of the line or at a '/'
 * outside quotes.
 */
#include "events/list_words.hpp"

namespace {

bool is_gap(char ch) { return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n'; }

}  // namespace

std::vector<std::string> list_directed_words(std::string_view line, std::size_t max_words) {
  std::vector<std::string> words;
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (words.size() < max_words) {
    while (i < n && is_gap(line[i])) ++i;
    // One comma between words is skipped together with its blanks, so "a , b" gives two words.
    if (i < n && line[i] == ',') {
      ++i;
      while (i < n && is_gap(line[i])) ++i;
    }
    if (i >= n || line[i] == '/') break;
    std::string word;
    if (line[i] == '\'' || line[i] == '"') {
      const char q = line[i++];
      while (i < n) {
        if (line[i] == q) {
          // A doubled quote adds one quote character: 'it''s' gives it's.
          if (i + 1 < n && line[i + 1] == q) {
            word += q;
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        word += line[i++];
      }
    } else {
      while (i < n && !is_gap(line[i]) && line[i] != ',' && line[i] != '/') word += line[i++];
    }
    words.push_back(std::move(word));
  }
  return words;
}
