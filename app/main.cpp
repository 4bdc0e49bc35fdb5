// The window program. Its command line is one image file, listed once the
// window runs, or --help or --version, answered before a display is looked
// for; Qt is given the program's name alone, and the display comes from the
// environment.

#include <QApplication>
#include <QString>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "app/startup.h"
#include "drives/drive_services.h"
#include "drives/drive_table.h"
#include "files/files.h"
#include "files/process.h"
#include "ui/desktop.h"
#include "ui/events.h"
#include "ui/printer.h"
#include "ui/qt_dialogs.h"

namespace {

// While Qt opens its platform, its messages wait here: if it cannot open the
// display it ends the process, and the user gets one line instead of Qt's.
QtMessageHandler qtHandler = nullptr;
std::vector<std::pair<QtMsgType, QString>> heldMessages;

void HoldMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtFatalMsg) {
    heldMessages.emplace_back(type, message);
    return;
  }
  const char* display = std::getenv("DISPLAY");
  std::cerr << "vornak: cannot open the display" << (display != nullptr ? std::string(" ") + display : "")
            << "; use vnk for the command line\n";
  ::_exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vornak;
  files::PrepareProcess();
  const CommandLine command = ParseCommandLine({argv + 1, argv + argc});
  if (const std::optional<int> status = AnswerWithoutWindow(command, std::cout, std::cerr)) return *status;
  const auto missing = MissingDisplay([](const char* name) {
    const char* value = std::getenv(name);
    return std::string(value != nullptr ? value : "");
  });
  if (missing) {
    std::cerr << "vornak: " << *missing << "\n";
    return 1;
  }

  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  qtHandler = qInstallMessageHandler(HoldMessage);
  QApplication qt(qtArgc, qtArgv);
  qInstallMessageHandler(qtHandler);
  for (const auto& [type, message] : heldMessages) qtHandler(type, QMessageLogContext(), message);
  heldMessages.clear();
  // Desktops match the window to its menu entry and icon by this name.
  QGuiApplication::setDesktopFileName("vornak");

  SetUpApplication();
  ui::QtDialogs dialogs;
  try {
    MainWindow window({dialogs, drives::SystemDrives(), ui::SystemDesktop(), files::RealFileSystem(),
                       ui::SystemPrinter(), drives::SystemDriveTable()});
    TakeCommandLine(command, window);
    window.show();
    QApplication::exec();
  } catch (...) {
    ui::ShowException(dialogs, std::current_exception());
  }
  return 0;
}
