/*
 * Shows one disk's files in a non-modal window. The constructor builds the controls, then starts a
 * worker thread that reads the whole image or drive, opens its FAT volume and builds the file
 * tree. The result reaches the GUI thread through a queued call to ShowDisk, which fills the
 * header and puts a FilesModel behind the FilesFilter. Until then model_ is null, Tree() is empty
 * and the extract and properties buttons are disabled. Extraction and properties are left to
 * whoever listens to extractRequested and propertiesRequested. Closing or destroying the window
 * asks the worker to stop.
 */
#include "ui/files_window.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <chrono>
#include <mutex>

#include "core/codepage.h"
#include "description/description.h"
#include "disk/whole_disk.h"
#include "fat/fat_volume.h"
#include "files/folder_writer.h"
#include "image/byte_buffer.h"
#include "ui/text.h"

namespace vornak {

using disk::FileTree;
using ui::FromText;

namespace {

// Header text until ShowDisk replaces it with the label or the failure.
constexpr const char* kReading = "Reading...";

// A drive that stops answering once a stop is asked for: a read of a whole
// disk then ends at its next call, as at a disk taken out.
class StoppingDrive final : public drives::Drive {
 public:
  // The token is the worker's own, so closing or destroying the window stops the drive too.
  StoppingDrive(drives::Drive& inner, std::stop_token stop) : inner_(inner), stop_(std::move(stop)) {}
  const std::string& Path() const override { return inner_.Path(); }
  drives::DriveKind Kind() const override { return inner_.Kind(); }
  drives::Medium Inspect() override { return inner_.Inspect(); }
  void Close() override { inner_.Close(); }
  drives::SectorStatus Reset() override { return inner_.Reset(); }
  // Formatting and writing are refused, so through this wrapper the drive can only be read and
  // inspected.
  Status PrepareForFormat(uint64_t) override { return Failure{"a disk being read is not formatted"}; }

 protected:
  drives::SectorStatus DoRead(uint32_t first, uint32_t count, std::span<uint8_t> into) override {
    if (stop_.stop_requested()) return drives::SectorStatus::Failed(drives::DiskError::NotReady, "stopped");
    return inner_.Read(first, count, into);
  }
  drives::SectorStatus DoWrite(uint32_t, uint32_t, std::span<const uint8_t>) override {
    return drives::SectorStatus::Failed(drives::DiskError::GeneralFailure, "a disk being read is not written");
  }

 private:
  // Held by reference: the wrapped drive must outlive the wrapper, which in ReadSectors lasts for
  // one read.
  drives::Drive& inner_;
  std::stop_token stop_;
};

// One read of a drive at a time in the process: two files windows on one
// drive take turns rather than share its device.
std::timed_mutex driveReads;

}  // namespace

// What the worker hands the window.
struct FilesWindow::Disk {
  disk::SourceDisk source;  // the bytes, the sectors that could not be read, the file read
  FileTree tree;
  std::string description;  // UTF-8
  std::string failure;      // why there is no tree
};

namespace {

// An image is read without the lock. A drive is read only while driveReads is held, and each
// sector that cannot be read is appended to `unreadable` through the callback. Drive A is named
// when source.drive is empty.
Result<ByteBuffer> ReadSectors(const FilesSource& source, std::vector<uint32_t>& unreadable, std::stop_token stop) {
  if (source.driveToRead == nullptr) return disk::ReadImageDisk(source.imagePath);
  std::unique_lock lock(driveReads, std::defer_lock);
  // Waiting in 50 ms steps rather than with lock() lets a stop end the wait while another window
  // holds the drive. The lock is released when `lock` leaves scope after the read.
  while (!lock.try_lock_for(std::chrono::milliseconds(50))) {
    if (stop.stop_requested()) return Failure{"stopped"};
  }
  StoppingDrive drive(*source.driveToRead, stop);
  return disk::ReadDriveDisk(drive, drives::DriveText(source.drive.value_or(drives::DriveLetter::A)),
                             [&unreadable](uint32_t sector, const std::string&) { unreadable.push_back(sector); });
}

}  // namespace

FilesWindow::FilesWindow(FilesSource source, QWidget* parent)
    : QDialog(parent), source_(std::move(source)), disk_(std::make_unique<Disk>()) {
  setObjectName("filesWindow");
  setWindowTitle(FilesWindowTitle(source_));
  setModal(false);
  setSizeGripEnabled(true);
  // The controls must exist before StartReading, because ShowDisk writes to them.
  CreateControls();
  resize(680, 440);
  StartReading();
}

// Joining keeps the worker from touching this window after destruction. A ShowDisk call already
// queued is discarded with the object.
FilesWindow::~FilesWindow() { Stop(); }

void FilesWindow::Stop() {
  worker_.request_stop();
  // Joined only when joinable, since ShowDisk may already have joined.
  if (worker_.joinable()) worker_.join();
}

void FilesWindow::CreateControls() {
  auto* layout = new QVBoxLayout(this);
  headerLabel = new QLabel(kReading, this);
  headerLabel->setObjectName("headerLabel");
  headerLabel->setTextFormat(Qt::PlainText);
  headerLabel->setWordWrap(true);
  headerLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(headerLabel);

  filter_ = new FilesFilter(this);
  filter_->setSortRole(FilesModel::kSortRole);
  filesTree = new QTreeView(this);
  filesTree->setObjectName("filesTree");
  filesTree->setModel(filter_);
  filesTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  filesTree->setSelectionBehavior(QAbstractItemView::SelectRows);
  filesTree->setSortingEnabled(true);
  filesTree->sortByColumn(FilesModel::kNameColumn, Qt::AscendingOrder);
  filesTree->setUniformRowHeights(true);
  filesTree->setDragEnabled(true);
  filesTree->setDragDropMode(QAbstractItemView::DragOnly);
  filesTree->header()->setSectionResizeMode(QHeaderView::Interactive);
  filesTree->header()->setStretchLastSection(false);
  // Lets eventFilter take Return and Enter before the tree and the dialog see them.
  filesTree->installEventFilter(this);
  layout->addWidget(filesTree, 1);

  auto* buttons = new QHBoxLayout;
  auto button = [this, buttons](const char* name, const char* text) {
    auto* created = new QPushButton(text, this);
    created->setObjectName(name);
    // Enter belongs to the tree, which opens a folder with it.
    created->setAutoDefault(false);
    buttons->addWidget(created);
    return created;
  };
  extractSelectedButton = button("extractSelectedButton", "Extract &Selected...");
  extractAllButton = button("extractAllButton", "Extract &All...");
  propertiesButton = button("propertiesButton", "&Properties...");
  showDeletedBox = new QCheckBox("Show &deleted files", this);
  showDeletedBox->setObjectName("showDeletedBox");
  buttons->addWidget(showDeletedBox);
  buttons->addStretch(1);
  closeButton = button("closeButton", "&Close");
  layout->addLayout(buttons);

  // The Properties button shows only for an image; a drive being read hides it.
  propertiesButton->setVisible(source_.driveToRead == nullptr);
  connect(extractSelectedButton, &QPushButton::clicked, this, [this] {
    if (const std::vector<int> nodes = SelectedNodes(); !nodes.empty()) emit extractRequested(nodes);
  });
  connect(extractAllButton, &QPushButton::clicked, this, [this] {
    // Takes the top-level rows the filter shows, so hidden deleted roots are left out.
    if (const std::vector<int> nodes = ShownRoots(); !nodes.empty()) emit extractRequested(nodes);
  });
  connect(propertiesButton, &QPushButton::clicked, this, &FilesWindow::propertiesRequested);
  connect(showDeletedBox, &QCheckBox::toggled, this, [this](bool show) {
    filter_->SetShowDeleted(show);
    UpdateButtons();
  });
  connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
  // The tree's selection model exists once setModel has run above. It stays in place when filter_
  // later gets its source model.
  connect(filesTree->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateButtons(); });
  UpdateButtons();
  filesTree->setFocus();
}

void FilesWindow::StartReading() {
  // The worker gets a copy of source_ and builds its result in a fresh Disk, so it touches no
  // window member. It uses `this` only for the final queued call.
  worker_ = std::jthread([this, source = source_](std::stop_token stop) {
    // The shared_ptr makes the lambda that carries the Disk to the GUI thread copyable; ShowDisk
    // then takes the unique_ptr out of it.
    auto disk = std::make_shared<std::unique_ptr<Disk>>(std::make_unique<Disk>());
    Disk& read = **disk;
    read.source.file = files::IdentityOf(source.driveToRead != nullptr ? source.driveToRead->Path() : source.imagePath);
    Result<ByteBuffer> bytes = ReadSectors(source, read.source.unreadable, stop);
    // After a stop nothing is handed over, because the window is closing.
    if (stop.stop_requested()) return;
    if (source.driveToRead == nullptr) {
      // A raw image has no description, and one that cannot be read has none to show.
      const auto block = FindImageDescription(source.imagePath);
      // The description is stored as Code Page 1252 and converted here to UTF-8.
      if (block && *block) read.description = core::Cp1252ToUtf8((*block)->text);
    }
    if (!bytes) {
      read.failure = bytes.message();
    } else {
      read.source.bytes = std::move(*bytes);
      Result<fat::FatVolume> volume = fat::FatVolume::Open(read.source.bytes.bytes());
      if (volume) {
        // Marking unreadable sectors before the tree is read lets the tree mark the files that lie
        // on them.
        volume->MarkUnreadable(read.source.unreadable);
        read.tree = disk::ReadFileTree(*volume, true, stop);
      } else {
        read.failure = volume.message();
      }
    }
    if (stop.stop_requested()) return;
    // Queued so that ShowDisk runs on the GUI thread, which owns the widgets.
    QMetaObject::invokeMethod(
        this, [this, disk] { ShowDisk(std::move(*disk)); }, Qt::QueuedConnection);
  });
}

void FilesWindow::ShowDisk(std::unique_ptr<Disk> disk) {
  // The worker may still be returning from its lambda after queuing this call; joining waits for
  // that short end.
  if (worker_.joinable()) worker_.join();
  disk_ = std::move(disk);
  reading_ = false;
  // On failure the header shows the reason. No model is made, so the buttons stay disabled.
  if (!disk_->failure.empty()) {
    failure_ = disk_->failure;
    headerLabel->setText(FromText(failure_));
    UpdateButtons();
    emit readingEnded();
    return;
  }
  QStringList lines;
  lines << "Volume label: " + (disk_->tree.label.empty() ? QString("(none)") : FromText(disk_->tree.label));
  // The description shares the first line with the label, after four spaces.
  if (!disk_->description.empty()) lines.last() += "    Description: " + FromText(disk_->description);
  if (const std::size_t unreadable = disk_->source.unreadable.size(); unreadable == 1) {
    lines << "1 sector could not be read; the files on it are marked.";
  } else if (unreadable > 1) {
    lines << QString("%1 sectors could not be read; the files on them are marked.").arg(unreadable);
  }
  const std::vector<std::string>& problems = disk_->tree.problems;
  if (!problems.empty()) {
    QString line = FromText(problems.front());
    // Example: three problems show the first one followed by " (and 2 more problems)"; the tooltip
    // lists all three.
    if (problems.size() > 1) line += QString(" (and %1 more problems)").arg(problems.size() - 1);
    lines << line;
    QStringList all;
    for (const std::string& problem : problems) all << FromText(problem);
    headerLabel->setToolTip(all.join('\n'));
  }
  headerLabel->setText(lines.join('\n'));

  // The tree moves into the model, while disk_ keeps the source for SourceDisk(). The model is a
  // child of the window.
  model_ = new FilesModel(std::move(disk_->tree), this);
  // dragData is read at drag time, so it may be set after the disk is shown; when it is empty, no
  // drag starts.
  model_->SetDragData([this](const std::vector<int>& nodes) { return dragData ? dragData(nodes) : nullptr; });
  filter_->setSourceModel(model_);
  // Each column as wide as what it shows; the user may change them, and nothing keeps them.
  for (int column = 0; column < FilesModel::kColumnCount; ++column) filesTree->resizeColumnToContents(column);
  if (filter_->rowCount() > 0) {
    // Sets the current row without selecting it. Keyboard moves start at the first row, while
    // Extract Selected stays disabled.
    filesTree->selectionModel()->setCurrentIndex(filter_->index(0, 0), QItemSelectionModel::NoUpdate);
  }
  UpdateButtons();
  emit readingEnded();
}

void FilesWindow::UpdateButtons() {
  const bool read = model_ != nullptr;
  extractAllButton->setEnabled(read);
  extractSelectedButton->setEnabled(read && filesTree->selectionModel()->hasSelection());
  propertiesButton->setEnabled(read);
}

void FilesWindow::done(int result) {
  // Only asks for a stop, so closing does not wait for the read; the destructor joins.
  worker_.request_stop();
  QDialog::done(result);
}

bool FilesWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == filesTree && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      // Children hang off column 0, so the current cell is moved there before expanding.
      const QModelIndex current = filesTree->currentIndex().siblingAtColumn(0);
      if (current.isValid() && filter_->hasChildren(current)) {
        filesTree->setExpanded(current, !filesTree->isExpanded(current));
      }
      // Consumed whether or not a folder is current, so the key never reaches the dialog's own
      // handling.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

const FileTree& FilesWindow::Tree() const {
  // An empty tree stands in before reading ends and after a failure.
  static const FileTree none;
  return model_ != nullptr ? model_->Tree() : none;
}

// disk_ is never null: the constructor sets it and ShowDisk replaces it.
const disk::SourceDisk& FilesWindow::SourceDisk() const { return disk_->source; }

std::vector<int> FilesWindow::SelectedNodes() const {
  if (model_ == nullptr) return {};
  std::vector<int> nodes;
  // selectedRows gives one column-0 index per row. These are mapped through the filter to source
  // nodes, and folders' contents that were also selected are dropped.
  for (const QModelIndex& row : filesTree->selectionModel()->selectedRows()) {
    nodes.push_back(FilesModel::NodeOf(filter_->mapToSource(row)));
  }
  return OutermostNodes(Tree(), nodes);
}

std::vector<int> FilesWindow::ShownRoots() const {
  if (model_ == nullptr) return {};
  std::vector<int> nodes;
  for (int row = 0; row < filter_->rowCount(); ++row) {
    nodes.push_back(FilesModel::NodeOf(filter_->mapToSource(filter_->index(row, 0))));
  }
  return nodes;
}

QString FilesWindowTitle(const FilesSource& source) {
  if (source.driveToRead != nullptr) {
    // Drive A is named when source.drive is empty.
    return "Files on Disk in " + FromText(drives::DriveText(source.drive.value_or(drives::DriveLetter::A)));
  }
  // Only the image's file name appears, not its folder.
  return "Files in " + QFileInfo(ui::FromPath(source.imagePath)).fileName();
}

}  // namespace vornak
