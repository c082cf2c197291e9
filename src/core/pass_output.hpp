// What the items of a parallel job write, written in the order of the items.
//
// A loop over units or controllers shared out over the team would put the
// lines its items write (a discrete-trace line, a log line, the last
// message) in the order the members happen to reach their files. While a
// team runs a job, each member keeps what it writes instead, tagged with its
// place in the job: the number of the loop it is in (every member runs the
// same loops, in the same order) and the item it handles; what a member
// writes between loops comes after that loop's items. When the job is over
// the calling thread writes everything out in that order, which is the
// order in which the same work writes on one thread: a run's files are the
// same bytes whatever the size of its team.
//
// Only the thread that starts jobs starts a Job; one Job at a time. The
// members' buffers are kept from job to job, so that a job whose items
// write nothing allocates nothing.
#pragma once

#include <cstdint>
#include <string_view>

namespace pass_output {

// Around one job on `members` members (at least 2): each member calls
// enter(its number) first and leave() last; the destructor, on the calling
// thread after the job, writes out what the members kept.
class Job {
 public:
  explicit Job(int members);
  ~Job();
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;
  void enter(int member);
  void leave();

 private:
  int members_;
};

// True on a member of a job, which keeps what it writes.
bool keeping();

// The member's place: a loop of the job begins, its items are over; in
// between, the number of the item it handles (or, where one item of the
// loop stands for several, of the one whose order counts) is stored in
// *item_tag(), which stays where it is for the whole job.
void loop_begins();
void loop_ends();
std::int64_t* item_tag();

// The writers' hooks: true when the text was kept, to be written after the
// job; false when it must be written now.
bool keep_text(std::int32_t unit, std::string_view text, bool end_line);
bool keep_last_message(std::string_view text);

}  // namespace pass_output
