/*
 * Builds the drive-format dialog and runs a format from it. Start asks for confirmation, gathers
 * the capacity, the trimmed and upper-cased volume label and the quick flag into a request, and
 * hands it to the drive services with a progress callback. While the format runs, SetFormatting
 * disables the inputs and turns Close into Cancel, and Close, Escape and the close box only set
 * cancelRequested_. Progress pumps events so those clicks can land, then reports false once a
 * cancel is set. The outcome picks one of three messages: complete, cancelled or failed.
 */
#include "platform/forms/format_dialog.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <array>

#include "platform/forms/application.h"
#include "platform/forms/text.h"

namespace vornak::forms {
namespace {

struct CapacityChoice {
  int kb;
  const char* text;
};
// The combo box lists these in this order, each item carrying its kb as data, which CapacityKb
// reads back.
constexpr std::array<CapacityChoice, 4> kCapacities{{
    {1440, "1.44 MB (3.5\")"},
    {1200, "1.2 MB (5.25\")"},
    {720, "720 KB (3.5\")"},
    {360, "360 KB (5.25\")"},
}};

constexpr int kVolumeLabelLength = 11;

// Any index but 0 gives "B:", so 1 and 2 both name B.
QString DriveText(int driveIndex) { return driveIndex == 0 ? "A:" : "B:"; }

// A capacity missing from the table is shown as its number, e.g. 160 gives "160 KB".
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

TFormatDialog::TFormatDialog(platform::DriveServices& drives, platform::Dialogs& dialogs, int driveIndex)
    : TForm("FormatDialog"), drives_(drives), dialogs_(dialogs), driveIndex_(driveIndex) {
  SetCaption(FormatDialogCaption(DriveText(driveIndex)));
  SetBorderStyle(BorderStyle::Dialog);
  SetPosition(Position::ScreenCenter);
  SetClientSize(300, 230);

  auto* capacityLabel = new QLabel("&Capacity:", Client());
  capacityLabel->setGeometry(16, 12, 268, 18);
  Capacity = new QComboBox(Client());
  Place(*Capacity, "Capacity", 16, 32, 268, 26);
  for (const CapacityChoice& choice : kCapacities) Capacity->addItem(choice.text, choice.kb);
  capacityLabel->setBuddy(Capacity);
  // The drive's standard capacity is preselected; one that is not listed falls back to the first
  // item, 1.44 MB.
  SetCapacityKb(drives_.StandardCapacityKb(driveIndex));

  auto* labelLabel = new QLabel("&Volume label:", Client());
  labelLabel->setGeometry(16, 68, 268, 18);
  VolumeLabel = new QLineEdit(Client());
  Place(*VolumeLabel, "VolumeLabel", 16, 88, 268, 24);
  VolumeLabel->setMaxLength(kVolumeLabelLength);
  labelLabel->setBuddy(VolumeLabel);

  QuickFormat = new QCheckBox("&Quick Format", Client());
  Place(*QuickFormat, "QuickFormat", 16, 122, 268, 22);

  ProgressBar = new TProgressBar(Client());
  Place(*ProgressBar, "ProgressBar", 16, 154, 268, 17);

  BtnStart = new TButton(Client());
  Place(*BtnStart, "BtnStart", 60, 188, 80, 28);
  BtnStart->SetCaption("&Start");
  BtnStart->OnClick = [this] { BtnStartClick(); };
  BtnClose = new TButton(Client());
  Place(*BtnClose, "BtnClose", 160, 188, 80, 28);
  BtnClose->SetCaption("Close");
  BtnClose->OnClick = [this] { BtnCloseClick(); };

  // Closing the window during a full format asks the format to stop instead.
  OnCloseQuery = [this](bool& canClose) {
    if (formatting_) cancelRequested_ = true;
    canClose = !formatting_;
  };
}

int TFormatDialog::CapacityKb() const { return Capacity->currentData().toInt(); }

// findData gives -1 for a value not listed, e.g. 2880, which selects index 0.
void TFormatDialog::SetCapacityKb(int kb) {
  const int index = Capacity->findData(kb);
  Capacity->setCurrentIndex(index >= 0 ? index : 0);
}

void TFormatDialog::SetFormatting(bool formatting) {
  formatting_ = formatting;
  Capacity->setEnabled(!formatting);
  VolumeLabel->setEnabled(!formatting);
  QuickFormat->setEnabled(!formatting);
  BtnStart->setEnabled(!formatting);
  BtnClose->SetCaption(formatting ? "Cancel" : "Close");
}

// The bar's maximum is taken from total on every call, so it follows whatever total the drive
// services report.
bool TFormatDialog::Progress(int done, int total) {
  ProgressBar->SetMax(total);
  ProgressBar->SetPosition(done);
  // Events are processed here because the format runs inside the Start click; without this,
  // Cancel, Escape and the close box could not be handled until it returned.
  if (Application != nullptr) {
    Application->ProcessMessages();
  } else {
    QCoreApplication::processEvents();
  }
  return !cancelRequested_;
}

void TFormatDialog::BtnStartClick() {
  const QString drive = DriveText(driveIndex_);
  const platform::Question erase{platform::DialogKind::Destructive, "", FormatEraseQuestion(drive),
                                 {platform::Button::Ok, platform::Button::Cancel}};
  if (dialogs_.Ask(erase) != platform::Button::Ok) return;

  platform::FormatRequest request;
  request.driveIndex = driveIndex_;
  request.capacityKb = CapacityKb();
  // The label is trimmed and upper-cased; the edit box already limits it to 11 characters.
  request.label = ToText(VolumeLabel->text().trimmed().toUpper());
  request.quick = QuickFormat->isChecked();

  // Cleared before each run so that a cancel from an earlier format does not stop this one.
  cancelRequested_ = false;
  ProgressBar->SetPosition(0);
  SetFormatting(true);
  const Status formatted =
      drives_.Format(request, [this](int done, int total) { return Progress(done, total); });
  SetFormatting(false);

  // A cancel is only looked at when the format failed; a cancel that comes after a successful
  // format still reports completion.
  if (formatted) {
    ProgressBar->SetPosition(ProgressBar->Max());
    dialogs_.ShowMessage(FormatCompleteText(drive, request.capacityKb, FromText(request.label)));
  } else if (cancelRequested_) {
    dialogs_.ShowMessage(FormatCancelledText(drive));
  } else {
    dialogs_.ShowMessage(FormatFailedText(drive, formatted.message()));
  }
}

void TFormatDialog::keyPressEvent(QKeyEvent* event) {
  // Escape is Close (during a full format: Cancel).
  if (event->key() == Qt::Key_Escape) {
    BtnCloseClick();
    return;
  }
  TForm::keyPressEvent(event);
}

void TFormatDialog::BtnCloseClick() {
  // During a format this only asks it to stop; the dialog stays open and Start's handler shows the
  // outcome once Format returns.
  if (formatting_) {
    cancelRequested_ = true;
    return;
  }
  Close();
}

}  // namespace vornak::forms
