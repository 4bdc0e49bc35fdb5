/*
 * Builds the description editor around a LimitedTextEdit capped at kMaxDescriptionLength. The box
 * wraps at its own width and has no scroll bars. A hook set in the constructor lets every
 * description read from an image fill the box, and the destructor removes that hook.
 * AskForDescription shows the editor modally until the user cancels or the text passes
 * CheckDescription.
 */
#include "ui/description_editor.h"

#include "description/description.h"
#include "ui/text.h"

namespace vornak {

DescriptionEditor::DescriptionEditor() {
  setObjectName("descriptionEditor");
  setWindowTitle(kDescriptionCaption);
  ui::SetFixedDialogBorder(*this, QSize(484, 160));
  ui::KeepOpenOnEscape(*this);
  setFont(ui::FontOf("MS Sans Serif", 13));
  move(229, 116);

  descriptionBox = new ui::LimitedTextEdit(static_cast<int>(kMaxDescriptionLength), this);
  ui::Place(*descriptionBox, "descriptionBox", 19, 11, 447, 88);
  descriptionBox->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  descriptionBox->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  descriptionBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  descriptionBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Tab moves the focus to Ok instead of typing a tab character into the description.
  descriptionBox->setTabChangesFocus(true);

  okButton = new QPushButton("Ok", this);
  ui::Place(*okButton, "okButton", 95, 118, 69, 25);
  cancelButton = new QPushButton("Cancel", this);
  ui::Place(*cancelButton, "cancelButton", 322, 120, 69, 25);
  connect(okButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);

  setTabOrder(descriptionBox, okButton);
  setTabOrder(okButton, cancelButton);
  // Every description read from an image replaces the box's text.
  SetDescriptionBoxHook([this](const std::string& text) { descriptionBox->setPlainText(ui::FromText(text)); });
}

// The hook captures this editor, so clearing it here keeps a later description read from reaching
// a destroyed box.
DescriptionEditor::~DescriptionEditor() { SetDescriptionBoxHook(nullptr); }

void DescriptionEditor::showEvent(QShowEvent* event) {
  SizedWindow::showEvent(event);
  descriptionBox->setFocus(Qt::OtherFocusReason);
}

DescriptionAnswer AskForDescription(DescriptionEditor* editor, const std::string& current,
                                    core::Dialogs& dialogs) {
  for (;;) {
    if (editor == nullptr || ui::ExecModal(*editor) != QDialog::Accepted) return {current, false};
    // Line breaks the user typed are dropped before the check, so "ab", a break and "cd" are
    // stored as "abcd".
    std::string text = ui::ToText(editor->descriptionBox->toPlainText().remove('\n'));
    Status fits = CheckDescription(text);
    if (fits) return {std::move(text), true};
    // After the message the loop shows the editor again, and the box still holds the rejected text
    // for the user to correct.
    dialogs.ShowMessage(fits.message());
  }
}

}  // namespace vornak
