/*
 * Reports a failure as an information dialog titled with the application's name. ShowingExceptions
 * runs a body and shows anything it throws instead of letting the exception escape.
 */
#include "ui/events.h"

#include <QCoreApplication>
#include <stdexcept>

namespace vornak::ui {

void ShowException(core::Dialogs& dialogs, std::exception_ptr error) {
  std::string message;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "An unknown error occurred.";
  }
  dialogs.Ask({core::DialogKind::Information, QCoreApplication::applicationName().toStdString(), message,
               {core::Button::Ok}});
}

void ShowingExceptions(core::Dialogs& dialogs, const std::function<void()>& body) {
  try {
    body();
  } catch (...) {
    ShowException(dialogs, std::current_exception());
  }
}

}  // namespace vornak::ui
