/*
 * Splits a command's words into options and positional words by its option rules, reads a drive
 * letter and checks that the system's drive table holds it, and turns a typed description into one
 * line. The other functions write messages on stderr and return exit statuses: usage errors,
 * failures, and the checks made before a command erases or replaces a file or writes over its own
 * input. ChooseDrive must find a drive before SystemDrive is called, since SystemDrive
 * dereferences the table entry as it is.
 */
#include "cli/command.h"

#include "cli/terminal.h"
#include "description/description.h"
#include "drives/drive_services.h"
#include "drives/drive_table.h"
#include "files/files.h"
#include "transfer/questions.h"

#include <sys/stat.h>

#include <algorithm>
#include <iostream>

namespace vornak::cli {

Result<Arguments> ParseArguments(std::span<const std::string> words,
                                 std::span<const OptionRule> rules) {
  Arguments arguments;
  // Shared with `take`, so an option that takes the following word moves the loop past that word.
  std::size_t next = 0;
  // Stores the value of an option that takes one: `attached` when the word
  // held it, else the next word; false when there is none.
  auto take = [&](const OptionRule& rule, std::optional<std::string> attached) {
    if (!attached) {
      if (next >= words.size()) return false;
      attached = words[next++];
    }
    arguments.options[std::string(rule.name)] = *attached;
    return true;
  };

  while (next < words.size()) {
    const std::string& word = words[next++];
    if (word == "--") {
      // After "--" every remaining word is positional, even one that begins with a dash.
      arguments.positional.insert(arguments.positional.end(), words.begin() + next, words.end());
      break;
    }
    // A lone "-" or any word not starting with a dash is positional.
    if (word.size() < 2 || word[0] != '-') {
      arguments.positional.push_back(word);
      continue;
    }
    if (word[1] == '-') {
      const std::size_t equals = word.find('=');
      // The name keeps its dashes and stops at '=': "--format=csv" gives "--format", and "csv"
      // becomes the value below.
      const std::string name = word.substr(0, equals);
      auto rule = std::find_if(rules.begin(), rules.end(), [&](const OptionRule& s) { return s.name == name; });
      // "--=x" leaves the name "--", which is refused even if a rule were to match it.
      if (rule == rules.end() || name.size() == 2) return Failure{"unrecognized option '" + name + "'"};
      if (!rule->takesValue) {
        if (equals != std::string::npos) return Failure{"option '" + name + "' doesn't allow an argument"};
        // A flag is stored with an empty value; Has finds it by its name alone.
        arguments.options[name] = "";
        continue;
      }
      std::optional<std::string> attached;
      if (equals != std::string::npos) attached = word.substr(equals + 1);
      if (!take(*rule, attached)) return Failure{"option '" + name + "' requires an argument"};
      continue;
    }
    // One or more short options: "-R", "-fy", "-s720".
    for (std::size_t i = 1; i < word.size(); ++i) {
      const char letter = word[i];
      auto rule = std::find_if(rules.begin(), rules.end(), [&](const OptionRule& s) {
        // A letter matches a rule's shortName, or a rule that is only a short option, such as
        // "-R".
        return s.shortName == letter || (s.name.size() == 2 && s.name[0] == '-' && s.name[1] == letter);
      });
      if (rule == rules.end()) return Failure{std::string("invalid option -- '") + letter + "'"};
      if (!rule->takesValue) {
        arguments.options[std::string(rule->name)] = "";
        continue;
      }
      std::optional<std::string> attached;
      // The rest of the word is the value, so "-s720" gives "720".
      if (i + 1 < word.size()) attached = word.substr(i + 1);
      if (!take(*rule, attached)) return Failure{std::string("option requires an argument -- '") + letter + "'"};
      // The value used up the rest of the word, so no further letters are read as options.
      break;
    }
  }
  return arguments;
}

std::optional<drives::DriveLetter> ParseDriveLetter(std::string_view word) {
  // "A:" loses its colon; a word of any other length or shape is then refused by the size check.
  if (word.size() == 2 && word[1] == ':') word.remove_suffix(1);
  if (word.size() != 1) return std::nullopt;
  switch (word[0]) {
    case 'A':
    case 'a':
      return drives::DriveLetter::A;
    case 'B':
    case 'b':
      return drives::DriveLetter::B;
  }
  return std::nullopt;
}

std::variant<DriveChoice, int> ChooseDrive(const Command& command, std::optional<std::string_view> word) {
  DriveChoice choice;
  if (word) {
    std::optional<drives::DriveLetter> letter = ParseDriveLetter(*word);
    if (!letter) return UsageError(command, "a drive is A: or B:, not '" + std::string(*word) + "'");
    choice.letter = *letter;
  }
  // With no word, the letter is DriveChoice's default, A.
  if (drives::SystemDriveTable().At(choice.letter) == nullptr) {
    return Fail("vnk " + std::string(command.name) + ": there is no drive " + DriveText(choice.letter));
  }
  return choice;
}

drives::Drive& SystemDrive(drives::DriveLetter letter) { return *drives::SystemDriveTable().At(letter); }

Result<std::string> DescriptionText(const std::string& typed) {
  // A line break (LF, CR or CR LF) between words becomes one blank, so that
  // the lines of a text do not run into each other; at either end it goes.
  std::string text;
  bool broken = false;
  for (char c : typed) {
    if (c == '\n' || c == '\r') {
      broken = true;
      continue;
    }
    // "a\r\nb" gives "a b": a CR LF pair adds only one blank, and breaks at the start (text empty)
    // or at the end (no letter follows) add none.
    if (broken && !text.empty()) text += ' ';
    broken = false;
    text += c;
  }
  // CheckDescription's limits apply to the joined text, not to what was typed.
  if (Status fits = CheckDescription(text); !fits) return fits.failure();
  return text;
}

int UsageError(const Command& command, const std::string& message) {
  std::cerr << "vnk " << command.name << ": " << message << "\n"
            << "usage: vnk " << command.usage << "\n";
  return kExitUsage;
}

int Fail(const std::string& message) {
  std::cerr << message << "\n";
  return kExitFailure;
}

int FailIn(const Command& command, const std::string& message) {
  return Fail("vnk " + std::string(command.name) + ": " + message);
}

std::optional<int> ConfirmErasing(const Command& command, const Arguments& arguments, std::string_view flag,
                                  const std::string& danger, const std::string& question) {
  if (arguments.Has(flag)) return std::nullopt;
  // Without a terminal the answer is exit status 2, with a message that names the flag.
  if (!CanAskQuestions()) {
    return UsageError(command, danger + ": " + std::string(flag) + " confirms, as stdin is no terminal to ask on");
  }
  TerminalDialogs dialogs;
  if (dialogs.Ask({core::DialogKind::Destructive, "", danger + ". " + question,
                   {core::Button::Yes, core::Button::No}}) == core::Button::Yes) {
    return std::nullopt;
  }
  // Any answer other than Yes leaves everything unchanged.
  std::cerr << "vnk " << command.name << ": nothing was changed\n";
  return kExitFailure;
}

std::optional<int> ConfirmReplacing(const Command& command, const Arguments& arguments, const std::string& output) {
  struct stat facts {};
  // lstat does not follow a symbolic link, so a link whose target is gone still counts as
  // existing; only a failed lstat skips the question.
  if (::lstat(output.c_str(), &facts) != 0) return std::nullopt;
  return ConfirmErasing(command, arguments, "--force", "\"" + output + "\" exists and would be replaced",
                        "Replace it?");
}

std::optional<int> RefuseOwnInput(const std::string& input, const std::string& output) {
  // SameFile decides whether the names reach one file, through links included.
  if (!files::SameFile(input, output)) return std::nullopt;
  return Fail("\"" + output + "\" is the file being read: a command does not write over its own input");
}

}  // namespace vornak::cli
