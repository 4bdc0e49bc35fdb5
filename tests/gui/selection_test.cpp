// Choosing the action and the drive, the disk check, and the questions asked
// before an operation.

#include <QDir>
#include <functional>

#include "app/main_window.h"
#include "tests/gui/gui_fixtures.h"
#include "tests/support/fixtures.h"
#include "ui/progress_dialog.h"

namespace vornak {
namespace {

using core::Button;
using core::DialogKind;
using core::Question;

class SelectionTest : public test::WindowTest {
 protected:
  // The user's clicks on the two groups and the drive menu items.
  void ClickAction(int item) { mainWindow->actionGroup->Buttons()->button(item)->click(); }
  // In the cases below, ClickAction(0) means save, ClickAction(1) means restore, and ClickDrive(1)
  // picks drive B:.
  void ClickDrive(int item) { mainWindow->driveGroup->Buttons()->button(item)->click(); }
};

TEST_F(SelectionTest, CaptionsAndCheckMarksFollowEveryChoice) {
  // A case is a series of user steps, then the expected start-button caption, progress-dialog
  // title and file label, and whether drive A: is checked in both the group and the menu.
  struct Case {
    const char* what;
    std::vector<std::function<void()>> steps;
    QString button;
    QString progress;
    QString fileLabel;
    bool driveAChecked;
  };
  // The progress titles differ by path. Picking B: alone gives "Saving Image of DRIVE B:", but
  // returning to saving through the action box gives "Saving Image of DRIVE B: to File.", so the
  // table pins both forms.
  const Case cases[] = {
      {"restore by the action box",
       {[this] { ClickAction(1); }},
       "RESTORE Image To DRIVE A:", "Restoring Image to DRIVE A:", "Restore Image from...", true},
      {"drive B: while restoring: the label stays",
       {[this] { ClickAction(1); }, [this] { ClickDrive(1); }},
       "RESTORE Image To DRIVE B:", "Restoring Image to DRIVE B:", "Restore Image from...", false},
      {"drive B: while saving",
       {[this] { ClickDrive(1); }},
       "SAVE Image of DRIVE B: To File", "Saving Image of DRIVE B:", "Save Image to...", false},
      {"back to saving by the action box, drive B:",
       {[this] { ClickDrive(1); }, [this] { ClickAction(1); }, [this] { ClickAction(0); }},
       "SAVE Image of DRIVE B: To File", "Saving Image of DRIVE B: to File.", "Save Image to...", false},
      {"B: Drive from the File menu",
       {[this] { test::Choose(mainWindow->driveBItem); }},
       "SAVE Image of DRIVE B: To File", "Saving Image of DRIVE B:", "Save Image to...", false},
      {"A: Drive from the File menu after B:, restoring",
       {[this] { test::Choose(mainWindow->driveBItem); }, [this] { ClickAction(1); },
        [this] { test::Choose(mainWindow->driveAItem); }},
       "RESTORE Image To DRIVE A:", "Restoring Image to DRIVE A:", "Restore Image from...", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The windows are rebuilt for every case, so each one starts from the defaults: saving and
    // drive A:, as the first row shows.
    CreateWindows();
    for (const auto& step : c.steps) step();
    EXPECT_EQ(mainWindow->startButton->text(), c.button);
    EXPECT_EQ(progressDialog->windowTitle(), c.progress);
    EXPECT_EQ(mainWindow->fileNameLabel->text(), c.fileLabel);
    // The group's checked button and the two menu check marks must agree, whichever control made
    // the choice.
    EXPECT_EQ(mainWindow->driveGroup->Buttons()->checkedId(), c.driveAChecked ? kDriveA : kDriveB);
    EXPECT_EQ(mainWindow->driveAItem->isChecked(), c.driveAChecked);
    EXPECT_EQ(mainWindow->driveBItem->isChecked(), !c.driveAChecked);
  }
}

TEST_F(SelectionTest, AMachineWithoutDriveBOffersOnlyA) {
  // With only bit 0 set, the machine has drive A: and no drive B:, so every B: item must be
  // disabled.
  drives.mask = 0b01;
  CreateWindows();
  EXPECT_EQ(test::ButtonTexts(*mainWindow->driveGroup), QStringList{"A:"});
  for (const QAction* item :
       {mainWindow->formatBItem, mainWindow->saveFromBItem, mainWindow->restoreToBItem, mainWindow->driveBItem}) {
    EXPECT_FALSE(item->isEnabled()) << item->objectName().toStdString();
  }
  EXPECT_TRUE(mainWindow->formatAItem->isEnabled());
  EXPECT_TRUE(mainWindow->driveAItem->isEnabled());

  // Choosing the disabled B: item and then A: leaves A: checked, and the B: item stays disabled.
  test::Choose(mainWindow->driveBItem);
  test::Choose(mainWindow->driveAItem);
  EXPECT_EQ(mainWindow->driveGroup->Buttons()->checkedId(), kDriveA);
  EXPECT_FALSE(mainWindow->driveBItem->isEnabled());
}

// This is the question the disk check repeats each time it finds no usable disk.
const Question kPutDisk{DialogKind::Warning, "", "Please put a Formatted disk in selected drive.",
                        {Button::Ok, Button::Cancel}};

TEST_F(SelectionTest, TheDiskCheckBeepsAndAsksUntilADiskIsThereOrTheUserGivesUp) {
  // The fake drive answers -1 three times, then 730,112 bytes. Each -1 costs a beep and a question
  // answered OK, giving four queries, three beeps and three questions. 730,112 lies in the
  // 700,000–999,999 band, which is format 3.
  drives.capacities = {-1, -1, -1, 730'112};
  dialogs.Answer(Button::Ok);
  dialogs.Answer(Button::Ok);
  dialogs.Answer(Button::Ok);
  EXPECT_TRUE(mainWindow->CheckDiskInDrive(drives::DriveLetter::B));
  EXPECT_EQ(drives.capacityQueries, std::vector<drives::DriveLetter>(4, drives::DriveLetter::B));
  EXPECT_EQ(desktop.beeps, 3);
  EXPECT_EQ(dialogs.asked, (std::vector<Question>(3, kPutDisk)));
  EXPECT_EQ(mainWindow->diskHeader.FormatCode, 3);

  // Cancel ends the check with nothing more said, and the header as it was.
  const ImageHeader before = mainWindow->diskHeader;
  // Only the questions are cleared. The beep count carries on, so the single beep below brings it
  // from 3 to 4.
  dialogs.asked.clear();
  drives.capacities = {-1};
  dialogs.Answer(Button::Cancel);
  // With Cancel answered, the check returns false after one query and one question.
  EXPECT_FALSE(mainWindow->CheckDiskInDrive(drives::DriveLetter::A));
  EXPECT_EQ(dialogs.asked, std::vector<Question>{kPutDisk});
  EXPECT_EQ(desktop.beeps, 4);
  EXPECT_EQ(mainWindow->diskHeader, before);
}

TEST_F(SelectionTest, TheCapacityChoosesTheFormatRowAndZeroFillsItsName) {
  struct Case {
    int64_t capacity;
    int formatCode;
  };
  // The bands are: below 700,000 is format 4; 700,000 to 999,999 is format 3; 1,000,000 to
  // 1,399,999 is format 2; 1,400,000 and up is format 1. For example, 999,999 gives 3 but
  // 1,000,000 gives 2.
  const Case cases[] = {
      {1'457'664, 1},        // a standard 1.44 MB floppy
      {1'213'952, 2},        // 1.2 MB
      {730'112, 3},          // 720 KB
      {362'496, 4},          // 360 KB
      {0, 4},                // far below 700,000
      {80'000'000'000, 1},   // a hard disk
      {699'999, 4},
      {700'000, 3},          // each boundary goes to the larger format
      {999'999, 3},
      {1'000'000, 2},
      {1'399'999, 2},
      {1'400'000, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    // Whatever was there before: a longer name, and bytes that are not zero.
    mainWindow->diskHeader.FormatName.fill(0xFF);
    mainWindow->diskHeader.Compressed = 1;
    drives.capacities = {c.capacity};
    ASSERT_TRUE(mainWindow->CheckDiskInDrive(drives::DriveLetter::A));
    // Format codes start at 1 and the table at index 0, so code 3 reads kDiskFormats[2].
    const DiskFormat& row = kDiskFormats[static_cast<std::size_t>(c.formatCode - 1)];
    ImageHeader expected = row.Header();
    expected.Compressed = 1;  // the check leaves the payload flag to the save
    EXPECT_EQ(mainWindow->diskHeader, expected);
    EXPECT_EQ(mainWindow->diskHeader.FormatNameText(), row.FormatName);
    // The bytes after the row's name were 0xFF before the check. They must now be zero, so the
    // check rewrites the whole name field, not just the name's length.
    for (std::size_t i = row.FormatName.size(); i < kFormatNameSize; ++i) {
      EXPECT_EQ(mainWindow->diskHeader.FormatName[i], 0) << "name byte " << i;
    }
  }
  // Every case found a disk on the first query, so there was never a beep.
  EXPECT_EQ(desktop.beeps, 0);
}

TEST_F(SelectionTest, TheSaveConfirmationIsComposedByteForByte) {
  // The path contains a space, and it must appear in the text exactly as stored.
  mainWindow->imageFileName = "/images/disk one.vnk";
  dialogs.Answer(Button::Ok);
  // The drive text is passed in. An OK answer maps to Confirmation::Ok and Cancel maps to
  // Confirmation::Cancel.
  EXPECT_EQ(mainWindow->ConfirmOperation(kSaveAction, "B:"), Confirmation::Ok);
  dialogs.Answer(Button::Cancel);
  EXPECT_EQ(mainWindow->ConfirmOperation(kSaveAction, "A:"), Confirmation::Cancel);
  // Each text is "THIS WILL SAVE AN IMAGE OF DRIVE ", the drive, " to the file ", two line breaks
  // and the path, asked under the title "Vornak".
  const std::vector<Question> expected = {
      {DialogKind::Application, "Vornak", "THIS WILL SAVE AN IMAGE OF DRIVE B: to the file \n\n/images/disk one.vnk",
       {Button::Ok, Button::Cancel}},
      {DialogKind::Application, "Vornak", "THIS WILL SAVE AN IMAGE OF DRIVE A: to the file \n\n/images/disk one.vnk",
       {Button::Ok, Button::Cancel}},
  };
  EXPECT_EQ(dialogs.asked, expected);
}

TEST_F(SelectionTest, TheRestoreConfirmationNamesTheImagesFormatWhateverTheName) {
  test::TempDir dir;
  // A long path: the text is composed without any length limit.
  const std::string folder = dir.File(std::string(200, 'f'));
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
  const std::string image = folder + "/" + std::string(100, 'n') + ".vnk";
  test::WriteImage(image, {});  // a 720-sector, 360 KB image
  // A file holding no valid header still confirms; the format name in the text is then empty.
  test::WriteBytes(folder + "/short.vnk", test::BytesOf("not 22 bytes"));

  struct Case {
    std::string file;
    std::string formatName;
  };
  const Case cases[] = {{image, "360KB 5.25 Disk"}, {folder + "/short.vnk", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    dialogs.asked.clear();
    mainWindow->imageFileName = c.file;
    // The disk in the drive has no say in the text: the format named is the image's, here 360 KB
    // against a 1.44 MB disk.
    drives.capacities = {1'457'664};  // whatever disk is in the drive
    dialogs.Answer(Button::Ok);
    EXPECT_EQ(mainWindow->ConfirmOperation(kRestoreAction, "A:"), Confirmation::Ok);
    const std::string text = "THIS WILL WRITE THE IMAGE CONTAINED IN FILE, \n\n" + c.file +
                             "   TO DRIVE A:\n\nDisk drive should contain a " + c.formatName +
                             "\n\nWARNING: ANY EXISTING DATA ON THIS DISK WILL BE LOST.";
    EXPECT_EQ(dialogs.asked,
              std::vector<Question>({{DialogKind::Application, "Vornak", text, {Button::Ok, Button::Cancel}}}));
  }
}

TEST_F(SelectionTest, ARestoreOfAFileThatCannotBeOpenedFails) {
  test::TempDir dir;
  // The cases are three names that cannot be opened: a file that does not exist, a folder, and an
  // empty name. Each fails with an information box whose text has two spaces before the name.
  for (const std::string& name : {dir.File("missing.vnk"), dir.path(), std::string()}) {
    SCOPED_TRACE(name);
    dialogs.asked.clear();
    mainWindow->imageFileName = name;
    EXPECT_EQ(mainWindow->ConfirmOperation(kRestoreAction, "B:"), Confirmation::Failed);
    EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"ERROR opening file  " + name});
    EXPECT_EQ(dialogs.asked.at(0).kind, DialogKind::Information);
  }
}

TEST_F(SelectionTest, OverwritingIsAgreedOnlyWithYes) {
  const Question question{DialogKind::Warning, "",
                          "A file with this name already exists\nDo you wish to over write it ?\n",
                          {Button::Yes, Button::No}};
  // Only Yes gives true. The same question is asked each time.
  dialogs.Answer(Button::Yes);
  EXPECT_TRUE(mainWindow->ConfirmOverwrite());
  dialogs.Answer(Button::No);
  EXPECT_FALSE(mainWindow->ConfirmOverwrite());
  EXPECT_EQ(dialogs.asked, std::vector<Question>(2, question));
}

}  // namespace
}  // namespace vornak
