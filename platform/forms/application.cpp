/*
 * Keeps one application object reachable through a static pointer, owns the windows along with a
 * callback per window that nulls the caller's reference, and routes exceptions to an information
 * box through the dialogs service. Guarded runs a handler and, while an application exists, shows
 * any exception rather than letting it escape.
 */
#include "platform/forms/application.h"

#include <QApplication>
#include <stdexcept>

#include "platform/forms/events.h"
#include "platform/forms/form.h"

namespace vornak::forms {

Application::Application(platform::Dialogs& dialogs) : dialogs_(dialogs) {
  // The check comes before current_ is set, so the first object stays current.
  if (current_ != nullptr) throw std::logic_error("a second application object");
  current_ = this;
}

Application::~Application() {
  while (!forms_.empty()) {
    // The reference is cleared before pop_back destroys the window, so it never points at a dead
    // form.
    forms_.back().clearReference();
    forms_.pop_back();
  }
  current_ = nullptr;
}

void Application::SetTitle(const QString& title) {
  title_ = title;
  QCoreApplication::setApplicationName(title);
}

void Application::Keep(std::unique_ptr<Form> form, std::function<void()> clearReference) {
  if (mainForm_ == nullptr) mainForm_ = form.get();
  forms_.push_back({std::move(form), std::move(clearReference)});
}

std::vector<Form*> Application::Forms() const {
  std::vector<Form*> forms;
  for (const Kept& kept : forms_) forms.push_back(kept.form.get());
  return forms;
}

void Application::Run() {
  if (mainForm_ != nullptr) mainForm_->Show();
  // Terminate called before the loop starts, say while the main form shows, has no effect on exec,
  // so the flag skips the loop instead.
  if (!terminated_) QApplication::exec();
}

void Application::Terminate() {
  terminated_ = true;
  QCoreApplication::exit(0);
}

void Application::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void Application::ShowException(const std::exception& error) {
  dialogs_.Ask({platform::DialogKind::Information, title_.toStdString(), error.what(),
                {platform::Button::Ok}});
}

void Application::ShowException(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    ShowException(e);
  } catch (...) {
    // An exception not derived from std::exception still gets a box, with a generic message.
    ShowException(std::runtime_error("An unknown error occurred."));
  }
}

void Guarded(const std::function<void()>& body) {
  Application* application = Application::Current();
  // With no application there is nowhere to show an error, so exceptions reach the caller.
  if (application == nullptr) {
    body();
    return;
  }
  try {
    body();
  } catch (...) {
    application->ShowException(std::current_exception());
  }
}

}  // namespace vornak::forms
