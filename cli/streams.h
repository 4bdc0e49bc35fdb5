#pragma once

// Standard input and output as the files a command reads or writes: "-",
// /dev/stdin and /dev/stdout name them.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "files/files.h"

namespace vornak::cli {

// True when `name` stands for the standard stream `fd` (0 stdin, 1 stdout):
// "-", /dev/stdout, /dev/fd/1 or /proc/self/fd/1.
bool NamesStandardStream(const std::string& name, int fd);

// Bytes of an image are never written to a terminal: the exit status after
// saying so when stdout is one.
std::optional<int> RefuseTerminalOutput(const Command& command);

// Hands stdout to `write` as a file.
Status WriteToStdout(const std::function<Status(files::WritableFile&)>& write);

// All of stdin, refused when it holds more than `limit` bytes.
Result<std::vector<uint8_t>> ReadStdin(std::size_t limit);

}  // namespace vornak::cli
