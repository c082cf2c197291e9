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
#pragma once

namespace folder_lock {

enum class Take {
  Taken,       // this process holds the folder (now, or already for this folder)
  Held,        // another process holds it; nothing was written or removed
  Unavailable  // the lock file cannot be created or locked (a folder that
               // cannot be written, a file system without locks)
};

// Takes the working folder's lock for this process. A lock this process
// holds on another folder (a run it left without closing) is released
// first.
Take take();

// Removes the lock file and drops the lock, when this process holds one;
// does nothing otherwise.
void release();

}  // namespace folder_lock
