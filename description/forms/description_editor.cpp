/*
 * Builds a fixed-size dialog with one wrapping text box, capped at kMaxDescriptionLength
 * characters, and Ok and Cancel buttons wired to accept and reject. While the editor exists, the
 * hook registered through SetDescriptionBoxHook puts each description into the box. The destructor
 * clears the hook, so the lambda that captures `this` does not outlive the editor.
 * AskForDescription shows the editor modally in a loop. It removes newlines from the box's text
 * and returns that text only once CheckDescription passes.
 */
#include "description/forms/description_editor.h"

#include "description/description.h"
#include "platform/forms/text.h"

namespace vornak {

DescriptionEditor::DescriptionEditor() {
  setObjectName("descriptionEditor");
  setWindowTitle(kDescriptionCaption);
  forms::SetFixedDialogBorder(*this, QSize(484, 160));
  forms::KeepOpenOnEscape(*this);
  setFont(forms::FontOf("MS Sans Serif", 13));
  move(229, 116);

  descriptionBox = new forms::LimitedTextEdit(static_cast<int>(kMaxDescriptionLength), this);
  forms::Place(*descriptionBox, "descriptionBox", 19, 11, 447, 88);
  descriptionBox->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  descriptionBox->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  descriptionBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  descriptionBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Tab moves focus on to Ok instead of putting a tab character into the description.
  descriptionBox->setTabChangesFocus(true);

  okButton = new QPushButton("Ok", this);
  forms::Place(*okButton, "okButton", 95, 118, 69, 25);
  cancelButton = new QPushButton("Cancel", this);
  forms::Place(*cancelButton, "cancelButton", 322, 120, 69, 25);
  connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);

  setTabOrder(descriptionBox, okButton);
  setTabOrder(okButton, cancelButton);
  // Every description read from an image replaces the box's text.
  SetDescriptionBoxHook([this](const std::string& text) { descriptionBox->setPlainText(forms::FromText(text)); });
}

DescriptionEditor::~DescriptionEditor() { SetDescriptionBoxHook(nullptr); }

void DescriptionEditor::showEvent(QShowEvent* event) {
  SizedWindow::showEvent(event);
  descriptionBox->setFocus(Qt::OtherFocusReason);
}

DescriptionAnswer AskForDescription(DescriptionEditor* editor, const std::string& current,
                                    platform::Dialogs& dialogs) {
  for (;;) {
    // No editor, or any close other than Ok, returns `current` with accepted false; the box's text
    // is not reset.
    if (editor == nullptr || forms::ShowModal(*editor) != QDialog::Accepted) return {current, false};
    std::string text = forms::ToText(editor->descriptionBox->toPlainText().remove('\n'));
    Status fits = CheckDescription(text);
    if (fits) return {std::move(text), true};
    // The loop then reopens the dialog, and the box still holds the rejected text for the user to
    // correct.
    dialogs.ShowMessage(fits.message());
  }
}

}  // namespace vornak
