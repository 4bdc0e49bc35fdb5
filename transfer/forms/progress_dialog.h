#pragma once

// The progress dialog shown while a save or a restore runs: a bar, the
// percentage and Cancel. It does no work of its own: Cancel raises the stop
// flag the running transfer looks at, and every close is refused until the
// window has marked the transfer finished.

#include "transfer/sector_transfer.h"
#include "ui/controls.h"
#include "ui/form.h"

namespace vornak {

inline constexpr const char* kTransferDesignCaption = "Saving Image of DRIVE A: to File.";

class ProgressDialog final : public ui::Form {
 public:
  ProgressDialog();

  ui::Label* percentLabel;
  QProgressBar* progressBar;
  ui::PushButton* cancelButton;

  // Raised by Cancel for the running transfer.
  StopFlag stopFlag;
  // False while a transfer runs (and before the first); the dialog closes only when true.
  bool transferFinished = false;

  void OnCancelButtonClick();
  void OnWindowCloseQuery(bool& canClose);
};

}  // namespace vornak
