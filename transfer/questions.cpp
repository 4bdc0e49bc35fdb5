/*
 * Holds the disk check and the texts of the questions asked before a save or a restore.
 * CheckDiskInDrive keeps asking the drive layer for a capacity until a disk answers or the user
 * cancels, then fills the header from the format for that capacity. The other functions only join
 * the fixed strings of the header.
 */
#include "transfer/questions.h"

namespace vornak {

using core::Button;
using core::DialogKind;

bool CheckDiskInDrive(drives::DriveServices& drives, core::Dialogs& dialogs,
                      const std::function<void()>& beep, drives::DriveLetter drive, ImageHeader& header) {
  int64_t capacity = drives.DiskCapacity(drive);
  // Any answer below zero means the drive holds no readable disk.
  while (capacity < 0) {
    beep();
    const Button answer = dialogs.Ask(
        {DialogKind::Warning, "", std::string(kPutFormattedDisk), {Button::Ok, Button::Cancel}});
    // Any answer other than OK gives up and leaves header untouched.
    if (answer != Button::Ok) return false;
    capacity = drives.DiskCapacity(drive);
  }
  // Only reached with a capacity of zero or more; the format chosen for it gives all four header
  // fields.
  const DiskFormat& format = DiskFormatForCapacity(capacity);
  header.SectorCount = format.SectorCount;
  header.FormatClass = format.FormatClass;
  header.FormatCode = format.FormatCode;
  header.SetFormatName(format.FormatName);
  return true;
}

std::string SaveConfirmationText(std::string_view driveText, std::string_view fileName) {
  std::string text;
  // For example, "A:" and "x.vnk" give "THIS WILL SAVE AN IMAGE OF DRIVE A: to the file " followed
  // by two newlines and "x.vnk".
  text.append(kSaveConfirmation).append(driveText).append(kToTheFile).append("\n\n").append(fileName);
  return text;
}

std::string RestoreConfirmationText(std::string_view fileName, std::string_view driveText,
                                    std::string_view formatName) {
  std::string text;
  text.append(kRestoreConfirmation)
      .append("\n\n")
      .append(fileName)
      .append(kToDrive)
      .append(driveText)
      .append("\n\n")
      .append(kDiskShouldContain)
      .append(formatName)
      .append("\n\n")
      .append(kDataWillBeLost);
  return text;
}

std::string OverwriteQuestionText() {
  std::string text;
  text.append(kFileExists).append("\n").append(kOverwriteQuestion).append("\n");
  return text;
}

}  // namespace vornak
