#pragma once

// The description editor: a box of up to 256 characters with Ok and Cancel.
// The box keeps its text between showings and shows every description that
// ReadDescription reads.

#include <string>

#include "platform/dialogs.h"
#include "platform/forms/controls.h"
#include "platform/forms/form.h"

namespace vornak {

inline constexpr const char* kDescriptionCaption = " Image Description ";

class DescriptionEditor final : public forms::Form {
 public:
  DescriptionEditor();
  ~DescriptionEditor() override;

  forms::TextEdit* descriptionBox;
  forms::PushButton* okButton;
  forms::PushButton* cancelButton;

  void OnOkButtonClick() { SetModalResult(forms::kModalOk); }
  void OnCancelButtonClick() { SetModalResult(forms::kModalCancel); }

 protected:
  // Every showing starts in the text box, wherever the last one ended.
  void showEvent(QShowEvent* event) override;
};

struct DescriptionAnswer {
  std::string text;      // UTF-8, every character one Windows-1252 holds
  bool accepted = false; // the user pressed Ok
};

// Shows `editor` modally. On Ok, the box's lines joined with nothing between
// them; otherwise (or without an editor yet) `current`, unchanged. The box
// keeps what the user left in it either way. A text with a character that an
// image cannot store (Windows-1252 has none for it) is not taken: `dialogs`
// says which one, and the editor opens again on the same text.
DescriptionAnswer AskForDescription(DescriptionEditor* editor, const std::string& current,
                                    platform::Dialogs& dialogs);

}  // namespace vornak
