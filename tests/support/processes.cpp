/*
 * Starts a program in the background with a merged environment and an optional file size limit,
 * and collects its result later. The constructor forks and execs, Signal reaches the child while
 * it runs, and Wait reaps it once and keeps the result, which later calls and the destructor
 * reuse. A Started destroyed before Wait kills and reaps its child, so no process outlives the
 * test. FolderEntries lists a folder's names in sorted order.
 */
#include "tests/support/processes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace vornak::test {

Started::Started(const std::vector<std::string>& argv, const Environment& environment,
                 std::optional<rlim_t> fileSizeLimit) {
  std::string program = argv.at(0);
  if (program.find('/') == std::string::npos) program = ToolPath(program);
  if (program.empty()) throw std::runtime_error("no such program: " + argv[0]);

  // Everything the child needs is made before the fork.
  std::vector<std::string> settings;
  // An inherited setting whose name is given in `environment` is dropped, so the given value
  // replaces it rather than appearing twice.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string setting = *entry;
    const std::string name = setting.substr(0, setting.find('='));
    const bool replaced = std::any_of(environment.begin(), environment.end(),
                                      [&](const auto& added) { return added.first == name; });
    if (!replaced) settings.push_back(setting);
  }
  for (const auto& [name, value] : environment) settings.push_back(name + "=" + value);
  std::vector<char*> envp, args;
  for (std::string& setting : settings) envp.push_back(setting.data());
  envp.push_back(nullptr);
  std::vector<std::string> words(argv);
  for (std::string& word : words) args.push_back(word.data());
  args.push_back(nullptr);
  const std::string out = outputs_.File("out"), err = outputs_.File("err");

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("cannot fork");
  if (pid_ == 0) {
    const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int inFd = ::open("/dev/null", O_RDONLY);
    // A failure to set up the child's files ends it with 127, as a failed exec does, and Wait
    // reports that status.
    if (outFd < 0 || errFd < 0 || inFd < 0) ::_exit(127);
    ::dup2(inFd, 0);
    ::dup2(outFd, 1);
    ::dup2(errFd, 2);
    if (fileSizeLimit) {
      const struct rlimit limit {*fileSizeLimit, *fileSizeLimit};
      // Soft and hard limits are both set; a write past the limit raises SIGXFSZ, which Wait
      // reports as 128 plus that signal's number.
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(127);
    }
    ::execve(program.c_str(), args.data(), envp.data());
    ::_exit(127);
  }
}

Started::~Started() {
  if (!result_) {
    Signal(SIGKILL);
    Wait();
  }
}

void Started::Signal(int signal) {
  // Once Wait has reaped the child its pid may be reused, so nothing is sent after that.
  if (!result_) ::kill(pid_, signal);
}

CommandResult Started::Wait() {
  if (result_) return *result_;
  int status = 0;
  // Retries only on EINTR; any other error leaves status 0, read as exit code 0.
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  CommandResult result;
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // A program ended before it got going has no output files.
  auto output = [&](const char* name) {
    const std::string path = outputs_.File(name);
    return std::filesystem::exists(path) ? TextOf(ReadBytes(path)) : std::string();
  };
  result.out = output("out");
  result.err = output("err");
  result_ = result;
  return result;
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace vornak::test
