#pragma once

// Getting files and folders of a disk out of the files window: into a folder
// the user chooses, or dragged onto the desktop or a file manager. Both copy
// them as vnk extract does (disk/extraction.h): the same names made safe, the
// same bytes and dates, nothing outside the folder, never the file being read.

#include <string>
#include <vector>

#include "core/dialogs.h"
#include "disk/extraction.h"
#include "disk/file_tree.h"

class QMimeData;

namespace vornak::ui {

// The texts of an extraction from the window.
inline constexpr const char* kExtractToFolder = "Extract to Folder";
inline constexpr const char* kOneAlreadyThere = "1 file already exists in %1. Replace it?";
inline constexpr const char* kManyAlreadyThere = "%1 files already exist in %2. Replace them?";
inline constexpr const char* kExtracted = "%1 extracted to %2.";
inline constexpr const char* kExtractedWithProblems = "%1 extracted to %2, with these problems:";
inline constexpr const char* kKept = "%1 already there left as before.";
inline constexpr const char* kUnreadableSectors = "Sectors of the disk that could not be read were taken as zeros.";
inline constexpr const char* kNothingExtracted = "Nothing was extracted:";

// Asks for a folder with the folder chooser and extracts the nodes `nodes` of
// `tree` (read from `source`) into it, with deleted files in the folders it
// holds when `withDeleted`. Files already there are replaced only when the
// user says so once for all of them (No writes the rest, Cancel writes
// nothing). The outcome is told in one message.
void ExtractNodes(core::Dialogs& dialogs, const disk::SourceDisk& source, const disk::FileTree& tree,
                  const std::vector<int>& nodes, bool withDeleted);

// A private folder (mode 0700, in the system's temporary folder) that holds
// the copies handed out by drags, removed with everything in it when the
// cache is destroyed. Made at the first drag.
class DragCache {
 public:
  DragCache() = default;
  ~DragCache();
  DragCache(const DragCache&) = delete;
  DragCache& operator=(const DragCache&) = delete;

  // The folder; "" before the first drag or when it could not be made.
  const std::string& Folder() const { return folder_; }
  // A new, empty folder inside it for one drag; "" when none can be made.
  std::string NewDragFolder();

 private:
  std::string folder_;
};

// The mime data of a drag of the nodes `nodes` out of the window: the file
// URLs of copies extracted into a new folder of `cache`, one URL for each
// file or folder dragged. Null when nothing could be extracted.
QMimeData* DragDataFor(DragCache& cache, const disk::SourceDisk& source, const disk::FileTree& tree,
                       const std::vector<int>& nodes, bool withDeleted);

}  // namespace vornak::ui
