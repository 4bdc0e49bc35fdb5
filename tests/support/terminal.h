#pragma once

// vnk run on a terminal of its own, as a person at a keyboard runs it.

#include <optional>
#include <string>
#include <vector>

namespace vornak::test {

struct TerminalResult {
  int exitCode = -1;     // or 128 + the signal that ended it
  std::string received;  // what the terminal showed, the echo of `typed` included, line ends as "\n"
};

// Runs vnk with stdin, stdout and stderr on a fresh terminal, `typed` waiting
// in its input ("\x04" ends the input on an empty line). A vnk still running
// after ten seconds is killed. Nothing when no terminal can be made here.
std::optional<TerminalResult> VnkOnTerminal(const std::vector<std::string>& arguments, const std::string& typed = "");

}  // namespace vornak::test
