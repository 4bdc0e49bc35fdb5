// The Edit menu: listing the disk and the image, and formatting a drive.

#include <QTest>
#include <cstdlib>

#include "app/main_window.h"
#include "drives/drive_table.h"
#include "tests/gui/gui_fixtures.h"
#include "tests/support/fixtures.h"
#include "tests/support/scripted_dialogs.h"
#include "ui/format_dialog.h"
#include "ui/printer.h"

namespace vornak {
namespace {

using core::Button;
using fat::DiskEntry;
using drives::FormatRequest;

// The fixture supplies the fake drives, dialogs, modals and main window that the tests drive.
class UtilitiesTest : public test::WindowTest {};

TEST_F(UtilitiesTest, FromDiskListsTheSelectedDriveMarkingPlainFolders) {
  // Only entries whose second value is exactly 16 are listed with "<Dir>". The entries with 18, 17
  // and 48 are listed as bare names.
  drives.entries[1] = std::vector<DiskEntry>{
      {".", 16},          {"DOCS", 16},      {"HIDDEN", 18},         {"READONLY", 17},
      {"ARCHIVED", 48},   {"README.TXT", 32}, {"Caf\xC3\xA9 menu.txt", 32},
  };
  // Checking B: in the group sends the listing to drive B:, as drives.listed confirms.
  mainWindow->driveGroup->Buttons()->button(kDriveB)->setChecked(true);
  test::Choose(mainWindow->fromDiskItem);
  EXPECT_EQ(drives.listed, std::vector<drives::DriveLetter>{drives::DriveLetter::B});
  EXPECT_EQ(test::LinesOf(*mainWindow->outputArea), (QStringList{".   <Dir>", "DOCS   <Dir>", "HIDDEN", "READONLY",
                                                          "ARCHIVED", "README.TXT", "Caf\u00e9 menu.txt"}));
  EXPECT_TRUE(mainWindow->outputHeading->isVisibleTo(mainWindow));
  EXPECT_EQ(mainWindow->outputHeading->text(), "Disk Files...");
}

TEST_F(UtilitiesTest, ADiskWithNothingToListLeavesTheHeadingAsItWas) {
  test::TempDir dir;
  const std::string image = dir.File("listed.vnk");
  test::WriteImage(image, {test::ShortEntry("COMMAND COM")});
  mainWindow->imageFileName = image;
  // Listing the image first sets the heading to "Image Files...", so the disk listing below can be
  // seen to leave it alone.
  mainWindow->OnFromImageItemClick();
  ASSERT_EQ(mainWindow->outputHeading->text(), "Image Files...");

  // Both no answer and an empty list clear the output, but keep the heading's text and its
  // visibility.
  for (const auto& answer : {std::optional<std::vector<DiskEntry>>{}, std::optional(std::vector<DiskEntry>{})}) {
    drives.entries[0] = answer;
    test::Choose(mainWindow->fromDiskItem);
    EXPECT_EQ(test::LinesOf(*mainWindow->outputArea), QStringList());
    EXPECT_EQ(mainWindow->outputHeading->text(), "Image Files...");
    EXPECT_TRUE(mainWindow->outputHeading->isVisibleTo(mainWindow));
  }
}

TEST_F(UtilitiesTest, FromImageListsOnlyANamedFile) {
  mainWindow->outputArea->setPlainText("KEPT");
  mainWindow->OnFromImageItemClick();  // no name: nothing at all
  EXPECT_EQ(test::LinesOf(*mainWindow->outputArea), QStringList{"KEPT"});

  test::TempDir dir;
  // A name that exists but points nowhere clears the area, unlike an empty name. The error text
  // has two spaces before the name.
  mainWindow->imageFileName = dir.File("gone.vnk");
  mainWindow->OnFromImageItemClick();
  EXPECT_EQ(test::LinesOf(*mainWindow->outputArea), QStringList());
  EXPECT_EQ(dialogs.Texts(), std::vector<std::string>{"ERROR opening file  " + dir.File("gone.vnk")});
}

// The real drive layer with drive A: backed by the image file `floppy`, and
// no machine drive in sight.
struct VirtualDriveA {
  // The device, sysfs and data roots all lie in the temporary folder, so only the image file acts
  // as a drive. The table is declared before services, so it is built first, as MakeDriveServices
  // needs.
  VirtualDriveA(const test::TempDir& dir, const std::string& floppy)
      : table(drives::DriveTable::FromSettings(Settings(dir, floppy))),
        services(drives::MakeDriveServices(table)) {}
  static drives::DriveSettings Settings(const test::TempDir& dir, const std::string& floppy) {
    drives::DriveSettings settings;
    settings.driveA = floppy;
    settings.devRoot = dir.File("dev");
    settings.sysfsRoot = dir.File("sys");
    settings.dataHome = dir.File("data");
    return settings;
  }
  drives::DriveTable table;
  std::unique_ptr<drives::DriveServices> services;
};

// The listing on the real drive layer: a virtual drive holding a disk that
// mtools made, with a long name that is not ASCII.
TEST(FromDiskOnAVirtualDriveTest, ListsTheNamesAsTheFileSystemHoldsThem) {
  // The test is skipped unless the tools that build the disk are installed.
  if (test::ToolPath("mkfs.fat").empty() || test::ToolPath("mcopy").empty()) {
    GTEST_SKIP() << "mkfs.fat and mtools are needed";
  }
  test::TempDir dir;
  const std::string floppy = dir.File("drive-a.img");
  test::MakeFatDisk(floppy, 1440, "LISTED");
  test::Mtools("mmd", {"-i", floppy, "::DOCS"});
  test::PutFile(floppy, "::Caf\xC3\xA9 menu.txt", test::BytesOf("soup"));
  test::PutFile(floppy, "::README.TXT", test::BytesOf("read me"));
  VirtualDriveA drive(dir, floppy);
  drives::DriveServices* drives = drive.services.get();
  test::ScriptedDialogs dialogs;
  test::FakeDesktop desktop;

  MainWindow window({dialogs, *drives, desktop, files::RealFileSystem(), ui::SystemPrinter(), drive.table});
  test::Choose(window.fromDiskItem);
  // The root holds no "." entry, so none is listed. The names come in the order they were put on
  // the disk.
  EXPECT_EQ(test::LinesOf(*window.outputArea), (QStringList{"DOCS   <Dir>", "Caf\u00e9 menu.txt", "README.TXT"}));
  EXPECT_EQ(window.outputHeading->text(), "Disk Files...");
}

// Runs the next format dialog: sets it up with `fill`, presses Start, answers
// OK to the question before the disk is erased, then presses Close.
void FormatOnce(test::ScriptedModals& modals, test::ScriptedDialogs& dialogs,
                std::function<void(ui::FormatDialog&)> fill, QString* caption = nullptr,
                int* offeredKb = nullptr) {
  // The OK is queued before the dialog runs, so the erase question asked by Start finds it.
  dialogs.Answer(core::Button::Ok);
  // The lambda is handed the dialog in place of its modal run; what it returns is taken as that
  // run's result.
  modals.Then([=](QDialog& form) {
    auto& dialog = dynamic_cast<ui::FormatDialog&>(form);
    if (caption != nullptr) *caption = dialog.windowTitle();
    if (offeredKb != nullptr) *offeredKb = dialog.CapacityKb();
    fill(dialog);
    dialog.startButton->click();
    dialog.closeButton->click();
    return dialog.result();
  });
}

TEST_F(UtilitiesTest, FormatAAndFormatBFormatTheirOwnDriveWhateverIsSelected) {
  // Index 0 is drive A: and index 1 is drive B:. These are the capacities each dialog offers
  // first, as offeredKb checks.
  drives.standardKb[0] = 720;
  drives.standardKb[1] = 1200;
  struct Case {
    // A pointer to member, so each case picks its own menu item from whichever window is current.
    QAction* MainWindow::*command;
    std::function<void(ui::FormatDialog&)> fill;
    QString caption;
    int offeredKb;
    // What the request must say. Spelled out rather than as a FormatRequest:
    // GCC 12 takes its label for uninitialised in this table at -O2 (-Wmaybe-uninitialized).
    drives::DriveLetter drive;
    int capacityKb;
    std::string label;
    bool quick;
    std::string summary;
  };
  const Case cases[] = {
      {&MainWindow::formatAItem,
       [](ui::FormatDialog& dialog) {
         // The label is typed in lower case and must reach the request in upper case: "work disk"
         // becomes "WORK DISK".
         dialog.volumeLabelBox->setText("work disk");
         dialog.quickFormatBox->setChecked(true);
       },
       "Format Drive A:", 720, drives::DriveLetter::A, 720, "WORK DISK", true,
       "Format of drive A: complete.\n\nCapacity: 720 KB (3.5\")\nVolume label: WORK DISK"},
      {&MainWindow::formatBItem, [](ui::FormatDialog& dialog) { dialog.SetCapacityKb(360); },
       "Format Drive B:", 1200, drives::DriveLetter::B, 360, "", false,
       "Format of drive B: complete.\n\nCapacity: 360 KB (5.25\")\nVolume label: (none)"},
  };
  // The selected drive has no say.
  mainWindow->driveGroup->Buttons()->button(kDriveB)->setChecked(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption.toStdString());
    drives.formats.clear();
    dialogs.asked.clear();
    QString caption;
    int offered = 0;
    FormatOnce(modals, dialogs, c.fill, &caption, &offered);
    // The drive formatted comes from the menu item, even though B: is checked in the group.
    test::Choose((mainWindow->*c.command));
    EXPECT_EQ(caption, c.caption);
    EXPECT_EQ(offered, c.offeredKb);
    ASSERT_EQ(drives.formats.size(), 1u);
    const FormatRequest& made = drives.formats[0];
    EXPECT_EQ(made.drive, c.drive);
    EXPECT_EQ(made.capacityKb, c.capacityKb);
    EXPECT_EQ(made.label, c.label);
    EXPECT_EQ(made.quick, c.quick);
    // right(2) of "Format Drive A:" is "A:", the drive text the erase question is built from.
    EXPECT_EQ(dialogs.Texts(), (std::vector<std::string>{ui::FormatEraseQuestion(c.caption.right(2)), c.summary}));
  }
  // Each format run records the dialog's object name, one per command.
  EXPECT_EQ(modals.shown, (std::vector<QString>{"formatDialog", "formatDialog"}));
}

TEST_F(UtilitiesTest, TheFormatDialogReportsFailuresAndCancelsAFullFormat) {
  // A failure is reported as "Drive A: was not formatted." followed by its reason.
  drives.formatResult = Failure{"Drive A: holds a write-protected disk."};
  FormatOnce(modals, dialogs, [](ui::FormatDialog&) {});
  test::Choose(mainWindow->formatAItem);
  EXPECT_EQ(dialogs.Texts(), (std::vector<std::string>{
                                 ui::FormatEraseQuestion("A:"),
                                 "Drive A: was not formatted.\n\nDrive A: holds a write-protected disk."}));

  // Cancel during a full format: the progress stops where it was, and the
  // dialog stays open for another try.
  dialogs.asked.clear();
  drives.formatResult = Ok();
  // The fake reports ten steps through onFormatStep. At step 3 the bar still reads 2, and Cancel
  // is clicked there.
  drives.formatSteps = 10;
  int barAtCancel = -1;
  bool stillOpen = false;
  dialogs.Answer(core::Button::Ok);
  modals.Then([&](QDialog& form) {
    auto& dialog = dynamic_cast<ui::FormatDialog&>(form);
    drives.onFormatStep = [&](int step) {
      if (step != 3) return;
      EXPECT_TRUE(dialog.Formatting());
      EXPECT_EQ(dialog.closeButton->text(), "Cancel");
      EXPECT_FALSE(dialog.startButton->isEnabled());
      barAtCancel = dialog.progressBar->value();
      dialog.closeButton->click();
    };
    dialog.startButton->click();
    // After the cancel, the dialog is idle again: Start is enabled and the button reads Close.
    stillOpen = !dialog.Formatting() && dialog.startButton->isEnabled() && dialog.closeButton->text() == "Close";
    return QDialog::Rejected;
  });
  test::Choose(mainWindow->formatAItem);
  EXPECT_EQ(barAtCancel, 2);
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(dialogs.Texts(), (std::vector<std::string>{ui::FormatEraseQuestion("A:"),
                                                        "The format of drive A: was cancelled."}));
}

// Start asks first; only OK formats. Escape closes the dialog.
TEST_F(UtilitiesTest, TheFormatDialogAsksBeforeItErasesADiskAndEscapeClosesIt) {
  const core::Question expected{
      core::DialogKind::Destructive, "",
      "All data on the disk in drive B: will be erased.\n\nClick OK to format the disk, or Cancel to keep it as it is.",
      {core::Button::Ok, core::Button::Cancel}};
  {
    // Cancel to the erase question must leave the drive unformatted.
    dialogs.Answer(core::Button::Cancel);
    bool closedByEscape = false;
    modals.Then([&](QDialog& form) {
      auto& dialog = dynamic_cast<ui::FormatDialog&>(form);
      dialog.show();
      dialog.startButton->click();
      // Escape sent to the check box closes the whole dialog.
      QTest::keyClick(dialog.quickFormatBox, Qt::Key_Escape);
      closedByEscape = !dialog.isVisible();
      return QDialog::Rejected;
    });
    test::Choose(mainWindow->formatBItem);
    EXPECT_TRUE(drives.formats.empty());
    EXPECT_EQ(dialogs.asked, std::vector<core::Question>{expected});
    EXPECT_TRUE(closedByEscape);
  }
}

// The dialog on the real drive layer: a virtual drive holding a blank disk is
// formatted to each capacity in turn, and every result is a sound FAT12 disk
// that the disk check then takes for the format it was given.
TEST(FormatDialogOnAVirtualDriveTest, GivesDisksThatFsckCallsCleanInTheirOwnRow) {
  if (test::ToolPath("fsck.fat").empty()) GTEST_SKIP() << "fsck.fat is not installed";
  test::TempDir dir;
  const std::string floppy = dir.File("drive-a.img");
  // The blank starting disk is 720 × 1024 bytes. Each format resizes the file to its own capacity,
  // for example 1440 KB gives 1,474,560 bytes.
  test::WriteBytes(floppy, test::Bytes(737'280, 0));
  VirtualDriveA drive(dir, floppy);
  drives::DriveServices* drives = drive.services.get();
  // Bit 0 of the mask is drive A:, backed here by the image file.
  ASSERT_EQ(drives->LogicalDriveMask() & 1u, 1u);

  struct Case {
    int kb;
    bool quick;
    int formatCode;
  };
  // Only the 1440 KB case runs a full format; the other three are quick.
  const Case cases[] = {{1440, false, 1}, {1200, true, 2}, {720, true, 3}, {360, true, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kb);
    test::ScriptedDialogs dialogs;
    ui::FormatDialog dialog(*drives, dialogs, drives::DriveLetter::A);
    dialog.SetCapacityKb(c.kb);
    dialog.volumeLabelBox->setText("backup");
    dialog.quickFormatBox->setChecked(c.quick);
    dialogs.Answer(core::Button::Ok);
    dialog.startButton->click();
    // Two questions were asked: the erase question and the summary.
    ASSERT_EQ(dialogs.asked.size(), 2u);
    // rfind with position 0 matches only at the start, so this checks that the text begins with
    // the prefix.
    EXPECT_EQ(dialogs.asked[1].text.rfind("Format of drive A: complete.", 0), 0u) << dialogs.asked[1].text;
    // A full format runs the bar over every sector of the disk.
    if (!c.quick) {
      // kDiskFormats[0] is the format-1 row, the one the 1440 KB case is given.
      EXPECT_EQ(dialog.progressBar->maximum(), kDiskFormats[0].SectorCount);
    }
    EXPECT_EQ(dialog.progressBar->value(), dialog.progressBar->maximum());

    EXPECT_EQ(test::ReadBytes(floppy).size(), static_cast<std::size_t>(c.kb) * 1024);
    const test::CommandResult fsck = test::Run({"fsck.fat", "-n", floppy});
    EXPECT_EQ(fsck.exitCode, 0) << fsck.out << fsck.err;
    if (!test::ToolPath("mlabel").empty()) {
      ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
      // The label is stored in upper case and padded with spaces to eleven characters: "BACKUP"
      // followed by five spaces.
      EXPECT_EQ(test::Run({"mlabel", "-i", floppy, "-s", "::"}).out, " Volume label is BACKUP     \n");
    }
    // The capacity read back from the formatted disk must choose the same row and standard size
    // the dialog was given.
    EXPECT_EQ(DiskFormatForCapacity(drives->DiskCapacity(drives::DriveLetter::A)).FormatCode, c.formatCode);
    EXPECT_EQ(drives->StandardCapacityKb(drives::DriveLetter::A), c.kb);
  }
}

}  // namespace
}  // namespace vornak
