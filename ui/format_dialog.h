#pragma once

// The system's format dialog: formats the disk in a drive with a capacity, a
// volume label and a quick or full format, shows the progress of a full format
// and reports the outcome in a message box. It asks before it erases a disk.
// Start may be pressed again for another disk; Close or Escape ends the dialog
// (during a full format they cancel it).

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "core/dialogs.h"
#include "drives/drive_services.h"
#include "ui/window.h"

namespace vornak::ui {

class FormatDialog final : public SizedWindow<QDialog> {
 public:
  FormatDialog(drives::DriveServices& drives, core::Dialogs& dialogs, drives::DriveLetter drive);

  // The capacity chosen, in KB.
  int CapacityKb() const;
  void SetCapacityKb(int kb);
  bool Formatting() const { return formatting_; }

  QComboBox* capacityBox;
  QLineEdit* volumeLabelBox;
  QCheckBox* quickFormatBox;
  QProgressBar* progressBar;
  QPushButton* startButton;
  QPushButton* closeButton;

  // Close, Escape and the close box: during a full format they ask it to stop
  // and leave the dialog open.
  void reject() override;

 private:
  void Format();
  bool Progress(int done, int total);
  void SetFormatting(bool formatting);

  drives::DriveServices& drives_;
  core::Dialogs& dialogs_;
  drives::DriveLetter drive_;
  bool formatting_ = false;
  bool cancelRequested_ = false;
};

// The texts of the dialog, by drive text ("A:").
QString FormatDialogCaption(const QString& drive);
std::string FormatCompleteText(const QString& drive, int capacityKb, const QString& label);
std::string FormatFailedText(const QString& drive, const std::string& reason);
std::string FormatCancelledText(const QString& drive);
// Asked before a disk is formatted; Cancel is the default answer.
std::string FormatEraseQuestion(const QString& drive);

}  // namespace vornak::ui
