#pragma once

// The subcommands of vnk: each group of commands lives in its own file and
// hands its table to main. Data goes to stdout, messages to stderr.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "drives/drive.h"
#include "drives/drive_letter.h"
#include "core/status.h"

namespace vornak::cli {

enum ExitStatus : int {
  kExitSuccess = 0,
  kExitFailure = 1,
  kExitUsage = 2,
  kExitBadSectors = 3,  // saved, but some sectors could not be read
};

struct OptionRule {
  std::string_view name;  // with its dashes: "--force", or "-R" for a short option alone
  bool takesValue = false;
  char shortName = 0;     // 'f' when "-f" means the same; 0 for none
};

// The words of a command line after the command's name.
struct Arguments {
  std::vector<std::string> positional;
  std::map<std::string, std::string, std::less<>> options;

  bool Has(std::string_view option) const { return options.find(option) != options.end(); }
  std::optional<std::string> Value(std::string_view option) const {
    auto found = options.find(option);
    if (found == options.end()) return std::nullopt;
    return found->second;
  }
};

// Splits `words` as getopt_long does: long options ("--name VALUE",
// "--name=VALUE"), short ones bundled or not ("-fy", "-sVALUE", "-s VALUE"),
// options anywhere among the positional words, "-" a positional word, and
// "--" the end of the options. Fails, with getopt's words, on an unknown
// option, a missing value or a value given to an option that takes none.
// An option is stored under its long name.
Result<Arguments> ParseArguments(std::span<const std::string> words,
                                 std::span<const OptionRule> rules);

struct Command {
  std::string_view name;
  std::string_view usage;    // the words after "vnk": "list IMAGE"
  std::string_view summary;  // one line for `vnk --help`
  std::string_view help;     // the rest of `vnk help NAME`
  std::vector<OptionRule> options;
  std::size_t minPositional = 0;
  std::size_t maxPositional = 0;
  // Runs the command; it gets its own row for its usage and its messages.
  int (*run)(const Command& command, const Arguments& arguments) = nullptr;
};

// A drive named on the command line: "A:", "a:", "A" or "b"; nothing for
// anything else.
std::optional<drives::DriveLetter> ParseDriveLetter(std::string_view word);

// The drive a command works on.
struct DriveChoice {
  drives::DriveLetter letter = drives::DriveLetter::A;
};

// The drive that `word` names (A: without a word), or the exit status after
// saying that the word names no drive or that the machine has no such drive.
std::variant<DriveChoice, int> ChooseDrive(const Command& command, std::optional<std::string_view> word);

// Drive `letter` of the system's drive table, once ChooseDrive has found it there.
drives::Drive& SystemDrive(drives::DriveLetter letter);

// A description as vnk stores it: one line, its line breaks made blanks, at most
// 256 characters, each one Windows-1252 holds (the text stays UTF-8).
Result<std::string> DescriptionText(const std::string& typed);

// The command groups.
std::span<const Command> ImageCommands();
std::span<const Command> DriveCommands();
std::span<const Command> TransferCommands();
std::span<const Command> FileCommands();
std::span<const Command> CatalogCommands();

// A usage error of `command`: the message and the usage line on stderr.
int UsageError(const Command& command, const std::string& message);
// A failure: the message on stderr.
int Fail(const std::string& message);
// A failure of `command`, said as vnk says it: "vnk CMD: message".
int FailIn(const Command& command, const std::string& message);

// Before `command` erases or replaces what `danger` says ("\"x.vnk\" exists
// and would be replaced"): nothing when `flag` ("--yes", "--force") was given
// or the person at the terminal answers yes to `question`; otherwise the exit
// status after saying why it stopped (a usage error naming the flag when
// there is no terminal to ask on).
std::optional<int> ConfirmErasing(const Command& command, const Arguments& arguments, std::string_view flag,
                                  const std::string& danger, const std::string& question);

// An output file that exists is replaced only after ConfirmErasing with
// --force: nothing when `output` is free or may be replaced, else the exit status.
std::optional<int> ConfirmReplacing(const Command& command, const Arguments& arguments, const std::string& output);

// A command whose output would be the very file it reads, under its own name
// or through a symbolic or hard link: the exit status after saying so, before
// anything is written. Nothing when they are different files.
std::optional<int> RefuseOwnInput(const std::string& input, const std::string& output);

}  // namespace vornak::cli
