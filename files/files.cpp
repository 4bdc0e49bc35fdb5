#include "files/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <list>
#include <mutex>
#include <utility>

#include "files/process.h"
#include "core/unique_fd.h"

namespace vornak::files {
using core::UniqueFd;

namespace {

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

Failure SystemFailure(const std::string& verb, const std::string& path, int error) {
  return Failure{"Cannot " + verb + " " + Quoted(path) + ": " + std::strerror(error)};
}

class PosixReadableFile final : public ReadableFile {
 public:
  PosixReadableFile(int fd, uint64_t size, std::string path)
      : fd_(fd), size_(size), path_(std::move(path)) {}
  ~PosixReadableFile() override { ::close(fd_); }

  uint64_t Size() const override { return size_; }

  Status ReadAt(uint64_t offset, std::span<uint8_t> bytes) override {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::pread(fd_, bytes.data() + done, bytes.size() - done,
                          static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return SystemFailure("read", path_, errno);
      if (n == 0) return Failure{"Cannot read " + Quoted(path_) + ": the file ends early"};
      done += static_cast<std::size_t>(n);
    }
    return Ok();
  }

 private:
  int fd_;
  uint64_t size_;
  std::string path_;
};

// A name no file in the folder is likely to have: the prefix and ten random
// letters. Creation is exclusive all the same.
std::string NewScratchName() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz234567";
  uint64_t random = 0;
  if (::getrandom(&random, sizeof random, 0) != sizeof random) {
    static std::atomic<uint64_t> counter{0};
    random = (static_cast<uint64_t>(::getpid()) << 32) ^ static_cast<uint64_t>(std::time(nullptr)) ^
             (++counter * 0x9E3779B97F4A7C15ull);
  }
  std::string name(kScratchPrefix);
  for (int i = 0; i < 10; ++i, random >>= 5) name += kLetters[random & 31];
  return name;
}

// How often a fresh name is tried when the last one was taken.
constexpr int kNameAttempts = 100;

// The new file of a replacement, private to this process: an unnamed file in
// the folder, linked in under a hidden name when it is closed, or, where the
// file system cannot make unnamed files, one created exclusively under such a
// name. While it has a name, a terminating signal removes it.
class ScratchFile final : public WritableFile {
 public:
  static Result<std::unique_ptr<WritableFile>> Create(const std::string& folder,
                                                      const std::optional<FileFacts>& like,
                                                      bool unnamed) {
    UniqueFd folderFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.get() < 0) return SystemFailure("create a file in", folder, errno);
    std::unique_ptr<ScratchFile> file(new ScratchFile(folder, folderFd.release()));
    // Readable by no one else until it has its final permissions.
    const mode_t mode = like ? 0600 : 0666;
    // Linking an unnamed file in goes through /proc/self/fd, which a chroot may lack.
    if (unnamed && ::access("/proc/self/fd", X_OK) == 0) {
      file->fd_ = ::openat(file->folder_.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
      const int error = errno;
      if (file->fd_ < 0 && error != EOPNOTSUPP && error != EISDIR && error != ENOENT && error != EINVAL) {
        return SystemFailure("create a file in", folder, error);
      }
    }
    if (file->fd_ < 0) {
      auto made = file->TakeName([&](const std::string& name) {
        file->fd_ = ::openat(file->folder_.get(), name.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        return file->fd_ >= 0;
      });
      if (!made) return made.failure();
    }
    if (like) {
      if (Status kept = file->Resemble(*like); !kept) {
        if (!file->path_.empty()) ::unlink(file->path_.c_str());
        return kept.failure();
      }
      file->permissions_ = like->permissions;
    }
    return std::unique_ptr<WritableFile>(std::move(file));
  }

  ~ScratchFile() override {
    if (fd_ >= 0) ::close(fd_);
  }

  Status Write(std::span<const uint8_t> bytes) override {
    if (buffer_.size() + bytes.size() <= kBufferSize) {
      buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
      return Ok();
    }
    if (Status flushed = Flush(); !flushed) return flushed;
    if (bytes.size() >= kBufferSize) return WriteOut(bytes);
    buffer_.assign(bytes.begin(), bytes.end());
    return Ok();
  }

  Status Flush() override {
    Status written = WriteOut(buffer_);
    buffer_.clear();
    return written;
  }

  Status Sync() override {
    if (Status flushed = Flush(); !flushed) return flushed;
    if (::fsync(fd_) != 0) return SystemFailure("write", Shown(), errno);
    return Ok();
  }

  Status Close() override {
    Status status = Flush();
    // A write by a process that may not set them clears the set-id bits:
    // they are set again once the last write is done.
    if (status && (permissions_ & 06000) != 0 && ::fchmod(fd_, static_cast<mode_t>(permissions_)) != 0) {
      status = SystemFailure("write", Shown(), errno);
    }
    if (status && path_.empty()) {
      const std::string link = "/proc/self/fd/" + std::to_string(fd_);
      status = TakeName([&](const std::string& name) {
        return ::linkat(AT_FDCWD, link.c_str(), folder_.get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0;
      });
    }
    const int closed = ::close(fd_);
    const int error = errno;
    fd_ = -1;
    if (status && closed != 0) return SystemFailure("write", Shown(), error);
    return status;
  }

  const std::string& Path() const override { return path_; }

 private:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  ScratchFile(std::string folder, int folderFd) : folderName_(std::move(folder)), folder_(folderFd) {
    buffer_.reserve(kBufferSize);
  }

  // The name for messages: the scratch file's, or its folder's while it has none.
  const std::string& Shown() const { return path_.empty() ? folderName_ : path_; }

  // Gives the file a fresh hidden name through `make`, which fails with
  // EEXIST when the name is taken. The name is guarded against signals before
  // it exists, so that there is no moment at which a signal would leave it.
  Status TakeName(const std::function<bool(const std::string& name)>& make) {
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
      const std::string name = NewScratchName();
      auto guard = std::make_unique<RemovedOnSignal>(folder_.get(), name);
      if (make(name)) {
        guard_ = std::move(guard);
        path_ = (folderName_ == "/" ? "" : folderName_) + "/" + name;
        return Ok();
      }
      if (errno != EEXIST) return SystemFailure("create a file in", folderName_, errno);
    }
    return SystemFailure("create a file in", folderName_, EEXIST);
  }

  // The owner and group where the process may set them, then exactly the
  // permission bits (a change of owner may clear set-id bits).
  Status Resemble(const FileFacts& like) {
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return SystemFailure("create a file in", folderName_, errno);
    if ((info.st_uid != like.owner || info.st_gid != like.group) &&
        ::fchown(fd_, like.owner, like.group) != 0 && errno != EPERM) {
      return SystemFailure("create a file in", folderName_, errno);
    }
    if (::fchmod(fd_, static_cast<mode_t>(like.permissions)) != 0) {
      return SystemFailure("create a file in", folderName_, errno);
    }
    return Ok();
  }

  Status WriteOut(std::span<const uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return SystemFailure("write", Shown(), errno);
      // Nothing written and no error: a file system that has no room left
      // says so on some kernels; asking again would never end.
      if (n == 0) return SystemFailure("write", Shown(), ENOSPC);
      done += static_cast<std::size_t>(n);
    }
    return Ok();
  }

  std::string folderName_;
  UniqueFd folder_;  // kept open: linking in and the signal handler need it
  int fd_ = -1;
  std::string path_;  // empty until the file has a name
  unsigned permissions_ = 0;  // those of the file it replaces
  std::unique_ptr<RemovedOnSignal> guard_;
  std::vector<uint8_t> buffer_;
};

class PosixFileSystem final : public FileSystem {
 public:
  explicit PosixFileSystem(bool unnamedScratch) : unnamedScratch_(unnamedScratch) {}

  Result<std::unique_ptr<ReadableFile>> OpenForReading(const std::string& path) override {
    // Without blocking: opening a FIFO or a device could wait for ever, and
    // only a regular file is read.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) return SystemFailure("open", path, errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return SystemFailure("open", path, errno);
    if (!S_ISREG(info.st_mode)) return Failure{"Cannot open " + Quoted(path) + ": it is not a regular file"};
    return std::unique_ptr<ReadableFile>(
        new PosixReadableFile(fd.release(), static_cast<uint64_t>(info.st_size), path));
  }

  Result<std::unique_ptr<WritableFile>> CreateScratch(const std::string& folder,
                                                      const std::optional<FileFacts>& like) override {
    return ScratchFile::Create(folder, like, unnamedScratch_);
  }

  Status CheckWritable(const std::string& path) override {
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return SystemFailure("write", path, errno);
    ::close(fd);
    return Ok();
  }

  Status Rename(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0) return SystemFailure("replace", to, errno);
    return Ok();
  }

  Status RenameIfAbsent(const std::string& from, const std::string& to) override {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return Ok();
    if (errno != EINVAL && errno != ENOSYS) return SystemFailure("create", to, errno);
    // File systems without the flag: a hard link is made only where no name is.
    if (::link(from.c_str(), to.c_str()) != 0) return SystemFailure("create", to, errno);
    ::unlink(from.c_str());
    return Ok();
  }

  Status Remove(const std::string& path) override {
    if (::unlink(path.c_str()) != 0) return SystemFailure("remove", path, errno);
    return Ok();
  }

  Status SyncFolder(const std::string& folder) override {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return SystemFailure("write", folder, errno);
    int result = ::fsync(fd);
    int error = errno;
    ::close(fd);
    // Some file systems cannot sync a folder; the rename itself has happened.
    if (result != 0 && error != EINVAL && error != EROFS) return SystemFailure("write", folder, error);
    return Ok();
  }

  FileFacts Facts(const std::string& path) override {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return {};
    FileFacts facts;
    facts.kind = S_ISREG(info.st_mode)   ? EntryKind::File
                 : S_ISDIR(info.st_mode) ? EntryKind::Folder
                                         : EntryKind::Other;
    facts.permissions = static_cast<unsigned>(info.st_mode) & 07777;
    facts.size = static_cast<uint64_t>(info.st_size);
    facts.owner = info.st_uid;
    facts.group = info.st_gid;
    facts.device = static_cast<uint64_t>(info.st_dev);
    facts.inode = static_cast<uint64_t>(info.st_ino);
    return facts;
  }

  Result<std::string> FollowLinks(const std::string& path) override {
    std::string at = path;
    // As many levels as the kernel itself follows before it gives up.
    for (int level = 0; level <= kMaxLinkLevels; ++level) {
      struct stat info {};
      if (::lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return at;
      std::vector<char> target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1);
      const ssize_t length = ::readlink(at.c_str(), target.data(), target.size());
      if (length < 0) return SystemFailure("open", path, errno);
      if (static_cast<std::size_t>(length) >= target.size()) continue;  // the link changed: read it again
      std::string next(target.data(), static_cast<std::size_t>(length));
      at = next.front() == '/' || at.find('/') == std::string::npos ? next : FolderOf(at) + "/" + next;
    }
    return SystemFailure("open", path, ELOOP);
  }

 private:
  static constexpr int kMaxLinkLevels = 40;
  bool unnamedScratch_;
};

}  // namespace

Status MemoryFile::ReadAt(uint64_t offset, std::span<uint8_t> bytes) {
  if (offset > bytes_.size() || bytes.size() > bytes_.size() - offset) {
    return Failure{"Cannot read past the end of the data"};
  }
  // An empty span may have no storage at all.
  if (!bytes.empty()) std::memcpy(bytes.data(), bytes_.data() + offset, bytes.size());
  return Ok();
}

FileSystem& RealFileSystem() {
  static PosixFileSystem files(true);
  return files;
}

FileSystem& RealFileSystemWithNamedScratch() {
  static PosixFileSystem files(false);
  return files;
}

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool FileExists(const std::string& path, FileSystem& fs) {
  return fs.Kind(path) == EntryKind::File;
}

namespace {

std::string NameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

bool SameEntry(const FileFacts& first, const FileFacts& second) {
  return first.kind != EntryKind::Missing && second.kind != EntryKind::Missing &&
         first.device == second.device && first.inode == second.inode;
}

}  // namespace

bool SameFile(const std::string& a, const std::string& b, FileSystem& fs) {
  const FileFacts first = fs.Facts(a);
  const FileFacts second = fs.Facts(b);
  if (first.kind != EntryKind::Missing || second.kind != EntryKind::Missing) return SameEntry(first, second);
  // Neither is there yet: one name in one folder once the links are followed.
  Result<std::string> firstFile = fs.FollowLinks(a);
  Result<std::string> secondFile = fs.FollowLinks(b);
  return firstFile && secondFile && NameOf(*firstFile) == NameOf(*secondFile) &&
         SameEntry(fs.Facts(FolderOf(*firstFile)), fs.Facts(FolderOf(*secondFile)));
}

Result<std::vector<uint8_t>> ReadWholeFile(const std::string& path, uint64_t limit,
                                           FileSystem& fs) {
  auto file = fs.OpenForReading(path);
  if (!file) return file.failure();
  uint64_t size = file.value()->Size();
  if (size > limit) {
    return Failure{"Cannot read " + Quoted(path) + ": the file is larger than " +
                   std::to_string(limit) + " bytes"};
  }
  std::vector<uint8_t> bytes(static_cast<std::size_t>(size));
  if (Status read = file.value()->ReadAt(0, bytes); !read) return read.failure();
  return bytes;
}

// --- Locks of writers ---------------------------------------------------------

struct WriteLock::Held {
  std::string file;  // the name locked, links followed
  UniqueFd fd;       // the file locked; none when it was not there
  int locks = 0;     // the WriteLocks that share it
};

struct WriteLockAccess {
  static WriteLock Make(WriteLock::Held* held) {
    WriteLock lock;
    lock.held_ = held;
    return lock;
  }
  static WriteLock::Held* HeldBy(const WriteLock& lock) { return lock.held_; }
};

namespace {

// Every file this process holds. A list, so that a Held stays where it is.
std::mutex heldMutex;
std::list<WriteLock::Held> heldFiles;

// How often the lock of a file that is replaced while it is locked is tried again.
constexpr int kLockAttempts = 20;

bool SameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The file at `file` opened for locking only: for reading, or for writing
// where only that is allowed, never waiting on a FIFO or a device.
UniqueFd OpenToLock(const std::string& file) {
  UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0 && errno == EACCES) fd = UniqueFd(::open(file.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  return fd;
}

// Locks `fd` without waiting: false when another open file holds the lock. A
// file system without locks lets the file be written unlocked.
bool TryLock(int fd) {
  if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
  return errno != EWOULDBLOCK && errno != EINTR;
}

// The file this process already holds that `file` names now (`info`, when it
// exists). Called with heldMutex held.
WriteLock::Held* FindHeld(const std::string& file, const struct stat* info) {
  for (WriteLock::Held& held : heldFiles) {
    if (!held.fd.valid()) {
      if (held.file == file) return &held;
      continue;
    }
    struct stat locked {};
    if (info != nullptr && ::fstat(held.fd.get(), &locked) == 0 && SameInode(locked, *info)) return &held;
  }
  return nullptr;
}

}  // namespace

WriteLock::WriteLock(WriteLock&& other) noexcept : held_(std::exchange(other.held_, nullptr)) {}

WriteLock& WriteLock::operator=(WriteLock&& other) noexcept {
  WriteLock old;  // lets go of what this one held
  old.held_ = std::exchange(held_, std::exchange(other.held_, nullptr));
  return *this;
}

WriteLock::~WriteLock() {
  if (held_ == nullptr) return;
  std::lock_guard<std::mutex> guard(heldMutex);
  if (--held_->locks == 0) {
    heldFiles.remove_if([this](const Held& held) { return &held == held_; });
  }
  held_ = nullptr;
}

Result<WriteLock> LockForWriting(const std::string& path, FileSystem& fs) {
  Result<std::string> followed = fs.FollowLinks(path);
  if (!followed) return followed.failure();
  const std::string& file = followed.value();
  std::lock_guard<std::mutex> guard(heldMutex);
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    struct stat info {};
    const bool exists = ::stat(file.c_str(), &info) == 0;
    if (!exists && errno != ENOENT) return SystemFailure("write", path, errno);
    if (WriteLock::Held* held = FindHeld(file, exists ? &info : nullptr)) {
      ++held->locks;
      return WriteLockAccess::Make(held);
    }
    UniqueFd fd;
    if (exists) {
      if (!S_ISREG(info.st_mode)) return Failure{"Cannot write " + Quoted(path) + ": it is not a regular file"};
      fd = OpenToLock(file);
      if (!fd.valid() && errno == ENOENT) continue;  // gone since the look: look again
      if (!fd.valid()) return SystemFailure("write", path, errno);
      if (!TryLock(fd.get())) {
        return Failure{"Cannot write " + Quoted(path) + ": another program is writing it; try again when it has finished"};
      }
      // The lock counts only if the name still leads to the file locked: a
      // writer that finished meanwhile put another file in its place.
      struct stat locked {}, now {};
      if (::fstat(fd.get(), &locked) != 0 || ::stat(file.c_str(), &now) != 0 || !SameInode(locked, now)) continue;
    }
    WriteLock::Held& held = heldFiles.emplace_back();
    held.file = file;
    held.fd = std::move(fd);
    held.locks = 1;
    return WriteLockAccess::Make(&held);
  }
  return SystemFailure("write", path, EAGAIN);
}

namespace {

// Locks the new file of a replacement, named `scratch`, before it takes the
// place of the one `lock` holds, and hands the lock over to it once it has:
// the file under the name stays locked throughout.
class NewFileLock {
 public:
  explicit NewFileLock(const std::string& scratch) : fd_(OpenToLock(scratch)) {
    if (fd_.valid()) (void)TryLock(fd_.get());
  }
  void HandOver(const WriteLock& lock) {
    WriteLock::Held* held = WriteLockAccess::HeldBy(lock);
    if (held == nullptr || !fd_.valid()) return;
    std::lock_guard<std::mutex> guard(heldMutex);
    held->fd = std::move(fd_);
  }

 private:
  UniqueFd fd_;
};

// Removes the scratch file on every way out before it is in place, an
// exception from the writer included.
class RemoveUnlessPlaced {
 public:
  RemoveUnlessPlaced(FileSystem& fs, const WritableFile& scratch) : fs_(fs), scratch_(scratch) {}
  ~RemoveUnlessPlaced() {
    if (!placed_ && !scratch_.Path().empty()) (void)fs_.Remove(scratch_.Path());
  }
  void Placed() { placed_ = true; }

 private:
  FileSystem& fs_;
  const WritableFile& scratch_;
  bool placed_ = false;
};

enum class Existing { Replace, Keep };

// The reason at the end of a failure's message ("...: No space left on device").
std::string ReasonOf(const Status& status) {
  const std::string& message = status.message();
  const std::size_t colon = message.rfind(": ");
  return colon == std::string::npos ? message : message.substr(colon + 2);
}

Status PutInPlace(const std::string& target, const std::function<Status(WritableFile&)>& write,
                  FileSystem& fs, Existing existing) {
  // Every failure names the user's file, not our scratch file.
  auto failed = [&](const Status& status) -> Status {
    return Failure{"Cannot write " + Quoted(target) + ": " + ReasonOf(status)};
  };

  Result<std::string> followed = fs.FollowLinks(target);
  if (!followed) return failed(followed.failure());
  const std::string& file = followed.value();
  Result<WriteLock> lock = LockForWriting(file, fs);
  if (!lock) return failed(lock.failure());
  // A file held since before it existed was not there to be read: one that
  // is there now is another program's, never replaced.
  if (!WriteLockAccess::HeldBy(*lock)->fd.valid()) {
    if (existing == Existing::Replace && fs.Kind(file) != EntryKind::Missing) {
      return Failure{"Cannot write " + Quoted(target) + ": another program made it meanwhile"};
    }
    existing = Existing::Keep;
  }
  std::optional<FileFacts> like;
  switch (FileFacts facts = fs.Facts(file); facts.kind) {
    case EntryKind::Missing:
      break;
    case EntryKind::File:
      if (existing == Existing::Keep) return failed(SystemFailure("create", file, EEXIST));
      if (Status writable = fs.CheckWritable(file); !writable) return failed(writable);
      like = facts;
      break;
    default:
      return Failure{"Cannot write " + Quoted(target) + ": it is not a regular file"};
  }

  const std::string folder = FolderOf(file);
  auto created = fs.CreateScratch(folder, like);
  if (!created) return failed(created.failure());
  std::unique_ptr<WritableFile> scratch = std::move(created).value();
  RemoveUnlessPlaced cleanup(fs, *scratch);

  Status status = write(*scratch);
  if (status) status = scratch->Sync();
  Status closed = scratch->Close();
  if (status) status = closed;
  std::optional<NewFileLock> newLock;
  if (status) {
    newLock.emplace(scratch->Path());
    status = existing == Existing::Replace ? fs.Rename(scratch->Path(), file)
                                           : fs.RenameIfAbsent(scratch->Path(), file);
  }
  if (!status) return failed(status);
  cleanup.Placed();
  newLock->HandOver(*lock);
  if (Status synced = fs.SyncFolder(folder); !synced) {
    return Failure{"Cannot write " + Quoted(target) +
                   ": the new contents are in place, but may not outlast a power cut: " + ReasonOf(synced)};
  }
  return Ok();
}

}  // namespace

Status ReplaceFile(const std::string& target, const std::function<Status(WritableFile&)>& write,
                   FileSystem& fs) {
  return PutInPlace(target, write, fs, Existing::Replace);
}

Status CreateNewFile(const std::string& target, const std::function<Status(WritableFile&)>& write,
                     FileSystem& fs) {
  return PutInPlace(target, write, fs, Existing::Keep);
}

Status WriteWholeFile(const std::string& target, std::span<const uint8_t> bytes,
                      FileSystem& fs) {
  return ReplaceFile(target, [&](WritableFile& file) { return file.Write(bytes); }, fs);
}

}  // namespace vornak::files
