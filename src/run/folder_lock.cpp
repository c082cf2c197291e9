#include "run/folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace folder_lock {

namespace {

constexpr const char* lock_name = ".lock_KALMIR";

// The held lock: the locked file, and the folder it was taken in (the
// process may change its working folder before the closing). Both -1 when
// nothing is held. `owned`: the file was opened for writing, so it is the
// runs' own lock file, which the holder removes when it lets go.
int lock_fd = -1;
int folder_fd = -1;
bool owned = false;

std::string why_unavailable;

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

Take unavailable(const std::string& what, int err) {
  why_unavailable = what + ": " + std::generic_category().message(err);
  return Take::Unavailable;
}

// Opens the lock file, created when missing. One that may not be written
// (another user's, made read-only, a folder of that name) is opened for
// reading: a lock on it excludes as well. -1 when neither can be had,
// with the reason kept.
int open_lock_file(int folder, bool& writable) {
  writable = true;
  int fd = openat(folder, lock_name, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) return fd;
  const int write_error = errno;
  writable = false;
  // Non-blocking: a FIFO of that name opened for reading would otherwise
  // wait for a writer.
  fd = openat(folder, lock_name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd >= 0) return fd;
  if (errno == ENOENT)
    unavailable(std::string("cannot create ") + lock_name, write_error);
  else
    unavailable(std::string("cannot open ") + lock_name, errno);
  return -1;
}

}  // namespace

Take take() {
  if (lock_fd >= 0) {
    if (names_file(AT_FDCWD, lock_name, lock_fd)) return Take::Taken;
    release();
  }
  const int folder = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return unavailable("cannot open the working folder", errno);
  // Each pass that finds the file replaced under it saw a holder end its
  // run and another take the folder at once; one that keeps finding it so
  // meets runs that follow each other without pause: the folder is busy.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    bool writable = false;
    const int fd = open_lock_file(folder, writable);
    if (fd < 0) {
      close(folder);
      return Take::Unavailable;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int reason = errno;
      close(fd);
      close(folder);
      return reason == EWOULDBLOCK ? Take::Held : unavailable(std::string("cannot lock ") + lock_name, reason);
    }
    // A holder removes the file before it drops the lock: a file locked
    // after its removal is no longer the folder's lock.
    if (names_file(folder, lock_name, fd)) {
      struct stat st{};
      lock_fd = fd;
      folder_fd = folder;
      owned = writable && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
      return Take::Taken;
    }
    close(fd);
  }
  close(folder);
  return Take::Held;
}

const std::string& unavailable_reason() { return why_unavailable; }

void release() {
  if (lock_fd < 0) return;
  if (owned && names_file(folder_fd, lock_name, lock_fd)) unlinkat(folder_fd, lock_name, 0);
  close_fd(lock_fd);
  close_fd(folder_fd);
  owned = false;
}

}  // namespace folder_lock
