#include "run/folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace folder_lock {

namespace {

constexpr const char* lock_name = ".lock_KALMIR";

// The held lock: the locked file, and the folder it was taken in (the
// process may change its working folder before the closing). Both -1 when
// nothing is held.
int lock_fd = -1;
int folder_fd = -1;

// Whether `name` in `folder` is the file open on `fd`.
bool names_file(int folder, const char* name, int fd) {
  struct stat at_path{}, open_file{};
  return fstatat(folder, name, &at_path, 0) == 0 && fstat(fd, &open_file) == 0 && at_path.st_dev == open_file.st_dev &&
         at_path.st_ino == open_file.st_ino;
}

void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

Take take() {
  if (lock_fd >= 0) {
    if (names_file(AT_FDCWD, lock_name, lock_fd)) return Take::Taken;
    release();
  }
  const int folder = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return Take::Unavailable;
  // Each pass that finds the file replaced under it saw a holder end its
  // run and another take the folder at once; one that keeps finding it so
  // meets runs that follow each other without pause: the folder is busy.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const int fd = openat(folder, lock_name, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
      close(folder);
      return Take::Unavailable;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int reason = errno;
      close(fd);
      close(folder);
      return reason == EWOULDBLOCK ? Take::Held : Take::Unavailable;
    }
    // A holder removes the file before it drops the lock: a file locked
    // after its removal is no longer the folder's lock.
    if (names_file(folder, lock_name, fd)) {
      lock_fd = fd;
      folder_fd = folder;
      return Take::Taken;
    }
    close(fd);
  }
  close(folder);
  return Take::Held;
}

void release() {
  if (lock_fd < 0) return;
  if (names_file(folder_fd, lock_name, lock_fd)) unlinkat(folder_fd, lock_name, 0);
  close_fd(lock_fd);
  close_fd(folder_fd);
}

}  // namespace folder_lock
