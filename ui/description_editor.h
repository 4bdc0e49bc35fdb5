#pragma once

// The description editor: a box of up to 256 characters with Ok and Cancel.
// The box keeps its text between showings and shows every description that
// ReadDescription reads.

#include <QDialog>
#include <QPushButton>
#include <string>

#include "core/dialogs.h"
#include "ui/controls.h"
#include "ui/window.h"

namespace vornak {

inline constexpr const char* kDescriptionCaption = " Image Description ";

// Neither button is the default: Enter starts a new line in the box, presses
// a button only when it has the focus, and Escape leaves the editor open.
class DescriptionEditor final : public ui::SizedWindow<QDialog> {
 public:
  DescriptionEditor();
  ~DescriptionEditor() override;

  ui::LimitedTextEdit* descriptionBox;
  QPushButton* okButton;
  QPushButton* cancelButton;

 protected:
  // Every showing starts in the text box, wherever the last one ended.
  void showEvent(QShowEvent* event) override;
};

struct DescriptionAnswer {
  std::string text;      // UTF-8, every character one Windows-1252 holds
  bool accepted = false; // the user pressed Ok
};

// Shows `editor` modally. On Ok, the box's text with its line breaks taken
// out; otherwise (or without an editor) `current`, unchanged. The box keeps
// what the user left in it either way. A text with a character that an
// image cannot store (Windows-1252 has none for it) is not taken: `dialogs`
// says which one, and the editor opens again on the same text.
DescriptionAnswer AskForDescription(DescriptionEditor* editor, const std::string& current,
                                    core::Dialogs& dialogs);

}  // namespace vornak
