#pragma once

// The main window: the choice of action and drive, the image file name, the
// output area for listings, and the menus that reach everything else. It owns
// the current image file name, its description and the header of the disk in
// the selected drive for the whole run.

#include <memory>
#include <string>

#include "image/image_format.h"
#include "listing/image_listing.h"
#include "platform/dialogs.h"
#include "platform/drive_services.h"
#include "platform/files.h"
#include "platform/forms/controls.h"
#include "platform/forms/desktop.h"
#include "platform/forms/form.h"
#include "platform/forms/menus.h"

namespace vornak {

// The item indexes of actionGroup and driveGroup.
inline constexpr int kSaveAction = 0;
inline constexpr int kRestoreAction = 1;
inline constexpr int kDriveA = 0;
inline constexpr int kDriveB = 1;

// The integer part of a x p / 100, worked out in extended precision as
// (a x p) x 0.01 with p the double nearest the decimal percentage.
int PercentOf(int a, double p);
// (pixels div 4) x factor in extended precision, truncated: the main window's
// size from the screen's.
int ScaledScreenSize(int pixels, double factor);

enum class Confirmation { Ok, Cancel, Failed };

class MainWindow;
class AboutBox;
class HelpWindow;
class ProgressDialog;
class DescriptionEditor;

// The program's five windows, each nullptr until it is created and again once
// it is destroyed.
struct Windows {
  MainWindow* mainWindow = nullptr;
  AboutBox* aboutBox = nullptr;
  HelpWindow* helpWindow = nullptr;
  ProgressDialog* progressDialog = nullptr;
  DescriptionEditor* descriptionEditor = nullptr;
};

// Writes into the main window's output area and shows its heading: where the
// listings and the bad-sector report write. Lines are UTF-8.
class OutputAreaWriter final : public ListingOutput {
 public:
  OutputAreaWriter(forms::TextEdit& area, forms::Label& heading) : area_(area), heading_(heading) {}
  void AppendLine(const std::string& line) override;
  void ShowHeading(const std::string& caption) override;

 private:
  forms::TextEdit& area_;
  forms::Label& heading_;
};

class MainWindow final : public forms::Form {
 public:
  struct Services {
    platform::Dialogs& dialogs;
    platform::DriveServices& drives;
    forms::Desktop& desktop;
    platform::FileSystem& files;
  };
  // `windows` names the other windows as they are created; it outlives this
  // window.
  MainWindow(const Services& services, const Windows& windows);
  ~MainWindow() override;

  // Controls.
  forms::Label* fileNameLabel;
  forms::LineEdit* fileNameBox;
  forms::PushButton* browseButton;
  forms::Panel* selectionPanel;
  forms::RadioGroup* actionGroup;
  forms::RadioGroup* driveGroup;
  forms::PushButton* startButton;
  forms::TextEdit* outputArea;
  forms::Label* outputHeading;

  // The main menu.
  forms::MainMenu* mainMenu;
  forms::MenuItem* fileMenu;
  forms::MenuItem* openItem;
  forms::MenuItem* saveAsItem;
  forms::MenuItem* driveAItem;
  forms::MenuItem* driveBItem;
  forms::MenuItem* exitItem;
  forms::MenuItem* editMenu;
  forms::MenuItem* displayFilesMenu;
  forms::MenuItem* fromDiskItem;
  forms::MenuItem* fromImageItem;
  forms::MenuItem* formatAItem;
  forms::MenuItem* formatBItem;
  forms::MenuItem* optionsMenu;
  forms::MenuItem* saveImageMenu;
  forms::MenuItem* saveFromAItem;
  forms::MenuItem* saveFromBItem;
  forms::MenuItem* restoreImageMenu;
  forms::MenuItem* restoreToAItem;
  forms::MenuItem* restoreToBItem;
  forms::MenuItem* includeDescriptionItem;
  forms::MenuItem* editDescriptionItem;
  forms::MenuItem* helpMenu;
  forms::MenuItem* helpItem;
  forms::MenuItem* aboutItem;

  // The window's state.
  std::string imageFileName;     // a path, as fileNameBox shows it
  std::string imageDescription;  // UTF-8; stored as Windows-1252
  ImageHeader diskHeader;

  // The output area and its heading, for the listings and the transfers.
  ListingOutput& Output() { return *output_; }
  platform::Dialogs& Dialogs() { return services_.dialogs; }

  // Start-up and layout.
  void OnWindowCreate();
  void OnWindowResize() { LayoutControls(); }
  // Places the controls for the window's outer size, frame included.
  void LayoutControls();
  void OnExitItemClick();
  void OnHelpItemClick();
  void OnAboutItemClick();

  // Selection of action and drive, and the questions before an operation.
  void OnActionGroupClick();
  void OnDriveGroupClick() { UpdateDriveSelection(); }
  void OnDriveAItemClick();
  void OnDriveBItemClick();
  void UpdateDriveSelection();
  // driveNumber: 1 = A:, 2 = B:. True once diskHeader describes the disk in
  // the drive; false when the user gives up.
  bool CheckDiskInDrive(int driveNumber);
  Confirmation ConfirmOperation(int action, const std::string& driveText);
  bool ConfirmOverwrite();

  // The image file name.
  void OnFileNameBoxChange();
  void OnFileNameBoxExit();
  void OnFileNameBoxKeyUp(int key);
  void OnBrowseButtonClick();
  void OnOpenItemClick() { ChooseImageFile(platform::FileDialogType::Open); }
  void OnSaveAsItemClick() { ChooseImageFile(platform::FileDialogType::Save); }
  void ApplyFileNameEntry();
  void AddDefaultExtension();
  void ChooseImageFile(platform::FileDialogType type);

  // Listings and formatting.
  void OnFromDiskItemClick() { ListDiskFiles(); }
  void OnFromImageItemClick();
  void OnFormatAItemClick() { FormatDrive(kDriveA); }
  void OnFormatBItemClick() { FormatDrive(kDriveB); }
  void ListDiskFiles();
  void FormatDrive(int driveIndex);

  // The description.
  void OnIncludeDescriptionItemClick();
  void OnEditDescriptionItemClick();

  // Starting a save or a restore: the start button runs the selected action on
  // the selected drive; each Options command selects its own first.
  void OnStartButtonClick();
  void OnSaveFromAItemClick() { RunOptionsCommand(kSaveAction, kDriveA); }
  void OnSaveFromBItemClick() { RunOptionsCommand(kSaveAction, kDriveB); }
  void OnRestoreToAItemClick() { RunOptionsCommand(kRestoreAction, kDriveA); }
  void OnRestoreToBItemClick() { RunOptionsCommand(kRestoreAction, kDriveB); }
  // Locks the window, runs the selected operation, closes the progress
  // dialog and unlocks the window again, whatever happened.
  void StartOperation();

 protected:
  // Lays the controls out again whenever the outer size differs from the one
  // they were laid out for: on a resize, at the first showing, and when the
  // window manager's frame arrives.
  bool event(QEvent* event) override;

 private:
  void RunOptionsCommand(int action, int driveIndex);
  // The disk check, the confirmations and StartOperation.
  void RunOperation(int action, int driveIndex);
  // Disables startButton and browseButton and hides the four menus, or undoes it.
  void SetLocked(bool locked);

  void CreateControls();
  void CreateMenus();
  void SetTabOrder();
  void SetSelectionCaptions(bool byActionGroup);
  // Lists an existing image into outputArea and takes its description.
  void TakeExistingImage();
  // Lists the named image into outputArea and gives its description, or
  // shows why it cannot.
  Result<std::string> ListImage();

  Services services_;
  const Windows& windows_;
  std::unique_ptr<OutputAreaWriter> output_;
  QSize laidOutFor_;  // the outer size of the last layout
};

}  // namespace vornak
