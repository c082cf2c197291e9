/*
 * Keeps what each member of a parallel job writes and writes it out later in item order. While a
 * job runs, each member appends its writes to its own buffer as entries tagged with the loop and
 * item it is at. The Job destructor gathers every member's entries, stable-sorts them by loop and
 * then item, writes each under its unit's lock, and clears the buffers. A thread whose
 * thread_local Member has no buffer keeps nothing, so its writers write at once.
 */
#include "core/pass_output.hpp"

#include <algorithm>
#include <cassert>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "core/fileio.hpp"
#include "core/messages.hpp"
#include "core/settings.hpp"
#include "core/thread_team.hpp"
#include "core/units.hpp"

namespace pass_output {
namespace {

// The place of what is written between the items of a loop: after them.
constexpr std::int64_t between_items = std::numeric_limits<std::int64_t>::max();

// line is written with a line end, text without one, and last_message replaces ERR_LOG instead of
// going to a unit.
enum class What : std::uint8_t { line, text, last_message };

struct Entry {
  std::int64_t loop, item;
  std::int32_t unit;
  What what;
  // Offsets into the buffer's text rather than pointers, since appending to the string may move
  // its bytes.
  std::size_t from, length;  // in the member's text
};

struct alignas(64) Buffer {
  std::vector<Entry> entries;
  std::string text;
};

struct Member {
  Buffer* buffer = nullptr;
  std::int64_t loop = 0, item = between_items;
};

thread_local Member self;

Buffer buffers[team::most_members];
bool job_open = false;

struct Kept {
  const Entry* entry;
  const std::string* text;
};
std::vector<Kept> merged;

bool keep(std::int32_t unit, What what, std::string_view text) {
  Buffer* b = self.buffer;
  if (b == nullptr) return false;
  // from is the text's size before the append: with "ab" already kept, keeping "cd" gives from 2,
  // length 2.
  b->entries.push_back({self.loop, self.item, unit, what, b->text.size(), text.size()});
  b->text.append(text);
  return true;
}

// A unit not listed here is written without taking any lock.
std::mutex* lock_of(std::int32_t unit) {
  if (unit == UNITS_mp_LOG) return &LOG_FILE_LOCK;
  if (unit == UNITS_mp_OUT) return &OUT_FILE_LOCK;
  if (unit == UNITS_mp_DISC) return &DISC_FILE_LOCK;
  return nullptr;
}

void write_out(const Entry& e, std::string_view text) {
  if (e.what == What::last_message) {
    std::lock_guard<std::mutex> g(ERR_LOG_LOCK);
    ERR_LOG.assign(text);
    return;
  }
  std::unique_lock<std::mutex> g;
  if (std::mutex* m = lock_of(e.unit)) g = std::unique_lock<std::mutex>(*m);
  if (e.what == What::line)
    fio::write_line(e.unit, text);
  else
    fio::write(e.unit, text);
}

}  // namespace

Job::Job(int members) : members_(std::min(members, team::most_members)) {
  assert(!job_open);
  job_open = true;
}

Job::~Job() {
  job_open = false;
  merged.clear();
  for (int m = 0; m < members_; ++m)
    for (const Entry& e : buffers[m].entries) merged.push_back({&e, &buffers[m].text});
  // When nothing was kept, the buffers are already empty, so returning early skips the sort and
  // the clearing.
  if (merged.empty()) return;
  // Stable: what one member wrote for one item stays in its order, and the
  // members' writes between loops in the order of the members.
  std::stable_sort(merged.begin(), merged.end(), [](const Kept& a, const Kept& b) {
    // Writes between loops carry item between_items, the largest value, so they sort after that
    // loop's items: loop 1 items 5, 3 and between come out as 3, 5, between.
    return a.entry->loop != b.entry->loop ? a.entry->loop < b.entry->loop : a.entry->item < b.entry->item;
  });
  for (const Kept& k : merged)
    write_out(*k.entry, std::string_view(*k.text).substr(k.entry->from, k.entry->length));
  // merged points into the buffers, so it is emptied before they are cleared.
  merged.clear();
  for (int m = 0; m < members_; ++m) {
    buffers[m].entries.clear();
    buffers[m].text.clear();
  }
}

// A member starts at loop 0, so the first loop_begins makes it loop 1.
void Job::enter(int member) { self = Member{&buffers[member], 0, between_items}; }

void Job::leave() { self = Member{}; }

bool keeping() { return self.buffer != nullptr; }

void loop_begins() {
  ++self.loop;
  self.item = between_items;
}

std::int64_t* item_tag() { return &self.item; }

void loop_ends() { self.item = between_items; }

bool keep_text(std::int32_t unit, std::string_view text, bool end_line) {
  return keep(unit, end_line ? What::line : What::text, text);
}

bool keep_last_message(std::string_view text) { return keep(0, What::last_message, text); }

}  // namespace pass_output
