// One run per working folder: an advisory lock on ".lock_KALMIR".
//
// The run that holds the folder keeps the lock file open with an exclusive
// lock from the first call of `kalmir` to the end of its closing. The
// kernel drops the lock when the process ends, however it ends, so a lock
// file left behind by a process that has died stops nobody: the next run
// locks the same file. Only the holder removes the file, and it does so
// while it still holds the lock; a run that opened the file before it was
// removed and locks it afterwards sees that the path no longer names it
// and starts over with the file now at the path. So at most one process
// at a time holds the lock on the file the path names.
//
// A lock file this process may not write (another user's, one made
// read-only) or a folder of that name is locked through a descriptor open
// for reading, which locks as well. It is not the runs' own file, so the
// holder leaves it where it is: it goes on serving as the lock of every
// later run, and one left behind stops nobody.
#pragma once

#include <string>

namespace folder_lock {

enum class Take {
  Taken,       // this process holds the folder (now, or already for this folder)
  Held,        // another process holds it; nothing was written or removed
  Unavailable  // no lock can be had: a folder that cannot be written holds
               // no lock file, the lock file cannot be opened at all, or
               // the file system has no locks
};

// Why the last take() found no lock to be had, for the line saying so
// (what failed and the system's reason).
const std::string& unavailable_reason();

// Takes the working folder's lock for this process. A lock this process
// holds on another folder (a run it left without closing) is released
// first.
Take take();

// Drops the lock, when this process holds one, removing the lock file
// first when it is the runs' own (a file the process could write); does
// nothing otherwise.
void release();

}  // namespace folder_lock
