#include "files/folder_writer.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>

#include "files/files.h"
#include "files/process.h"

namespace vornak::files {
using core::UniqueFd;

namespace {

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

Failure Cannot(const std::string& verb, const std::string& path, int error) {
  return Failure{"Cannot " + verb + " " + Quoted(path) + ": " + std::strerror(error)};
}

FileIdentity IdentityOf(const struct stat& facts) {
  return {static_cast<uint64_t>(facts.st_dev), static_cast<uint64_t>(facts.st_ino)};
}

// Writes all of `bytes`; a write that takes nothing is a full disk.
int WriteAll(int fd, std::span<const uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return ENOSPC;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int SetModified(int fd, std::time_t modified) {
  const struct timespec times[2] = {{modified, 0}, {modified, 0}};
  return ::futimens(fd, times) == 0 ? 0 : errno;
}

// Whether an unnamed file can be linked in: that goes through /proc/self/fd,
// which a chroot may lack.
bool CanLinkUnnamed() {
  static const bool can = ::access("/proc/self/fd", X_OK) == 0;
  return can;
}

// A hidden name no file in the folder is likely to have; it is taken
// exclusively all the same.
std::string ScratchName() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz234567";
  static uint64_t counter = 0;
  uint64_t random = 0;
  if (::getrandom(&random, sizeof random, 0) != sizeof random) {
    random = (static_cast<uint64_t>(::getpid()) << 32) ^ (++counter * 0x9E3779B97F4A7C15ull);
  }
  std::string name(kScratchPrefix);
  for (int i = 0; i < 10; ++i, random >>= 5) name += kLetters[random & 31];
  return name;
}

// A file in a folder that no other process can open by name while it is
// written: unnamed where the file system allows, else under a hidden name
// taken exclusively, which a terminating signal removes.
struct Scratch {
  UniqueFd fd;
  std::string name;  // empty while unnamed
  std::unique_ptr<RemovedOnSignal> guard;

  // Gives the file a fresh hidden name through `make` (which fails with
  // EEXIST when the name is taken); the guard is in place before the name is.
  int TakeName(int folder, const std::function<bool(const std::string&)>& make) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string fresh = ScratchName();
      auto fresh_guard = std::make_unique<RemovedOnSignal>(folder, fresh);
      if (make(fresh)) {
        name = std::move(fresh);
        guard = std::move(fresh_guard);
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }

  int Create(int folder, mode_t mode) {
    if (CanLinkUnnamed()) {
      fd = UniqueFd(::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
      if (fd.valid()) return 0;
      if (errno != EOPNOTSUPP && errno != EISDIR && errno != ENOENT && errno != EINVAL) return errno;
    }
    return TakeName(folder, [&](const std::string& fresh) {
      fd = UniqueFd(::openat(folder, fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
      return fd.valid();
    });
  }

  // Links an unnamed file in as `target` in `folder`: fails with EEXIST when
  // the name is taken.
  int LinkAs(int folder, const std::string& target) const {
    const std::string link = "/proc/self/fd/" + std::to_string(fd.get());
    return ::linkat(AT_FDCWD, link.c_str(), folder, target.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
  }

  // Removes the hidden name, when the file has one and was not put in place.
  void Discard(int folder) {
    if (!name.empty()) ::unlinkat(folder, name.c_str(), 0);
    name.clear();
    guard.reset();
  }
};

// Renames `from` to `to` in `folder` only where no `to` exists yet.
int RenameIfAbsent(int folder, const std::string& from, const std::string& to) {
  if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without the flag: a hard link is made only where no name is.
  if (::linkat(folder, from.c_str(), folder, to.c_str(), 0) != 0) return errno;
  ::unlinkat(folder, from.c_str(), 0);
  return 0;
}

// Whether a sync of a whole file system reports the writes that failed in
// it (Linux 5.8 and later); before, only the sync of each file does.
bool SyncReportsFailures() {
  static const bool reports = [] {
    struct utsname system {};
    int major = 0, minor = 0;
    return ::uname(&system) == 0 && std::sscanf(system.release, "%d.%d", &major, &minor) == 2 &&
           (major > 5 || (major == 5 && minor >= 8));
  }();
  return reports;
}

// Some file systems cannot sync a folder; what was renamed in it stays put.
int SyncFolder(int fd) {
  if (::fsync(fd) == 0 || errno == EINVAL || errno == EROFS) return 0;
  return errno;
}

}  // namespace

std::optional<FileIdentity> IdentityOf(const std::string& path) {
  struct stat facts {};
  if (::stat(path.c_str(), &facts) != 0) return std::nullopt;
  return IdentityOf(facts);
}

std::string OutputFolder::PathOf(const std::string& name) const {
  return path_ == "/" ? "/" + name : path_ + "/" + name;
}

FolderWriter::FolderWriter(std::optional<FileIdentity> reading) : reading_(reading) {
  // Half of the open files the process may have wait for their sync; the
  // rest is for the folders being walked and everything else.
  struct rlimit open {};
  if (::getrlimit(RLIMIT_NOFILE, &open) == 0 && open.rlim_cur != RLIM_INFINITY) {
    openLimit_ = std::clamp<std::size_t>(static_cast<std::size_t>(open.rlim_cur) / 2, 16, 4096);
  } else {
    openLimit_ = 4096;
  }
}

Result<FolderRef> FolderWriter::OpenTop(const std::string& path, bool& made) {
  made = ::mkdir(path.c_str(), 0777) == 0;
  if (!made && errno != EEXIST) return Cannot("make the folder", path, errno);
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd.valid()) {
    return errno == ENOTDIR ? Failure{"Cannot make the folder " + Quoted(path) + ": something else has that name"}
                            : Cannot("open the folder", path, errno);
  }
  const long limit = ::fpathconf(fd.get(), _PC_NAME_MAX);
  if (limit > 0) nameLimit_ = static_cast<std::size_t>(limit);
  auto top = std::make_shared<OutputFolder>(std::move(fd), path);
  if (made) {
    // The folder above must remember the new one too.
    UniqueFd above(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (above.valid()) Changed(std::make_shared<OutputFolder>(std::move(above), FolderOf(path)));
  }
  return top;
}

Result<FolderRef> FolderWriter::MakeFolder(const FolderRef& parent, const std::string& name) {
  const std::string shown = parent->PathOf(name);
  const bool made = ::mkdirat(parent->Fd(), name.c_str(), 0777) == 0;
  if (!made && errno != EEXIST) return Cannot("make the folder", shown, errno);
  if (made) Changed(parent);
  UniqueFd fd(::openat(parent->Fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOTDIR || errno == ELOOP) {
      return Failure{"Cannot make the folder " + Quoted(shown) + ": something else has that name"};
    }
    return Cannot("open the folder", shown, errno);
  }
  return std::make_shared<OutputFolder>(std::move(fd), shown);
}

Status FolderWriter::CheckNotReading(const OutputFolder& folder, const std::string& name) const {
  struct stat facts {};
  if (!reading_ || ::fstatat(folder.Fd(), name.c_str(), &facts, 0) != 0) return Ok();
  if (IdentityOf(facts) != *reading_) return Ok();
  return Failure{Quoted(folder.PathOf(name)) + " is the disk being read; it is not written over"};
}

Status FolderWriter::WriteFile(const FolderRef& folder, const std::string& name, std::span<const uint8_t> bytes,
                               std::time_t modified, bool replace) {
  const std::string shown = folder->PathOf(name);
  struct stat old {};
  if (::fstatat(folder->Fd(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) return Cannot("write", shown, errno);
    return WriteNew(folder, name, bytes, modified);
  }
  if (!S_ISREG(old.st_mode)) return Failure{Quoted(shown) + " exists and is not a regular file"};
  if (!replace) return Failure{Quoted(shown) + " already exists (--force replaces it)"};
  if (Status own = CheckNotReading(*folder, name); !own) return own;
  return Replace(folder, name, bytes, modified, old);
}

Status FolderWriter::WriteNew(const FolderRef& folder, const std::string& name, std::span<const uint8_t> bytes,
                              std::time_t modified) {
  const std::string shown = folder->PathOf(name);
  Scratch scratch;
  if (int error = scratch.Create(folder->Fd(), 0666); error != 0) return Cannot("write", shown, error);
  int error = WriteAll(scratch.fd.get(), bytes);
  const int dated = error == 0 ? SetModified(scratch.fd.get(), modified) : 0;
  if (error == 0) {
    error = scratch.name.empty() ? scratch.LinkAs(folder->Fd(), name)
                                 : RenameIfAbsent(folder->Fd(), scratch.name, name);
  }
  if (error != 0) {
    scratch.Discard(folder->Fd());
    return error == EEXIST ? Failure{Quoted(shown) + " already exists (--force replaces it)"}
                           : Cannot("write", shown, error);
  }
  scratch.name.clear();
  scratch.guard.reset();
  Changed(folder);
  files_.push_back({std::move(scratch.fd), folder, name});
  SyncWhenFull();
  if (dated != 0) return Failure{"Cannot set the date of " + Quoted(shown) + ": " + std::strerror(dated)};
  return Ok();
}

Status FolderWriter::Replace(const FolderRef& folder, const std::string& name, std::span<const uint8_t> bytes,
                             std::time_t modified, const struct stat& old) {
  const std::string shown = folder->PathOf(name);
  // Only a file the process could write to in place is replaced.
  if (::faccessat(folder->Fd(), name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0 &&
      (errno == EACCES || errno == EROFS)) {
    return Cannot("write", shown, errno);
  }
  Scratch scratch;
  if (int error = scratch.Create(folder->Fd(), 0600); error != 0) return Cannot("write", shown, error);
  int error = 0;
  if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
      ::fchown(scratch.fd.get(), old.st_uid, old.st_gid) != 0 && errno != EPERM) {
    error = errno;
  }
  if (error == 0 && ::fchmod(scratch.fd.get(), old.st_mode & 07777) != 0) error = errno;
  if (error == 0) error = WriteAll(scratch.fd.get(), bytes);
  const int dated = error == 0 ? SetModified(scratch.fd.get(), modified) : 0;
  // The old file's bytes are given up only for new ones on the medium.
  if (error == 0 && ::fsync(scratch.fd.get()) != 0) error = errno;
  if (error == 0 && scratch.name.empty()) {
    error = scratch.TakeName(folder->Fd(), [&](const std::string& fresh) {
      return scratch.LinkAs(folder->Fd(), fresh) == 0;
    });
  }
  // Another name may have been made to lead to the file being read meanwhile.
  if (Status own = CheckNotReading(*folder, name); error == 0 && !own) {
    scratch.Discard(folder->Fd());
    return own;
  }
  if (error == 0 && ::renameat(folder->Fd(), scratch.name.c_str(), folder->Fd(), name.c_str()) != 0) error = errno;
  if (error != 0) {
    scratch.Discard(folder->Fd());
    return Cannot("write", shown, error);
  }
  scratch.name.clear();
  scratch.guard.reset();
  Changed(folder);
  SyncWhenFull();
  if (dated != 0) return Failure{"Cannot set the date of " + Quoted(shown) + ": " + std::strerror(dated)};
  return Ok();
}

Status FolderWriter::SetTime(const OutputFolder& folder, std::time_t modified) {
  if (int error = SetModified(folder.Fd(), modified); error != 0) {
    return Failure{"Cannot set the date of " + Quoted(folder.Path()) + ": " + std::strerror(error)};
  }
  return Ok();
}

void FolderWriter::Changed(const FolderRef& folder) {
  if (folder->changed_) return;
  folder->changed_ = true;
  folders_.push_back(folder);
}

void FolderWriter::SyncWhenFull() {
  if (files_.size() + folders_.size() < openLimit_) return;
  std::vector<std::string> failed = Finish();
  problems_.insert(problems_.end(), failed.begin(), failed.end());
}

std::vector<std::string> FolderWriter::Finish() {
  std::vector<std::string> failed = std::move(problems_);
  problems_.clear();
  // One sync of each file system written to costs one flush of the disk's
  // cache, where a sync of each file costs one flush each. It reports every
  // write that failed since the folder was opened; only then is each file
  // synced on its own, to name those that did not arrive.
  bool whole = SyncReportsFailures();
  std::vector<dev_t> synced;
  for (const FolderRef& folder : folders_) {
    struct stat facts {};
    if (!whole || ::fstat(folder->Fd(), &facts) != 0) {
      whole = false;
      break;
    }
    if (std::find(synced.begin(), synced.end(), facts.st_dev) != synced.end()) continue;
    if (::syncfs(folder->Fd()) != 0) {
      whole = false;
      break;
    }
    synced.push_back(facts.st_dev);
  }
  if (!whole) {
    for (PendingFile& file : files_) {
      if (::fsync(file.fd.get()) != 0) {
        failed.push_back(Cannot("write", file.folder->PathOf(file.name), errno).message);
      }
    }
    for (const FolderRef& folder : folders_) {
      if (int error = SyncFolder(folder->Fd()); error != 0) {
        failed.push_back(Cannot("write", folder->Path(), error).message);
      }
    }
  }
  for (const FolderRef& folder : folders_) folder->changed_ = false;
  files_.clear();
  folders_.clear();
  return failed;
}

}  // namespace vornak::files
