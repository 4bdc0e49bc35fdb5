#pragma once

// The message boxes and file dialogs of the program, all through one service.
// The window shows them with Qt, vnk on a terminal, and tests script them: a
// test never blocks on a real modal window.

#include <optional>
#include <string>
#include <vector>

namespace vornak::core {

enum class DialogKind {
  Information,   // the plain message box with OK
  Warning,       // the warning box: OK/Cancel, Yes/No or Retry/Cancel
  Confirmation,  // the confirmation box with Yes/No
  Application,   // the application's own box: its title, OK/Cancel, exclamation icon
  Destructive,   // the warning before data is destroyed: Cancel is the default
};

enum class Button { Ok, Cancel, Yes, No, Retry };

struct Question {
  DialogKind kind = DialogKind::Information;
  std::string title;  // empty: the platform's own title for the kind
  std::string text;
  std::vector<Button> buttons;

  bool operator==(const Question&) const = default;
};

// Open and Save choose a file; Folder chooses an existing folder.
enum class FileDialogType { Open, Save, Folder };

// The settings the program gives the open and save dialogs.
struct FileDialogRequest {
  FileDialogType type = FileDialogType::Open;
  std::string defaultExtension;  // without the full stop
  std::string filter;            // "Name|pattern|Name|pattern"
  bool noReadOnlyReturn = false; // refuse a read-only file or a write-protected folder
  std::string title;             // the dialog's caption; the toolkit's own when empty

  bool operator==(const FileDialogRequest&) const = default;
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // Shows a modal box and returns the button that closed it. Closing a box
  // without a button counts as Cancel, or as No where there is no Cancel.
  virtual Button Ask(const Question& question) = 0;
  // Runs a modal file dialog (or folder chooser); the chosen full path, or
  // nothing when cancelled.
  virtual std::optional<std::string> ChooseFile(const FileDialogRequest& request) = 0;

  // The plain message box with an OK button.
  void ShowMessage(const std::string& text) {
    Ask({DialogKind::Information, "", text, {Button::Ok}});
  }
};

}  // namespace vornak::core
