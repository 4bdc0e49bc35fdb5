#pragma once

// The files window: every file and folder of the disk in an image file or in
// a drive, as a tree the user browses, sorts and picks from. The disk is read
// and walked on a thread of its own while the window says so and stays
// usable; closing the window stops the read. What is done with the files
// picked (extraction, a drag out, the image's properties) is left to whoever
// listens to its signals and sets its drag hook.

#include <QDialog>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "disk/extraction.h"
#include "disk/file_tree.h"
#include "drives/drive.h"
#include "drives/drive_letter.h"
#include "ui/files_model.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTreeView;

namespace vornak {

// Where a files window reads its disk.
struct FilesSource {
  std::string imagePath;                     // an image file, when drive is not set
  std::optional<drives::DriveLetter> drive;  // the letter of `driveToRead`
  drives::Drive* driveToRead = nullptr;      // outlives the window
};

class FilesWindow final : public QDialog {
  Q_OBJECT

 public:
  // Starts reading the disk at once; `parent` is the window it opens above.
  FilesWindow(FilesSource source, QWidget* parent);
  // Stops the read and waits for its thread, which ends at its next step.
  ~FilesWindow() override;

  // Controls.
  QLabel* headerLabel;
  QTreeView* filesTree;
  QPushButton* extractSelectedButton;
  QPushButton* extractAllButton;
  QPushButton* propertiesButton;  // images only
  QCheckBox* showDeletedBox;
  QPushButton* closeButton;

  // Makes the data of a drag of the selected nodes; while unset, nothing is dragged.
  DragDataHook dragData;

  const FilesSource& Source() const { return source_; }
  // True from the opening until the tree or the failure is shown.
  bool Reading() const { return reading_; }
  // Why the disk could not be read; empty while reading or once it has been.
  const std::string& Failure() const { return failure_; }
  // The tree read (empty until then).
  const disk::FileTree& Tree() const;
  // The disk it was read from, as an extraction takes it: its bytes, the
  // sectors of a drive that could not be read (zeros in the bytes), and the
  // file they were read from.
  const disk::SourceDisk& SourceDisk() const;
  // The view's model and its sorting and filtering in front of it.
  FilesModel* Model() const { return model_; }
  FilesFilter* Filter() const { return filter_; }
  // The nodes selected, those inside a selected folder left out.
  std::vector<int> SelectedNodes() const;
  // The nodes of the root folder the view shows.
  std::vector<int> ShownRoots() const;

 signals:
  // Extract Selected (the selected nodes) or Extract All (the roots shown).
  void extractRequested(std::vector<int> nodes);
  void propertiesRequested();
  // The read has ended: the tree or the failure is shown.
  void readingEnded();

 public:
  void done(int result) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct Disk;
  void CreateControls();
  void StartReading();
  void ShowDisk(std::unique_ptr<Disk> disk);
  void UpdateButtons();
  void Stop();

  FilesSource source_;
  std::unique_ptr<Disk> disk_;
  FilesModel* model_ = nullptr;
  FilesFilter* filter_;
  bool reading_ = true;
  std::string failure_;
  std::jthread worker_;
};

// The title of a files window on `source`.
QString FilesWindowTitle(const FilesSource& source);

}  // namespace vornak
