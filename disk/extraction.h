#pragma once

// Copying files and folders of a disk into a folder on the host, the same way
// for vnk extract and the window: long names made safe as one component of a
// path, the dates of their last change kept, nothing written outside the
// folder, nothing replaced unless asked and never the file being read. The
// walk is bounded as every walk of a disk is (MayEnter).

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/status.h"
#include "disk/file_tree.h"
#include "fat/fat_volume.h"
#include "files/folder_writer.h"
#include "image/byte_buffer.h"

namespace vornak::disk {

// A disk read whole, for its files: what an extraction needs of it.
struct SourceDisk {
  ByteBuffer bytes;
  std::vector<uint32_t> unreadable;         // sectors of a drive that could not be read, taken as zeros
  std::optional<files::FileIdentity> file;  // the file read: the image, or the one behind the drive
};

// What a path on the disk names: the root (no entry), or an entry.
struct Found {
  std::optional<fat::FatEntry> entry;
  std::string path;                // as shown in messages: "/" or "DOCS/A.TXT"
  std::vector<std::string> names;  // the entries' names from the root down (a name may hold '/')

  // Whether this is `other` or a folder that holds it.
  bool Holds(const Found& other) const;
};

// The entry a person types as a path ('/' or '\' between names, long or short
// names, letters in either case); "" or "/" is the root.
Result<Found> Resolve(fat::FatVolume& volume, const std::string& typed, bool withDeleted);

// What the node `node` of `tree` is, as Resolve would find it.
Found TargetOf(const FileTree& tree, int node);

// The targets to extract, each file and folder once: one that another names
// again, or that lies in a folder another names, is left out.
std::vector<Found> TakenOnce(const std::vector<Found>& named);

// A name that is safe as one component of a path under the folder written
// into: no '/', no control character, neither empty nor "." nor "..".
std::string SafeName(const std::string& name);

// The name a file is written under: its own, or for a deleted file its short
// name with '_' for the lost first letter.
std::string WrittenName(const fat::FatEntry& entry);

// Hears each message of an extraction as it goes: `failure` when it makes
// the extraction fail, else only a note (a name made safe, a deleted file
// that cannot be recovered).
using ExtractionSink = std::function<void(const std::string& text, bool failure)>;

// What a look at the destination before anything is written finds.
struct ExtractionCheck {
  // Files already there under the names to be written (as messages name them).
  std::vector<std::string> existing;
  // One of them is the file being read: said to the sink as a failure.
  bool refused = false;
};

// Extracts targets of `volume` with `writer` into a folder, each message to
// the sink.
class Extractor {
 public:
  Extractor(fat::FatVolume& volume, files::FolderWriter& writer, ExtractionSink sink)
      : volume_(volume), writer_(writer), sink_(std::move(sink)) {}

  // Deleted files are extracted too, where their clusters are still free.
  bool withDeleted = false;
  // A file already there is replaced (never the file being read).
  bool replace = false;
  // A file already there is left as it is, and noted, instead of failing.
  bool keepExisting = false;

  // Looks, writing nothing, at what `targets` would be written over in the
  // folder at `dest` (nothing when it does not exist yet).
  ExtractionCheck Check(const std::vector<Found>& targets, const std::string& dest);
  // Extracts each of `targets` into the folder at `dest`, made when missing,
  // then syncs what was written, saying each file or folder that could not
  // be. Fails, writing nothing, when `dest` cannot be opened or made.
  Status Extract(const std::vector<Found>& targets, const std::string& dest);

  // Whether a failure was met. Set it beforehand for one met before the walk.
  bool failed = false;
  // How many files were written.
  int filesWritten = 0;
  // The names of files left as they were (keepExisting).
  std::vector<std::string> kept;

 private:
  using FolderRef = files::FolderRef;

  void Failure(const std::string& text);
  void Note(const std::string& text);
  bool Enters(const std::string& path, int depth);
  std::string LocalName(const std::string& diskPath, const fat::FatEntry& entry, std::set<std::string>& used);
  void File(const fat::FatEntry& entry, const std::string& diskPath, const FolderRef& folder,
            const std::string& local);
  std::optional<FolderRef> SubFolder(const FolderRef& parent, const std::string& local);
  void Write(const fat::FatEntry& entry, const std::string& diskPath, const FolderRef& parent,
             const std::string& local, int depth);
  void Folder(const fat::FatEntry* folder, const std::string& diskPath, const FolderRef& target, int depth);
  void All(const std::vector<Found>& targets, const FolderRef& dest);

  fat::FatVolume& volume_;
  files::FolderWriter& writer_;
  ExtractionSink sink_;
  // Only looks at what is there under each output's name; writes nothing,
  // and says nothing but a refusal.
  bool checking_ = false;
  ExtractionCheck check_;
};

}  // namespace vornak::disk
