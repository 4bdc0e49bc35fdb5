/*
 * Starts vnk on a new pseudo-terminal with forkpty, types the given input into it, and collects
 * what the terminal shows until vnk closes it or ten seconds pass, when vnk is killed. The child
 * is reaped with waitpid in both cases, and its status becomes the exit code or 128 plus the
 * signal.
 */
#include "tests/support/terminal.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace vornak::test {

std::optional<TerminalResult> VnkOnTerminal(const std::vector<std::string>& arguments, const std::string& typed) {
  std::vector<char*> argv{const_cast<char*>(VNK_PATH)};
  for (const std::string& word : arguments) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  int terminal = -1;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    ::execv(VNK_PATH, argv.data());
    ::_exit(127);
  }
  if (!typed.empty() && ::write(terminal, typed.data(), typed.size()) != static_cast<ssize_t>(typed.size())) {
    ::kill(pid, SIGKILL);
  }
  TerminalResult result;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{terminal, POLLIN, 0};
    // The poll timeout is the time left to one fixed deadline, so steady output cannot stretch the
    // wait past ten seconds; silence until then kills vnk.
    if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) {
      ::kill(pid, SIGKILL);
      break;
    }
    const ssize_t got = ::read(terminal, buffer, sizeof buffer);
    if (got <= 0) break;  // EIO once vnk has ended and the terminal is closed
    result.received.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(terminal);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // The terminal ends lines with \r\n; dropping every \r leaves plain \n.
  std::erase(result.received, '\r');
  return result;
}

}  // namespace vornak::test
