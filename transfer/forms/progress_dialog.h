#pragma once

// The progress dialog shown while a save or a restore runs: a bar, the
// percentage and Cancel. It does no work of its own: Cancel raises
// CancelRequested for the engine to see, and every close is refused until the
// engine has set TransferFinished.

#include "platform/forms/controls.h"
#include "platform/forms/form.h"

namespace vornak {

inline constexpr const char* kTransferDesignCaption = "Saving Image of DRIVE A: to File.";

class ProgressDialog final : public forms::Form {
 public:
  ProgressDialog();

  forms::Label* percentLabel;
  QProgressBar* progressBar;
  forms::PushButton* cancelButton;

  void OnCancelButtonClick();
  void OnWindowCloseQuery(bool& canClose);
};

}  // namespace vornak
