// Files written aside and then put in the place of the files they replace,
// all of them or none: a run that fails while it writes a set of files
// (its outputs at the start, a dump of several files during the run)
// leaves every earlier file of the set as it was.
//
// Each file is written to a held file: a fresh file beside it, which then
// takes its name by a rename, or, where that cannot be (a folder the user
// may not write, a shared folder with the sticky bit where the file is
// another user's, a file with other names), a file in the system's
// temporary folder whose content is then written over the file in place.
// No other reason makes a file written in place: a held file that cannot
// be made beside it for want of room is a write that failed, and the file
// is not touched.
//
// The commit first makes sure of everything that can be made sure of: what
// was written was stored, and a file written in place has its old content
// copied beside its held file, can be cut short (a copy-on-write file
// system needs room even for that) and has the room for its new content,
// reserved before anything of it is given up. Then the held files take
// their names, each replaced file kept aside under a second name until
// every one is through, so that a rename refused puts them all back; a
// name holds a whole file at every moment. The files written in place come
// last; a failure there (an input/output error, a copy-on-write file
// system short of room after all) writes their old contents back from the
// copies. A file written in place that was not reached yet has only what
// was written past its old end cut off.
//
// Putting back checks each of its steps. Where one fails (a replaced file
// that cannot take its name back, a file new to its folder that cannot be
// taken back, an old content that cannot be written back or cut back to
// its length), or where a file written in place could not be read to be
// copied (the user may write it but not read it), the file's name keeps
// its new content or a part of it. The failure line says so, and names the
// file that holds the old content now, where one does: the replaced file
// under its held or second name beside it, or the copy in the temporary
// folder. That file is left where it is, removed neither by the commit nor
// by a discard; every other held file and copy is removed as usual. A
// commit given up never removes a file that holds an output's name or an
// old content. Devices and pipes are written in place from the start:
// writing takes nothing from them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace held {

// The place a name resolves to, links followed (whether or not what they
// name exists yet).
std::filesystem::path resolved(const std::string& name);
// The file that writing to `name` reaches: a link is followed, so that a
// held file replaces the file it names and not the link.
std::filesystem::path write_target(const std::string& name);
// Whether `name` can be opened for writing. Finding out truncates nothing
// and leaves no new file behind; a device or a pipe counts as writable.
bool writable(const std::string& name);

class Files {
 public:
  Files() = default;
  ~Files() { discard(); }
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;

  // Opens `name` on a held file and gives its unit, whose failures name
  // `name`; 0 when it cannot be had (a missing folder, a folder of that
  // name, no right to write), or when no held file can be made for another
  // reason (no room or no inode left), which is reported as a failed write
  // (the error flag raised) with the system's reason.
  std::int32_t open(const std::string& name);

  // Every held file takes its place, or none does: empty, or the line
  // reporting why none did. A unit still open goes on writing at its file;
  // the caller checks the units it closed itself.
  std::string commit();

  // As commit, but false when the commit failed, which is reported as a
  // failed write (the error flag raised); the held files are given up then.
  bool commit_reported();

  // For a dump: closes every unit and commits; false when a unit failed
  // (reported by the file layer) or the commit did (reported as by
  // commit_reported). Nothing is in place then.
  bool close_and_commit();

  // Closes the units still open and removes the held files, but one that
  // a commit given up named as keeping a replaced file; the files they
  // were to replace keep what they hold.
  void discard();

 private:
  struct Held {
    std::string name;  // as the caller gave it
    std::filesystem::path temp, target;  // no `temp`: a device or a pipe, written directly
    bool in_place = false;  // `temp` lies elsewhere: its content is written over `target`
    std::int32_t unit = 0;
    bool continued = false;  // the unit writes at `target` now, no longer at `temp`
    // While committing.
    int fd = -1;            // `target`, opened to be written in place
    long long old_size = 0, new_size = 0;
    std::filesystem::path earlier;  // a copy of the old content of a file written in place
    bool written = false;  // its old content given up
    enum class Placed { no, swapped, created, set_aside } placed = Placed::no;
    std::filesystem::path aside;  // the replaced file, until the commit is through
    bool temp_kept = false;  // `temp` holds the replaced file, which could not take its name back
  };

  std::string prepare_in_place(Held& h);
  std::string put_in_place(Held& h);
  std::string write_in_place(Held& h);
  static std::string not_written_back(const Held& h);
  std::string undo(Held& h);
  void close_fds();

  std::vector<Held> files_;
};

// One file of a dump written as a set: its suffix and its writer.
struct DumpPart {
  const char* suffix;
  std::function<void(std::int32_t unit)> write;
};

// Writes the set of files `stem` followed by each part's suffix, each by
// its writer: they replace the earlier files of the set together, or none
// does. A file that cannot be opened is reported under `tag` ("Cannot
// open ...") and nothing of the set is written; one that cannot be stored
// is reported as a failed write (the error flag raised).
void write_dump_set(const std::string& stem, const std::vector<DumpPart>& parts, const char* tag);

}  // namespace held
