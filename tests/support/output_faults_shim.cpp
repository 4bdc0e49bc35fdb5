// A library preloaded into vnk by tests: what vnk does to the files in one
// folder fails.
//   VORNAK_TEST_SYNC_FAILS_UNDER   the folder: fsync and fdatasync of a file or
//                                  folder in it (or of it) fail with EIO, as on
//                                  a disk that loses the data on its way, and so
//                                  does every syncfs, as the file system holds it
//   VORNAK_TEST_DATES_FAIL_UNDER   the folder: futimens of a file or folder in it
//                                  fails with EPERM

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

bool Fails(int fd, const char* variable, int error) {
  const char* folder = std::getenv(variable);
  if (folder == nullptr) return false;
  char path[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(link.c_str(), path, sizeof path - 1);
  if (length < 0) return false;
  const std::string at(path, static_cast<std::size_t>(length));
  if (at != folder && at.rfind(std::string(folder) + "/", 0) != 0) return false;
  errno = error;
  return true;
}

bool SyncFails(int fd) { return Fails(fd, "VORNAK_TEST_SYNC_FAILS_UNDER", EIO); }

}  // namespace

extern "C" {

int fsync(int fd) { return SyncFails(fd) ? -1 : Next<int (*)(int)>("fsync")(fd); }

int fdatasync(int fd) { return SyncFails(fd) ? -1 : Next<int (*)(int)>("fdatasync")(fd); }

int syncfs(int fd) {
  if (std::getenv("VORNAK_TEST_SYNC_FAILS_UNDER") == nullptr) return Next<int (*)(int)>("syncfs")(fd);
  errno = EIO;
  return -1;
}

int futimens(int fd, const struct timespec times[2]) {
  if (Fails(fd, "VORNAK_TEST_DATES_FAIL_UNDER", EPERM)) return -1;
  return Next<int (*)(int, const struct timespec[2])>("futimens")(fd, times);
}

}  // extern "C"
