/*
 * Prepares the application and reads what the command line asks for before any window exists.
 * ParseCommandLine turns the arguments into a CommandLine, and AnswerWithoutWindow either prints
 * help, the version or a usage error and returns the exit status, or returns nothing when the
 * window is wanted. MissingDisplay checks the environment for a display Qt can use.
 * TakeCommandLine queues the image and files-window requests so they run only once the event loop
 * is going.
 */
#include "app/startup.h"

#include <QApplication>
#include <QTimer>

#include "app/texts.h"
#include "core/version.h"
#include "ui/events.h"
#include "ui/icons.h"
#include "ui/text.h"

namespace vornak {

void SetUpApplication() {
  QCoreApplication::setApplicationName(kApplicationTitle);
  QApplication::setWindowIcon(ui::ProgramIcon());
}

std::optional<std::string> MissingDisplay(const std::function<std::string(const char* name)>& variable) {
  const std::string x11 = variable("DISPLAY"), wayland = variable("WAYLAND_DISPLAY");
  const std::string platforms = variable("QT_QPA_PLATFORM");
  // With QT_QPA_PLATFORM unset, a non-empty DISPLAY or WAYLAND_DISPLAY is enough.
  if (platforms.empty()) {
    if (!x11.empty() || !wayland.empty()) return std::nullopt;
  } else {
    // A list such as "wayland;xcb", each with options after a colon. The
    // platforms that need no display server of these two are left to Qt.
    std::size_t start = 0;
    // The test is <= so that an empty last entry is still visited; with "xcb;" the entry after the
    // ';' is empty, is judged unusable, and start then passes the size.
    while (start <= platforms.size()) {
      std::size_t end = platforms.find(';', start);
      if (end == std::string::npos) end = platforms.size();
      const std::string entry = platforms.substr(start, end - start);
      const std::string name = entry.substr(0, entry.find(':'));
      // "wayland;xcb" with only DISPLAY set: "wayland" finds WAYLAND_DISPLAY empty, so it is
      // skipped, and "xcb" finds DISPLAY set. Any name starting with "wayland", such as
      // "wayland-egl", needs WAYLAND_DISPLAY; any other non-empty name, such as "offscreen",
      // counts as usable.
      const bool usable = name == "xcb"                   ? !x11.empty()
                          : name.rfind("wayland", 0) == 0 ? !wayland.empty()
                                                          : !name.empty();
      if (usable) return std::nullopt;
      start = end + 1;
    }
  }
  return "no display found; use vnk for the command line";
}

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine command;
  // Sets the request and error on the shared command, keeping any filesOf already read, and
  // returns it as the result.
  auto answer = [&](CommandLine::Request request, std::string error = "") {
    command.request = request;
    command.error = std::move(error);
    return command;
  };
  // Options are handled in order wherever they stand, as getopt hands them
  // out: --help and --version end the reading; the operands are counted last.
  std::vector<std::string> operands;
  bool optionsEnd = false;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const std::string& word = arguments[at];
    // A lone "-", any word not starting with '-', and every word after "--" are operands.
    if (optionsEnd || word.size() < 2 || word[0] != '-') {
      operands.push_back(word);
    } else if (word == "--") {
      optionsEnd = true;
    } else if (word.starts_with("--")) {
      // "--files=x.vnk" gives the name "--files" and the value after the '='; "--files x.vnk"
      // takes the next argument instead.
      const std::string name = word.substr(0, word.find('='));
      if (name == "--files") {
        if (name != word) {
          command.filesOf = word.substr(name.size() + 1);
        } else if (at + 1 < arguments.size()) {
          command.filesOf = arguments[++at];
        } else {
          return answer(CommandLine::Request::UsageError, "option '--files' requires an argument");
        }
        continue;
      }
      if (name != "--help" && name != "--version") {
        return answer(CommandLine::Request::UsageError, "unrecognized option '" + name + "'");
      }
      if (name != word) return answer(CommandLine::Request::UsageError, "option '" + name + "' doesn't allow an argument");
      return answer(name == "--help" ? CommandLine::Request::Help : CommandLine::Request::Version);
    } else if (word[1] == 'h') {
      return answer(CommandLine::Request::Help);
    } else {
      return answer(CommandLine::Request::UsageError, std::string("invalid option -- '") + word[1] + "'");
    }
  }
  // Operands are judged only after every option, so "a b --help" answers with help rather than an
  // extra-operand error.
  if (operands.size() > 1) return answer(CommandLine::Request::UsageError, "extra operand '" + operands[1] + "'");
  if (!operands.empty()) command.image = operands[0];
  return command;
}

std::string HelpText() {
  return "usage: vornak [IMAGE]\n"
         "       vornak --files IMAGE\n"
         "       vornak --help | --version\n"
         "\n"
         "Saves floppy disks to Vornak image files and restores them, in a window.\n"
         "\n"
         "  IMAGE            list the files and the description of IMAGE once the window opens\n"
         "  --files IMAGE    open the files window of IMAGE\n"
         "  -h, --help       print this help and exit\n"
         "  --version        print the version and exit\n"
         "\n"
         "vnk does the same work on the command line: 'vnk --help' lists its commands.\n";
}

std::optional<int> AnswerWithoutWindow(const CommandLine& command, std::ostream& out, std::ostream& errors) {
  switch (command.request) {
    case CommandLine::Request::Window:
      return std::nullopt;
    case CommandLine::Request::Help:
      out << HelpText() << std::flush;
      break;
    case CommandLine::Request::Version:
      out << "vornak " << core::ProgramVersion() << "\n" << std::flush;
      break;
    case CommandLine::Request::UsageError:
      errors << "vornak: " << command.error << "\nTry 'vornak --help' for more information.\n";
      return 2;
  }
  // The stream is tested after the flush, so a failed write to standard output gives status 1.
  if (out) return 0;
  errors << "vornak: cannot write to standard output\n";
  return 1;
}

void TakeCommandLine(const CommandLine& command, MainWindow& window) {
  if (command.filesOf) {
    // A zero timer runs once the event loop starts; the window is its context object, and the name
    // is copied because the command may be gone by then.
    QTimer::singleShot(0, &window, [&window, name = *command.filesOf] {
      ui::ShowingExceptions(window.Dialogs(), [&] { window.ShowFilesOfImage(name); });
    });
  }
  if (!command.image) return;
  QTimer::singleShot(0, &window, [&window, name = *command.image] {
    ui::ShowingExceptions(window.Dialogs(), [&] {
      window.fileNameBox->setText(ui::FromPath(name));
      // Going through OnFileNameBoxKeyUp takes the same path as a name typed by the user.
      window.OnFileNameBoxKeyUp(Qt::Key_Return);
    });
  });
}

}  // namespace vornak
