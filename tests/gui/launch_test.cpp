// Starting a save or a restore from the window: the order of the questions,
// the locked window, and the operation itself over fault-injecting drives.

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include <QApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <QThread>
#include <QTimer>

#include "app/main_window.h"
#include "description/description.h"
#include "ui/description_editor.h"
#include "image/checksums.h"
#include "image/image_format.h"
#include "tests/gui/gui_fixtures.h"
#include "tests/support/fault_injecting_drive.h"
#include "tests/support/faulty_files.h"
#include "tests/support/fixtures.h"
#include "tests/support/processes.h"
#include "tests/support/transfer.h"
#include "transfer/mapfile.h"
#include "ui/progress_dialog.h"
#include "ui/rescue_dialog.h"

namespace vornak {
namespace {

using core::Button;
using core::DialogKind;
using drives::DiskError;
using test::Operation;
using test::HookedDrive;
using Lines = std::vector<std::string>;

const std::string kPutDisk = "Please put a Formatted disk in selected drive.";

class LaunchTest : public test::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    drives.capacities = {362'496};  // a 360 KB disk in both drives
  }

  // What the window shows while it is locked, seen from inside the operation.
  struct Locked {
    bool buttonsEnabled;
    bool menusVisible;
  };
  Locked LockState() const {
    return {mainWindow->startButton->isEnabled() || mainWindow->browseButton->isEnabled(),
            mainWindow->fileMenu->menuAction()->isVisible() || mainWindow->editMenu->menuAction()->isVisible() || mainWindow->optionsMenu->menuAction()->isVisible() ||
                mainWindow->helpMenu->menuAction()->isVisible()};
  }
  void ExpectUnlocked() const {
    EXPECT_TRUE(mainWindow->startButton->isEnabled());
    EXPECT_TRUE(mainWindow->browseButton->isEnabled());
    for (auto* menu : {mainWindow->fileMenu, mainWindow->editMenu, mainWindow->optionsMenu, mainWindow->helpMenu}) {
      EXPECT_TRUE(menu->menuAction()->isVisible());
    }
  }
  void SetFileName(const std::string& name) { mainWindow->fileNameBox->setText(QString::fromStdString(name)); }

  drives::DriveTable& TransferDrives() override { return disks.table; }

  test::FaultyDrives disks{368640, 368640};
};

TEST_F(LaunchTest, ASaveAsksItsQuestionsInOrderThenReadsTheDisk) {
  const std::string file = disks.dir.File("old.vnk");
  test::WriteBytes(file, test::BytesOf("an older image"));
  SetFileName(file);
  drives.capacities = {-1, 362'496};  // the disk arrives after the first warning
  test::Choose(mainWindow->includeDescriptionItem);
  mainWindow->imageDescription = "Before";
  dialogs.Answer(Button::Ok);   // put a formatted disk
  dialogs.Answer(Button::Ok);   // the confirmation
  dialogs.Answer(Button::Yes);  // replace the existing file
  Locked during{};
  int readsBeforeEditor = -1;
  modals.Then([&](QDialog& form) {
    during = LockState();
    readsBeforeEditor = disks.drives[0]->Reads();
    auto& editor = dynamic_cast<DescriptionEditor&>(form);
    editor.descriptionBox->setPlainText("Tax disk");
    return int{QDialog::Accepted};
  });

  mainWindow->startButton->click();

  test::WaitForTransfer(*mainWindow);

  ASSERT_EQ(dialogs.asked.size(), 3u);
  EXPECT_EQ(dialogs.asked[0], (core::Question{DialogKind::Warning, "", kPutDisk, {Button::Ok, Button::Cancel}}));
  EXPECT_EQ(dialogs.asked[1], (core::Question{DialogKind::Application, "Vornak",
                                                  "THIS WILL SAVE AN IMAGE OF DRIVE A: to the file \n\n" + file,
                                                  {Button::Ok, Button::Cancel}}));
  EXPECT_EQ(dialogs.asked[2].text, "A file with this name already exists\nDo you wish to over write it ?\n");
  EXPECT_EQ(modals.shown, (std::vector<QString>{"descriptionEditor"}));
  EXPECT_EQ(readsBeforeEditor, 0) << "the editor comes before the disk is read";
  EXPECT_FALSE(during.buttonsEnabled);
  EXPECT_FALSE(during.menusVisible);
  ExpectUnlocked();
  EXPECT_FALSE(progressDialog->isVisible());

  EXPECT_EQ(mainWindow->imageDescription, "Tax disk");
  Result<Image> image = ReadImageFile(file);
  ASSERT_TRUE(image) << image.message();
  EXPECT_EQ(test::Bytes(image->sectors.data(), image->sectors.data() + image->sectors.size()), disks.Disk(0));
  EXPECT_EQ(ReadDescription(file), "Tax disk");
  EXPECT_EQ(mainWindow->diskHeader.SectorCount, 720);
}

TEST_F(LaunchTest, CancelInTheEditorDoesNotStopTheSave) {
  const std::string file = disks.dir.File("new.vnk");
  SetFileName(file);
  test::Choose(mainWindow->includeDescriptionItem);
  mainWindow->imageDescription = "Kept from before";
  dialogs.Answer(Button::Ok);
  modals.Then([](QDialog& form) {
    dynamic_cast<DescriptionEditor&>(form).descriptionBox->setPlainText("typed, then cancelled");
    return int{QDialog::Rejected};
  });
  test::Choose(mainWindow->saveFromAItem);
  EXPECT_EQ(ReadDescription(file), "Kept from before");
}

// Another program writing the image is said before a sector is read: the
// save takes the image's lock first, and leaves the file as it is.
TEST_F(LaunchTest, ASaveIntoAnImageAnotherProgramIsWritingReadsNoSector) {
  if (test::ToolPath("flock").empty()) GTEST_SKIP() << "flock (util-linux) is missing";
  const std::string file = disks.dir.File("held.vnk"), ready = disks.dir.File("ready");
  test::WriteBytes(file, test::BytesOf("another program's"));
  // flock(1) holds the file's lock while its command runs.
  test::Started holder({"flock", file, "sh", "-c", "touch '" + ready + "'; sleep 30"});
  for (int wait = 0; wait < 1000 && !files::FileExists(ready); ++wait) QTest::qWait(10);
  ASSERT_TRUE(files::FileExists(ready)) << "flock never took the lock";
  SetFileName(file);
  dialogs.Answer(Button::Ok);   // the confirmation
  dialogs.Answer(Button::Yes);  // replace the existing file
  mainWindow->startButton->click();
  test::WaitForTransfer(*mainWindow);
  ASSERT_EQ(dialogs.asked.size(), 3u);
  EXPECT_EQ(dialogs.asked[2].text,
            "Cannot write \"" + file + "\": another program is writing it; try again when it has finished");
  EXPECT_EQ(disks.drives[0]->Reads(), 0);
  EXPECT_EQ(test::ReadBytes(file), test::BytesOf("another program's"));
  ExpectUnlocked();
}

TEST_F(LaunchTest, AnEmptyFileNameIsAskedForAfterTheQuestions) {
  SetFileName("");
  dialogs.Answer(Button::Ok);
  mainWindow->startButton->click();
  test::WaitForTransfer(*mainWindow);
  EXPECT_EQ(dialogs.Texts(), (Lines{"THIS WILL SAVE AN IMAGE OF DRIVE A: to the file \n\n",
                                    "Please select a file name first."}));
  EXPECT_EQ(disks.drives[0]->Reads(), 0);
  ExpectUnlocked();
}

TEST_F(LaunchTest, ARestoreOfAMissingFileStopsAtTheConfirmation) {
  const std::string missing = disks.dir.File("missing.vnk");
  SetFileName(missing);
  test::Choose(mainWindow->restoreToAItem);
  EXPECT_EQ(dialogs.Texts(), Lines{"ERROR opening file  " + missing});
  EXPECT_EQ(disks.drives[0]->Writes(), 0);
  EXPECT_EQ(drives.capacityQueries, std::vector<drives::DriveLetter>{drives::DriveLetter::A}) << "the disk check comes first";
}

TEST_F(LaunchTest, ARestoreCommandSelectsItsDriveAndActionAndNeverAsksToOverwrite) {
  const std::string file = disks.dir.File("image.vnk");
  ASSERT_EQ(test::Vnk({"import", disks.paths[0], file}).exitCode, 0);
  SetFileName(file);
  dialogs.Answer(Button::Ok);
  test::Choose(mainWindow->restoreToBItem);

  EXPECT_EQ(mainWindow->driveGroup->Buttons()->checkedId(), 1);
  EXPECT_EQ(mainWindow->actionGroup->Buttons()->checkedId(), 1);
  EXPECT_EQ(mainWindow->fileNameLabel->text(), "Restore Image from...");
  EXPECT_EQ(progressDialog->windowTitle(), "Restoring Image to DRIVE B:");
  EXPECT_EQ(mainWindow->startButton->text(), "RESTORE Image To DRIVE B:");
  ASSERT_EQ(dialogs.asked.size(), 1u);
  EXPECT_EQ(dialogs.asked[0].text,
            "THIS WILL WRITE THE IMAGE CONTAINED IN FILE, \n\n" + file +
                "   TO DRIVE B:\n\nDisk drive should contain a 360KB 5.25 Disk\n\n"
                "WARNING: ANY EXISTING DATA ON THIS DISK WILL BE LOST.");
  EXPECT_EQ(disks.Disk(1), disks.Disk(0));
  ExpectUnlocked();
  EXPECT_FALSE(progressDialog->isVisible());
}

TEST_F(LaunchTest, BadSectorsReachTheOutputAreaAndAFailedRestoreStillUnlocks) {
  const std::string file = disks.dir.File("bad.vnk");
  SetFileName(file);
  disks.drives[0]->AddFault({Operation::Read, 42, DiskError::ReadFault, false});
  dialogs.Answer(Button::Ok);
  test::Choose(mainWindow->saveFromAItem);
  EXPECT_EQ(test::LinesOf(*mainWindow->outputArea), QStringList{"Bad sector Num.  42"});
  EXPECT_EQ(dialogs.Texts().back(), "Source contained 1 bad sectors.");

  disks.drives[1]->SetWriteProtected(true);
  dialogs.Answer(Button::Ok);
  dialogs.Answer(Button::Cancel);  // "Disk is write protected."
  test::Choose(mainWindow->restoreToBItem);
  EXPECT_EQ(dialogs.Texts().back(), "Disk is write protected.");
  EXPECT_EQ(disks.drives[1]->Writes(), 1);
  ExpectUnlocked();
  EXPECT_FALSE(progressDialog->isVisible());
  EXPECT_TRUE(progressDialog->transferFinished);
  EXPECT_EQ(dialogs.unscripted, 0);
}

// Cancel during a save asks whether to stop while the save waits, with the
// window locked and the progress on screen: Yes leaves no image, No lets the
// save run to its end.
TEST_F(LaunchTest, CancelDuringASaveAsksAndTheSaveWaitsForTheAnswer) {
  for (const bool stop : {true, false}) {
    SCOPED_TRACE(stop ? "Yes" : "No");
    const std::string file = disks.dir.File(stop ? "stopped.vnk" : "finished.vnk");
    SetFileName(file);
    // The user clicks Cancel while sector 300 is read.
    int readsAfterClick = 0;
    bool clicked = false;
    auto owned = std::make_unique<HookedDrive>(drives::MakeImageFileDrive(disks.paths[0]), [&](uint32_t first) {
      if (clicked) ++readsAfterClick;
      if (first != 300 || clicked) return;
      clicked = true;
      QMetaObject::invokeMethod(
          progressDialog, [this] { progressDialog->cancelButton->click(); }, Qt::BlockingQueuedConnection);
    });
    HookedDrive& drive = *owned;
    disks.table.Install(drives::DriveLetter::A, std::move(owned));
    dialogs.Answer(Button::Ok);                          // the confirmation
    dialogs.Answer(stop ? Button::Yes : Button::No);  // "Terminate Image Copy ?"
    Locked whileAsked{true, true};
    bool progressShown = false;
    int readsWhileAsked = -1;
    dialogs.onAsk = [&](const core::Question& question) {
      if (question.text != "Terminate Image Copy ?") return;
      whileAsked = LockState();
      progressShown = progressDialog->isVisible();
      readsWhileAsked = readsAfterClick;
    };
    mainWindow->RunOptionsCommand(kSaveAction, drives::DriveLetter::A);
    test::WaitForTransfer(*mainWindow);
    dialogs.onAsk = nullptr;

    ASSERT_EQ(dialogs.asked.size(), 2u);
    EXPECT_EQ(dialogs.asked[1],
              (core::Question{DialogKind::Confirmation, "", "Terminate Image Copy ?", {Button::Yes, Button::No}}));
    EXPECT_FALSE(whileAsked.buttonsEnabled || whileAsked.menusVisible) << "locked while asked";
    EXPECT_TRUE(progressShown);
    EXPECT_EQ(readsWhileAsked, 0) << "the save waits for the answer";
    EXPECT_FALSE(drive.readOnGuiThread) << "the disk is read off the windows' thread";
    EXPECT_EQ(files::FileExists(file), !stop);
    if (!stop) {
      EXPECT_EQ(readsAfterClick, 720 - 301);
    }
    ExpectUnlocked();
    EXPECT_FALSE(progressDialog->isVisible());
    dialogs.asked.clear();
  }
}

// An exception in the middle of a transfer is shown in the exception box, as
// a handler's is, and the window is unlocked.
TEST_F(LaunchTest, AnExceptionDuringASaveReachesTheCallerAndTheWindowUnlocks) {
  SetFileName(disks.dir.File("new.vnk"));
  disks.table.Install(drives::DriveLetter::A,
                      std::make_unique<HookedDrive>(drives::MakeImageFileDrive(disks.paths[0]), [](uint32_t first) {
                        if (first == 100) throw std::runtime_error("the drive fell off the desk");
                      }));
  dialogs.Answer(Button::Ok);  // the confirmation
  mainWindow->RunOptionsCommand(kSaveAction, drives::DriveLetter::A);
  test::WaitForTransfer(*mainWindow);
  EXPECT_EQ(dialogs.asked.back(),
            (core::Question{DialogKind::Information, "Vornak", "the drive fell off the desk", {Button::Ok}}));
  ExpectUnlocked();
  EXPECT_FALSE(progressDialog->isVisible());
  EXPECT_FALSE(files::FileExists(disks.dir.File("new.vnk")));
}

// The window refuses to close while a save runs, as its progress dialog does,
// starts no second transfer meanwhile, and the save ends with its whole image.
TEST_F(LaunchTest, TheWindowStaysOpenWhileASaveRuns) {
  ShowMainWindow();
  const std::string file = disks.dir.File("kept.vnk");
  SetFileName(file);
  bool closed = true;
  Locked during{true, true};
  disks.table.Install(drives::DriveLetter::A,
                      std::make_unique<HookedDrive>(drives::MakeImageFileDrive(disks.paths[0]), [&](uint32_t first) {
                        if (first != 300) return;
                        QMetaObject::invokeMethod(
                            mainWindow,
                            [&] {
                              closed = mainWindow->close();
                              mainWindow->StartOperation();
                              during = LockState();
                            },
                            Qt::BlockingQueuedConnection);
                      }));
  dialogs.Answer(Button::Ok);  // the confirmation
  mainWindow->RunOptionsCommand(kSaveAction, drives::DriveLetter::A);
  test::WaitForTransfer(*mainWindow);
  EXPECT_FALSE(closed);
  EXPECT_TRUE(mainWindow->isVisible());
  EXPECT_FALSE(during.buttonsEnabled || during.menusVisible) << "still locked";
  EXPECT_EQ(dialogs.asked.size(), 1u) << "only the confirmation";
  Result<Image> image = ReadImageFile(file);
  ASSERT_TRUE(image) << image.message();
  EXPECT_EQ(test::Bytes(image->sectors.data(), image->sectors.data() + image->sectors.size()), disks.Disk(0));
  ExpectUnlocked();
}

// A window destroyed while a save runs stops the save and waits for it: no
// half image is left, and no box is asked of a window that is gone.
TEST_F(LaunchTest, AWindowDestroyedMidSaveStopsItAndLeavesNoImage) {
  const std::string file = disks.dir.File("stopped.vnk");
  SetFileName(file);
  ProgressDialog* progress = progressDialog;
  bool timedOut = false;
  std::atomic<bool> reached = false;
  disks.table.Install(drives::DriveLetter::A,
                      std::make_unique<HookedDrive>(drives::MakeImageFileDrive(disks.paths[0]), [&](uint32_t first) {
                        if (first != 300) return;
                        reached = true;
                        // Holds the save here until the window going away raises the stop.
                        QDeadlineTimer limit(10'000);
                        while (!progress->stopFlag.Raised() && !limit.hasExpired()) QThread::msleep(1);
                        timedOut = limit.hasExpired();
                      }));
  dialogs.Answer(Button::Ok);  // the confirmation
  mainWindow->RunOptionsCommand(kSaveAction, drives::DriveLetter::A);
  ASSERT_TRUE(mainWindow->TransferRunning());
  for (QDeadlineTimer limit(10'000); !reached && !limit.hasExpired();) QThread::msleep(1);
  ASSERT_TRUE(reached);
  window.reset();
  mainWindow = nullptr;
  progressDialog = nullptr;
  EXPECT_FALSE(timedOut);
  EXPECT_FALSE(files::FileExists(file));
  EXPECT_EQ(dialogs.asked.size(), 1u) << "only the confirmation";
}

// A save whose image could not be written is refused with its reason before
// the disk is read: into the file behind the drive (by its name, a symbolic
// link or a hard link), into a folder that does not exist, or into one the
// user may not write.
TEST_F(LaunchTest, ASaveThatCouldNotWriteItsImageIsRefusedBeforeTheDiskIsRead) {
  const std::string drive = disks.paths[0];
  const std::string link = disks.dir.File("link.vnk");
  const std::string hardLink = disks.dir.File("hard.vnk");
  const std::string locked = disks.dir.File("locked");
  ASSERT_EQ(::symlink(drive.c_str(), link.c_str()), 0);
  ASSERT_EQ(::link(drive.c_str(), hardLink.c_str()), 0);
  ASSERT_EQ(::mkdir(locked.c_str(), 0555), 0);
  const test::Bytes disk = disks.Disk(0);
  struct Case {
    std::string name;
    std::string reason;
  };
  const Case cases[] = {
      {drive, "is the disk in drive A:, and a save does not write over"},
      {link, "is the disk in drive A:, and a save does not write over"},
      {hardLink, "is the disk in drive A:, and a save does not write over"},
      {disks.dir.File("missing/new.vnk"), "No such file or directory"},
      {locked + "/new.vnk", "Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.name.rfind(locked, 0) == 0 && ::access(locked.c_str(), W_OK) == 0) {
      std::cerr << "not tried here: this user may write a folder of mode 0555\n";
      continue;
    }
    const std::size_t before = dialogs.asked.size();
    SetFileName(c.name);
    dialogs.Answer(Button::Ok);  // the confirmation
    mainWindow->startButton->click();
    test::WaitForTransfer(*mainWindow);
    ASSERT_EQ(dialogs.asked.size(), before + 2) << "no question whether to replace the file";
    const std::string refusal = dialogs.asked.back().text;
    EXPECT_NE(refusal.find(c.reason), std::string::npos) << refusal;
    EXPECT_NE(refusal.find(c.name.substr(0, c.name.rfind('/'))), std::string::npos) << refusal;
    EXPECT_EQ(disks.drives[0]->Reads(), 0);
    EXPECT_EQ(disks.Disk(0), disk);
    EXPECT_EQ(test::FolderEntries(locked), std::vector<std::string>{});
    ExpectUnlocked();
  }
}

// Whoever runs the test (root may write a folder of mode 0555): a folder that
// takes no new file refuses the save before the disk is read.
TEST_F(LaunchTest, AFolderThatTakesNoNewFileRefusesTheSaveBeforeTheDiskIsRead) {
  test::FaultyFileSystem files(files::RealFileSystem());
  CreateWindows(files);
  const std::string file = disks.dir.File("new.vnk");
  SetFileName(file);
  files.FailAt(1);
  dialogs.Answer(Button::Ok);
  mainWindow->startButton->click();
  test::WaitForTransfer(*mainWindow);
  EXPECT_EQ(files.failedOperation(), "create");
  EXPECT_EQ(dialogs.Texts().back(), "Cannot create \"" + disks.dir.path() + "\": injected failure");
  EXPECT_EQ(disks.drives[0]->Reads(), 0);
  EXPECT_FALSE(std::filesystem::exists(file));
  ExpectUnlocked();
}

// A restore whose write fails for good names the drive's reason in its
// message; the output area is left to the listings.
TEST_F(LaunchTest, ARestoreWhoseWriteFailsSaysWhyInItsMessage) {
  const std::string file = disks.dir.File("image.vnk");
  ASSERT_EQ(test::Vnk({"import", disks.paths[0], file}).exitCode, 0);
  SetFileName(file);
  disks.drives[1]->AddFault({Operation::Write, 250, DiskError::WriteFault, false});
  dialogs.Answer(Button::Ok);
  test::Choose(mainWindow->restoreToBItem);
  EXPECT_EQ(dialogs.Texts().back(), "ERROR writing to disk.\n\n" + disks.paths[1] + ": planted fault at sector 250");
  EXPECT_EQ(test::LinesOf(*mainWindow->outputArea).join(""), "");
  ExpectUnlocked();
}

// The name box stays editable while a save runs. What is typed there, Enter
// included (which reads that file's description), is for the next operation:
// the save goes to the name and with the description the user confirmed, and
// the file now named in the box is never replaced without a question.
TEST_F(LaunchTest, ANameTypedDuringASaveIsForTheNextOperation) {
  const std::string confirmed = disks.dir.File("confirmed.vnk");
  const std::string other = disks.dir.File("other.vnk");
  test::WriteImage(other, {}, "Someone else's disk");
  const test::Bytes otherBytes = test::ReadBytes(other);
  SetFileName(confirmed);
  test::Choose(mainWindow->includeDescriptionItem);
  dialogs.Answer(Button::Ok);
  modals.Then([](QDialog& form) {
    dynamic_cast<DescriptionEditor&>(form).descriptionBox->setPlainText("Mine");
    return int{QDialog::Accepted};
  });
  // Typed in the box once the save has read 300 sectors.
  bool typed = false;
  QTimer typist;
  QObject::connect(&typist, &QTimer::timeout, [&] {
    if (typed || disks.drives[0]->Reads() < 300) return;
    typed = true;
    mainWindow->fileNameBox->selectAll();
    QTest::keyClick(mainWindow->fileNameBox, Qt::Key_Delete);
    QTest::keyClicks(mainWindow->fileNameBox, QString::fromStdString(other));
    QTest::keyClick(mainWindow->fileNameBox, Qt::Key_Return);
  });
  typist.start(0);

  mainWindow->startButton->click();

  test::WaitForTransfer(*mainWindow);
  typist.stop();

  ASSERT_TRUE(typed) << "the save let no window message through";
  EXPECT_EQ(dialogs.asked.size(), 1u) << "no question about replacing the other file";
  EXPECT_EQ(test::ReadBytes(other), otherBytes);
  Result<Image> image = ReadImageFile(confirmed);
  ASSERT_TRUE(image) << image.message();
  EXPECT_EQ(test::Bytes(image->sectors.data(), image->sectors.data() + image->sectors.size()), disks.Disk(0));
  EXPECT_EQ(ReadDescription(confirmed), "Mine");
  EXPECT_EQ(mainWindow->imageFileName, other) << "the box's name is the next operation's";
  ExpectUnlocked();
}

// The window lets its messages through as soon as it is locked, before the
// restore opens its file: a name typed then is for the next operation too.
TEST_F(LaunchTest, ANameTypedAsARestoreStartsIsForTheNextOperation) {
  const std::string confirmed = disks.dir.File("confirmed.vnk");
  const std::string other = disks.dir.File("other.vnk");
  ASSERT_EQ(test::Vnk({"import", disks.paths[0], confirmed}).exitCode, 0);
  test::WriteImage(other, {});
  SetFileName(confirmed);
  dialogs.Answer(Button::Ok);
  QTimer::singleShot(0, [&] {
    mainWindow->fileNameBox->selectAll();
    QTest::keyClicks(mainWindow->fileNameBox, QString::fromStdString(other));
  });

  test::Choose(mainWindow->restoreToBItem);

  EXPECT_EQ(mainWindow->imageFileName, other) << "the name was typed during the restore";
  EXPECT_EQ(dialogs.Texts().size(), 1u) << dialogs.Texts().back();
  EXPECT_EQ(disks.Disk(1), disks.Disk(0));
}

// The rescue settings as the user sets them: the Options item, the spin box
// and the check box, then OK (or Cancel, which keeps what was set before).
void SetRescue(test::ScriptedModals& modals, MainWindow& window, int passes, bool map, bool ok = true) {
  modals.Then([=](QDialog& dialog) {
    auto& rescue = dynamic_cast<RescueDialog&>(dialog);
    rescue.passesBox->setValue(passes);
    rescue.mapBox->setChecked(map);
    return ok ? int{QDialog::Accepted} : int{QDialog::Rejected};
  });
  test::Choose(window.rescueItem);
}

// The sectors of the image file `file`, or none when it is no image.
test::Bytes SectorsOf(const std::string& file) {
  Result<Image> image = ReadImageFile(file);
  if (!image) return {};
  return test::Bytes(image->sectors.bytes().begin(), image->sectors.bytes().end());
}

// The map `file`, parsed as a save from it would read it.
Result<RescueMap> MapOf(const std::string& file, int32_t sectors) {
  return ParseMapFile(test::TextOf(test::ReadBytes(file)), sectors);
}

TEST_F(LaunchTest, TheRescueDialogSetsPassesAndMapForTheSessionAndCancelKeepsThem) {
  EXPECT_EQ(mainWindow->rescue, RescueSettings{});
  RescueDialog& dialog = *mainWindow->OtherWindows().rescueDialog;
  EXPECT_EQ(dialog.passesBox->minimum(), 0);
  EXPECT_EQ(dialog.passesBox->maximum(), 10);
  SetRescue(modals, *mainWindow, 4, true);
  EXPECT_EQ(mainWindow->rescue, (RescueSettings{4, true}));
  SetRescue(modals, *mainWindow, 7, false, false);
  EXPECT_EQ(mainWindow->rescue, (RescueSettings{4, true}));
  // The dialog opens on the settings in force, whatever was left in it.
  modals.Then([](QDialog& shown) {
    auto& rescue = dynamic_cast<RescueDialog&>(shown);
    EXPECT_EQ(rescue.passesBox->value(), 4);
    EXPECT_TRUE(rescue.mapBox->isChecked());
    return int{QDialog::Rejected};
  });
  test::Choose(mainWindow->rescueItem);
  EXPECT_EQ(modals.shown, (std::vector<QString>(3, "rescueDialog")));
}

// Without a mouse: Alt+P reaches the passes, Alt+M turns the map on, Enter is OK.
TEST_F(LaunchTest, TheRescueDialogIsSetFromTheKeyboard) {
  modals.Then([](QDialog& dialog) {
    auto& rescue = dynamic_cast<RescueDialog&>(dialog);
    dialog.show();
    QApplication::setActiveWindow(&dialog);
    test::ProcessEvents();
    QTest::keyClick(&dialog, Qt::Key_P, Qt::AltModifier);
    EXPECT_TRUE(rescue.passesBox->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), "3");
    QTest::keyClick(&dialog, Qt::Key_M, Qt::AltModifier);
    // A mnemonic clicks as a mouse would: pressed, then released a moment later.
    for (QDeadlineTimer limit(5000); !rescue.mapBox->isChecked() && !limit.hasExpired();) QTest::qWait(10);
    EXPECT_TRUE(rescue.mapBox->isChecked());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    return dialog.result();
  });
  test::Choose(mainWindow->rescueItem);
  EXPECT_EQ(mainWindow->rescue, (RescueSettings{3, true}));
}

// Another program writing the map is said before a sector is read, as for
// the image, and the map is left as it is.
TEST_F(LaunchTest, ASaveWhoseMapAnotherProgramIsWritingReadsNoSector) {
  if (test::ToolPath("flock").empty()) GTEST_SKIP() << "flock (util-linux) is missing";
  const std::string file = disks.dir.File("held.vnk"), map = file + ".map", ready = disks.dir.File("ready");
  test::WriteBytes(map, test::BytesOf("another program's"));
  test::Started holder({"flock", map, "sh", "-c", "touch '" + ready + "'; sleep 30"});
  for (int wait = 0; wait < 1000 && !files::FileExists(ready); ++wait) QTest::qWait(10);
  ASSERT_TRUE(files::FileExists(ready)) << "flock never took the lock";
  SetFileName(file);
  SetRescue(modals, *mainWindow, 1, true);
  dialogs.Answer(Button::Ok);   // the confirmation
  dialogs.Answer(Button::Yes);  // replace the map
  test::Choose(mainWindow->saveFromAItem);
  ASSERT_EQ(dialogs.asked.size(), 3u);
  EXPECT_EQ(dialogs.asked[2].text,
            "Cannot write \"" + map + "\": another program is writing it; try again when it has finished");
  EXPECT_EQ(disks.drives[0]->Reads(), 0);
  EXPECT_FALSE(files::FileExists(file));
  EXPECT_EQ(test::ReadBytes(map), test::BytesOf("another program's"));
  ExpectUnlocked();
}

// Two further passes over a drive where sectors 17 and 18 fail twice (the
// first pass's read and its retry) and then read, and 19 to 23 never read:
// the image holds every sector read, the map beside it says which were read
// and belongs to the image's sectors, the output area names the sectors read
// late and those still unread, and the progress dialog named the pass.
TEST_F(LaunchTest, ARescueSaveReadsLateSectorsAndKeepsAMapOfWhatItRead) {
  const std::string file = disks.dir.File("rescued.vnk");
  SetFileName(file);
  for (const uint32_t late : {17u, 17u, 18u, 18u}) disks.drives[0]->AddFault({Operation::Read, late, DiskError::ReadFault, true});
  for (uint32_t dead = 19; dead <= 23; ++dead) disks.drives[0]->AddFault({Operation::Read, dead, DiskError::ReadFault, false});
  SetRescue(modals, *mainWindow, 2, true);
  dialogs.Answer(Button::Ok);  // the confirmation
  test::Choose(mainWindow->saveFromAItem);

  test::Bytes expected = disks.Disk(0);
  std::fill(expected.begin() + 19 * 512, expected.begin() + 24 * 512, 0);
  const test::Bytes sectors = SectorsOf(file);
  EXPECT_EQ(sectors, expected);
  Result<RescueMap> map = MapOf(file + ".map", 720);
  ASSERT_TRUE(map) << map.message();
  std::vector<SectorState> states(720, SectorState::Read);
  std::fill(states.begin() + 19, states.begin() + 24, SectorState::Bad);
  EXPECT_EQ(map->states, states);
  EXPECT_EQ(map->imageSha256, Sha256Of(sectors));

  EXPECT_EQ(test::LinesOf(*mainWindow->outputArea),
            (QStringList{"Bad sector Num.  17", "Bad sector Num.  18", "Bad sector Num.  19", "Bad sector Num.  20",
                         "Bad sector Num.  21", "Bad sector Num.  22", "Bad sector Num.  23",
                         "Sector 17 read on pass 2", "Sector 18 read on pass 2", "Read on a later pass: 17, 18.",
                         "Still unread: 19-23."}));
  EXPECT_EQ(dialogs.Texts(), (Lines{"THIS WILL SAVE AN IMAGE OF DRIVE A: to the file \n\n" + file,
                                    "Source contained 5 bad sectors."}));
  EXPECT_EQ(progressDialog->passLabel->text(), "Pass 3 of 3");
  EXPECT_FALSE(progressDialog->passLabel->isHidden());

  // Back to no rescue: the next save names no pass and keeps no map.
  const std::string plain = disks.dir.File("plain.vnk");
  SetFileName(plain);
  SetRescue(modals, *mainWindow, 0, false);
  dialogs.Answer(Button::Ok);
  test::Choose(mainWindow->saveFromAItem);
  EXPECT_TRUE(progressDialog->passLabel->isHidden());
  EXPECT_EQ(test::LinesOf(*mainWindow->outputArea).size(), 5) << "the bad sectors alone";
  EXPECT_FALSE(std::filesystem::exists(plain + ".map"));
  ExpectUnlocked();
}

// A map already beside the image is asked about after the image; No leaves
// both files as they were and reads nothing.
TEST_F(LaunchTest, AnExistingMapIsAskedAboutAndNoLeavesBothFiles) {
  const std::string file = disks.dir.File("again.vnk"), map = file + ".map";
  test::WriteBytes(file, test::BytesOf("the image of an earlier rescue"));
  test::WriteBytes(map, test::BytesOf("its map"));
  SetFileName(file);
  SetRescue(modals, *mainWindow, 1, true);
  dialogs.Answer(Button::Ok);   // the confirmation
  dialogs.Answer(Button::Yes);  // replace the image
  dialogs.Answer(Button::No);   // but not the map
  test::Choose(mainWindow->saveFromAItem);
  ASSERT_EQ(dialogs.asked.size(), 3u);
  EXPECT_EQ(dialogs.asked[2], (core::Question{DialogKind::Warning, "",
                                              "The map kept beside the image already exists:\n\n" + map +
                                                  "\n\nDo you wish to over write it ?",
                                              {Button::Yes, Button::No}}));
  EXPECT_EQ(disks.drives[0]->Reads(), 0);
  EXPECT_EQ(test::ReadBytes(file), test::BytesOf("the image of an earlier rescue"));
  EXPECT_EQ(test::ReadBytes(map), test::BytesOf("its map"));
  ExpectUnlocked();
}

// A map whose name leads to the image itself, to the file behind the drive
// or to a folder is refused before the disk is read, and every file stays as
// it was.
TEST_F(LaunchTest, AMapThatWouldBeTheImageOrTheDriveIsRefused) {
  const std::string file = disks.dir.File("image.vnk"), map = file + ".map", folder = disks.dir.File("folder");
  test::WriteBytes(file, test::BytesOf("an image"));
  std::filesystem::create_directory(folder);
  const test::Bytes disk = disks.Disk(0);
  const struct {
    std::string linkedTo, message;
  } cases[] = {
      {file, "\"" + map + "\" is the image itself: the map and the image must be two files."},
      {disks.paths[0], "\"" + map + "\" is the disk in drive A:, and a save does not write over the disk it reads."},
      {folder, "Cannot write \"" + map + "\": it is not a file."},
  };
  SetFileName(file);
  SetRescue(modals, *mainWindow, 0, true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.linkedTo);
    std::filesystem::remove(map);
    std::filesystem::create_symlink(c.linkedTo, map);
    dialogs.asked.clear();
    dialogs.Answer(Button::Ok);  // the confirmation
    test::Choose(mainWindow->saveFromAItem);
    ASSERT_EQ(dialogs.asked.size(), 2u) << "no question whether to replace a file";
    EXPECT_EQ(dialogs.asked[1].text, c.message);
    EXPECT_EQ(disks.drives[0]->Reads(), 0);
    EXPECT_EQ(test::ReadBytes(file), test::BytesOf("an image"));
    EXPECT_EQ(disks.Disk(0), disk);
    EXPECT_EQ(test::FolderEntries(folder), std::vector<std::string>{});
  }
}

// Cancel during a save that keeps a map keeps what was read: the image holds
// the sectors read before the stop, the map marks the rest not tried, and the
// user is told where they are.
TEST_F(LaunchTest, ASaveWithAMapStoppedKeepsWhatWasReadAndSaysWhere) {
  const std::string file = disks.dir.File("stopped.vnk");
  SetFileName(file);
  SetRescue(modals, *mainWindow, 0, true);
  disks.table.Install(drives::DriveLetter::A,
                      std::make_unique<HookedDrive>(drives::MakeImageFileDrive(disks.paths[0]), [this](uint32_t first) {
                        if (first != 300) return;
                        QMetaObject::invokeMethod(
                            progressDialog, [this] { progressDialog->cancelButton->click(); },
                            Qt::BlockingQueuedConnection);
                      }));
  dialogs.Answer(Button::Ok);   // the confirmation
  dialogs.Answer(Button::Yes);  // "Terminate Image Copy ?"
  test::Choose(mainWindow->saveFromAItem);

  ASSERT_EQ(dialogs.asked.size(), 3u);
  EXPECT_EQ(dialogs.asked[2].text, "Cancelled: the sectors read so far are in " + file + "; " + file +
                                       ".map marks the rest unread.");
  Result<RescueMap> map = MapOf(file + ".map", 720);
  ASSERT_TRUE(map) << map.message();
  const test::Bytes sectors = SectorsOf(file), disk = disks.Disk(0);
  ASSERT_EQ(sectors.size(), disk.size());
  EXPECT_EQ(map->imageSha256, Sha256Of(sectors));
  const auto read = std::count(map->states.begin(), map->states.end(), SectorState::Read);
  EXPECT_GT(read, 300);
  EXPECT_LT(read, 720);
  for (std::size_t sector = 0; sector < 720; ++sector) {
    const bool wasRead = map->states[sector] == SectorState::Read;
    EXPECT_EQ(wasRead, sector < std::size_t(read)) << sector;
    const test::Bytes slot(sectors.begin() + sector * 512, sectors.begin() + (sector + 1) * 512);
    EXPECT_EQ(slot, wasRead ? test::Bytes(disk.begin() + sector * 512, disk.begin() + (sector + 1) * 512)
                            : test::Bytes(512, 0))
        << sector;
  }
  ExpectUnlocked();
}

}  // namespace
}  // namespace vornak
