// A library preloaded into vnk by tests: reads and writes of chosen sectors of
// one file fail at the system call, as a floppy with a bad sector answers, or
// a drive that has gone away.
//   VORNAK_TEST_EIO_FILE           the file (or device) whose calls fail
//   VORNAK_TEST_EIO_SECTORS        the sectors whose reads fail, separated by commas;
//                                  "17:3" fails the first 3 reads of sector 17 only
//   VORNAK_TEST_EIO_READ_LOG       a file that gets a line "FIRST COUNT" (in sectors)
//                                  for every read of the file
//   VORNAK_TEST_EIO_ERRNO          the error number of a failed read (default EIO)
//   VORNAK_TEST_EIO_WRITE_SECTORS  the sectors whose writes fail
//   VORNAK_TEST_EIO_WRITE_ERRNO    the error number of a failed write (default EIO)
//   VORNAK_TEST_SLOW_READS         microseconds every read of that file takes, as a
//                                  real drive's would (for interrupting a transfer)

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace {

using PreadFunction = ssize_t (*)(int, void*, size_t, off_t);
using PwriteFunction = ssize_t (*)(int, const void*, size_t, off_t);

bool IsTheFile(int fd) {
  const char* file = std::getenv("VORNAK_TEST_EIO_FILE");
  if (file == nullptr) return false;
  char path[4096];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = ::readlink(link.c_str(), path, sizeof path - 1);
  if (length < 0) return false;
  path[length] = '\0';
  return std::strcmp(path, file) == 0;
}

// Whether the call's bytes touch one of the sectors listed in `variable`, and
// for one listed as "SECTOR:TIMES", whether it has failed fewer times yet.
bool HitsListedSector(const char* variable, size_t count, off_t offset) {
  static std::map<std::string, std::map<long long, long long>> failures;
  const char* sectors = std::getenv(variable);
  if (sectors == nullptr) return false;
  bool hit = false;
  for (const char* at = sectors; *at != '\0';) {
    char* end = nullptr;
    const long long sector = std::strtoll(at, &end, 10);
    if (end == at) break;
    long long times = -1;  // every read
    if (*end == ':') times = std::strtoll(end + 1, &end, 10);
    const off_t begin = static_cast<off_t>(sector) * 512;
    if (begin < offset + static_cast<off_t>(count) && offset < begin + 512) {
      long long& failed = failures[variable][sector];
      if (times < 0 || failed < times) {
        ++failed;
        hit = true;
      }
    }
    at = *end == ',' ? end + 1 : end;
  }
  return hit;
}

void LogRead(size_t count, off_t offset) {
  const char* log = std::getenv("VORNAK_TEST_EIO_READ_LOG");
  if (log == nullptr) return;
  const int fd = ::open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string line = std::to_string(offset / 512) + " " + std::to_string(count / 512) + "\n";
  if (::write(fd, line.data(), line.size()) < 0) {
    // A test that reads the log finds the line missing.
  }
  ::close(fd);
}

int ErrorNumber(const char* variable) {
  const char* number = std::getenv(variable);
  return number != nullptr ? std::atoi(number) : EIO;
}

ssize_t ForwardRead(const char* name, int fd, void* buffer, size_t count, off_t offset) {
  if (IsTheFile(fd)) {
    if (const char* slow = std::getenv("VORNAK_TEST_SLOW_READS")) ::usleep(static_cast<useconds_t>(std::atoi(slow)));
    LogRead(count, offset);
    if (HitsListedSector("VORNAK_TEST_EIO_SECTORS", count, offset)) {
      errno = ErrorNumber("VORNAK_TEST_EIO_ERRNO");
      return -1;
    }
  }
  auto next = reinterpret_cast<PreadFunction>(::dlsym(RTLD_NEXT, name));
  return next(fd, buffer, count, offset);
}

ssize_t ForwardWrite(const char* name, int fd, const void* buffer, size_t count, off_t offset) {
  if (IsTheFile(fd) && HitsListedSector("VORNAK_TEST_EIO_WRITE_SECTORS", count, offset)) {
    errno = ErrorNumber("VORNAK_TEST_EIO_WRITE_ERRNO");
    return -1;
  }
  auto next = reinterpret_cast<PwriteFunction>(::dlsym(RTLD_NEXT, name));
  return next(fd, buffer, count, offset);
}

}  // namespace

extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  return ForwardRead("pread", fd, buffer, count, offset);
}

extern "C" ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
  return ForwardRead("pread64", fd, buffer, count, offset);
}

extern "C" ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) {
  return ForwardWrite("pwrite", fd, buffer, count, offset);
}

extern "C" ssize_t pwrite64(int fd, const void* buffer, size_t count, off_t offset) {
  return ForwardWrite("pwrite64", fd, buffer, count, offset);
}
