#pragma once

// Test helpers for the drive layer: environment settings that are put back
// afterwards, and loop devices that exist only while a test runs.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/fixtures.h"

namespace vornak::test {

// Sets (or, with nullopt, removes) environment variables for the life of the
// object, and puts the old values back.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(std::vector<std::pair<std::string, std::optional<std::string>>> values) {
    for (auto& [name, value] : values) {
      const char* old = std::getenv(name.c_str());
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      Set(name, value);
    }
  }
  ~ScopedEnvironment() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) Set(it->first, it->second);
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  static void Set(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A loop device over a file, detached at the end. `path()` is empty when the
// machine does not give one the test can read (and, unless read-only, write):
// the test then skips with `reason()`.
class LoopDevice {
 public:
  explicit LoopDevice(const std::string& backing, bool readOnly = false) {
    if (ToolPath("losetup").empty()) {
      reason_ = "losetup (util-linux) is missing";
      return;
    }
    std::vector<std::string> argv{"losetup", "-f", "--show"};
    if (readOnly) argv.push_back("-r");
    argv.push_back(backing);
    CommandResult made = Run(argv);
    const std::string path = made.out.substr(0, made.out.find('\n'));
    if (made.exitCode != 0 || path.empty()) {
      reason_ = "this machine gives no loop devices: " + made.err.substr(0, made.err.find('\n'));
      return;
    }
    // The device node must be there and answer, as it will for the test.
    const int fd = ::open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    char sector[512];
    const bool answers = fd >= 0 && ::pread(fd, sector, sizeof sector, 0) == static_cast<ssize_t>(sizeof sector);
    const int error = errno;
    if (fd >= 0) ::close(fd);
    if (!answers) {
      reason_ = "loop device " + path + " does not answer here: " + std::strerror(error);
      Run({"losetup", "-d", path});
      return;
    }
    path_ = path;
  }
  ~LoopDevice() {
    if (!path_.empty()) Run({"losetup", "-d", path_});
  }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;

  const std::string& path() const { return path_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string path_;
  std::string reason_;
};

}  // namespace vornak::test
