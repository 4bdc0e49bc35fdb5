#pragma once

// Programs run in the background by tests that end them on purpose: with
// environment settings of their own, an optional file size limit, and a
// signal at a chosen moment.

#include <sys/resource.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/fixtures.h"

namespace vornak::test {

using Environment = std::vector<std::pair<std::string, std::string>>;

class Started {
 public:
  // Starts `argv` (a path or a name on PATH) with `environment` added to this
  // process's own, and with at most `fileSizeLimit` bytes to any file it writes.
  explicit Started(const std::vector<std::string>& argv, const Environment& environment = {},
                   std::optional<rlim_t> fileSizeLimit = std::nullopt);
  // Kills a program still running.
  ~Started();
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

  void Signal(int signal);
  // Waits for the end: the exit code, or 128 + the signal that ended it.
  CommandResult Wait();

 private:
  TempDir outputs_;
  pid_t pid_ = -1;
  std::optional<CommandResult> result_;
};

// The names in a folder, sorted.
std::vector<std::string> FolderEntries(const std::string& folder);

}  // namespace vornak::test
