#include "app/main_window.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QMenuBar>
#include <QThread>

#include <algorithm>
#include <exception>

#include "app/texts.h"
#include "description/description.h"
#include "drives/drive_table.h"
#include "transfer/questions.h"
#include "transfer/rescue.h"
#include "transfer/sector_transfer.h"
#include "ui/about_box.h"
#include "ui/description_editor.h"
#include "ui/events.h"
#include "ui/files_extraction.h"
#include "ui/files_window.h"
#include "ui/format_dialog.h"
#include "ui/help_window.h"
#include "ui/icons.h"
#include "ui/image_properties.h"
#include "ui/menu_bar.h"
#include "ui/progress_dialog.h"
#include "ui/rescue_dialog.h"
#include "ui/text.h"

namespace vornak {

using ui::FromText;
using ui::FromPath;
using core::Button;
using core::DialogKind;

int PercentOf(int a, double p) {
  return static_cast<int>(static_cast<long double>(a) * static_cast<long double>(p) * 0.01L);
}

int ScaledScreenSize(int pixels, double factor) {
  return static_cast<int>(static_cast<long double>(pixels / 4) * static_cast<long double>(factor));
}

void OutputAreaWriter::AppendLine(const std::string& line) { ui::AppendLine(area_, FromText(line)); }

void OutputAreaWriter::ShowHeading(const std::string& caption) {
  heading_.setText(FromText(caption));
  heading_.adjustSize();
  heading_.show();
}

namespace {

// A transfer as the windows show it. The engine calls it on the worker
// thread; every call reaches the widgets through the GUI thread's queue, in
// the order made: the progress dialog's bar and percentage, the output
// area's bad-sector lines, and the questions, for which the worker waits.
class WindowTransferObserver final : public TransferObserver {
 public:
  // `passes`: the most passes the transfer may make over the disk.
  WindowTransferObserver(MainWindow& window, ProgressDialog& progress, int passes)
      : window_(window), progress_(progress), passes_(passes) {}

  void PassStarted(int pass, int total) override {
    OnGuiThread([this, pass, total] {
      progress_.progressBar->setMinimum(0);
      progress_.progressBar->setMaximum(total);
      progress_.ShowProgress(0, total);
      progress_.ShowPass(pass, passes_);
      if (pass > 1) return;
      window_.outputArea->clear();
      progress_.show();
      progress_.raise();
      progress_.cancelButton->setFocus();
    });
  }
  void Progress(int done, int total) override {
    OnGuiThread([this, done, total] { progress_.ShowProgress(done, total); });
  }
  void BadSector(int32_t sector) override { AppendLine(std::string(kBadSectorLine) + std::to_string(sector)); }
  void SectorRecovered(int32_t sector, int pass) override { AppendLine(RecoveredSectorLine(sector, pass)); }
  bool ConfirmStop(TransferKind kind) override {
    return Ask({DialogKind::Confirmation, "", std::string(TerminateQuestion(kind)), {Button::Yes, Button::No}},
               Button::Yes) == Button::Yes;
  }
  // The window is going away: the transfer's questions are no longer asked.
  void Abandon() { abandoned_ = true; }
  bool RetryWriteProtected() override {
    return Ask({DialogKind::Warning, "", std::string(kDiskWriteProtected), {Button::Retry, Button::Cancel}},
               Button::Cancel) == Button::Retry;
  }

 private:
  template <typename Call>
  void OnGuiThread(Call call) {
    QMetaObject::invokeMethod(&progress_, std::move(call), Qt::QueuedConnection);
  }
  void AppendLine(std::string line) {
    OnGuiThread([this, line = std::move(line)] { window_.Output().AppendLine(line); });
  }
  // Asks on the GUI thread; the worker waits for the answer. Once the window
  // is going away, `unasked` answers instead of the user.
  Button Ask(core::Question question, Button unasked) {
    Button answer = unasked;
    QMetaObject::invokeMethod(
        &progress_, [&] { answer = abandoned_ ? unasked : window_.Dialogs().Ask(question); },
        Qt::BlockingQueuedConnection);
    return answer;
  }

  MainWindow& window_;
  ProgressDialog& progress_;
  const int passes_;
  bool abandoned_ = false;  // read and written on the GUI thread only
};

// Runs `action` when the scope ends, however it ends.
class AtScopeEnd {
 public:
  explicit AtScopeEnd(std::function<void()> action) : action_(std::move(action)) {}
  ~AtScopeEnd() {
    if (action_) action_();
  }
  void Dismiss() { action_ = nullptr; }

 private:
  std::function<void()> action_;
};

}  // namespace

// A save or a restore the window runs on a thread of its own: what it works
// on, kept from its start until its end has been shown.
struct MainWindow::Transfer {
  bool saving = false;
  drives::DriveLetter letter = drives::DriveLetter::A;
  SaveOptions save;
  std::optional<files::WriteLock> lock;
  // The map a save keeps beside its image, locked as the image is; its
  // failure, if it could not be written after the image.
  std::optional<std::string> map;
  std::optional<files::WriteLock> mapLock;
  Status mapWritten = Ok();
  std::unique_ptr<WindowTransferObserver> observer;
  TransferReport report;
  std::exception_ptr failure;
  std::unique_ptr<QThread> thread;
};

MainWindow::MainWindow(const Services& services) : services_(services), client_(new QWidget(this)) {
  setObjectName("mainWindow");
  setWindowTitle(kApplicationTitle);
  CentreWhenShown();
  setFont(ui::FontOf("MS Sans Serif", 13));
  client_->setObjectName("mainWindowClient");
  setCentralWidget(client_);
  CreateControls();
  CreateMenus();
  output_ = std::make_unique<OutputAreaWriter>(*outputArea, *outputHeading);
  ui::ShowingExceptions(services_.dialogs, [this] { SetUpWindow(); });
  ConnectControls();
  CreateOtherWindows();
}

MainWindow::~MainWindow() {
  if (!transfer_) return;
  // A window destroyed mid-transfer stops it and waits for the worker; the
  // questions it asks meanwhile are answered without a box, so that the
  // worker is never left waiting for a window that is gone.
  // The flag is raised again at every turn: a worker that had not begun
  // clears it as it starts.
  transfer_->observer->Abandon();
  do {
    progressDialog_->stopFlag.Raise();
    QCoreApplication::sendPostedEvents(progressDialog_.get(), QEvent::MetaCall);
  } while (!transfer_->thread->wait(QDeadlineTimer(20)));
}

std::function<void()> MainWindow::Guarded(std::function<void()> handler) {
  return [this, handler = std::move(handler)] { ui::ShowingExceptions(services_.dialogs, handler); };
}

void MainWindow::CreateControls() {
  const QFont arial = ui::FontOf("Arial", 13);
  QWidget* client = Client();
  auto named = [&arial](QWidget* control, const char* name) {
    control->setObjectName(name);
    control->setFont(arial);
  };

  fileNameLabel = new QLabel(kSaveImageTo, client);
  named(fileNameLabel, "fileNameLabel");
  fileNameLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  fileNameBox = new ui::NameBox(client);
  named(fileNameBox, "fileNameBox");

  // Enter presses the button that has the focus, as Space does.
  browseButton = new QPushButton(kBrowse, client);
  named(browseButton, "browseButton");
  browseButton->setAutoDefault(true);

  selectionPanel = new ui::Panel(ui::Bevel::Lowered, ui::Bevel::Lowered, client);
  selectionPanel->setObjectName("selectionPanel");

  actionGroup = new ui::RadioGroup(kActionGroupCaption, selectionPanel);
  named(actionGroup, "actionGroup");
  actionGroup->AddButton(kSaveImageItem);
  actionGroup->AddButton(kRestoreImageItem);
  actionGroup->Buttons()->button(kSaveAction)->setChecked(true);
  actionGroup->setToolTip(kActionGroupHint);

  driveGroup = new ui::RadioGroup(kDriveGroupCaption, selectionPanel);
  named(driveGroup, "driveGroup");
  driveGroup->setToolTip(kDriveGroupHint);

  startButton = new QPushButton(kStartButtonDesignCaption, client);
  named(startButton, "startButton");
  startButton->setAutoDefault(true);

  outputArea = new QPlainTextEdit(client);
  outputArea->setObjectName("outputArea");
  outputArea->setReadOnly(true);
  outputArea->setLineWrapMode(QPlainTextEdit::NoWrap);
  outputArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  outputArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // One empty line, as a list of lines holding one empty string.
  outputArea->setPlainText("\n");

  outputHeading = new QLabel(kDiskFilesHeading, client);
  outputHeading->setObjectName("outputHeading");
  outputHeading->adjustSize();
  outputHeading->hide();
}

void MainWindow::CreateMenus() {
  auto* bar = new ui::MenuBar(this);
  bar->setObjectName("mainMenu");
  setMenuBar(bar);
  auto menu = [](QWidget* above, const char* name, const char* title) {
    QMenu* created = new QMenu(title, above);
    created->setObjectName(name);
    created->menuAction()->setObjectName(name);
    if (auto* parentMenu = qobject_cast<QMenu*>(above)) {
      parentMenu->addMenu(created);
    } else {
      qobject_cast<QMenuBar*>(above)->addMenu(created);
    }
    return created;
  };
  auto item = [this](QMenu* in, const char* name, const char* text, std::function<void()> handler = nullptr) {
    QAction* created = in->addAction(text);
    created->setObjectName(name);
    if (handler) connect(created, &QAction::triggered, this, Guarded(std::move(handler)));
    return created;
  };

  fileMenu = menu(bar, "fileMenu", "&File");
  openItem = item(fileMenu, "openItem", "&Open...", [this] { ChooseImageFile(core::FileDialogType::Open); });
  saveAsItem = item(fileMenu, "saveAsItem", "&Save  As...", [this] { ChooseImageFile(core::FileDialogType::Save); });
  fileMenu->addSeparator();
  driveAItem = item(fileMenu, "driveAItem", "&A: Drive", [this] { SelectDrive(drives::DriveLetter::A); });
  driveBItem = item(fileMenu, "driveBItem", "&B: Drive", [this] { SelectDrive(drives::DriveLetter::B); });
  fileMenu->addSeparator();
  exitItem = item(fileMenu, "exitItem", "E&xit", [this] { Exit(); });
  auto* drives = new QActionGroup(this);
  for (QAction* drive : {driveAItem, driveBItem}) {
    drive->setCheckable(true);
    drives->addAction(drive);
  }
  driveAItem->setChecked(true);

  editMenu = menu(bar, "editMenu", "&Edit");
  displayFilesMenu = menu(editMenu, "displayFilesMenu", "&Display Files");
  fromDiskItem = item(displayFilesMenu, "fromDiskItem", "From &Disk", [this] { ListDiskFiles(); });
  fromImageItem = item(displayFilesMenu, "fromImageItem", "From &Image", [this] { OnFromImageItemClick(); });
  filesInImageItem = item(editMenu, "filesInImageItem", "Files in &Image...", [this] {
    if (imageFileName.empty()) {
      services_.dialogs.ShowMessage(std::string(kSelectFileNameFirst));
      return;
    }
    ShowFilesOfImage(imageFileName);
  });
  filesOnDiskItem =
      item(editMenu, "filesOnDiskItem", "Files on Dis&k...", [this] { ShowFilesOnDisk(SelectedDrive()); });
  editMenu->addSeparator();
  formatAItem = item(editMenu, "formatAItem", "Format  &A: ", [this] { FormatDrive(drives::DriveLetter::A); });
  formatBItem = item(editMenu, "formatBItem", "Format  &B:", [this] { FormatDrive(drives::DriveLetter::B); });
  fromImageItem->setEnabled(false);

  optionsMenu = menu(bar, "optionsMenu", "&Options");
  saveImageMenu = menu(optionsMenu, "saveImageMenu", "&Save Image");
  saveFromAItem = item(saveImageMenu, "saveFromAItem", "Save From &A:",
                       [this] { RunOptionsCommand(kSaveAction, drives::DriveLetter::A); });
  saveFromBItem = item(saveImageMenu, "saveFromBItem", "Save From &B:",
                       [this] { RunOptionsCommand(kSaveAction, drives::DriveLetter::B); });
  restoreImageMenu = menu(optionsMenu, "restoreImageMenu", "&Restore Image");
  restoreToAItem = item(restoreImageMenu, "restoreToAItem", "Restore To &A:",
                        [this] { RunOptionsCommand(kRestoreAction, drives::DriveLetter::A); });
  restoreToBItem = item(restoreImageMenu, "restoreToBItem", "Restore To &B:",
                        [this] { RunOptionsCommand(kRestoreAction, drives::DriveLetter::B); });
  // Choosing the item turns its check mark and does nothing else.
  includeDescriptionItem = item(optionsMenu, "includeDescriptionItem", "&Include Description");
  includeDescriptionItem->setCheckable(true);
  editDescriptionItem = item(optionsMenu, "editDescriptionItem", "Edit &Description", [this] { EditDescription(); });
  rescueItem = item(optionsMenu, "rescueItem", "Res&cue...", [this] { ChooseRescue(); });
  imagePropertiesItem = item(optionsMenu, "imagePropertiesItem", "Image &Properties...", [this] { ShowProperties(); });

  helpMenu = menu(bar, "helpMenu", "&Help");
  helpItem = item(helpMenu, "helpItem", "&Help...", [this] { ShowHelp(); });
  aboutItem = item(helpMenu, "aboutItem", "&About...", [this] { ShowAbout(); });
}

void MainWindow::ConnectControls() {
  connect(fileNameBox, &QLineEdit::textChanged, this, Guarded([this] { FileNameEdited(); }));
  connect(fileNameBox, &ui::NameBox::exited, this, Guarded([this] { FileNameBoxExited(); }));
  connect(fileNameBox, &ui::NameBox::keyReleased, this,
          [this](int key) { ui::ShowingExceptions(services_.dialogs, [&] { OnFileNameBoxKeyUp(key); }); });
  connect(browseButton, &QPushButton::clicked, this, Guarded([this] { Browse(); }));
  outputArea->viewport()->installEventFilter(this);
  connect(startButton, &QPushButton::clicked, this, Guarded([this] { StartSelectedOperation(); }));
  // Every change of a selection, by the user or by the program, runs once.
  connect(actionGroup->Buttons(), &QButtonGroup::idToggled, this, [this](int, bool checked) {
    if (checked) ui::ShowingExceptions(services_.dialogs, [this] { ActionSelected(); });
  });
  connect(driveGroup->Buttons(), &QButtonGroup::idToggled, this, [this](int, bool checked) {
    if (checked) ui::ShowingExceptions(services_.dialogs, [this] { UpdateDriveSelection(); });
  });
}

void MainWindow::CreateOtherWindows() {
  aboutBox_ = std::make_unique<AboutBox>();
  helpWindow_ = std::make_unique<HelpWindow>(services_.desktop, services_.dialogs, services_.printer);
  progressDialog_ = std::make_unique<ProgressDialog>();
  // The progress dialog has an icon of its own.
  progressDialog_->setWindowIcon(ui::ProgressIcon());
  descriptionEditor_ = std::make_unique<DescriptionEditor>();
  rescueDialog_ = std::make_unique<RescueDialog>();
  windows_ = {aboutBox_.get(), helpWindow_.get(), progressDialog_.get(), descriptionEditor_.get(), rescueDialog_.get()};
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // While a save or a restore runs, the window stays, as its progress dialog
  // does: the transfer ends only through Cancel or its own end.
  if (TransferRunning()) {
    event->ignore();
    return;
  }
  SizedWindow::closeEvent(event);
  if (event->isAccepted()) QCoreApplication::exit(0);
}

int MainWindow::SelectedAction() const {
  return actionGroup->Buttons()->checkedId() == kRestoreAction ? kRestoreAction : kSaveAction;
}

// browseButton, the selection panel (driveGroup, then actionGroup),
// startButton, fileNameBox, outputArea.
void MainWindow::SetTabOrder() {
  std::vector<QWidget*> chain{browseButton};
  for (ui::RadioGroup* group : {driveGroup, actionGroup}) {
    for (QAbstractButton* button : group->Buttons()->buttons()) chain.push_back(button);
  }
  chain.insert(chain.end(), {startButton, fileNameBox, outputArea});
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) setTabOrder(chain[i], chain[i + 1]);
  browseButton->setFocus();
}

void MainWindow::SetUpWindow() {
  driveGroup->AddButton(kDriveAItem);
  if (services_.drives.LogicalDriveMask() & 2u) {
    driveGroup->AddButton(kDriveBItem);
  } else {
    for (QAction* item : {formatBItem, saveFromBItem, restoreToBItem, driveBItem}) item->setEnabled(false);
  }
  SetTabOrder();
  driveGroup->Buttons()->button(kDriveA)->setChecked(true);
  UpdateDriveSelection();

  const QSize screen = services_.desktop.ScreenSize();
  SetOuterSize(ScaledScreenSize(screen.width(), 3.4), ScaledScreenSize(screen.height(), 2.4));
  fileNameBox->setText(QString());
  startButton->setText(kSelectionCaptions[kSaveAction][kDriveA].button);
}

bool MainWindow::event(QEvent* event) {
  const bool handled = SizedWindow::event(event);
  if (isVisible() && QSize(OuterWidth(), OuterHeight()) != laidOutFor_) LayoutControls();
  return handled;
}

void MainWindow::LayoutControls() {
  const int W = OuterWidth();
  const int H = OuterHeight();
  laidOutFor_ = QSize(W, H);
  auto P = PercentOf;

  fileNameBox->setGeometry(P(W, 35), P(H, 6.9), P(W, 50.6), P(H, 6.9));
  browseButton->setGeometry(P(W, 87.8), fileNameBox->y(), P(W, 9.7), fileNameBox->height());
  outputArea->setGeometry(P(W, 2.4), fileNameBox->y(), P(W, 26.8), P(H, 57.7));
  selectionPanel->setGeometry(fileNameBox->x(), P(H, 25.2), fileNameBox->width(), P(H, 39.4));
  const int panelWidth = selectionPanel->width();
  const int panelHeight = selectionPanel->height();
  actionGroup->setGeometry(P(panelWidth, 7.1), P(panelHeight, 17.5), P(panelWidth, 38.2), P(panelHeight, 59));
  driveGroup->setGeometry(P(panelWidth, 64), actionGroup->y(), P(panelWidth, 26.4), actionGroup->height());
  startButton->setGeometry(P(W, 40.8), selectionPanel->y() + selectionPanel->height() + 15, P(W, 41),
                           fileNameBox->height());
  // The label's height keeps its caption clear of the box below it.
  fileNameLabel->setGeometry(fileNameBox->x(), fileNameBox->y() - P(H, 6), P(W, 34), P(H, 5));
  outputHeading->move(outputArea->x(), fileNameLabel->y());
}

void MainWindow::Exit() { close(); }

void MainWindow::ShowHelp() { ui::ExecModal(*helpWindow_); }

void MainWindow::ShowAbout() { ui::ExecModal(*aboutBox_); }

void MainWindow::SetSelectionCaptions(bool byActionGroup) {
  const SelectionCaptions& captions = kSelectionCaptions[SelectedAction()][drives::IndexOf(SelectedDrive())];
  startButton->setText(captions.button);
  // The progress dialog is created after this window: while the window is
  // being created there is no dialog to name yet.
  if (ProgressDialog* progress = windows_.progressDialog) {
    progress->setWindowTitle(byActionGroup ? captions.progressByActionGroup : captions.progress);
  }
}

void MainWindow::ActionSelected() {
  fileNameLabel->setText(SelectedAction() == kRestoreAction ? kRestoreImageFrom : kSaveImageTo);
  SetSelectionCaptions(true);
}

void MainWindow::UpdateDriveSelection() {
  (SelectedDrive() == drives::DriveLetter::A ? driveAItem : driveBItem)->setChecked(true);
  SetSelectionCaptions(false);
}

void MainWindow::SelectDrive(drives::DriveLetter drive) {
  driveGroup->Buttons()->button(drives::IndexOf(drive))->setChecked(true);
  UpdateDriveSelection();
}

drives::DriveLetter MainWindow::SelectedDrive() const {
  return driveGroup->Buttons()->checkedId() == kDriveB ? drives::DriveLetter::B : drives::DriveLetter::A;
}

bool MainWindow::CheckDiskInDrive(drives::DriveLetter drive) {
  return vornak::CheckDiskInDrive(services_.drives, services_.dialogs, [this] { services_.desktop.Beep(); },
                                  drive, diskHeader);
}

Confirmation MainWindow::ConfirmOperation(int action, const std::string& driveText) {
  std::string text;
  if (action == kSaveAction) {
    text = SaveConfirmationText(driveText, imageFileName);
  } else {
    // Only a file can be opened: a folder of that name counts as missing.
    const std::optional<ImageHeader> header = ReadImageHeader(imageFileName, services_.files);
    if (!header) {
      services_.dialogs.ShowMessage(std::string(kErrorOpeningFile) + imageFileName);
      return Confirmation::Failed;
    }
    text = RestoreConfirmationText(imageFileName, driveText, header->FormatNameText());
  }
  const Button answer = services_.dialogs.Ask(
      {DialogKind::Application, kApplicationTitle, text, {Button::Ok, Button::Cancel}});
  return answer == Button::Ok ? Confirmation::Ok : Confirmation::Cancel;
}

bool MainWindow::ConfirmOverwrite() {
  return services_.dialogs.Ask({DialogKind::Warning, "", OverwriteQuestionText(), {Button::Yes, Button::No}}) ==
         Button::Yes;
}

bool MainWindow::ConfirmMapOverwrite(const std::string& map) {
  return services_.dialogs.Ask({DialogKind::Warning, "", MapOverwriteQuestionText(map), {Button::Yes, Button::No}}) ==
         Button::Yes;
}

void MainWindow::FileNameEdited() { imageFileName = ui::ToPath(fileNameBox->text()); }

void MainWindow::FileNameBoxExited() {
  // A press of the mouse on a button moved the focus: the name is completed
  // and listed first, and only then does the button run. A message of the
  // listing takes the release of that press, as a modal box takes the mouse;
  // the click it began is then made once the listing is done.
  QWidget* next = QApplication::focusWidget();
  const bool pressed = (QGuiApplication::mouseButtons() & Qt::LeftButton) != 0;
  ApplyFileNameEntry();
  const bool released = (QGuiApplication::mouseButtons() & Qt::LeftButton) == 0;
  if (!pressed || !released) return;
  for (QPushButton* button : {startButton, browseButton}) {
    if (next == button) QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
  }
}

void MainWindow::OnFileNameBoxKeyUp(int key) {
  if (key == Qt::Key_Return) ApplyFileNameEntry();
}

void MainWindow::Browse() {
  ChooseImageFile(SelectedAction() == kRestoreAction ? core::FileDialogType::Open
                                                     : core::FileDialogType::Save);
}

void MainWindow::TakeExistingImage() {
  if (!files::FileExists(imageFileName, services_.files)) return;
  outputArea->clear();
  Result<std::string> listed = ListImage();
  imageDescription = listed ? *listed : std::string();
  // A file that is no image has no description to show in the editor either.
  if (!listed && windows_.descriptionEditor != nullptr) windows_.descriptionEditor->descriptionBox->clear();
}

void MainWindow::ApplyFileNameEntry() {
  if (fileNameBox->text().isEmpty()) {
    fromImageItem->setEnabled(false);
    return;
  }
  AddDefaultExtension();
  fromImageItem->setEnabled(true);
  TakeExistingImage();
}

void MainWindow::AddDefaultExtension() {
  const QString name = fileNameBox->text();
  if (name.contains('.')) return;
  fileNameBox->setText(name + "." + QString::fromLatin1(kDefaultExtension.data(), kDefaultExtension.size()));
  imageFileName = ui::ToPath(fileNameBox->text());
}

void MainWindow::ChooseImageFile(core::FileDialogType type) {
  core::FileDialogRequest request;
  request.type = type;
  request.defaultExtension = std::string(kDefaultExtension);
  if (type == core::FileDialogType::Save) {
    request.filter = kSaveDialogFilter;
    request.noReadOnlyReturn = true;
  } else {
    request.filter = kOpenDialogFilter;
  }
  if (std::optional<std::string> chosen = services_.dialogs.ChooseFile(request)) {
    fileNameBox->setText(FromPath(*chosen));
  }
  imageFileName = ui::ToPath(fileNameBox->text());
  if (imageFileName.empty()) {
    fromImageItem->setEnabled(false);
    return;
  }
  fromImageItem->setEnabled(true);
  TakeExistingImage();
}

Result<std::string> MainWindow::ListImage() {
  Result<std::string> listed = ListImageFiles(imageFileName, *output_, services_.files);
  listedImage_ = listed ? imageFileName : std::string();
  if (!listed) services_.dialogs.ShowMessage(listed.message());
  return listed;
}

void MainWindow::OnFromImageItemClick() {
  if (imageFileName.empty()) return;
  outputArea->clear();
  (void)ListImage();
}

void MainWindow::ListDiskFiles() {
  if (!DrivesFree()) return;
  outputArea->clear();
  listedImage_.clear();
  const std::optional<std::vector<fat::DiskEntry>> entries = services_.drives.ListRootDirectory(SelectedDrive());
  if (!entries || entries->empty()) return;
  // The drive layer gives names in UTF-8, long names and short ones alike.
  for (const fat::DiskEntry& entry : *entries) {
    ui::AppendLine(*outputArea, FromText(fat::ListingLine(entry)));
  }
  output_->ShowHeading(kDiskFilesHeading);
}

void MainWindow::FormatDrive(drives::DriveLetter drive) {
  if (!DrivesFree()) return;
  ui::FormatDialog dialog(services_.drives, services_.dialogs, drive);
  ui::ExecModal(dialog);
}

void MainWindow::ShowProperties() {
  if (imageFileName.empty()) {
    services_.dialogs.ShowMessage(std::string(kSelectFileNameFirst));
    return;
  }
  ShowImageProperties(this, services_.dialogs, imageFileName, services_.files);
}

FilesWindow* MainWindow::ShowFilesOfImage(const std::string& path) {
  if (path.empty()) return nullptr;
  return ShowFilesWindow(new FilesWindow({path, std::nullopt, nullptr}, this));
}

FilesWindow* MainWindow::ShowFilesOnDisk(drives::DriveLetter letter) {
  if (!DrivesFree()) return nullptr;
  drives::Drive* drive = services_.driveTable.At(letter);
  if (drive == nullptr) {
    services_.dialogs.ShowMessage(std::string(kNoDriveThere) + drives::DriveText(letter));
    return nullptr;
  }
  return ShowFilesWindow(new FilesWindow({"", letter, drive}, this));
}

FilesWindow* MainWindow::ShowFilesWindow(FilesWindow* files) {
  files->setAttribute(Qt::WA_DeleteOnClose);
  const auto withDeleted = [files] { return files->showDeletedBox->isChecked(); };
  connect(files, &FilesWindow::extractRequested, files, [this, files, withDeleted](const std::vector<int>& nodes) {
    ui::ShowingExceptions(services_.dialogs, [&] {
      ui::ExtractNodes(services_.dialogs, files->SourceDisk(), files->Tree(), nodes, withDeleted());
    });
  });
  connect(files, &FilesWindow::propertiesRequested, files, [this, files] {
    ui::ShowingExceptions(services_.dialogs, [&] {
      ShowImageProperties(files, services_.dialogs, files->Source().imagePath, services_.files);
    });
  });
  // The copies a drag hands out live as long as the window.
  files->dragData = [files, withDeleted, cache = std::make_shared<ui::DragCache>()](const std::vector<int>& nodes) {
    return ui::DragDataFor(*cache, files->SourceDisk(), files->Tree(), nodes, withDeleted());
  };
  emit filesWindowOpened(files);
  files->show();
  files->raise();
  files->activateWindow();
  return files;
}

bool MainWindow::FilesWindowReadsADrive() const {
  for (const FilesWindow* files : findChildren<FilesWindow*>(Qt::FindDirectChildrenOnly)) {
    if (files->Reading() && files->Source().driveToRead != nullptr) return true;
  }
  return false;
}

bool MainWindow::DrivesFree() {
  if (!FilesWindowReadsADrive()) return true;
  services_.dialogs.ShowMessage(kFilesWindowReadsTheDrive);
  return false;
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == outputArea->viewport() && event->type() == QEvent::MouseButtonDblClick && !listedImage_.empty()) {
    const std::string image = listedImage_;
    ui::ShowingExceptions(services_.dialogs, [&] { ShowFilesOfImage(image); });
    return true;
  }
  return SizedWindow::eventFilter(watched, event);
}

void MainWindow::EditDescription() {
  if (!files::FileExists(imageFileName, services_.files)) return;
  const DescriptionAnswer answer = AskForDescription(windows_.descriptionEditor, imageDescription, services_.dialogs);
  imageDescription = answer.text;
  if (!answer.accepted) return;
  // One rewrite replaces the old block by the new one; when it fails the
  // file keeps its payload and its old description.
  if (Status replaced = ReplaceDescription(imageFileName, imageDescription, services_.files); !replaced) {
    services_.dialogs.ShowMessage(replaced.message());
  }
}

void MainWindow::ChooseRescue() {
  if (windows_.rescueDialog != nullptr) rescue = AskForRescue(*windows_.rescueDialog, rescue);
}

void MainWindow::StartSelectedOperation() { RunOperation(SelectedAction(), SelectedDrive()); }

void MainWindow::RunOptionsCommand(int action, drives::DriveLetter drive) {
  driveGroup->Buttons()->button(drives::IndexOf(drive))->setChecked(true);
  actionGroup->Buttons()->button(action)->setChecked(true);
  SetSelectionCaptions(false);
  RunOperation(action, drive);
}

void MainWindow::RunOperation(int action, drives::DriveLetter letter) {
  if (!DrivesFree()) return;
  if (!CheckDiskInDrive(letter)) return;
  if (ConfirmOperation(action, DriveText(letter)) != Confirmation::Ok) return;
  // A save that could not write its image is refused before the disk is read.
  if (action == kSaveAction && !imageFileName.empty()) {
    const drives::Drive* drive = services_.driveTable.At(letter);
    const std::optional<std::string> drivePath = drive != nullptr ? std::optional(drive->Path()) : std::nullopt;
    if (Status writable = CheckSaveTarget(drivePath, DriveText(letter), imageFileName, services_.files);
        !writable) {
      services_.dialogs.ShowMessage(writable.message());
      return;
    }
    if (const std::optional<std::string> map = RescueMapName()) {
      if (Status writable = CheckMapTarget(drivePath, DriveText(letter), *map); !writable) {
        services_.dialogs.ShowMessage(writable.message());
        return;
      }
    }
  }
  // Only a file counts as existing: a folder of that name is no image to replace.
  if (action == kSaveAction && files::FileExists(imageFileName, services_.files) && !ConfirmOverwrite()) {
    return;
  }
  if (const std::optional<std::string> map = RescueMapName();
      action == kSaveAction && map && files::FileExists(*map, services_.files) && !ConfirmMapOverwrite(*map)) {
    return;
  }
  StartOperation();
}

std::optional<std::string> MainWindow::RescueMapName() const {
  if (!rescue.keepMap || imageFileName.empty()) return std::nullopt;
  return imageFileName + std::string(kMapExtension);
}

Status MainWindow::CheckMapTarget(const std::optional<std::string>& drivePath, const std::string& driveText,
                                  const std::string& map) {
  if (files::SameFile(map, imageFileName, services_.files)) return Failure{MapIsTheImageText(map)};
  // A folder, a device or a pipe of that name is no map to replace.
  Result<std::string> real = services_.files.FollowLinks(map);
  if (!real) return real.failure();
  if (const files::EntryKind kind = services_.files.Kind(*real);
      kind != files::EntryKind::File && kind != files::EntryKind::Missing) {
    return Failure{MapNotAFileText(map)};
  }
  return CheckSaveTarget(drivePath, driveText, map, services_.files);
}

void MainWindow::SetLocked(bool locked) {
  startButton->setEnabled(!locked);
  browseButton->setEnabled(!locked);
  for (QMenu* menu : {fileMenu, editMenu, optionsMenu, helpMenu}) menu->menuAction()->setVisible(!locked);
}

void MainWindow::StartOperation() {
  // One transfer at a time: the locked window offers no way to a second.
  if (TransferRunning()) return;
  // The operation works on the name the user confirmed; the box stays
  // editable meanwhile, and what is typed there is for the next operation.
  const std::string fileName = imageFileName;
  SetLocked(true);
  listedImage_.clear();
  // Until the worker runs, the window comes back however this ends, an
  // exception included.
  AtScopeEnd unlock([this] { EndTransfer(); });

  if (fileName.empty()) {
    services_.dialogs.ShowMessage(std::string(kSelectFileNameFirst));
    return;
  }
  if (windows_.progressDialog == nullptr) return;
  ProgressDialog& progress = *windows_.progressDialog;
  drives::Drive* drive = services_.driveTable.At(SelectedDrive());
  if (drive == nullptr) return;
  auto transfer = std::make_unique<Transfer>();
  transfer->saving = SelectedAction() == kSaveAction;
  transfer->letter = SelectedDrive();
  if (transfer->saving) {
    if (includeDescriptionItem->isChecked()) {
      imageDescription = AskForDescription(windows_.descriptionEditor, imageDescription, services_.dialogs).text;
    }
    transfer->save.header = diskHeader;
    transfer->save.fileName = fileName;
    transfer->save.description = imageDescription;
    transfer->save.includeDescription = includeDescriptionItem->isChecked();
    transfer->save.retries = rescue.furtherPasses;
    transfer->map = RescueMapName();
    // Another program writing the image or its map is said before the disk
    // is read, not after.
    for (const auto& [name, lock] : {std::pair{std::optional(fileName), &transfer->lock},
                                     std::pair{transfer->map, &transfer->mapLock}}) {
      if (!name) continue;
      Result<files::WriteLock> locked = files::LockForWriting(*name, services_.files);
      if (!locked) {
        services_.dialogs.ShowMessage(locked.message());
        return;
      }
      *lock = std::move(*locked);
    }
  }

  progress.transferFinished = false;
  transfer->observer = std::make_unique<WindowTransferObserver>(*this, progress, transfer->save.retries + 1);
  Transfer& running = *transfer;
  StopFlag& stop = progress.stopFlag;
  files::FileSystem& files = services_.files;
  const uint8_t formatCode = diskHeader.FormatCode;
  running.thread.reset(QThread::create([&running, drive, &stop, &files, formatCode, fileName] {
    try {
      if (running.saving) {
        MappedSave saved = SaveDiskImageWithMap(*drive, running.save, running.map, *running.observer, stop, files);
        running.report = std::move(saved.report);
        running.mapWritten = std::move(saved.map);
      } else {
        running.report = RestoreDiskImage(*drive, formatCode, fileName, *running.observer, stop, files);
      }
    } catch (...) {
      running.failure = std::current_exception();
    }
  }));
  // The end is shown on this thread, after every call the observer queued.
  connect(running.thread.get(), &QThread::finished, this, [this] { TransferEnded(); }, Qt::QueuedConnection);
  transfer_ = std::move(transfer);
  transfer_->thread->start();
  unlock.Dismiss();
}

void MainWindow::TransferEnded() {
  transfer_->thread->wait();
  const std::exception_ptr failure = transfer_->failure;
  if (failure) {
    // As a handler's exception is: the window comes back, then the box.
    EndTransfer();
    ui::ShowException(services_.dialogs, failure);
    return;
  }
  ui::ShowingExceptions(services_.dialogs, [this] {
    AtScopeEnd unlock([this] { EndTransfer(); });
    ProgressDialog& progress = *windows_.progressDialog;
    const Transfer& transfer = *transfer_;
    const TransferReport& report = transfer.report;
    // The bar of a transfer that ran ends full; a restore's percentage reads 0% again.
    const bool ran = report.end != TransferEnd::ImageRefused && report.end != TransferEnd::DiskRefused &&
                     report.end != TransferEnd::OutOfMemory;
    if (ran) {
      progress.progressBar->setValue(progress.progressBar->maximum());
      if (!transfer.saving) progress.ShowPercent("0%");
    }
    for (const std::string& message : ReportMessages(transfer.saving ? TransferKind::Save : TransferKind::Restore,
                                                     DriveText(transfer.letter), report)) {
      services_.dialogs.ShowMessage(message);
    }
    if (transfer.saving) ShowRescueEnd();
  });
}

void MainWindow::ShowRescueEnd() {
  const Transfer& transfer = *transfer_;
  const TransferReport& report = transfer.report;
  if (!report.imageWritten) return;
  if (transfer.save.retries > 0) {
    for (const std::string& line : RescueSummaryLines(report)) output_->AppendLine(line);
  }
  const std::string& image = transfer.save.fileName;
  if (!transfer.mapWritten) {
    services_.dialogs.ShowMessage(MapNotWrittenText(transfer.mapWritten, image));
  } else if (transfer.map && report.end == TransferEnd::Stopped) {
    // A save stopped with a map kept the sectors read so far: where they are.
    services_.dialogs.ShowMessage("Cancelled: " + KeptOnStopText(image, *transfer.map) + ".");
  }
}

void MainWindow::EndTransfer() {
  if (ProgressDialog* progress = windows_.progressDialog) {
    progress->transferFinished = true;
    progress->close();
  }
  SetLocked(false);
  transfer_.reset();
  emit transferFinished();
}

}  // namespace vornak
