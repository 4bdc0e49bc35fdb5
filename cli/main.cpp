// vnk: the command-line companion of Vornak.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "core/version.h"
#include "files/process.h"

namespace vornak::cli {
namespace {

// This order is both the order of the help listing and the order of the search, so a name in two
// groups finds its first.
std::vector<std::span<const Command>> Groups() { return {TransferCommands(), ImageCommands(), FileCommands(), CatalogCommands(), DriveCommands()}; }

const Command* FindCommand(std::string_view name) {
  for (std::span<const Command> group : Groups()) {
    for (const Command& command : group) {
      if (command.name == name) return &command;
    }
  }
  return nullptr;
}

void PrintOverview(std::ostream& out) {
  out << "usage: vnk COMMAND [ARGUMENTS]\n\n"
         "Saves floppy disks to Vornak image files, restores them, and works with the images.\n\n"
         "Commands:\n";
  for (std::span<const Command> group : Groups()) {
    for (const Command& command : group) {
      std::string usage(command.usage);
      // A usage too long for its column puts the summary on a line of its own.
      constexpr std::size_t kColumn = 40;
      out << "  " << usage;
      // A usage of 30 characters gets 10 spaces before its summary; one of 40 or more puts the
      // summary on the next line, at column 42.
      if (usage.size() < kColumn) {
        out << std::string(kColumn - usage.size(), ' ');
      } else {
        out << "\n  " << std::string(kColumn, ' ');
      }
      out << command.summary << "\n";
    }
  }
  out << "\n'vnk help COMMAND' tells more about a command; 'vnk --version' the version.\n"
         "Exit status: 0 success, 1 failure, 2 usage error (save: 3 saved with bad sectors).\n";
}

void PrintCommandHelp(const Command& command) {
  std::cout << "usage: vnk " << command.usage << "\n\n" << command.summary << "\n";
  if (!command.help.empty()) std::cout << "\n" << command.help << "\n";
}

int Run(const std::vector<std::string>& words) {
  // No words at all is a usage error, so the overview goes to stderr; asked for with --help, it
  // goes to stdout with success.
  if (words.empty()) {
    PrintOverview(std::cerr);
    return kExitUsage;
  }
  const std::string& first = words[0];
  if (first == "--help" || first == "-h" || (first == "help" && words.size() == 1)) {
    PrintOverview(std::cout);
    return kExitSuccess;
  }
  if (first == "--version") {
    std::cout << "vnk " << core::ProgramVersion() << "\n";
    return kExitSuccess;
  }
  if (first == "help") {
    // words has a second entry here, since 'help' alone was handled above.
    if (words[1] == "help") {
      std::cout << "usage: vnk help [COMMAND]\n\nPrints the commands, or what COMMAND does and its options.\n";
      return kExitSuccess;
    }
    const Command* command = FindCommand(words[1]);
    if (command == nullptr) {
      std::cerr << "vnk: no command named '" << words[1] << "'\n";
      return kExitUsage;
    }
    PrintCommandHelp(*command);
    return kExitSuccess;
  }

  const Command* command = FindCommand(first);
  if (command == nullptr) {
    std::cerr << "vnk: no command named '" << first << "'; 'vnk --help' lists them\n";
    return kExitUsage;
  }
  std::vector<std::string> rest(words.begin() + 1, words.end());
  // Only words before '--' can ask for help, so a --help after '--' reaches the command's own
  // parser.
  for (const std::string& word : rest) {
    if (word == "--") break;
    if (word == "--help" || word == "-h") {
      PrintCommandHelp(*command);
      return kExitSuccess;
    }
  }
  // Options are parsed before the positional count is checked, so a bad option is reported ahead
  // of a missing argument.
  Result<Arguments> arguments = ParseArguments(rest, command->options);
  if (!arguments) return UsageError(*command, arguments.message());
  const std::size_t count = arguments->positional.size();
  if (count < command->minPositional) return UsageError(*command, "missing arguments");
  if (count > command->maxPositional) return UsageError(*command, "too many arguments");
  return command->run(*command, arguments.value());
}

// The exit status of a command whose data went to stdout: data that did not
// all get there (a full disk) makes a success a failure.
int WithStdoutWritten(int status) {
  // Cleared so that a stale errno left by earlier work is not blamed on stdout.
  errno = 0;
  std::cout.flush();
  // Both the C++ stream and stdio are flushed and checked, since a command's output may have gone
  // through either.
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0 && std::cout.good()) return status;
  const int error = errno;
  std::cerr << "vnk: stdout could not be written" << (error != 0 ? std::string(": ") + std::strerror(error) : "")
            << "\n";
  // Only a success becomes a failure; a status that already says failure, usage error or bad
  // sectors is kept.
  return status == kExitSuccess ? kExitFailure : status;
}

}  // namespace
}  // namespace vornak::cli

int main(int argc, char** argv) {
  vornak::files::PrepareProcess();
  // Skips argv[0], the program's own name.
  std::vector<std::string> words(argv + 1, argv + argc);
  // The stdout check runs after every command, help and version included.
  return vornak::cli::WithStdoutWritten(vornak::cli::Run(words));
}
