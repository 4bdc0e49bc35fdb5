// A raw image file used as a virtual drive.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <optional>
#include <vector>

#include "drives/drive.h"
#include "drives/drive_io.h"
#include "fat/fat12.h"
#include "core/unique_fd.h"

namespace vornak::drives {
using core::UniqueFd;
using fat::BuildSystemAreas;
using fat::FindFloppyLayout;
using fat::VolumeDetails;
using files::CreateNewFile;
using files::EntryKind;
using files::FileFacts;
using files::FileSystem;
using files::ReplaceFile;
using files::WritableFile;

namespace {

// The type, permission bits, size and identity (device and inode) of a file
// (`path` under `dirfd`, as statx takes them), without asking for its times. Once a file's times have
// been looked at, the kernel gives its next write a fresh fine-grained
// modification time, which dirties the inode: a stat before every write of a
// restore would cost one inode write per chunk.
int StatModeAndSize(int dirfd, const char* path, int flags, struct stat& status) {
  constexpr unsigned kWanted = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_INO;
  struct statx facts {};
  if (::statx(dirfd, path, flags, kWanted, &facts) != 0) return -1;
  if ((facts.stx_mask & kWanted) != kWanted) {
    return *path == '\0' ? ::fstat(dirfd, &status) : ::stat(path, &status);
  }
  status = {};
  status.st_mode = facts.stx_mode;
  status.st_size = static_cast<off_t>(facts.stx_size);
  status.st_dev = makedev(facts.stx_dev_major, facts.stx_dev_minor);
  status.st_ino = facts.stx_ino;
  return 0;
}

Status WriteZeros(WritableFile& file, uint64_t count) {
  static const std::vector<uint8_t> zeros(64 * 1024);
  while (count > 0) {
    const std::size_t part = static_cast<std::size_t>(std::min<uint64_t>(count, zeros.size()));
    if (Status written = file.Write(std::span<const uint8_t>(zeros).first(part)); !written) return written;
    count -= part;
  }
  return Ok();
}

class ImageFileDrive final : public Drive {
 public:
  ImageFileDrive(std::string path, bool createFormatted, FileSystem& files)
      : path_(std::move(path)), createFormatted_(createFormatted), files_(files) {}

  const std::string& Path() const override { return path_; }
  DriveKind Kind() const override { return DriveKind::Virtual; }

  Medium Inspect() override {
    struct stat status {};
    if (SectorStatus present = Present(status); !present) {
      const bool empty = present.error() == DiskError::NotReady;
      return {empty ? MediaState::NoDisk : MediaState::Unreadable, 0, present.detail()};
    }
    const uint64_t bytes = static_cast<uint64_t>(status.st_size);
    if (!IsFloppySize(bytes)) return {MediaState::UnknownMedia, bytes, UnknownMedia(bytes)};
    if (WriteProtected(status)) return {MediaState::WriteProtected, bytes, WriteProtectedDisk(path_).detail()};
    return {MediaState::Ready, bytes, ""};
  }

  // Ends a transfer: the next call may find another disk.
  void Close() override {
    LetGo();
    disk_.reset();
  }

  // A recovery within a transfer: the file is opened again, and must be the
  // same file.
  SectorStatus Reset() override {
    LetGo();
    return SectorStatus::Success();
  }

  // A file of another size is replaced by one of the new size that keeps the
  // old file's first bytes, so that the drive never holds a file cut short.
  Status PrepareForFormat(uint64_t bytes) override {
    Close();
    const FileFacts facts = files_.Facts(path_);
    if (facts.kind == EntryKind::Missing) {
      if (createFormatted_) {
        std::error_code error;  // the default floppy's folder is ours to make
        std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), error);
      }
      return CreateNewFile(path_, [&](WritableFile& file) { return WriteZeros(file, bytes); }, files_);
    }
    if (facts.kind != EntryKind::File) return Failure{path_ + ": not a disk image file"};
    if ((facts.permissions & 0222) == 0) return Failure{WriteProtectedDisk(path_).detail()};
    if (facts.size != 0 && !IsFloppySize(facts.size)) {
      return Failure{UnknownMedia(facts.size) + "; it is not formatted over"};
    }
    if (facts.size == bytes) return Ok();
    auto old = files_.OpenForReading(path_);
    if (!old) return old.failure();
    return ReplaceFile(
        path_,
        [&](WritableFile& file) -> Status {
          std::vector<uint8_t> kept(static_cast<std::size_t>(std::min(facts.size, bytes)));
          if (Status read = old.value()->ReadAt(0, kept); !read) return read;
          if (Status written = file.Write(kept); !written) return written;
          return WriteZeros(file, bytes - kept.size());
        },
        files_);
  }

 protected:
  // The file is looked at when it is opened, as a device is: a save reads
  // one sector per call, and a stat per call would double its system calls.
  SectorStatus DoRead(uint32_t first, uint32_t count, std::span<uint8_t> into) override {
    if (SectorStatus open = OpenForReading(); !open) return open;
    return ReadSectors(readFd_.get(), path_, readBytes_, first, count, into);
  }

  SectorStatus DoWrite(uint32_t first, uint32_t count, std::span<const uint8_t> from) override {
    struct stat status {};
    if (SectorStatus present = Present(status); !present) return present;
    // Checked at every write: the permission bits are the disk's write-protect
    // tab, and root would otherwise write through them.
    if (WriteProtected(status)) {
      return WriteProtectedDisk(path_);
    }
    const auto bytes = static_cast<uint64_t>(status.st_size);
    if (!IsFloppySize(bytes)) return SectorStatus::Failed(DiskError::GeneralFailure, UnknownMedia(bytes));
    if (!Fits(first, count, bytes)) return BeyondEnd(path_, first, count, bytes);
    if (!writeFd_.valid()) {
      if (SectorStatus opened = Open(O_RDWR, writeFd_, status); !opened) return opened;
    }
    int error = WriteSectors(writeFd_.get(), first, count, from);
    // The sectors are on the medium before the write returns, as on a floppy.
    // The file never changes size, so its data is all there is to sync.
    if (error == 0 && ::fdatasync(writeFd_.get()) != 0) error = errno;
    return error == 0 ? SectorStatus::Success() : FailedErrno(path_, error, true);
  }

 private:
  static bool WriteProtected(const struct stat& status) { return (status.st_mode & 0222) == 0; }

  void LetGo() {
    readFd_.Reset();
    writeFd_.Reset();
  }

  // Opens the file for reading unless it is open, and takes its size then.
  SectorStatus OpenForReading() {
    if (readFd_.valid()) return SectorStatus::Success();
    struct stat status {};
    if (SectorStatus present = Present(status); !present) return present;
    if (SectorStatus opened = Open(O_RDONLY, readFd_, status); !opened) return opened;
    readBytes_ = static_cast<uint64_t>(status.st_size);
    return SectorStatus::Success();
  }

  // Opens the file into `fd` and fills `status` from what was opened. The
  // file may have been replaced since it was looked at: opening never waits
  // (a FIFO put in its place would wait for a writer), and only a regular
  // file is kept.
  SectorStatus Open(int access, UniqueFd& fd, struct stat& status) {
    const bool writing = access != O_RDONLY;
    UniqueFd opened(::open(path_.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!opened.valid()) return FailedErrno(path_, errno, writing);
    if (StatModeAndSize(opened.get(), "", AT_EMPTY_PATH, status) != 0) return FailedErrno(path_, errno, writing);
    if (!S_ISREG(status.st_mode)) return NotAnImageFile();
    // Another file put in the place of the disk since the transfer read or
    // wrote it would mix two disks in one image: the disk has gone.
    const FileIdentity identity{status.st_dev, status.st_ino};
    if (disk_ && *disk_ != identity) {
      return SectorStatus::Failed(DiskError::NotReady,
                                  path_ + ": another file has taken the place of the disk since the transfer began");
    }
    disk_ = identity;
    fd = std::move(opened);
    return SectorStatus::Success();
  }

  SectorStatus NotAnImageFile() const {
    return SectorStatus::Failed(DiskError::GeneralFailure, path_ + ": not a disk image file");
  }

  std::string UnknownMedia(uint64_t bytes) const {
    return path_ + ": the file is " + std::to_string(bytes) +
           " bytes long, which is not the size of a floppy disk (1474560, 1228800, 737280 or 368640)";
  }

  // Fills `status` for the image file, creating the default disk first where
  // this drive does; a missing file is an empty drive.
  SectorStatus Present(struct stat& status) {
    if (StatModeAndSize(AT_FDCWD, path_.c_str(), 0, status) != 0) {
      const int error = errno;
      if (error != ENOENT || !createFormatted_) {
        if (error == ENOENT) return SectorStatus::Failed(DiskError::NotReady, path_ + ": no disk in the drive (no such file)");
        return FailedErrno(path_, error, false);
      }
      if (Status created = CreateFormatted(); !created) {
        return SectorStatus::Failed(DiskError::GeneralFailure, created.message());
      }
      if (StatModeAndSize(AT_FDCWD, path_.c_str(), 0, status) != 0) return FailedErrno(path_, errno, false);
    }
    if (!S_ISREG(status.st_mode)) return NotAnImageFile();
    return SectorStatus::Success();
  }

  // The default disk appears whole or not at all, and never in the place of
  // a disk another process made first: that one is used.
  Status CreateFormatted() {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), error);
    if (error) return Failure{path_ + ": cannot create its folder: " + error.message()};
    VolumeDetails volume;
    volume.serial = static_cast<uint32_t>(std::time(nullptr));
    Result<std::vector<uint8_t>> areas = BuildSystemAreas(*FindFloppyLayout(1440), volume);
    if (!areas) return areas.failure();
    Status created = CreateNewFile(
        path_,
        [&](WritableFile& file) -> Status {
          if (Status written = file.Write(areas.value()); !written) return written;
          return WriteZeros(file, kFloppySizes[0] - areas->size());
        },
        files_);
    if (!created && files_.Kind(path_) == EntryKind::File) return Ok();
    return created;
  }

  std::string path_;
  bool createFormatted_;
  FileSystem& files_;  // creates and resizes the file; sectors go to it directly
  UniqueFd readFd_;
  uint64_t readBytes_ = 0;  // the file's size when readFd_ was opened
  UniqueFd writeFd_;
  // The file read or written since the drive was last closed: a reset keeps it.
  struct FileIdentity {
    dev_t device;
    ino_t inode;
    bool operator==(const FileIdentity&) const = default;
  };
  std::optional<FileIdentity> disk_;
};

}  // namespace

std::unique_ptr<Drive> MakeImageFileDrive(std::string path, bool createFormatted, FileSystem& files) {
  return std::make_unique<ImageFileDrive>(std::move(path), createFormatted, files);
}

}  // namespace vornak::drives
