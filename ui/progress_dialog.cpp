/*
 * A fixed-size, stay-on-top dialog that the running transfer updates through ShowProgress,
 * ShowPercent and ShowPass. Cancel only raises stopFlag. The done override keeps the dialog open
 * until transferFinished is set.
 */
#include "ui/progress_dialog.h"

#include <algorithm>
#include <cstdint>

#include "ui/controls.h"

namespace vornak {

ProgressDialog::ProgressDialog() {
  setObjectName("progressDialog");
  setWindowTitle(kTransferDesignCaption);
  setWindowFlag(Qt::WindowStaysOnTopHint, true);
  ui::SetFixedDialogBorder(*this, QSize(389, 118));
  CentreWhenShown();
  setFont(ui::FontOf("MS Sans Serif", 13));

  percentLabel = new QLabel(this);
  percentLabel->setTextFormat(Qt::PlainText);
  percentLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  ui::Place(*percentLabel, "percentLabel", 344, 40, 19, 16);
  // Starting at "0%" gives the label its size before the first progress arrives.
  ShowPercent("0%");

  progressBar = ui::NewProgressBar(this);
  ui::Place(*progressBar, "progressBar", 16, 40, 313, 17);

  // Enter presses Cancel when it has the focus, as Space does.
  cancelButton = new QPushButton("Cancel", this);
  ui::Place(*cancelButton, "cancelButton", 144, 80, 73, 25);
  // Cancel does not close the dialog; it only raises the flag the transfer checks.
  connect(cancelButton, &QPushButton::clicked, this, [this] { stopFlag.Raise(); });

  passLabel = new QLabel(this);
  passLabel->setTextFormat(Qt::PlainText);
  ui::Place(*passLabel, "passLabel", 16, 14, 313, 18);
  passLabel->hide();
}

void ProgressDialog::ShowProgress(int done, int total) {
  progressBar->setValue(done);
  // int64_t keeps done*100 from overflowing, and max(total, 1) avoids dividing by zero. For
  // example, 1 of 3 shows 33%, and 0 of 0 shows 0%.
  ShowPercent(QString::number(int64_t{done} * 100 / std::max(total, 1)) + "%");
}

void ProgressDialog::ShowPercent(const QString& text) {
  percentLabel->setText(text);
  percentLabel->adjustSize();
}

void ProgressDialog::ShowPass(int pass, int passes) {
  // With a single pass the text is cleared and the label is hidden.
  passLabel->setText(passes > 1 ? QString("Pass %1 of %2").arg(pass).arg(passes) : QString());
  passLabel->setVisible(passes > 1);
}

void ProgressDialog::done(int result) {
  // While transferFinished is false every close is dropped and the dialog stays open.
  if (transferFinished) QDialog::done(result);
}

}  // namespace vornak
