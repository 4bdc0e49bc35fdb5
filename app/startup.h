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

// The command line: one image file, taken once the window runs as if its
// name had been typed into the name box and Enter pressed, and `--files
// IMAGE`, whose files window opens once the window runs. Everything else is
// named in one line on `errors` and ignored.
void TakeCommandLine(const std::vector<std::string>& arguments, MainWindow& window, std::ostream& errors);

}  // namespace vornak
