/*
 * Builds the format dialog's controls at fixed positions. On Start it asks before erasing, gathers
 * a FormatRequest from the controls and runs drives_.Format on the UI thread itself. The progress
 * callback updates the bar and pumps events, so a Close click can set cancelRequested_, which the
 * callback hands back to stop the format. SetFormatting locks the inputs for the run and turns
 * Close into Cancel, and the outcome then picks one of three messages.
 */
#include "ui/format_dialog.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <array>

#include "ui/controls.h"
#include "ui/text.h"

namespace vornak::ui {
namespace {

struct CapacityChoice {
  int kb;
  const char* text;
};
// The order here is the order of the combo box, and the first entry, 1440 KB, is the fallback of
// SetCapacityKb.
constexpr std::array<CapacityChoice, 4> kCapacities{{
    {1440, "1.44 MB (3.5\")"},
    {1200, "1.2 MB (5.25\")"},
    {720, "720 KB (3.5\")"},
    {360, "360 KB (5.25\")"},
}};

// The longest volume label the line edit accepts, in characters.
constexpr int kVolumeLabelLength = 11;


// A capacity missing from the table is shown in plain KB, so 2880 gives "2880 KB".
QString CapacityText(int kb) {
  for (const CapacityChoice& choice : kCapacities) {
    if (choice.kb == kb) return choice.text;
  }
  return QString::number(kb) + " KB";
}

}  // namespace

QString FormatDialogCaption(const QString& drive) { return "Format Drive " + drive; }

std::string FormatCompleteText(const QString& drive, int capacityKb, const QString& label) {
  return ("Format of drive " + drive + " complete.\n\nCapacity: " + CapacityText(capacityKb) +
          "\nVolume label: " + (label.isEmpty() ? QString("(none)") : label))
      .toStdString();
}

std::string FormatFailedText(const QString& drive, const std::string& reason) {
  return ("Drive " + drive + " was not formatted.\n\n").toStdString() + reason;
}

std::string FormatEraseQuestion(const QString& drive) {
  return ("All data on the disk in drive " + drive +
          " will be erased.\n\nClick OK to format the disk, or Cancel to keep it as it is.")
      .toStdString();
}

std::string FormatCancelledText(const QString& drive) {
  return ("The format of drive " + drive + " was cancelled.").toStdString();
}

FormatDialog::FormatDialog(drives::DriveServices& drives, core::Dialogs& dialogs, drives::DriveLetter drive)
    : drives_(drives), dialogs_(dialogs), drive_(drive) {
  setObjectName("formatDialog");
  setWindowTitle(FormatDialogCaption(QString::fromStdString(drives::DriveText(drive))));
  SetFixedDialogBorder(*this, QSize(300, 230));
  CentreWhenShown();

  auto* capacityLabel = new QLabel("&Capacity:", this);
  capacityLabel->setGeometry(16, 12, 268, 18);
  capacityBox = new QComboBox(this);
  Place(*capacityBox, "capacityBox", 16, 32, 268, 26);
  for (const CapacityChoice& choice : kCapacities) capacityBox->addItem(choice.text, choice.kb);
  capacityLabel->setBuddy(capacityBox);
  // The drive's standard capacity is preselected when the table lists it; otherwise the first
  // entry is.
  SetCapacityKb(drives_.StandardCapacityKb(drive));

  auto* labelLabel = new QLabel("&Volume label:", this);
  labelLabel->setGeometry(16, 68, 268, 18);
  volumeLabelBox = new QLineEdit(this);
  Place(*volumeLabelBox, "volumeLabelBox", 16, 88, 268, 24);
  volumeLabelBox->setMaxLength(kVolumeLabelLength);
  labelLabel->setBuddy(volumeLabelBox);

  quickFormatBox = new QCheckBox("&Quick Format", this);
  Place(*quickFormatBox, "quickFormatBox", 16, 122, 268, 22);

  progressBar = NewProgressBar(this);
  Place(*progressBar, "progressBar", 16, 154, 268, 17);

  startButton = new QPushButton("&Start", this);
  Place(*startButton, "startButton", 60, 188, 80, 28);
  connect(startButton, &QPushButton::clicked, this, &FormatDialog::Format);
  closeButton = new QPushButton("Close", this);
  Place(*closeButton, "closeButton", 160, 188, 80, 28);
  connect(closeButton, &QPushButton::clicked, this, &FormatDialog::reject);
}

int FormatDialog::CapacityKb() const { return capacityBox->currentData().toInt(); }

void FormatDialog::SetCapacityKb(int kb) {
  // findData returns -1 for a capacity not in the box, and that falls back to index 0.
  const int index = capacityBox->findData(kb);
  capacityBox->setCurrentIndex(index >= 0 ? index : 0);
}

void FormatDialog::SetFormatting(bool formatting) {
  formatting_ = formatting;
  capacityBox->setEnabled(!formatting);
  volumeLabelBox->setEnabled(!formatting);
  quickFormatBox->setEnabled(!formatting);
  startButton->setEnabled(!formatting);
  closeButton->setText(formatting ? "Cancel" : "Close");
}

bool FormatDialog::Progress(int done, int total) {
  progressBar->setMaximum(total);
  progressBar->setValue(done);
  // Without pumping events here, a Cancel click could not reach reject() while Format holds this
  // thread. Returning false asks the format to stop.
  QCoreApplication::processEvents();
  return !cancelRequested_;
}

void FormatDialog::Format() {
  const QString drive = QString::fromStdString(drives::DriveText(drive_));
  const core::Question erase{core::DialogKind::Destructive, "", FormatEraseQuestion(drive),
                                 {core::Button::Ok, core::Button::Cancel}};
  // Any answer but OK, including closing the question, leaves the disk untouched and the dialog
  // idle.
  if (dialogs_.Ask(erase) != core::Button::Ok) return;

  drives::FormatRequest request;
  request.drive = drive_;
  request.capacityKb = CapacityKb();
  // The label is trimmed and upper-cased, so " data " is stored as "DATA".
  request.label = ToText(volumeLabelBox->text().trimmed().toUpper());
  request.quick = quickFormatBox->isChecked();

  // It is cleared at each start so that a cancel from an earlier run does not mark this one as
  // cancelled.
  cancelRequested_ = false;
  progressBar->setValue(0);
  SetFormatting(true);
  const Status formatted =
      drives_.Format(request, [this](int done, int total) { return Progress(done, total); });
  SetFormatting(false);

  if (formatted) {
    progressBar->setValue(progressBar->maximum());
    dialogs_.ShowMessage(FormatCompleteText(drive, request.capacityKb, FromText(request.label)));
  } else if (cancelRequested_) {
    dialogs_.ShowMessage(FormatCancelledText(drive));
  } else {
    dialogs_.ShowMessage(FormatFailedText(drive, formatted.message()));
  }
}

void FormatDialog::reject() {
  // While a format runs, the click only flags the request; the dialog stays open until Format
  // returns and clears formatting_.
  if (formatting_) {
    cancelRequested_ = true;
    return;
  }
  QDialog::reject();
}

}  // namespace vornak::ui
