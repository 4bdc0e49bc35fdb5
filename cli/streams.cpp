/*
 * Lets commands use the standard streams as files. StdoutFile wraps stdio's stdout as a
 * files::WritableFile whose Flush, Sync and Close only flush. WriteToStdout hands one to a
 * callback and flushes it once the callback succeeds. ReadStdin collects stdin whole, and the
 * other two functions recognise a stream's name and keep bytes off a terminal.
 */
#include "cli/streams.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace vornak::cli {
namespace {

// Standard output as a file to write: buffered by stdio, whose errors
// WithStdoutWritten reports once more at the end.
class StdoutFile final : public files::WritableFile {
 public:
  Status Write(std::span<const uint8_t> bytes) override {
    // An empty span succeeds without calling fwrite.
    if (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size()) return Ok();
    return Failure{std::string("stdout could not be written: ") + std::strerror(errno)};
  }
  Status Flush() override {
    if (std::fflush(stdout) == 0) return Ok();
    return Failure{std::string("stdout could not be written: ") + std::strerror(errno)};
  }
  Status Sync() override { return Flush(); }
  Status Close() override { return Flush(); }
  const std::string& Path() const override { return path_; }

 private:
  std::string path_ = "-";
};

}  // namespace

bool NamesStandardStream(const std::string& name, int fd) {
  if (name == "-") return true;
  const std::string number = std::to_string(fd);
  const char* streams[] = {"stdin", "stdout", "stderr"};
  return name == std::string("/dev/") + streams[fd] || name == "/dev/fd/" + number ||
         name == "/proc/self/fd/" + number;
}

std::optional<int> RefuseTerminalOutput(const Command& command) {
  // isatty gives 1 only for a terminal; any other result lets the output go ahead.
  if (::isatty(STDOUT_FILENO) != 1) return std::nullopt;
  return UsageError(command, "stdout is a terminal: send the bytes into a file or a pipe");
}

Status WriteToStdout(const std::function<Status(files::WritableFile&)>& write) {
  StdoutFile out;
  if (Status written = write(out); !written) return written;
  return out.Close();
}

Result<std::vector<uint8_t>> ReadStdin(std::size_t limit) {
  std::vector<uint8_t> bytes;
  uint8_t buffer[65536];
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got == 0) return bytes;
    if (got < 0) {
      // A read cut short by a signal is tried again.
      if (errno == EINTR) continue;
      return Failure{std::string("stdin could not be read: ") + std::strerror(errno)};
    }
    // The check comes before appending, so stdin of exactly limit bytes passes; with a limit of
    // 100000, 65536 bytes held and 65536 more read, the total of 131072 exceeds it and fails.
    if (bytes.size() + static_cast<std::size_t>(got) > limit) {
      return Failure{"stdin holds more than " + std::to_string(limit) + " bytes"};
    }
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
}

}  // namespace vornak::cli
