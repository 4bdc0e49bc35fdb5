// The three drives: a floppy block device, an image file used as a virtual
// drive, and the fault-injecting drive of the tests.

#include <fcntl.h>
#include <linux/fd.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/drive.h"
#include "platform/fat12.h"

namespace vornak::platform {
namespace {

constexpr unsigned kFloppyMajor = 2;  // /dev/fd0 and its kin

// A file descriptor that closes itself.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  // The source is left at -1, so only the new owner ever closes the descriptor.
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    // Without this check, a self-move would close the descriptor it means to keep.
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  ~UniqueFd() { Reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  // Setting -1 after closing means a later Reset or the destructor does not close the same number
  // again; close's result is not looked at.
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// The system's text for the errno follows the path and a colon, e.g. "/dev/fd0: " and then the
// text for ENOENT.
std::string Reason(const std::string& path, int error) { return path + ": " + std::strerror(error); }

SectorStatus FailedErrno(const std::string& path, int error, bool writing) {
  // The direction matters: EACCES maps to WriteProtected when writing but to GeneralFailure when
  // reading.
  return SectorStatus::Failed(ErrorForErrno(error, writing), Reason(path, error));
}

SectorStatus BeyondEnd(const std::string& path, uint32_t first, uint32_t count, uint64_t bytes) {
  // The last sector is summed in 64 bits so a first near the top of uint32_t does not wrap; first
  // 10 with count 3 reads "sectors 10 to 12".
  return SectorStatus::Failed(DiskError::SectorNotFound,
                              path + ": sectors " + std::to_string(first) + " to " +
                                  std::to_string(uint64_t{first} + count - 1) +
                                  " lie beyond the end of the disk (" +
                                  std::to_string(bytes / kDriveSectorSize) + " sectors)");
}

bool Fits(uint32_t first, uint32_t count, uint64_t bytes) {
  // The sum and product are done in 64 bits, so huge first or count values cannot wrap into a
  // small product; a range ending exactly at `bytes` fits.
  return (uint64_t{first} + count) * kDriveSectorSize <= bytes;
}

// The type, permission bits and size of a file (`path` under `dirfd`, as
// statx takes them), without asking for its times. Once a file's times have
// been looked at, the kernel gives its next write a fresh fine-grained
// modification time, which dirties the inode: a stat before every write of a
// restore would cost one inode write per chunk.
int StatModeAndSize(int dirfd, const char* path, int flags, struct stat& status) {
  // Only type, mode and size are asked for, so the times are never requested.
  constexpr unsigned kWanted = STATX_TYPE | STATX_MODE | STATX_SIZE;
  struct statx facts {};
  if (::statx(dirfd, path, flags, kWanted, &facts) != 0) return -1;
  // When the kernel did not fill every asked field, a plain fstat (empty path, meaning the
  // descriptor itself) or stat fills `status` instead, times included.
  if ((facts.stx_mask & kWanted) != kWanted) {
    return *path == '\0' ? ::fstat(dirfd, &status) : ::stat(path, &status);
  }
  // Every other field is left zero; the callers here read only st_mode and st_size.
  status = {};
  status.st_mode = facts.stx_mode;
  status.st_size = static_cast<off_t>(facts.stx_size);
  return 0;
}

// Reads or writes the whole range, resuming after short transfers. Returns 0
// or the errno of the failure; a transfer that makes no progress is ENOSPC.
int TransferAll(int fd, std::span<uint8_t> bytes, uint64_t offset, bool writing) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t moved =
        writing ? ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done))
                : ::pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (moved < 0) {
      // An interrupted call is simply repeated from the same `done`.
      if (errno == EINTR) continue;
      return errno;
    }
    // Zero bytes moved, such as a read past the end of a file, ends the loop as ENOSPC, which
    // ErrorForErrno turns into SectorNotFound.
    if (moved == 0) return ENOSPC;
    done += static_cast<std::size_t>(moved);
  }
  return 0;
}

Status WriteZeros(WritableFile& file, uint64_t count) {
  // One shared 64 KiB block of zeros is written repeatedly; 100000 zero bytes go out as 65536 and
  // then 34464, stopping at the first failed write.
  static const std::vector<uint8_t> zeros(64 * 1024);
  while (count > 0) {
    const std::size_t part = static_cast<std::size_t>(std::min<uint64_t>(count, zeros.size()));
    if (Status written = file.Write(std::span<const uint8_t>(zeros).first(part)); !written) return written;
    count -= part;
  }
  return Ok();
}

std::string ReadTextFile(const std::string& path) {
  // A file that cannot be opened yields an empty string, in which MountPointOf finds no line.
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// ---------------------------------------------------------------------------

class BlockDeviceDrive final : public Drive {
 public:
  // mountTable is the path of a mountinfo-style table, read afresh by every FactsOf.
  BlockDeviceDrive(std::string path, std::string mountTable)
      : path_(std::move(path)), mountTable_(std::move(mountTable)) {}

  const std::string& Path() const override { return path_; }
  DriveKind Kind() const override { return DriveKind::Device; }

  Medium Inspect() override {
    // Inspect opens its own short-lived read-only descriptor and leaves fd_ as it was.
    UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
      const int error = errno;
      const DiskError code = ErrorForErrno(error, false);
      // Errors that map to NotReady, such as ENOMEDIUM or ENXIO, read as an empty drive; any other
      // open failure is Unreadable.
      return {code == DiskError::NotReady ? MediaState::NoDisk : MediaState::Unreadable, 0,
              Reason(path_, error)};
    }
    Result<DeviceFacts> facts = FactsOf(fd.get());
    if (!facts) return {MediaState::Unreadable, 0, facts.message()};
    Medium medium{MediaState::Ready, facts->bytes, ""};
    // The checks run in order and stop at the first that applies, so a read-only disk that is also
    // mounted reports WriteProtected.
    if (facts->bytes == 0) {
      medium.state = MediaState::NoDisk;
      medium.detail = path_ + ": no disk in the drive";
    } else if (!IsFloppySize(facts->bytes)) {
      medium.state = MediaState::UnknownMedia;
      // For a size that is not a floppy's, the detail is the write policy's refusal text with the
      // size in it.
      medium.detail = DeviceWritePolicy(path_, facts.value()).detail();
    } else if (facts->readOnly) {
      medium.state = MediaState::WriteProtected;
      medium.detail = path_ + ": the disk is write-protected";
    } else if (!facts->mountPoint.empty()) {
      // A mounted floppy stays Ready; only its detail carries the mount refusal that a write would
      // meet.
      medium.detail = DeviceWritePolicy(path_, facts.value()).detail();
    }
    return medium;
  }

  // Also drops the kernel's cached blocks of the device, so that the next
  // open reads the disk that is in the drive then, not the one before.
  void Close() override {
    // The ioctl's result is ignored; writable_ is cleared so the next write passes through
    // OpenForWriting's checks again.
    if (fd_.valid()) ::ioctl(fd_.get(), BLKFLSBUF, 0);
    fd_.Reset();
    writable_ = false;
  }

  SectorStatus Reset() override {
    Close();
    // Only a device whose major number is the floppy controller's gets FDRESET; any other device
    // is just closed.
    if (!IsFloppyController()) return SectorStatus::Success();
    UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return FailedErrno(path_, errno, false);
    // The reset uses its own descriptor, which closes when this returns.
    if (::ioctl(fd.get(), FDRESET, FD_RESET_ALWAYS) != 0) return FailedErrno(path_, errno, false);
    return SectorStatus::Success();
  }

  Status PrepareForFormat(uint64_t bytes) override {
    // Opening for writing applies the whole write policy first, and takes size_ from the device.
    if (SectorStatus open = OpenForWriting(); !open) return Failure{open.detail()};
    // A device cannot change size, so the requested size must match it: asking for 1474560 bytes
    // on a 737280-byte disk names 1440 KB in the refusal.
    if (bytes != size_) {
      return Failure{path_ + ": the disk holds " + std::to_string(size_) + " bytes; it cannot be " +
                     "formatted to " + std::to_string(bytes / 1024) + " KB in this drive"};
    }
    return Ok();
  }

 protected:
  SectorStatus DoRead(uint32_t first, uint32_t count, std::span<uint8_t> into) override {
    // The descriptor opens on first use and stays open; size_ comes from that open.
    if (SectorStatus open = OpenForReading(); !open) return open;
    if (!Fits(first, count, size_)) return BeyondEnd(path_, first, count, size_);
    // Only count sectors' worth of `into` is filled, though Drive::Read lets `into` be larger.
    const int error = TransferAll(fd_.get(), into.first(count * kDriveSectorSize),
                                  uint64_t{first} * kDriveSectorSize, false);
    return error == 0 ? SectorStatus::Success() : FailedErrno(path_, error, false);
  }

  SectorStatus DoWrite(uint32_t first, uint32_t count, std::span<const uint8_t> from) override {
    if (SectorStatus open = OpenForWriting(); !open) return open;
    if (!Fits(first, count, size_)) return BeyondEnd(path_, first, count, size_);
    std::span<uint8_t> bytes(const_cast<uint8_t*>(from.data()), count * kDriveSectorSize);
    int error = TransferAll(fd_.get(), bytes, uint64_t{first} * kDriveSectorSize, true);
    // Each write is flushed before it returns, and a flush failure is reported as a write failure
    // of these sectors.
    if (error == 0) error = Flush();
    return error == 0 ? SectorStatus::Success() : FailedErrno(path_, error, true);
  }

 private:
  // Gathers the size, read-only flag and mount point for a descriptor that must be a block device;
  // each failing step returns the system's reason for it.
  Result<DeviceFacts> FactsOf(int fd) const {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return Failure{Reason(path_, errno)};
    if (!S_ISBLK(status.st_mode)) return Failure{path_ + ": not a block device"};
    DeviceFacts facts;
    if (::ioctl(fd, BLKGETSIZE64, &facts.bytes) != 0) return Failure{Reason(path_, errno)};
    int readOnly = 0;
    if (::ioctl(fd, BLKROGET, &readOnly) != 0) return Failure{Reason(path_, errno)};
    facts.readOnly = readOnly != 0;
    // The mount point is matched by the device number from st_rdev, not by the path.
    facts.mountPoint = MountPointOf(status.st_rdev, ReadTextFile(mountTable_));
    return facts;
  }

  // Stats the path rather than an open descriptor, so it can answer before anything is opened.
  bool IsFloppyController() const {
    struct stat status {};
    return ::stat(path_.c_str(), &status) == 0 && S_ISBLK(status.st_mode) &&
           major(status.st_rdev) == kFloppyMajor;
  }

  SectorStatus OpenForReading() {
    // Any open descriptor, read-only or writable, serves reads.
    if (fd_.valid()) return SectorStatus::Success();
    UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return FailedErrno(path_, errno, false);
    Result<DeviceFacts> facts = FactsOf(fd.get());
    if (!facts) return SectorStatus::Failed(DiskError::GeneralFailure, facts.message());
    // A device reporting zero bytes is refused and its descriptor closed, so the next read tries
    // to open again.
    if (facts->bytes == 0) return SectorStatus::Failed(DiskError::NotReady, path_ + ": no disk in the drive");
    size_ = facts->bytes;
    fd_ = std::move(fd);
    return SectorStatus::Success();
  }

  // Opens the device for writing only after its size, mounts and read-only
  // flag have been checked on a read-only descriptor, then checks the size
  // again on the writable one: a device that is not a floppy is never opened
  // for writing, and one in use is never opened at all (O_EXCL).
  SectorStatus OpenForWriting() {
    // A read-only fd_ is not reused: Close drops it and the device's cached blocks before the
    // checked reopen.
    if (fd_.valid() && writable_) return SectorStatus::Success();
    Close();
    UniqueFd probe(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!probe.valid()) return FailedErrno(path_, errno, true);
    Result<DeviceFacts> facts = FactsOf(probe.get());
    if (!facts) return SectorStatus::Failed(DiskError::GeneralFailure, facts.message());
    if (SectorStatus allowed = DeviceWritePolicy(path_, facts.value()); !allowed) return allowed;
    struct stat probed {};
    ::fstat(probe.get(), &probed);
    probe.Reset();

    UniqueFd fd(::open(path_.c_str(), O_RDWR | O_EXCL | O_CLOEXEC));
    if (!fd.valid()) {
      const int error = errno;
      // EBUSY gets its own message with GeneralFailure; other errors go through ErrorForErrno as a
      // write.
      if (error == EBUSY) {
        return SectorStatus::Failed(DiskError::GeneralFailure,
                                    "refusing to write to " + path_ +
                                        ": it is in use (mounted or opened by another program)");
      }
      return FailedErrno(path_, error, true);
    }
    struct stat opened {};
    Result<DeviceFacts> again = FactsOf(fd.get());
    // A different device number or size behind the new descriptor refuses the write, and the
    // descriptor closes as `fd` goes out of scope.
    if (::fstat(fd.get(), &opened) != 0 || opened.st_rdev != probed.st_rdev || !again ||
        again->bytes != facts->bytes) {
      return SectorStatus::Failed(DiskError::GeneralFailure,
                                  "refusing to write to " + path_ + ": the device changed while it was opened");
    }
    // size_ takes the probed size, which the check above has just matched with the writable
    // descriptor's.
    size_ = facts->bytes;
    fd_ = std::move(fd);
    writable_ = true;
    return SectorStatus::Success();
  }

  int Flush() {
    if (::fsync(fd_.get()) != 0) return errno;
    // fsync is followed by FDFLUSH only on the floppy controller; the first errno met is returned.
    if (IsFloppyController() && ::ioctl(fd_.get(), FDFLUSH) != 0) return errno;
    return 0;
  }

  std::string path_;
  std::string mountTable_;
  // One descriptor serves reads and writes; writable_ says whether it was opened read-write.
  UniqueFd fd_;
  bool writable_ = false;
  // Meaningful only while fd_ is open.
  uint64_t size_ = 0;
};

// ---------------------------------------------------------------------------

class ImageFileDrive final : public Drive {
 public:
  // With createFormatted, a missing file becomes a freshly formatted default disk the first time
  // Present looks for it.
  ImageFileDrive(std::string path, bool createFormatted, FileSystem& files)
      : path_(std::move(path)), createFormatted_(createFormatted), files_(files) {}

  const std::string& Path() const override { return path_; }
  DriveKind Kind() const override { return DriveKind::Virtual; }

  Medium Inspect() override {
    struct stat status {};
    if (SectorStatus present = Present(status); !present) {
      // A missing file without createFormatted comes back as NotReady and shows as an empty drive;
      // other failures are Unreadable.
      const bool empty = present.error() == DiskError::NotReady;
      return {empty ? MediaState::NoDisk : MediaState::Unreadable, 0, present.detail()};
    }
    const uint64_t bytes = static_cast<uint64_t>(status.st_size);
    if (!IsFloppySize(bytes)) return {MediaState::UnknownMedia, bytes, UnknownMedia(bytes)};
    if (WriteProtected(status)) return {MediaState::WriteProtected, bytes, path_ + ": the disk is write-protected"};
    return {MediaState::Ready, bytes, ""};
  }

  void Close() override {
    // Both descriptors close; readBytes_ is taken again when reads reopen.
    readFd_.Reset();
    writeFd_.Reset();
  }

  SectorStatus Reset() override {
    Close();
    return SectorStatus::Success();
  }

  // A file of another size is replaced by one of the new size that keeps the
  // old file's first bytes, so that the drive never holds a file cut short.
  Status PrepareForFormat(uint64_t bytes) override {
    // Descriptors are dropped first, so reads and writes after a replacement reopen the path and
    // see the new file and its size.
    Close();
    const FileFacts facts = files_.Facts(path_);
    if (facts.kind == EntryKind::Missing) {
      if (createFormatted_) {
        // Folder errors are not checked here; CreateNewFile then reports any failure to make the
        // file.
        std::error_code error;  // the default floppy's folder is ours to make
        std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), error);
      }
      return CreateNewFile(path_, [&](WritableFile& file) { return WriteZeros(file, bytes); }, files_);
    }
    if (facts.kind != EntryKind::File) return Failure{path_ + ": not a disk image file"};
    if ((facts.permissions & 0222) == 0) return Failure{path_ + ": the disk is write-protected"};
    // An empty file is allowed and grown; any other size that is not a floppy's is refused rather
    // than overwritten.
    if (facts.size != 0 && !IsFloppySize(facts.size)) {
      return Failure{UnknownMedia(facts.size) + "; it is not formatted over"};
    }
    // Same size: nothing is rewritten, since the format writes over the sectors itself.
    if (facts.size == bytes) return Ok();
    auto old = files_.OpenForReading(path_);
    if (!old) return old.failure();
    return ReplaceFile(
        path_,
        [&](WritableFile& file) -> Status {
          // The kept prefix is the shorter of the two sizes: growing 737280 bytes to 1474560 keeps
          // 737280 and appends 737280 zeros; shrinking keeps only the first 737280.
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
    // The range is checked against the size taken at open time, so a resize is seen only after
    // Close.
    if (!Fits(first, count, readBytes_)) return BeyondEnd(path_, first, count, readBytes_);
    const int error = TransferAll(readFd_.get(), into.first(count * kDriveSectorSize),
                                  uint64_t{first} * kDriveSectorSize, false);
    return error == 0 ? SectorStatus::Success() : FailedErrno(path_, error, false);
  }

  SectorStatus DoWrite(uint32_t first, uint32_t count, std::span<const uint8_t> from) override {
    struct stat status {};
    if (SectorStatus present = Present(status); !present) return present;
    // Checked at every write: the permission bits are the disk's write-protect
    // tab, and root would otherwise write through them.
    if (WriteProtected(status)) {
      return SectorStatus::Failed(DiskError::WriteProtected, path_ + ": the disk is write-protected");
    }
    // The size is taken from this write's own stat, not from readBytes_.
    const auto bytes = static_cast<uint64_t>(status.st_size);
    if (!IsFloppySize(bytes)) return SectorStatus::Failed(DiskError::GeneralFailure, UnknownMedia(bytes));
    if (!Fits(first, count, bytes)) return BeyondEnd(path_, first, count, bytes);
    // The write descriptor opens on first use and stays open until Close, separate from the read
    // one.
    if (!writeFd_.valid()) {
      writeFd_ = UniqueFd(::open(path_.c_str(), O_RDWR | O_CLOEXEC));
      if (!writeFd_.valid()) return FailedErrno(path_, errno, true);
    }
    std::span<uint8_t> data(const_cast<uint8_t*>(from.data()), count * kDriveSectorSize);
    int error = TransferAll(writeFd_.get(), data, uint64_t{first} * kDriveSectorSize, true);
    // The sectors are on the medium before the write returns, as on a floppy.
    // The file never changes size, so its data is all there is to sync.
    if (error == 0 && ::fdatasync(writeFd_.get()) != 0) error = errno;
    return error == 0 ? SectorStatus::Success() : FailedErrno(path_, error, true);
  }

 private:
  // Write protection means no write bit for owner, group or others alike; one set bit is enough to
  // write.
  static bool WriteProtected(const struct stat& status) { return (status.st_mode & 0222) == 0; }

  // Opens the file for reading unless it is open, and takes its size then.
  SectorStatus OpenForReading() {
    if (readFd_.valid()) return SectorStatus::Success();
    struct stat status {};
    if (SectorStatus present = Present(status); !present) return present;
    UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return FailedErrno(path_, errno, false);
    // The size is read from the opened descriptor itself, so it belongs to the file actually
    // opened even if the path changed after Present.
    if (StatModeAndSize(fd.get(), "", AT_EMPTY_PATH, status) != 0) return FailedErrno(path_, errno, false);
    readBytes_ = static_cast<uint64_t>(status.st_size);
    readFd_ = std::move(fd);
    return SectorStatus::Success();
  }

  std::string UnknownMedia(uint64_t bytes) const {
    return path_ + ": the file is " + std::to_string(bytes) +
           " bytes long, which is not the size of a floppy disk (1474560, 1228800, 737280 or 368640)";
  }

  // Fills `status` for the image file, creating the default disk first where
  // this drive does; a missing file is an empty drive.
  SectorStatus Present(struct stat& status) {
    // Only a missing file on a drive that creates its default disk leads to creation; any other
    // stat failure is reported through ErrorForErrno as a read.
    if (StatModeAndSize(AT_FDCWD, path_.c_str(), 0, status) != 0) {
      const int error = errno;
      if (error != ENOENT || !createFormatted_) {
        if (error == ENOENT) return SectorStatus::Failed(DiskError::NotReady, path_ + ": no disk in the drive (no such file)");
        return FailedErrno(path_, error, false);
      }
      if (Status created = CreateFormatted(); !created) {
        return SectorStatus::Failed(DiskError::GeneralFailure, created.message());
      }
      // After creating, the path is looked at again so `status` describes the file now there.
      if (StatModeAndSize(AT_FDCWD, path_.c_str(), 0, status) != 0) return FailedErrno(path_, errno, false);
    }
    // A directory or device at the path is refused, even when stat succeeded.
    if (!S_ISREG(status.st_mode)) {
      return SectorStatus::Failed(DiskError::GeneralFailure, path_ + ": not a disk image file");
    }
    return SectorStatus::Success();
  }

  // The default disk appears whole or not at all, and never in the place of
  // a disk another process made first: that one is used.
  Status CreateFormatted() {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), error);
    if (error) return Failure{path_ + ": cannot create its folder: " + error.message()};
    VolumeDetails volume;
    // The volume serial comes from the current time in seconds.
    volume.serial = static_cast<uint32_t>(std::time(nullptr));
    Result<std::vector<uint8_t>> areas = BuildSystemAreas(*FindFloppyLayout(1440), volume);
    if (!areas) return areas.failure();
    Status created = CreateNewFile(
        path_,
        [&](WritableFile& file) -> Status {
          if (Status written = file.Write(areas.value()); !written) return written;
          // The system areas are followed by zeros up to the first entry of kFloppySizes, so the
          // file is that long in all.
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
};

// ---------------------------------------------------------------------------

class FaultInjectingDriveImpl final : public FaultInjectingDrive {
 public:
  explicit FaultInjectingDriveImpl(std::unique_ptr<Drive> inner) : inner_(std::move(inner)) {}

  // The path is the inner drive's, so messages read as that drive's.
  const std::string& Path() const override { return inner_->Path(); }
  DriveKind Kind() const override { return DriveKind::FaultInjecting; }

  Medium Inspect() override {
    // An empty drive hides the inner drive's state entirely.
    if (empty_) return {MediaState::NoDisk, 0, Path() + ": no disk in the drive"};
    Medium medium = inner_->Inspect();
    // Write protection only turns Ready into WriteProtected; other states of the inner drive pass
    // through unchanged.
    if (writeProtected_ && medium.state == MediaState::Ready) {
      medium.state = MediaState::WriteProtected;
      medium.detail = Path() + ": the disk is write-protected";
    }
    return medium;
  }

  void Close() override {
    // Close and Reset are counted, then passed on to the inner drive.
    ++closes_;
    inner_->Close();
  }
  SectorStatus Reset() override {
    ++resets_;
    return inner_->Reset();
  }
  Status PrepareForFormat(uint64_t bytes) override {
    // Empty is checked before write protection, matching Inspect.
    if (empty_) return Failure{Path() + ": no disk in the drive"};
    if (writeProtected_) return Failure{Path() + ": the disk is write-protected"};
    return inner_->PrepareForFormat(bytes);
  }

  void AddFault(const Fault& fault) override { faults_.push_back({fault, false}); }
  // Removes every planted fault, spent or not.
  void ClearFaults() override { faults_.clear(); }
  void SetWriteProtected(bool on) override { writeProtected_ = on; }
  void SetEmpty(bool on) override { empty_ = on; }
  const std::vector<DriveCall>& Calls() const override { return calls_; }
  // Counts recorded calls of each kind, failed ones included.
  int Reads() const override { return Count(Operation::Read); }
  int Writes() const override { return Count(Operation::Write); }
  int Resets() const override { return resets_; }
  int Closes() const override { return closes_; }

 protected:
  SectorStatus DoRead(uint32_t first, uint32_t count, std::span<uint8_t> into) override {
    // The inner Read repeats Drive's argument checks on the shortened count it is given.
    return Record(Operation::Read, first, count, [&](uint32_t n) { return inner_->Read(first, n, into); });
  }

  SectorStatus DoWrite(uint32_t first, uint32_t count, std::span<const uint8_t> from) override {
    // A write-protected, non-empty drive records the write as failed without consulting faults or
    // the inner drive; when empty, Run answers NotReady instead.
    if (writeProtected_ && !empty_) {
      calls_.push_back({Operation::Write, first, count, false});
      return SectorStatus::Failed(DiskError::WriteProtected, Path() + ": the disk is write-protected");
    }
    return Record(Operation::Write, first, count, [&](uint32_t n) { return inner_->Write(first, n, from); });
  }

 private:
  struct Planted {
    Fault fault;
    bool spent;
  };

  // Runs a call through the planted faults: the sectors before the first
  // faulty one go to the inner drive, then the fault answers.
  template <typename Transfer>
  SectorStatus Record(Operation operation, uint32_t first, uint32_t count, Transfer transfer) {
    SectorStatus status = Run(operation, first, count, transfer);
    // Every call is recorded with its outcome, including those refused because the drive is empty.
    calls_.push_back({operation, first, count, status.ok()});
    return status;
  }

  template <typename Transfer>
  SectorStatus Run(Operation operation, uint32_t first, uint32_t count, Transfer transfer) {
    if (empty_) return SectorStatus::Failed(DiskError::NotReady, Path() + ": no disk in the drive");
    Planted* hit = nullptr;
    for (Planted& planted : faults_) {
      const Fault& fault = planted.fault;
      // A fault counts only if unspent, of this operation, and inside first .. first + count - 1;
      // the upper bound is compared in 64 bits so it cannot wrap.
      if (planted.spent || fault.operation != operation || fault.sector < first ||
          fault.sector >= uint64_t{first} + count) {
        continue;
      }
      // The lowest matching sector wins: first 10, count 5, faults at 12 and 11 give 11, so sector
      // 10 is transferred and the call then fails.
      if (hit == nullptr || fault.sector < hit->fault.sector) hit = &planted;
    }
    if (hit == nullptr) return transfer(count);
    // The chosen fault's sector is at least `first`, so this is the number of good sectors before
    // it; a fault at `first` transfers nothing.
    const uint32_t before = hit->fault.sector - first;
    if (before > 0) {
      // A failure of the inner drive before the fault is returned as is, and the fault stays
      // unspent.
      if (SectorStatus partial = transfer(before); !partial) return partial;
    }
    // A first-attempt-only fault is used up, so repeating the same call passes that sector to the
    // inner drive.
    if (hit->fault.firstAttemptOnly) hit->spent = true;
    return SectorStatus::Failed(hit->fault.error, Path() + ": planted fault at sector " +
                                                      std::to_string(hit->fault.sector));
  }

  int Count(Operation operation) const {
    return static_cast<int>(std::count_if(calls_.begin(), calls_.end(),
                                          [&](const DriveCall& call) { return call.operation == operation; }));
  }

  std::unique_ptr<Drive> inner_;
  std::vector<Planted> faults_;
  std::vector<DriveCall> calls_;
  bool writeProtected_ = false;
  bool empty_ = false;
  int resets_ = 0;
  int closes_ = 0;
};

}  // namespace

bool IsFloppySize(uint64_t bytes) {
  // Only an exact match with one of kFloppySizes counts.
  return std::find(std::begin(kFloppySizes), std::end(kFloppySizes), bytes) != std::end(kFloppySizes);
}

DiskError ErrorForErrno(int error, bool writing) {
  switch (error) {
    case EROFS:
    case EPERM:
    case EACCES:
      // Permission errors mean a protected disk only when writing; on a read they are a general
      // failure.
      return writing ? DiskError::WriteProtected : DiskError::GeneralFailure;
    case ENOMEDIUM:  // no disk in the drive
    case ENXIO:      // the device is gone: a USB drive pulled out
    case ENODEV:
    case ENOENT:     // an image file that is no longer there
    case ESTALE:     // or one a network file system has lost
      return DiskError::NotReady;
    case EIO:
      return writing ? DiskError::WriteFault : DiskError::ReadFault;
    case ENOSPC:
      // ENOSPC is what TransferAll reports for a transfer that made no progress, so it reads as a
      // sector not found.
      return DiskError::SectorNotFound;
    default:
      return DiskError::GeneralFailure;
  }
}

std::string_view DriveKindName(DriveKind kind) {
  switch (kind) {
    case DriveKind::Device: return "device";
    case DriveKind::Virtual: return "virtual";
    case DriveKind::FaultInjecting: return "fault-injecting";
  }
  // Reached only for a value outside the enumerators.
  return "";
}

std::string_view MediaStateName(MediaState state) {
  switch (state) {
    case MediaState::Ready: return "ready";
    case MediaState::WriteProtected: return "write-protected";
    case MediaState::NoDisk: return "no disk";
    case MediaState::UnknownMedia: return "unknown media";
    case MediaState::Unreadable: return "unreadable";
  }
  return "";
}

SectorStatus Drive::Read(uint32_t first, uint32_t count, std::span<uint8_t> into) {
  // Every DoRead relies on this: count is at least one and at most kMaxSectorsPerCall, and `into`
  // has room for all of it.
  if (count == 0 || count > kMaxSectorsPerCall || into.size() < count * kDriveSectorSize) {
    return SectorStatus::Failed(DiskError::GeneralFailure,
                                Path() + ": a call reads 1 to 100 sectors into room for them, not " +
                                    std::to_string(count));
  }
  return DoRead(first, count, into);
}

SectorStatus Drive::Write(uint32_t first, uint32_t count, std::span<const uint8_t> from) {
  // The same limits as Read, checked on `from` before any DoWrite runs.
  if (count == 0 || count > kMaxSectorsPerCall || from.size() < count * kDriveSectorSize) {
    return SectorStatus::Failed(DiskError::GeneralFailure,
                                Path() + ": a call writes 1 to 100 sectors from room for them, not " +
                                    std::to_string(count));
  }
  return DoWrite(first, count, from);
}

SectorStatus DeviceWritePolicy(const std::string& path, const DeviceFacts& facts) {
  // The checks run in order, so a mounted read-only floppy is refused for its mount, not as
  // write-protected; Inspect reuses this text for its details.
  if (facts.bytes == 0) return SectorStatus::Failed(DiskError::NotReady, path + ": no disk in the drive");
  if (!IsFloppySize(facts.bytes)) {
    return SectorStatus::Failed(DiskError::GeneralFailure,
                                "refusing to write to " + path + ": it holds " + std::to_string(facts.bytes) +
                                    " bytes, which is not the size of a floppy disk (1474560, 1228800, "
                                    "737280 or 368640)");
  }
  if (!facts.mountPoint.empty()) {
    return SectorStatus::Failed(DiskError::GeneralFailure,
                                "refusing to write to " + path + ": it is mounted on " + facts.mountPoint);
  }
  if (facts.readOnly) return SectorStatus::Failed(DiskError::WriteProtected, path + ": the disk is write-protected");
  return SectorStatus::Success();
}

std::string MountPointOf(uint64_t device, std::string_view mountInfo) {
  // A mountinfo line: id, parent id, major:minor, root, mount point, ...
  const std::string wanted = std::to_string(major(device)) + ":" + std::to_string(minor(device));
  std::istringstream lines{std::string(mountInfo)};
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string id, parent, numbers, root, mountPoint;
    // Lines with fewer than five fields are skipped, the first match wins, and the mount point is
    // returned as written in the table, escapes included.
    if (fields >> id >> parent >> numbers >> root >> mountPoint && numbers == wanted) return mountPoint;
  }
  return "";
}

std::unique_ptr<Drive> MakeBlockDeviceDrive(std::string path, std::string mountTable) {
  return std::make_unique<BlockDeviceDrive>(std::move(path), std::move(mountTable));
}

std::unique_ptr<Drive> MakeImageFileDrive(std::string path, bool createFormatted, FileSystem& files) {
  return std::make_unique<ImageFileDrive>(std::move(path), createFormatted, files);
}

std::unique_ptr<FaultInjectingDrive> MakeFaultInjectingDrive(std::unique_ptr<Drive> inner) {
  // The wrapper owns the inner drive and closes or resets it only when asked to.
  return std::make_unique<FaultInjectingDriveImpl>(std::move(inner));
}

}  // namespace vornak::platform
