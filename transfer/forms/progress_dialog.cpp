/*
 * Lays out the progress dialog at fixed pixel positions and wires its two events. Cancel raises
 * stopFlag for the running transfer, and every request to close the window is answered with
 * transferFinished.
 */
#include "transfer/forms/progress_dialog.h"

namespace vornak {

ProgressDialog::ProgressDialog() : Form("progressDialog") {
  SetCaption(kTransferDesignCaption);
  SetBorderStyle(ui::BorderStyle::Dialog);
  SetStayOnTop(true);
  SetPosition(ui::Position::ScreenCenter);
  SetWindowFont(ui::FontOf("MS Sans Serif", 13));
  SetClientSize(389, 118);

  percentLabel = new ui::Label(Client());
  ui::Place(*percentLabel, "percentLabel", 344, 40, 19, 16);
  percentLabel->SetCaption("0%");

  progressBar = ui::NewProgressBar(Client());
  ui::Place(*progressBar, "progressBar", 16, 40, 313, 17);

  cancelButton = new ui::PushButton(Client());
  ui::Place(*cancelButton, "cancelButton", 144, 80, 73, 25);
  cancelButton->SetCaption("Cancel");
  cancelButton->OnClick = [this] { OnCancelButtonClick(); };

  OnCloseQuery = [this](bool& canClose) { OnWindowCloseQuery(canClose); };
}

void ProgressDialog::OnCancelButtonClick() { stopFlag.Raise(); }

// Until transferFinished is set, every request to close the window is refused, whatever asks for
// the close.
void ProgressDialog::OnWindowCloseQuery(bool& canClose) { canClose = transferFinished; }

}  // namespace vornak
