// A library preloaded into vnk by tests: syncs of what lies in one folder
// fail, as on a disk that loses the data on its way to the medium.
//   VORNAK_TEST_SYNC_FAILS_UNDER  the folder: fsync and fdatasync of a file or
//                                 folder in it (or of it) fail with EIO, and so
//                                 does every syncfs, as the file system holds it

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

template <typename Function>
Function Next(const char* name) {
  return reinterpret_cast<Function>(::dlsym(RTLD_NEXT, name));
}

bool Fails(int fd) {
  const char* folder = std::getenv("VORNAK_TEST_SYNC_FAILS_UNDER");
  if (folder == nullptr) return false;
  char path[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(link.c_str(), path, sizeof path - 1);
  if (length < 0) return false;
  const std::string at(path, static_cast<std::size_t>(length));
  if (at != folder && at.rfind(std::string(folder) + "/", 0) != 0) return false;
  errno = EIO;
  return true;
}

}  // namespace

extern "C" {

int fsync(int fd) { return Fails(fd) ? -1 : Next<int (*)(int)>("fsync")(fd); }

int fdatasync(int fd) { return Fails(fd) ? -1 : Next<int (*)(int)>("fdatasync")(fd); }

int syncfs(int fd) {
  if (std::getenv("VORNAK_TEST_SYNC_FAILS_UNDER") == nullptr) return Next<int (*)(int)>("syncfs")(fd);
  errno = EIO;
  return -1;
}

}  // extern "C"
