#include "app/startup.h"

#include <QApplication>
#include <QTimer>

#include "app/texts.h"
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
  if (platforms.empty()) {
    if (!x11.empty() || !wayland.empty()) return std::nullopt;
  } else {
    // A list such as "wayland;xcb", each with options after a colon. The
    // platforms that need no display server of these two are left to Qt.
    std::size_t start = 0;
    while (start <= platforms.size()) {
      std::size_t end = platforms.find(';', start);
      if (end == std::string::npos) end = platforms.size();
      const std::string entry = platforms.substr(start, end - start);
      const std::string name = entry.substr(0, entry.find(':'));
      const bool usable = name == "xcb"                   ? !x11.empty()
                          : name.rfind("wayland", 0) == 0 ? !wayland.empty()
                                                          : !name.empty();
      if (usable) return std::nullopt;
      start = end + 1;
    }
  }
  return "no display found; use vnk for the command line";
}

void TakeCommandLine(const std::vector<std::string>& arguments, MainWindow& window, std::ostream& errors) {
  std::optional<std::string> image;
  std::optional<std::string> filesOf;
  std::string ignored;
  for (std::size_t at = 0; at < arguments.size(); ++at) {
    const std::string& argument = arguments[at];
    if (!filesOf && argument == "--files" && at + 1 < arguments.size()) {
      filesOf = arguments[++at];
    } else if (!image && !argument.empty() && argument[0] != '-') {
      image = argument;
    } else {
      ignored += (ignored.empty() ? "" : " ") + argument;
    }
  }
  if (!ignored.empty()) errors << "vornak: ignoring " << ignored << ": the window takes one image file alone\n";
  if (filesOf) {
    QTimer::singleShot(0, &window, [&window, name = *filesOf] {
      ui::ShowingExceptions(window.Dialogs(), [&] { window.ShowFilesOfImage(name); });
    });
  }
  if (!image) return;
  QTimer::singleShot(0, &window, [&window, name = *image] {
    ui::ShowingExceptions(window.Dialogs(), [&] {
      window.fileNameBox->setText(ui::FromPath(name));
      window.OnFileNameBoxKeyUp(Qt::Key_Return);
    });
  });
}

}  // namespace vornak
