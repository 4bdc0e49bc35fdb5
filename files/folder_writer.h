#pragma once

// Writes a tree of new files and folders beneath one top folder. Every folder
// is made and opened relative to the folder above it, and every file is made
// in the folder it belongs to, never through a path resolved again: another
// process that swaps a folder for a symbolic link meanwhile cannot lead a
// write outside the top folder. A new file appears under its name only
// complete (an unnamed file, or one with a private hidden name, linked in);
// a replaced file goes through a private scratch file that is synced before
// it is renamed over the old one. New files are synced together at the end,
// each file, then each folder, and Finish says which could not be.

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/status.h"
#include "core/unique_fd.h"

namespace vornak::files {

// Which file a name leads to, whatever name.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at `path`, symbolic links followed; nothing when
// there is none.
std::optional<FileIdentity> IdentityOf(const std::string& path);

// A folder of the tree, held open.
class OutputFolder {
 public:
  OutputFolder(core::UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}
  // The folder as messages name it.
  const std::string& Path() const { return path_; }
  int Fd() const { return fd_.get(); }
  // The name of `name` inside this folder, for messages.
  std::string PathOf(const std::string& name) const;

 private:
  friend class FolderWriter;
  core::UniqueFd fd_;
  std::string path_;
  bool changed_ = false;  // an entry was made in it since it was last synced
};

using FolderRef = std::shared_ptr<OutputFolder>;

class FolderWriter {
 public:
  // `reading`: a file being read, never to be written over under any name
  // (the source of an extraction).
  explicit FolderWriter(std::optional<FileIdentity> reading = std::nullopt);

  // The top folder at `path`, made when missing (`made` says so). A
  // symbolic link there is followed: the person chose that name.
  Result<FolderRef> OpenTop(const std::string& path, bool& made);
  // The folder `name` in `parent`, made when missing; a symbolic link or
  // anything else under that name is refused.
  Result<FolderRef> MakeFolder(const FolderRef& parent, const std::string& name);
  // The longest name the top folder's file system takes, in bytes.
  std::size_t NameLimit() const { return nameLimit_; }

  // Writes `bytes` as the file `name` in `folder`, dated `modified`. An
  // existing file under that name is a failure, or with `replace` it is
  // replaced when it is a regular file (its permissions and, where the
  // process may, its owner carry over), unless it is the file being read.
  // A date that cannot be set is a failure after the file is written.
  Status WriteFile(const FolderRef& folder, const std::string& name, std::span<const uint8_t> bytes,
                   std::time_t modified, bool replace);
  // Fails when `name` in `folder` is the file being read (through any link).
  Status CheckNotReading(const OutputFolder& folder, const std::string& name) const;
  // Dates a folder (once its contents are written).
  Status SetTime(const OutputFolder& folder, std::time_t modified);

  // Syncs every file and folder written since the last call: each file, then
  // each folder. Every one that could not be synced is named in the list;
  // empty when all of it is durable.
  std::vector<std::string> Finish();

 private:
  struct PendingFile {
    core::UniqueFd fd;
    FolderRef folder;
    std::string name;
  };
  void Changed(const FolderRef& folder);
  // Syncs what is pending when it holds more open files than the process
  // may keep.
  void SyncWhenFull();
  Status WriteNew(const FolderRef& folder, const std::string& name, std::span<const uint8_t> bytes,
                  std::time_t modified);
  Status Replace(const FolderRef& folder, const std::string& name, std::span<const uint8_t> bytes,
                 std::time_t modified, const struct stat& old);

  std::optional<FileIdentity> reading_;
  std::size_t nameLimit_ = 255;
  std::size_t openLimit_ = 64;
  std::vector<PendingFile> files_;
  std::vector<FolderRef> folders_;
  std::vector<std::string> problems_;
};

}  // namespace vornak::files
