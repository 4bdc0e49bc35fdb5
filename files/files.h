#pragma once

// Byte-stream file access, behind one interface so that tests can put a
// counting, failing file system in place of the real one. Every file the
// program writes is replaced through ReplaceFile: the new bytes go to a
// scratch file of this process in the same folder, are made durable, and are
// renamed over the target in one step, so the target holds its old bytes or
// its complete new ones, whoever else writes in that folder.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/status.h"

namespace vornak::files {

// A file open for reading, with random access.
class ReadableFile {
 public:
  virtual ~ReadableFile() = default;
  virtual uint64_t Size() const = 0;
  // Reads exactly bytes.size() bytes at offset; a short read is a failure.
  virtual Status ReadAt(uint64_t offset, std::span<uint8_t> bytes) = 0;
};

// A file held in memory: the bytes must outlive it.
class MemoryFile final : public ReadableFile {
 public:
  explicit MemoryFile(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  uint64_t Size() const override { return bytes_.size(); }
  Status ReadAt(uint64_t offset, std::span<uint8_t> bytes) override;

 private:
  std::span<const uint8_t> bytes_;
};

// A file open for writing. Writes are buffered: Flush hands them to the
// kernel, Sync also makes them durable on the medium.
class WritableFile {
 public:
  virtual ~WritableFile() = default;
  virtual Status Write(std::span<const uint8_t> bytes) = 0;
  virtual Status Flush() = 0;
  virtual Status Sync() = 0;
  // Counts every error, the close's own included: some file systems only
  // say there that the data never arrived. A scratch file without a name
  // gets its hidden one first.
  virtual Status Close() = 0;
  // The file's name; empty while a scratch file has none.
  virtual const std::string& Path() const = 0;
};

enum class EntryKind { Missing, File, Folder, Other };

// What ReplaceFile carries over from the file it replaces.
struct FileFacts {
  EntryKind kind = EntryKind::Missing;
  unsigned permissions = 0;  // the mode's low twelve bits: set-id, sticky, rwx
  uint64_t size = 0;
  unsigned owner = 0;
  unsigned group = 0;
  uint64_t device = 0;  // with `inode`, which file it is, whatever names lead to it
  uint64_t inode = 0;
};

// Scratch files are named this, then a few random letters: hidden, short
// whatever the target's name, and never ending like an image.
inline constexpr std::string_view kScratchPrefix = ".vnk-";

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  virtual Result<std::unique_ptr<ReadableFile>> OpenForReading(const std::string& path) = 0;
  // A new file in `folder` that no other process can open by name while it is
  // written: unnamed where the file system allows, and given a hidden unique
  // name when it is closed; otherwise created exclusively under such a name.
  // `like` gives it the permission bits of the file it will replace (exactly,
  // whatever the umask) and, where the process may, that file's owner and
  // group; without it, it gets 0666 less the umask, as any new file.
  virtual Result<std::unique_ptr<WritableFile>> CreateScratch(const std::string& folder,
                                                              const std::optional<FileFacts>& like) = 0;
  // Succeeds when an existing file could be opened for writing as it stands.
  virtual Status CheckWritable(const std::string& path) = 0;
  // Puts `from` in the place of `to` in one step, replacing what was there.
  virtual Status Rename(const std::string& from, const std::string& to) = 0;
  // The same, but fails and changes nothing when `to` exists.
  virtual Status RenameIfAbsent(const std::string& from, const std::string& to) = 0;
  virtual Status Remove(const std::string& path) = 0;
  // Makes a completed rename in `folder` durable.
  virtual Status SyncFolder(const std::string& folder) = 0;

  // What `path` names, a symbolic link followed.
  virtual FileFacts Facts(const std::string& path) = 0;
  // Where a symbolic link at `path` leads, through every level of links;
  // `path` itself when it is no link. What it leads to need not exist.
  virtual Result<std::string> FollowLinks(const std::string& path) = 0;

  EntryKind Kind(const std::string& path) { return Facts(path).kind; }
};

// The operating system's own files.
FileSystem& RealFileSystem();
// The same, but a scratch file always has a name from the start, as on file
// systems that cannot make a file without one.
FileSystem& RealFileSystemWithNamedScratch();

// The folder that holds `path` ("." for a bare name).
std::string FolderOf(const std::string& path);

// True when `path` names an existing regular file (a folder does not count).
bool FileExists(const std::string& path, FileSystem& fs = RealFileSystem());

// True when both paths name one file: the same name, a symbolic link to the
// other, or another hard link to it; or, when neither exists yet, when both
// would name the file once it is made.
bool SameFile(const std::string& a, const std::string& b, FileSystem& fs = RealFileSystem());

// Reads a whole file, refusing files longer than `limit` bytes.
Result<std::vector<uint8_t>> ReadWholeFile(const std::string& path, uint64_t limit,
                                           FileSystem& fs = RealFileSystem());

// The lock of the one process that rewrites a file: an advisory lock (flock)
// taken before the file's first read and held past its last replacement, so
// that a second writer refuses at once instead of undoing the first one's
// work. Readers take no lock and are never held up. While a lock lives,
// ReplaceFile of its file locks the new file before renaming it into place
// and keeps that lock, so that a process that opens the name after the rename
// finds it locked too. A file not there when it is locked is held by its name:
// its replacement fails when another program has made it meanwhile. A file
// system that cannot lock is written unlocked.
class WriteLock {
 public:
  WriteLock() = default;  // holds nothing
  WriteLock(WriteLock&& other) noexcept;
  WriteLock& operator=(WriteLock&& other) noexcept;
  ~WriteLock();

  struct Held;  // one file this process holds, shared by its locks

 private:
  friend struct WriteLockAccess;
  Held* held_ = nullptr;
};

// Locks the file `path` names (a symbolic link followed) for this process's
// rewrite; a second lock of a file the process holds shares the first.
// Fails, naming `path`, when another program is writing it.
Result<WriteLock> LockForWriting(const std::string& path, FileSystem& fs = RealFileSystem());

// Writes a new version of `target`, the one way every file is rewritten.
// `write` fills a scratch file private to this process in the target's
// folder; the scratch file is synced, closed and renamed over the target, and
// the folder is synced. A symbolic link at `target` is followed and the file
// it leads to is rewritten; the link stays. An existing target must be
// writable, and its permission bits (and owner, where the process may) carry
// over. On any failure the target is left exactly as it was, the scratch file
// is removed, and the failure names `target`; only a failure to sync the
// folder comes after the new bytes are in place, and it says so. The target
// is locked for writing (see WriteLock) from before the scratch file is made
// until the folder is synced, unless a lock of this process holds it already.
Status ReplaceFile(const std::string& target, const std::function<Status(WritableFile&)>& write,
                   FileSystem& fs = RealFileSystem());

// The same for a file that must not exist yet: fails, and leaves what is
// there, when another file has taken the name by the time the new one is
// put in place.
Status CreateNewFile(const std::string& target, const std::function<Status(WritableFile&)>& write,
                     FileSystem& fs = RealFileSystem());

// Replaces `target` by the given bytes.
Status WriteWholeFile(const std::string& target, std::span<const uint8_t> bytes,
                      FileSystem& fs = RealFileSystem());

}  // namespace vornak::files
