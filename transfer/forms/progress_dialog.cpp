#include "transfer/forms/progress_dialog.h"

namespace vornak {

ProgressDialog::ProgressDialog() : Form("progressDialog") {
  SetCaption(kTransferDesignCaption);
  SetBorderStyle(forms::BorderStyle::Dialog);
  SetStayOnTop(true);
  SetPosition(forms::Position::ScreenCenter);
  SetWindowFont(forms::FontOf("MS Sans Serif", 13));
  SetClientSize(389, 118);

  percentLabel = new forms::Label(Client());
  forms::Place(*percentLabel, "percentLabel", 344, 40, 19, 16);
  percentLabel->SetCaption("0%");

  progressBar = forms::NewProgressBar(Client());
  forms::Place(*progressBar, "progressBar", 16, 40, 313, 17);

  cancelButton = new forms::PushButton(Client());
  forms::Place(*cancelButton, "cancelButton", 144, 80, 73, 25);
  cancelButton->SetCaption("Cancel");
  cancelButton->OnClick = [this] { OnCancelButtonClick(); };

  OnCloseQuery = [this](bool& canClose) { OnWindowCloseQuery(canClose); };
}

void ProgressDialog::OnCancelButtonClick() { stopFlag.Raise(); }

void ProgressDialog::OnWindowCloseQuery(bool& canClose) { canClose = transferFinished; }

}  // namespace vornak
