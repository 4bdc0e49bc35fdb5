#pragma once

// The progress dialog shown while a save or a restore runs: a bar, the
// percentage and Cancel. It does no work of its own: Cancel raises
// CancelRequested for the engine to see, and every close is refused until the
// engine has set TransferFinished.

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

  void OnCancelButtonClick();
  void OnWindowCloseQuery(bool& canClose);
};

}  // namespace vornak
