#pragma once

// The program's start-up: the application's name and icon, the display it
// needs, and its command line.

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/main_window.h"

namespace vornak {

// Gives the QApplication the program's name, the title of its message boxes,
// and the icon every window shows unless it has one of its own.
void SetUpApplication();

// Why the window cannot open, in one line, when the environment (read with
// `variable`, which answers "" for one that is not set) names no display Qt
// can use; nothing when it names one.
std::optional<std::string> MissingDisplay(const std::function<std::string(const char* name)>& variable);

// What the command line asks for: the window, with at most one image file,
// or a text printed before any window or display is needed.
struct CommandLine {
  enum class Request { Window, Help, Version, UsageError };
  Request request = Request::Window;
  std::optional<std::string> image;
  std::optional<std::string> filesOf;  // --files: the image whose files window opens
  std::string error;  // what is wrong with a UsageError, in getopt's words
};
// Reads the arguments (without the program's name) as getopt_long would:
// options anywhere before "--", "-h" for "--help".
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// What `vornak --help` prints.
std::string HelpText();
// Prints what the command line asks for that needs no window: the help or the
// version on `out` (status 0; 1 when it could not be written), or the usage
// error on `errors` (status 2). Nothing and no status for the window.
std::optional<int> AnswerWithoutWindow(const CommandLine& command, std::ostream& out, std::ostream& errors);

// Takes the command line's image file once the window runs, as if its name
// had been typed into the name box and Enter pressed, and opens the files
// window of the image --files names.
void TakeCommandLine(const CommandLine& command, MainWindow& window);

}  // namespace vornak
