#include "ui/qt_dialogs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <map>

#include "files/files.h"
#include "ui/text.h"

namespace vornak::ui {
namespace {

using core::Button;
using core::DialogKind;

QMessageBox::StandardButton QtButton(Button button) {
  switch (button) {
    case Button::Ok: return QMessageBox::Ok;
    case Button::Cancel: return QMessageBox::Cancel;
    case Button::Yes: return QMessageBox::Yes;
    case Button::No: return QMessageBox::No;
    case Button::Retry: return QMessageBox::Retry;
  }
  return QMessageBox::Ok;
}

QString TitleFor(const core::Question& question) {
  if (!question.title.empty()) return FromPath(question.title);
  switch (question.kind) {
    case DialogKind::Warning:
    case DialogKind::Destructive: return kWarningTitle;
    case DialogKind::Confirmation: return kConfirmationTitle;
    case DialogKind::Information:
    case DialogKind::Application: break;
  }
  return QCoreApplication::applicationName();
}

QMessageBox::Icon IconFor(DialogKind kind) {
  switch (kind) {
    case DialogKind::Information: return QMessageBox::NoIcon;
    case DialogKind::Warning:
    case DialogKind::Destructive: return QMessageBox::Warning;
    case DialogKind::Confirmation: return QMessageBox::Question;
    case DialogKind::Application: return QMessageBox::Warning;  // the exclamation mark
  }
  return QMessageBox::NoIcon;
}

// What closing the box without a button answers: Cancel, else No, else the
// only button.
Button EscapeAnswer(const std::vector<Button>& buttons) {
  for (Button wanted : {Button::Cancel, Button::No}) {
    for (Button button : buttons) {
      if (button == wanted) return button;
    }
  }
  return buttons.empty() ? Button::Ok : buttons.back();
}

// The window a box or dialog belongs to: the modal window that runs, else
// the window that stays on top (the progress dialog while a transfer runs),
// else the active window. A box over it is above everything of the program.
QWidget* OwnerWindow() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window->isVisible() && window->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) return window;
  }
  return QApplication::activeWindow();
}

// Puts `dialog` above `owner`, stays on top with it, and gives it the
// keyboard once it is shown.
void StackOver(QDialog& dialog, const QWidget* owner) {
  if (owner != nullptr && owner->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  }
  QTimer::singleShot(0, &dialog, [&dialog] {
    dialog.raise();
    dialog.activateWindow();
  });
}

// The current folder follows the dialogs, so that a bare name typed
// afterwards lands beside the chosen file. The program takes the full name,
// so a folder that cannot be entered changes nothing else.
bool EnterFolderOf(const std::string& path) { return ::chdir(files::FolderOf(path).c_str()) == 0; }

}  // namespace

QStringList QtNameFilters(const std::string& filter) {
  const QStringList parts = QString::fromLatin1(filter.data(), static_cast<qsizetype>(filter.size())).split('|');
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
    for (QString& pattern : patterns) {
      pattern = pattern.trimmed();
      if (pattern == "*.*") pattern = "*";
    }
    filters << parts[i] + " (" + patterns.join(' ') + ")";
  }
  return filters;
}

bool WritableChoice(const std::string& path) {
  // A file or folder without any write permission bit is read-only for
  // everybody, root included; one that has them must also be writable by us.
  auto writable = [](const std::string& name) {
    struct stat status {};
    return ::stat(name.c_str(), &status) == 0 && (status.st_mode & 0222) != 0 &&
           ::access(name.c_str(), W_OK) == 0;
  };
  struct stat chosen {};
  const bool folder = ::stat(path.c_str(), &chosen) == 0 && S_ISDIR(chosen.st_mode);
  return writable(folder || files::FileExists(path) ? path : files::FolderOf(path));
}

QtDialogs::QtDialogs() {
  // Nothing is kept between runs: Qt's file dialog stores its folder history
  // in the user's settings, which are sent where no file can be made.
  for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat}) {
    QSettings::setPath(format, QSettings::UserScope, kNoSettingsFolder);
  }
}

Button QtDialogs::Ask(const core::Question& question) {
  std::vector<Button> buttons = question.buttons.empty() ? std::vector<Button>{Button::Ok} : question.buttons;
  QWidget* owner = OwnerWindow();
  QMessageBox box(IconFor(question.kind), TitleFor(question), FromPath(question.text), QMessageBox::NoButton,
                  owner);
  StackOver(box, owner);
  box.setTextFormat(Qt::PlainText);
  std::map<QAbstractButton*, Button> answers;
  for (Button button : buttons) answers[box.addButton(QtButton(button))] = button;
  const Button escape = EscapeAnswer(buttons);
  box.setEscapeButton(box.button(QtButton(escape)));
  // Enter must not destroy anything: it gives the answer Escape gives.
  if (question.kind == DialogKind::Destructive) box.setDefaultButton(QtButton(escape));
  box.exec();
  auto chosen = answers.find(box.clickedButton());
  return chosen != answers.end() ? chosen->second : escape;
}

std::optional<std::string> QtDialogs::ChooseFile(const core::FileDialogRequest& request) {
  const bool save = request.type == core::FileDialogType::Save;
  QWidget* owner = OwnerWindow();
  QFileDialog dialog(owner);
  StackOver(dialog, owner);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  if (!request.title.empty()) dialog.setWindowTitle(FromText(request.title));
  if (request.type == core::FileDialogType::Folder) {
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
  } else {
    // The open dialog also takes the name of a file that does not exist yet.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilters(QtNameFilters(request.filter));
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
  }
  // Replacing an existing image is asked about by the program itself.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
  while (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()) {
    const std::string path = ToPath(dialog.selectedFiles().first());
    if (!request.noReadOnlyReturn || WritableChoice(path)) {
      EnterFolderOf(path);
      return path;
    }
    QMessageBox::warning(&dialog, kWarningTitle, kReadOnlyChoice);
  }
  return std::nullopt;
}

}  // namespace vornak::ui
