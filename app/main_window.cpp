#include "app/main_window.h"

#include <QApplication>
#include <QGuiApplication>

#include "app/texts.h"
#include "description/description.h"
#include "description/forms/description_editor.h"
#include "help/about_box.h"
#include "help/help_window.h"
#include "platform/forms/application.h"
#include "platform/forms/format_dialog.h"
#include "platform/forms/text.h"
#include "transfer/forms/progress_dialog.h"
#include "transfer/questions.h"
#include "transfer/sector_transfer.h"

namespace vornak {

using forms::FromText;
using forms::FromPath;
using forms::MenuItem;
using platform::Button;
using platform::DialogKind;

int PercentOf(int a, double p) {
  return static_cast<int>(static_cast<long double>(a) * static_cast<long double>(p) * 0.01L);
}

int ScaledScreenSize(int pixels, double factor) {
  return static_cast<int>(static_cast<long double>(pixels / 4) * static_cast<long double>(factor));
}

void OutputAreaWriter::AppendLine(const std::string& line) { area_.Append(FromText(line)); }

void OutputAreaWriter::ShowHeading(const std::string& caption) {
  heading_.SetCaption(FromText(caption));
  heading_.show();
}

namespace {

// What a running save or restore reaches of the windows: the progress dialog,
// the output area, the "Include Description" check mark, the message boxes,
// and the application's processing of window messages.
class WindowTransferHost final : public TransferHost {
 public:
  WindowTransferHost(MainWindow& window, ProgressDialog& progress) : window_(window), progress_(progress) {}

  void SetProgressRange(int maximum) override {
    progress_.progressBar->setMinimum(0);
    progress_.progressBar->setMaximum(maximum);
  }
  void SetProgressPosition(int position) override { progress_.progressBar->setValue(position); }
  void SetPercentCaption(const std::string& caption) override {
    progress_.percentLabel->SetCaption(FromText(caption));
  }
  void ShowProgress() override {
    progress_.Show();
    progress_.cancelButton->setFocus();
  }
  void ClearOutput() override { window_.outputArea->Clear(); }
  void AppendOutput(const std::string& line) override { window_.Output().AppendLine(line); }
  bool IncludeDescription() override { return window_.includeDescriptionItem->Checked(); }
  platform::Dialogs& Dialogs() override { return window_.Dialogs(); }
  void ProcessMessages() override {
    if (forms::Application* application = forms::Application::Current()) application->ProcessMessages();
  }

 private:
  MainWindow& window_;
  ProgressDialog& progress_;
};

}  // namespace

MainWindow::MainWindow(const Services& services, const Windows& windows)
    : Form("mainWindow"), services_(services), windows_(windows) {
  SetCaption(kApplicationTitle);
  SetBorderStyle(forms::BorderStyle::Sizeable);
  SetPosition(forms::Position::ScreenCenter);
  SetWindowFont(forms::FontOf("MS Sans Serif", 13));
  CreateControls();
  CreateMenus();
  output_ = std::make_unique<OutputAreaWriter>(*outputArea, *outputHeading);
  OnResize = [this] { OnWindowResize(); };
  forms::Guarded([this] { OnWindowCreate(); });
}

MainWindow::~MainWindow() = default;

void MainWindow::CreateControls() {
  const QFont arial = forms::FontOf("Arial", 13);
  QWidget* client = Client();

  fileNameLabel = new forms::Label(client);
  fileNameLabel->setObjectName("fileNameLabel");
  fileNameLabel->setFont(arial);
  fileNameLabel->SetAutoSize(false);
  fileNameLabel->SetCaption(kSaveImageTo);

  fileNameBox = new forms::LineEdit(client);
  fileNameBox->setObjectName("fileNameBox");
  fileNameBox->setFont(arial);
  fileNameBox->OnChange = [this] { OnFileNameBoxChange(); };
  fileNameBox->OnExit = [this] { OnFileNameBoxExit(); };
  fileNameBox->OnKeyUp = [this](int key) { OnFileNameBoxKeyUp(key); };

  browseButton = new forms::PushButton(client);
  browseButton->setObjectName("browseButton");
  browseButton->setFont(arial);
  browseButton->SetCaption(kBrowse);
  browseButton->OnClick = [this] { OnBrowseButtonClick(); };

  selectionPanel = new forms::Panel(client);
  selectionPanel->setObjectName("selectionPanel");
  selectionPanel->SetBevels(forms::Bevel::Lowered, forms::Bevel::Lowered);

  actionGroup = new forms::RadioGroup(selectionPanel);
  actionGroup->setObjectName("actionGroup");
  actionGroup->setFont(arial);
  actionGroup->SetCaption(kActionGroupCaption);
  actionGroup->AddItem(kSaveImageItem);
  actionGroup->AddItem(kRestoreImageItem);
  actionGroup->SetItemIndex(kSaveAction);
  actionGroup->setToolTip(kActionGroupHint);
  actionGroup->OnClick = [this] { OnActionGroupClick(); };

  driveGroup = new forms::RadioGroup(selectionPanel);
  driveGroup->setObjectName("driveGroup");
  driveGroup->setFont(arial);
  driveGroup->SetCaption(kDriveGroupCaption);
  driveGroup->setToolTip(kDriveGroupHint);
  driveGroup->OnClick = [this] { OnDriveGroupClick(); };

  startButton = new forms::PushButton(client);
  startButton->setObjectName("startButton");
  startButton->setFont(arial);
  startButton->SetCaption(kStartButtonDesignCaption);
  startButton->OnClick = [this] { OnStartButtonClick(); };

  outputArea = new forms::TextEdit(client);
  outputArea->setObjectName("outputArea");
  outputArea->SetReadOnly(true);
  outputArea->SetWordWrap(false);
  outputArea->SetScrollBars(forms::ScrollBars::Both);
  outputArea->SetLines({QString()});

  outputHeading = new forms::Label(client);
  outputHeading->setObjectName("outputHeading");
  outputHeading->SetCaption(kDiskFilesHeading);
  outputHeading->hide();
}

void MainWindow::CreateMenus() {
  mainMenu = new forms::MainMenu(this, "mainMenu");
  auto item = [this](const char* name, const char* caption, forms::Event handler = nullptr) {
    auto* created = new MenuItem(this, name, caption);
    created->OnClick = std::move(handler);
    return created;
  };

  fileMenu = item("fileMenu", "&File");
  openItem = &fileMenu->Add(*item("openItem", "&Open...", [this] { OnOpenItemClick(); }));
  saveAsItem = &fileMenu->Add(*item("saveAsItem", "&Save  As...", [this] { OnSaveAsItemClick(); }));
  fileMenu->AddSeparator();
  driveAItem = &fileMenu->Add(*item("driveAItem", "&A: Drive", [this] { OnDriveAItemClick(); }));
  driveBItem = &fileMenu->Add(*item("driveBItem", "&B: Drive", [this] { OnDriveBItemClick(); }));
  fileMenu->AddSeparator();
  exitItem = &fileMenu->Add(*item("exitItem", "E&xit", [this] { OnExitItemClick(); }));
  driveAItem->SetChecked(true);

  editMenu = item("editMenu", "&Edit");
  displayFilesMenu = &editMenu->Add(*item("displayFilesMenu", "&Display Files"));
  fromDiskItem = &displayFilesMenu->Add(*item("fromDiskItem", "From &Disk", [this] { OnFromDiskItemClick(); }));
  fromImageItem = &displayFilesMenu->Add(*item("fromImageItem", "From &Image", [this] { OnFromImageItemClick(); }));
  editMenu->AddSeparator();
  formatAItem = &editMenu->Add(*item("formatAItem", "Format  &A: ", [this] { OnFormatAItemClick(); }));
  formatBItem = &editMenu->Add(*item("formatBItem", "Format  &B:", [this] { OnFormatBItemClick(); }));
  fromImageItem->SetEnabled(false);

  optionsMenu = item("optionsMenu", "&Options");
  saveImageMenu = &optionsMenu->Add(*item("saveImageMenu", "&Save Image"));
  saveFromAItem = &saveImageMenu->Add(*item("saveFromAItem", "Save From &A:", [this] { OnSaveFromAItemClick(); }));
  saveFromBItem = &saveImageMenu->Add(*item("saveFromBItem", "Save From &B:", [this] { OnSaveFromBItemClick(); }));
  restoreImageMenu = &optionsMenu->Add(*item("restoreImageMenu", "&Restore Image"));
  restoreToAItem =
      &restoreImageMenu->Add(*item("restoreToAItem", "Restore To &A:", [this] { OnRestoreToAItemClick(); }));
  restoreToBItem =
      &restoreImageMenu->Add(*item("restoreToBItem", "Restore To &B:", [this] { OnRestoreToBItemClick(); }));
  includeDescriptionItem = &optionsMenu->Add(
      *item("includeDescriptionItem", "&Include Description", [this] { OnIncludeDescriptionItemClick(); }));
  editDescriptionItem = &optionsMenu->Add(
      *item("editDescriptionItem", "Edit &Description", [this] { OnEditDescriptionItemClick(); }));

  helpMenu = item("helpMenu", "&Help");
  helpItem = &helpMenu->Add(*item("helpItem", "&Help...", [this] { OnHelpItemClick(); }));
  aboutItem = &helpMenu->Add(*item("aboutItem", "&About...", [this] { OnAboutItemClick(); }));

  for (MenuItem* menu : {fileMenu, editMenu, optionsMenu, helpMenu}) mainMenu->Add(*menu);
  SetMainMenu(*mainMenu);
}

// browseButton, the selection panel (driveGroup, then actionGroup),
// startButton, fileNameBox, outputArea.
void MainWindow::SetTabOrder() {
  std::vector<QWidget*> chain{browseButton};
  for (forms::RadioGroup* group : {driveGroup, actionGroup}) {
    for (int i = 0; i < group->ItemCount(); ++i) chain.push_back(group->Button(i));
  }
  chain.insert(chain.end(), {startButton, fileNameBox, outputArea});
  for (std::size_t i = 0; i + 1 < chain.size(); ++i) setTabOrder(chain[i], chain[i + 1]);
  browseButton->setFocus();
}

void MainWindow::OnWindowCreate() {
  if (services_.drives.LogicalDriveMask() & 2u) {
    driveGroup->AddItem(kDriveAItem);
    driveGroup->AddItem(kDriveBItem);
  } else {
    driveGroup->AddItem(kDriveAItem);
    for (MenuItem* item : {formatBItem, saveFromBItem, restoreToBItem, driveBItem}) item->SetEnabled(false);
  }
  SetTabOrder();
  driveGroup->SetItemIndex(kDriveA);

  const QSize screen = services_.desktop.ScreenSize();
  SetOuterSize(ScaledScreenSize(screen.width(), 3.4), ScaledScreenSize(screen.height(), 2.4));
  fileNameBox->setText(QString());
  startButton->SetCaption(kSelectionCaptions[kSaveAction][kDriveA].button);
}

bool MainWindow::event(QEvent* event) {
  const bool handled = Form::event(event);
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

void MainWindow::OnExitItemClick() {
  if (forms::Application* application = forms::Application::Current()) application->Terminate();
}

void MainWindow::OnHelpItemClick() {
  if (windows_.helpWindow != nullptr) windows_.helpWindow->ShowModal();
}

void MainWindow::OnAboutItemClick() {
  if (windows_.aboutBox != nullptr) windows_.aboutBox->ShowModal();
}

void MainWindow::SetSelectionCaptions(bool byActionGroup) {
  const int action = actionGroup->ItemIndex() == kRestoreAction ? kRestoreAction : kSaveAction;
  const int drive = driveGroup->ItemIndex() == kDriveB ? kDriveB : kDriveA;
  const SelectionCaptions& captions = kSelectionCaptions[action][drive];
  startButton->SetCaption(captions.button);
  // The progress dialog is created after this window: while the window is
  // being created there is no dialog to name yet.
  if (ProgressDialog* progress = windows_.progressDialog) {
    progress->SetCaption(byActionGroup ? captions.progressByActionGroup : captions.progress);
  }
}

void MainWindow::OnActionGroupClick() {
  fileNameLabel->SetCaption(actionGroup->ItemIndex() == kRestoreAction ? kRestoreImageFrom : kSaveImageTo);
  SetSelectionCaptions(true);
}

void MainWindow::UpdateDriveSelection() {
  const bool driveA = driveGroup->ItemIndex() != kDriveB;
  driveAItem->SetChecked(driveA);
  driveBItem->SetChecked(!driveA);
  SetSelectionCaptions(false);
}

void MainWindow::OnDriveAItemClick() {
  driveGroup->SetItemIndex(kDriveA);
  UpdateDriveSelection();
}

void MainWindow::OnDriveBItemClick() {
  driveGroup->SetItemIndex(kDriveB);
  UpdateDriveSelection();
}

bool MainWindow::CheckDiskInDrive(int driveNumber) {
  return vornak::CheckDiskInDrive(services_.drives, services_.dialogs, [this] { services_.desktop.Beep(); },
                                  driveNumber, diskHeader);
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

void MainWindow::OnFileNameBoxChange() { imageFileName = forms::ToPath(fileNameBox->text()); }

void MainWindow::OnFileNameBoxExit() {
  // A press of the mouse on a button moved the focus: the name is completed
  // and listed first, and only then does the button run. A message of the
  // listing takes the release of that press, as a modal box takes the mouse;
  // the click it began is then made once the listing is done.
  QWidget* next = QApplication::focusWidget();
  const bool pressed = (QGuiApplication::mouseButtons() & Qt::LeftButton) != 0;
  ApplyFileNameEntry();
  const bool released = (QGuiApplication::mouseButtons() & Qt::LeftButton) == 0;
  if (!pressed || !released) return;
  for (forms::PushButton* button : {startButton, browseButton}) {
    if (next == button) QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
  }
}

void MainWindow::OnFileNameBoxKeyUp(int key) {
  if (key == forms::kKeyReturn) ApplyFileNameEntry();
}

void MainWindow::OnBrowseButtonClick() {
  ChooseImageFile(actionGroup->ItemIndex() == kRestoreAction ? platform::FileDialogType::Open
                                                             : platform::FileDialogType::Save);
}

void MainWindow::TakeExistingImage() {
  if (!platform::FileExists(imageFileName, services_.files)) return;
  outputArea->Clear();
  Result<std::string> listed = ListImage();
  imageDescription = listed ? *listed : std::string();
  // A file that is no image has no description to show in the editor either.
  if (!listed && windows_.descriptionEditor != nullptr) windows_.descriptionEditor->descriptionBox->Clear();
}

void MainWindow::ApplyFileNameEntry() {
  if (fileNameBox->text().isEmpty()) {
    fromImageItem->SetEnabled(false);
    return;
  }
  AddDefaultExtension();
  fromImageItem->SetEnabled(true);
  TakeExistingImage();
}

void MainWindow::AddDefaultExtension() {
  const QString name = fileNameBox->text();
  if (name.contains('.')) return;
  fileNameBox->setText(name + "." + QString::fromLatin1(kDefaultExtension.data(), kDefaultExtension.size()));
  imageFileName = forms::ToPath(fileNameBox->text());
}

void MainWindow::ChooseImageFile(platform::FileDialogType type) {
  platform::FileDialogRequest request;
  request.type = type;
  request.defaultExtension = std::string(kDefaultExtension);
  if (type == platform::FileDialogType::Save) {
    request.filter = kSaveDialogFilter;
    request.noReadOnlyReturn = true;
  } else {
    request.filter = kOpenDialogFilter;
  }
  if (std::optional<std::string> chosen = services_.dialogs.ChooseFile(request)) {
    fileNameBox->setText(FromPath(*chosen));
  }
  imageFileName = forms::ToPath(fileNameBox->text());
  if (imageFileName.empty()) {
    fromImageItem->SetEnabled(false);
    return;
  }
  fromImageItem->SetEnabled(true);
  TakeExistingImage();
}

Result<std::string> MainWindow::ListImage() {
  Result<std::string> listed = ListImageFiles(imageFileName, *output_, services_.files);
  if (!listed) services_.dialogs.ShowMessage(listed.message());
  return listed;
}

void MainWindow::OnFromImageItemClick() {
  if (imageFileName.empty()) return;
  outputArea->Clear();
  (void)ListImage();
}

void MainWindow::ListDiskFiles() {
  outputArea->Clear();
  const std::optional<std::vector<platform::DiskEntry>> entries =
      services_.drives.ListRootDirectory(driveGroup->ItemIndex() == kDriveB ? kDriveB : kDriveA);
  if (!entries || entries->empty()) return;
  // The drive layer gives names in UTF-8, long names and short ones alike.
  for (const platform::DiskEntry& entry : *entries) {
    outputArea->Append(FromText(platform::ListingLine(entry)));
  }
  output_->ShowHeading(kDiskFilesHeading);
}

void MainWindow::FormatDrive(int driveIndex) {
  forms::FormatDialog dialog(services_.drives, services_.dialogs, driveIndex);
  dialog.ShowModal();
}

void MainWindow::OnIncludeDescriptionItemClick() {
  includeDescriptionItem->SetChecked(!includeDescriptionItem->Checked());
}

void MainWindow::OnEditDescriptionItemClick() {
  if (!platform::FileExists(imageFileName, services_.files)) return;
  const DescriptionAnswer answer = AskForDescription(windows_.descriptionEditor, imageDescription, services_.dialogs);
  imageDescription = answer.text;
  if (!answer.accepted) return;
  // One rewrite replaces the old block by the new one; when it fails the
  // file keeps its payload and its old description.
  if (Status replaced = ReplaceDescription(imageFileName, imageDescription, services_.files); !replaced) {
    services_.dialogs.ShowMessage(replaced.message());
  }
}

void MainWindow::OnStartButtonClick() { RunOperation(actionGroup->ItemIndex(), driveGroup->ItemIndex()); }

void MainWindow::RunOptionsCommand(int action, int driveIndex) {
  driveGroup->SetItemIndex(driveIndex);
  actionGroup->SetItemIndex(action);
  SetSelectionCaptions(false);
  RunOperation(action, driveIndex);
}

void MainWindow::RunOperation(int action, int driveIndex) {
  if (!CheckDiskInDrive(driveIndex + 1)) return;
  if (ConfirmOperation(action, DriveText(driveIndex)) != Confirmation::Ok) return;
  // A save that could not write its image is refused before the disk is read.
  if (action == kSaveAction && !imageFileName.empty()) {
    if (Status writable = CheckSaveTarget(driveIndex, imageFileName, services_.files); !writable) {
      services_.dialogs.ShowMessage(writable.message());
      return;
    }
  }
  // Only a file counts as existing: a folder of that name is no image to replace.
  if (action == kSaveAction && platform::FileExists(imageFileName, services_.files) && !ConfirmOverwrite()) {
    return;
  }
  StartOperation();
}

void MainWindow::SetLocked(bool locked) {
  startButton->setEnabled(!locked);
  browseButton->setEnabled(!locked);
  for (MenuItem* menu : {fileMenu, editMenu, optionsMenu, helpMenu}) menu->SetVisible(!locked);
}

void MainWindow::StartOperation() {
  // The operation works on the name the user confirmed; the box stays
  // editable meanwhile, and what is typed there is for the next operation.
  const std::string fileName = imageFileName;
  SetLocked(true);
  // The window comes back whatever the operation does, an exception included.
  struct Unlock {
    MainWindow& window;
    ~Unlock() {
      if (window.windows_.progressDialog != nullptr) window.windows_.progressDialog->Close();
      window.SetLocked(false);
    }
  } unlock{*this};
  if (forms::Application* application = forms::Application::Current()) application->ProcessMessages();

  if (fileName.empty()) {
    services_.dialogs.ShowMessage(std::string(kSelectFileNameFirst));
    return;
  }
  if (windows_.progressDialog == nullptr) return;
  WindowTransferHost host(*this, *windows_.progressDialog);
  const int drive = driveGroup->ItemIndex();
  if (actionGroup->ItemIndex() == kSaveAction) {
    if (includeDescriptionItem->Checked()) {
      imageDescription = AskForDescription(windows_.descriptionEditor, imageDescription, services_.dialogs).text;
    }
    const std::string description = imageDescription;
    // Another program writing the image is said before the disk is read, not after.
    Result<platform::WriteLock> lock = platform::LockForWriting(fileName, services_.files);
    if (!lock) {
      services_.dialogs.ShowMessage(lock.message());
      return;
    }
    SaveDiskImage(host, drive, diskHeader, fileName, description, services_.files);
  } else {
    RestoreDiskImage(host, drive, diskHeader, fileName, services_.files);
  }
}

}  // namespace vornak
