// A library preloaded into vnk by tests, around the system calls that write
// files:
//   VORNAK_TEST_NO_UNNAMED_FILES  when set, a file cannot be created without a
//                                 name (O_TMPFILE fails with EOPNOTSUPP), as
//                                 on file systems that do not have them
//   VORNAK_TEST_SLOW_FOLDER       every write to a file in this folder takes
//   VORNAK_TEST_SLOW_WRITES       this many microseconds, so that a test can
//                                 end the process in the middle of one
//   VORNAK_TEST_CALL_FILE         the file whose writes and syncs are logged, or
//                                 with a final '/', the folder whose files' are
//   VORNAK_TEST_CALL_LOG          the log: one line "write" or "sync" per call
//   VORNAK_TEST_ZERO_WRITES       every write to a file in this folder writes
//                                 nothing and returns 0
//   VORNAK_TEST_RAISE_AT_RENAME   once a file is renamed to this path, the
//   VORNAK_TEST_RAISE_SIGNAL      process raises this signal (a number), as if
//                                 ended between two steps from outside
//   VORNAK_TEST_SWAP_PATH         the first open(2) of this path is preceded
//   VORNAK_TEST_SWAP_IN           by renaming this file over it, as another
//                                 process could between a check and the open

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

std::string PathOf(int fd) {
  char path[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(link.c_str(), path, sizeof path - 1);
  return length < 0 ? std::string() : std::string(path, static_cast<std::size_t>(length));
}

void Log(int fd, const char* call) {
  const char* file = std::getenv("VORNAK_TEST_CALL_FILE");
  const char* log = std::getenv("VORNAK_TEST_CALL_LOG");
  if (file == nullptr || log == nullptr) return;
  const std::string path = PathOf(fd), wanted = file;
  if (wanted.ends_with('/') ? !path.starts_with(wanted) : path != wanted) return;
  static auto write = Next<ssize_t (*)(int, const void*, size_t)>("write");
  const int out = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (out < 0) return;
  const std::string line = std::string(call) + "\n";
  (void)write(out, line.data(), line.size());
  ::close(out);
}

void Slow(int fd) {
  const char* folder = std::getenv("VORNAK_TEST_SLOW_FOLDER");
  const char* micros = std::getenv("VORNAK_TEST_SLOW_WRITES");
  if (folder == nullptr || micros == nullptr) return;
  if (PathOf(fd).rfind(std::string(folder) + "/", 0) == 0) ::usleep(static_cast<useconds_t>(std::atoi(micros)));
}

// Whether the write goes to the folder whose writes return 0.
bool WritesNothing(int fd) {
  const char* folder = std::getenv("VORNAK_TEST_ZERO_WRITES");
  return folder != nullptr && PathOf(fd).starts_with(std::string(folder) + "/");
}

void BeforeWrite(int fd) {
  Slow(fd);
  Log(fd, "write");
}

// Raises the chosen signal once something has been renamed to `to`.
int AfterRename(int result, const char* to) {
  const char* target = std::getenv("VORNAK_TEST_RAISE_AT_RENAME");
  const char* signal = std::getenv("VORNAK_TEST_RAISE_SIGNAL");
  if (result == 0 && target != nullptr && signal != nullptr && std::strcmp(to, target) == 0) {
    ::raise(std::atoi(signal));
  }
  return result;
}

bool RefusedUnnamed(int flags) {
  if ((flags & O_TMPFILE) != O_TMPFILE || std::getenv("VORNAK_TEST_NO_UNNAMED_FILES") == nullptr) return false;
  errno = EOPNOTSUPP;
  return true;
}

template <typename Function>
int OpenAt(const char* name, int folder, const char* path, int flags, va_list rest) {
  const mode_t mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(rest, mode_t) : 0;
  if (RefusedUnnamed(flags)) return -1;
  return Next<Function>(name)(folder, path, flags, mode);
}

// Renames VORNAK_TEST_SWAP_IN over `path` the first time `path` is opened.
void SwapBeforeOpen(const char* path) {
  static bool swapped = false;
  const char* target = std::getenv("VORNAK_TEST_SWAP_PATH");
  const char* in = std::getenv("VORNAK_TEST_SWAP_IN");
  if (swapped || target == nullptr || in == nullptr || std::strcmp(path, target) != 0) return;
  swapped = true;
  (void)::rename(in, target);
}

template <typename Function>
int Open(const char* name, const char* path, int flags, va_list rest) {
  const mode_t mode = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(rest, mode_t) : 0;
  if (RefusedUnnamed(flags)) return -1;
  SwapBeforeOpen(path);
  return Next<Function>(name)(path, flags, mode);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const int fd = Open<int (*)(const char*, int, ...)>("open", path, flags, rest);
  va_end(rest);
  return fd;
}

int open64(const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const int fd = Open<int (*)(const char*, int, ...)>("open64", path, flags, rest);
  va_end(rest);
  return fd;
}

int openat(int folder, const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const int fd = OpenAt<int (*)(int, const char*, int, ...)>("openat", folder, path, flags, rest);
  va_end(rest);
  return fd;
}

int openat64(int folder, const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  const int fd = OpenAt<int (*)(int, const char*, int, ...)>("openat64", folder, path, flags, rest);
  va_end(rest);
  return fd;
}

ssize_t write(int fd, const void* bytes, size_t count) {
  BeforeWrite(fd);
  if (WritesNothing(fd)) return 0;
  return Next<ssize_t (*)(int, const void*, size_t)>("write")(fd, bytes, count);
}

ssize_t pwrite(int fd, const void* bytes, size_t count, off_t offset) {
  BeforeWrite(fd);
  if (WritesNothing(fd)) return 0;
  return Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(fd, bytes, count, offset);
}

ssize_t pwrite64(int fd, const void* bytes, size_t count, off_t offset) {
  BeforeWrite(fd);
  if (WritesNothing(fd)) return 0;
  return Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64")(fd, bytes, count, offset);
}

int rename(const char* from, const char* to) {
  return AfterRename(Next<int (*)(const char*, const char*)>("rename")(from, to), to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned flags) {
  return AfterRename(
      Next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2")(fromFolder, from, toFolder, to, flags),
      to);
}

int fsync(int fd) {
  Log(fd, "sync");
  return Next<int (*)(int)>("fsync")(fd);
}

int fdatasync(int fd) {
  Log(fd, "sync");
  return Next<int (*)(int)>("fdatasync")(fd);
}

}  // extern "C"
