#pragma once

// The main window: the choice of action and drive, the image file name, the
// output area for listings, and the menus that reach everything else. It owns
// the current image file name, its description and the header of the disk in
// the selected drive for the whole run.

#include <QMainWindow>
#include <QMenu>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "image/image_format.h"
#include "listing/image_listing.h"
#include "core/dialogs.h"
#include "drives/drive_services.h"
#include "drives/drive_table.h"
#include "files/files.h"
#include "ui/controls.h"
#include "ui/desktop.h"
#include "ui/printer.h"
#include "ui/rescue_dialog.h"
#include "ui/window.h"

class QAction;

namespace vornak {

// The button ids of actionGroup and driveGroup.
inline constexpr int kSaveAction = 0;
inline constexpr int kRestoreAction = 1;
inline constexpr int kDriveA = drives::IndexOf(drives::DriveLetter::A);
inline constexpr int kDriveB = drives::IndexOf(drives::DriveLetter::B);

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
class FilesWindow;

// The windows the main window opens, created with it and kept as long as it
// lives.
struct Windows {
  AboutBox* aboutBox = nullptr;
  HelpWindow* helpWindow = nullptr;
  ProgressDialog* progressDialog = nullptr;
  DescriptionEditor* descriptionEditor = nullptr;
  RescueDialog* rescueDialog = nullptr;
};

// Writes into the main window's output area and shows its heading: where the
// listings and the bad-sector report write. Lines are UTF-8.
class OutputAreaWriter final : public ListingOutput {
 public:
  OutputAreaWriter(QPlainTextEdit& area, QLabel& heading) : area_(area), heading_(heading) {}
  void AppendLine(const std::string& line) override;
  void ShowHeading(const std::string& caption) override;

 private:
  QPlainTextEdit& area_;
  QLabel& heading_;
};

class MainWindow final : public ui::SizedWindow<QMainWindow> {
  Q_OBJECT

 public:
  struct Services {
    core::Dialogs& dialogs;
    drives::DriveServices& drives;
    ui::Desktop& desktop;
    files::FileSystem& files;
    ui::Printer& printer;
    // What backs A: and B:; a transfer runs on the selected drive's entry.
    drives::DriveTable& driveTable;
  };
  // Creates the window, then the windows it opens (see Windows).
  explicit MainWindow(const Services& services);
  ~MainWindow() override;

  const Windows& OtherWindows() const { return windows_; }
  // The area below the menu: the parent of the controls, and their origin.
  QWidget* Client() const { return client_; }

  // Controls.
  QLabel* fileNameLabel;
  ui::NameBox* fileNameBox;
  QPushButton* browseButton;
  ui::Panel* selectionPanel;
  ui::RadioGroup* actionGroup;
  ui::RadioGroup* driveGroup;
  QPushButton* startButton;
  QPlainTextEdit* outputArea;
  QLabel* outputHeading;

  // The menus and their items.
  QMenu* fileMenu;
  QAction* openItem;
  QAction* saveAsItem;
  QAction* driveAItem;
  QAction* driveBItem;
  QAction* exitItem;
  QMenu* editMenu;
  QMenu* displayFilesMenu;
  QAction* fromDiskItem;
  QAction* fromImageItem;
  QAction* filesInImageItem;
  QAction* filesOnDiskItem;
  QAction* formatAItem;
  QAction* formatBItem;
  QMenu* optionsMenu;
  QMenu* saveImageMenu;
  QAction* saveFromAItem;
  QAction* saveFromBItem;
  QMenu* restoreImageMenu;
  QAction* restoreToAItem;
  QAction* restoreToBItem;
  QAction* includeDescriptionItem;
  QAction* editDescriptionItem;
  QAction* rescueItem;
  QAction* imagePropertiesItem;
  QMenu* helpMenu;
  QAction* helpItem;
  QAction* aboutItem;

  // The window's state.
  std::string imageFileName;     // a path, as fileNameBox shows it
  std::string imageDescription;  // UTF-8; stored as Windows-1252
  ImageHeader diskHeader;
  // How the next saves rescue a failing disk; none at first.
  RescueSettings rescue;

  // The output area and its heading, for the listings and the transfers.
  ListingOutput& Output() { return *output_; }
  core::Dialogs& Dialogs() { return services_.dialogs; }

  // Start-up and layout.
  // Places the controls for the window's outer size, frame included.
  void LayoutControls();
  // Ends the program.
  void Exit();
  void ShowHelp();
  void ShowAbout();

  // Selection of action and drive, and the questions before an operation.
  // The selected action's id.
  int SelectedAction() const;
  void ActionSelected();
  void SelectDrive(drives::DriveLetter drive);
  void UpdateDriveSelection();
  // The drive driveGroup selects.
  drives::DriveLetter SelectedDrive() const;
  // True once diskHeader describes the disk in `drive`; false when the user
  // gives up.
  bool CheckDiskInDrive(drives::DriveLetter drive);
  Confirmation ConfirmOperation(int action, const std::string& driveText);
  bool ConfirmOverwrite();
  // Asked before a save replaces the map `map` kept beside its image.
  bool ConfirmMapOverwrite(const std::string& map);

  // The image file name.
  void FileNameEdited();
  void FileNameBoxExited();
  void OnFileNameBoxKeyUp(int key);
  void Browse();
  void ApplyFileNameEntry();
  void AddDefaultExtension();
  void ChooseImageFile(core::FileDialogType type);

  // Listings and formatting.
  void OnFromImageItemClick();
  void ListDiskFiles();
  void FormatDrive(drives::DriveLetter drive);

  // The files windows: each opens above this window, reads its disk on a
  // thread of its own and closes with this window; several may be open.
  // Nothing when the image has no name or the drive is not there.
  FilesWindow* ShowFilesOfImage(const std::string& path);
  FilesWindow* ShowFilesOnDisk(drives::DriveLetter drive);
  // True while a files window reads a drive: nothing else uses the drives
  // meanwhile, and saying so is the caller's.
  bool FilesWindowReadsADrive() const;

  // The description: asked for and written into the named image.
  void EditDescription();
  // Asks for the rescue settings of the next saves.
  void ChooseRescue();
  // The properties of the named image, or why there are none to show.
  void ShowProperties();

  // Starting a save or a restore: the start button runs the selected action on
  // the selected drive; each Options command selects its own first.
  void StartSelectedOperation();
  void RunOptionsCommand(int action, drives::DriveLetter drive);
  // Locks the window, shows the progress dialog and starts the selected
  // operation on a thread of its own, then returns. When the operation ends,
  // its messages are shown, the progress dialog closes and the window
  // unlocks, whatever happened; transferFinished() says so.
  void StartOperation();
  // True from the start of a save or a restore until its end has been shown.
  bool TransferRunning() const { return transfer_ != nullptr; }

 signals:
  void transferFinished();
  // A files window has opened; whoever handles its requests connects here.
  void filesWindowOpened(FilesWindow* window);

 protected:
  void closeEvent(QCloseEvent* event) override;
  // Lays the controls out again whenever the outer size differs from the one
  // they were laid out for: on a resize, at the first showing, and when the
  // window manager's frame arrives.
  bool event(QEvent* event) override;
  // A double click on the output area while it lists an image opens the
  // files window of that image.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  FilesWindow* ShowFilesWindow(FilesWindow* window);
  // Refuses, with a message, while a files window reads a drive.
  bool DrivesFree();
  // The disk check, the confirmations and StartOperation.
  void RunOperation(int action, drives::DriveLetter drive);
  // Disables startButton and browseButton and hides the four menus, or undoes it.
  void SetLocked(bool locked);
  // Shows how the running transfer ended and ends it.
  void TransferEnded();
  // The map a save into the named image keeps beside it, if the rescue keeps one.
  std::optional<std::string> RescueMapName() const;
  // Whether a save from the drive backed by `drivePath` may write the map
  // `map` beside the named image: another file than the image, and as
  // CheckSaveTarget.
  Status CheckMapTarget(const std::optional<std::string>& drivePath, const std::string& driveText,
                        const std::string& map);
  // After a save's messages: the fate of its map and the summary of its
  // further passes.
  void ShowRescueEnd();
  // Closes the progress dialog, unlocks the window and forgets the transfer.
  void EndTransfer();

  // A handler of a signal that shows an exception escaping it in the
  // exception box.
  std::function<void()> Guarded(std::function<void()> handler);
  void CreateControls();
  void CreateMenus();
  void ConnectControls();
  void SetUpWindow();
  void CreateOtherWindows();
  void SetTabOrder();
  void SetSelectionCaptions(bool byActionGroup);
  // Lists an existing image into outputArea and takes its description.
  void TakeExistingImage();
  // Lists the named image into outputArea and gives its description, or
  // shows why it cannot.
  Result<std::string> ListImage();

  Services services_;
  QWidget* client_;
  std::unique_ptr<OutputAreaWriter> output_;
  std::unique_ptr<AboutBox> aboutBox_;
  std::unique_ptr<HelpWindow> helpWindow_;
  std::unique_ptr<ProgressDialog> progressDialog_;
  std::unique_ptr<DescriptionEditor> descriptionEditor_;
  std::unique_ptr<RescueDialog> rescueDialog_;
  Windows windows_;
  QSize laidOutFor_;  // the outer size of the last layout
  std::string listedImage_;  // the image outputArea lists, if any
  struct Transfer;
  std::unique_ptr<Transfer> transfer_;  // the save or restore running, if any
};

}  // namespace vornak
