#include "description/forms/description_editor.h"

#include "description/description.h"
#include "platform/forms/text.h"

namespace vornak {

DescriptionEditor::DescriptionEditor() : Form("descriptionEditor") {
  SetCaption(kDescriptionCaption);
  SetBorderStyle(forms::BorderStyle::Dialog);
  SetWindowFont(forms::FontOf("MS Sans Serif", 13));
  SetClientSize(484, 160);
  SetDesignedPosition({229, 116});

  descriptionBox = new forms::TextEdit(Client());
  forms::Place(*descriptionBox, "descriptionBox", 19, 11, 447, 88);
  descriptionBox->SetMaxLength(static_cast<int>(kMaxDescriptionLength));
  descriptionBox->SetWordWrap(true);
  descriptionBox->SetScrollBars(forms::ScrollBars::None);
  descriptionBox->setTabChangesFocus(true);

  okButton = new forms::PushButton(Client());
  forms::Place(*okButton, "okButton", 95, 118, 69, 25);
  okButton->SetCaption("Ok");
  okButton->OnClick = [this] { OnOkButtonClick(); };

  cancelButton = new forms::PushButton(Client());
  forms::Place(*cancelButton, "cancelButton", 322, 120, 69, 25);
  cancelButton->SetCaption("Cancel");
  cancelButton->OnClick = [this] { OnCancelButtonClick(); };

  setTabOrder(descriptionBox, okButton);
  setTabOrder(okButton, cancelButton);

  // Every description read from an image replaces the box's text.
  SetDescriptionBoxHook([this](const std::string& text) {
    descriptionBox->Clear();
    if (!text.empty()) descriptionBox->Append(forms::FromText(text));
  });
}

DescriptionEditor::~DescriptionEditor() { SetDescriptionBoxHook(nullptr); }

void DescriptionEditor::showEvent(QShowEvent* event) {
  Form::showEvent(event);
  descriptionBox->setFocus(Qt::OtherFocusReason);
}

DescriptionAnswer AskForDescription(DescriptionEditor* editor, const std::string& current,
                                    platform::Dialogs& dialogs) {
  for (;;) {
    if (editor == nullptr || editor->ShowModal() != forms::kModalOk) return {current, false};
    std::string text = forms::ToText(editor->descriptionBox->Lines().join(QString()));
    Status fits = CheckDescription(text);
    if (fits) return {std::move(text), true};
    dialogs.ShowMessage(fits.message());
  }
}

}  // namespace vornak
