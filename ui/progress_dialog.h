#pragma once

// The progress dialog shown while a save or a restore runs: a bar, the
// percentage and Cancel, and the pass of a rescue. It does no work of its own: Cancel raises the stop
// flag the running transfer looks at, and every close is refused until the
// window has marked the transfer finished.

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "transfer/sector_transfer.h"
#include "ui/window.h"

namespace vornak {

inline constexpr const char* kTransferDesignCaption = "Saving Image of DRIVE A: to File.";

class ProgressDialog final : public ui::SizedWindow<QDialog> {
 public:
  ProgressDialog();

  QLabel* percentLabel;
  QProgressBar* progressBar;
  QPushButton* cancelButton;
  // "Pass 2 of 4" above the bar during a rescue; hidden otherwise.
  QLabel* passLabel;

  // Raised by Cancel for the running transfer.
  StopFlag stopFlag;
  // False while a transfer runs (and before the first); the dialog closes only when true.
  bool transferFinished = false;

  // Shows the bar at `done` of `total` and the percentage beside it.
  void ShowProgress(int done, int total);
  // Shows `text` as the percentage, the label sized to it.
  void ShowPercent(const QString& text);
  // Names pass `pass` of at most `passes`; a transfer of one pass names none.
  void ShowPass(int pass, int passes);

 protected:
  // Every way to close the dialog (its close box, Escape, a call) ends here,
  // and is refused while a transfer runs.
  void done(int result) override;
};

}  // namespace vornak
