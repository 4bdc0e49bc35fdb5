/*
 * Builds the rescue options dialog: a pass count limited to 0..kMostFurtherPasses and a map
 * checkbox. AskForRescue loads the current settings into these controls, runs the dialog modally
 * through ExecModal and returns new settings only on accept. Because the controls are reloaded on
 * each call, one dialog can be reused.
 */
#include "ui/rescue_dialog.h"

#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/window.h"

namespace vornak {

RescueDialog::RescueDialog() {
  setObjectName("rescueDialog");
  setWindowTitle(kRescueCaption);

  auto* explanation = new QLabel(
      "For a failing disk: after the first pass, each further pass resets the drive and reads once more "
      "every sector still unread. The map records which sectors were read, in GNU ddrescue's format, "
      "and a save stopped with a map keeps what was read.",
      this);
  explanation->setWordWrap(true);

  passesBox = new QSpinBox(this);
  passesBox->setObjectName("passesBox");
  // Zero is allowed and means the first pass alone.
  passesBox->setRange(0, kMostFurtherPasses);

  mapBox = new QCheckBox("Keep a ddrescue &map beside the image", this);
  mapBox->setObjectName("mapBox");

  buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->setObjectName("rescueButtons");
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* form = new QFormLayout;
  form->addRow("Further &passes:", passesBox);
  form->addRow(mapBox);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(explanation);
  layout->addLayout(form);
  layout->addWidget(buttons);
  // The dialog takes the layout's size. The label's fixed width below gives its wrapping a width,
  // so its height follows from the text.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  explanation->setFixedWidth(360);
}

RescueSettings AskForRescue(RescueDialog& dialog, const RescueSettings& current) {
  dialog.passesBox->setValue(current.furtherPasses);
  dialog.mapBox->setChecked(current.keepMap);
  // Focus returns to the pass count on every showing.
  dialog.passesBox->setFocus();
  // Any result but Accepted returns current unchanged. Edits left in the controls are overwritten
  // on the next call.
  if (ui::ExecModal(dialog) != QDialog::Accepted) return current;
  // Values go in the struct's order: furtherPasses, then keepMap.
  return {dialog.passesBox->value(), dialog.mapBox->isChecked()};
}

}  // namespace vornak
