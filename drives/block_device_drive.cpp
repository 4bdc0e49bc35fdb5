// A floppy block device: /dev/fd0, a USB floppy, or a loop device in tests.

#include <fcntl.h>
#include <linux/fd.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "drives/drive.h"
#include "drives/drive_io.h"
#include "core/unique_fd.h"

namespace vornak::drives {
using core::UniqueFd;

namespace {

constexpr unsigned kFloppyMajor = 2;  // /dev/fd0 and its kin

std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class BlockDeviceDrive final : public Drive {
 public:
  BlockDeviceDrive(std::string path, std::string mountTable)
      : path_(std::move(path)), mountTable_(std::move(mountTable)) {}

  const std::string& Path() const override { return path_; }
  DriveKind Kind() const override { return DriveKind::Device; }

  Medium Inspect() override {
    UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) {
      const int error = errno;
      const DiskError code = ErrorForErrno(error, false);
      return {code == DiskError::NotReady ? MediaState::NoDisk : MediaState::Unreadable, 0,
              Reason(path_, error)};
    }
    Result<DeviceFacts> facts = FactsOf(fd.get());
    if (!facts) return {MediaState::Unreadable, 0, facts.message()};
    Medium medium{MediaState::Ready, facts->bytes, ""};
    if (facts->bytes == 0) {
      medium.state = MediaState::NoDisk;
      medium.detail = path_ + ": no disk in the drive";
    } else if (!IsFloppySize(facts->bytes)) {
      medium.state = MediaState::UnknownMedia;
      medium.detail = DeviceWritePolicy(path_, facts.value()).detail();
    } else if (facts->readOnly) {
      medium.state = MediaState::WriteProtected;
      medium.detail = WriteProtectedDisk(path_).detail();
    } else if (!facts->mountPoint.empty()) {
      medium.detail = DeviceWritePolicy(path_, facts.value()).detail();
    }
    return medium;
  }

  // Also drops the kernel's cached blocks of the device, so that the next
  // open reads the disk that is in the drive then, not the one before.
  void Close() override {
    if (fd_.valid()) ::ioctl(fd_.get(), BLKFLSBUF, 0);
    fd_.Reset();
    directFd_.Reset();
    writable_ = false;
  }

  SectorStatus Reset() override {
    Close();
    if (!IsFloppyController()) return SectorStatus::Success();
    UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.valid()) return FailedErrno(path_, errno, false);
    if (::ioctl(fd.get(), FDRESET, FD_RESET_ALWAYS) != 0) return FailedErrno(path_, errno, false);
    return SectorStatus::Success();
  }

  Status PrepareForFormat(uint64_t bytes) override {
    if (SectorStatus open = OpenForWriting(); !open) return Failure{open.detail()};
    if (bytes != size_) {
      return Failure{path_ + ": the disk holds " + std::to_string(size_) + " bytes; it cannot be " +
                     "formatted to " + std::to_string(bytes / 1024) + " KB in this drive"};
    }
    return Ok();
  }

 protected:
  // The kernel reads a block device through its page cache a block (4 KB) at
  // a time, and a block that holds one bad sector fails whole. A read that
  // fails so is made again past the cache, sector by sector, so that only
  // the sectors that really fail are reported as bad.
  SectorStatus DoRead(uint32_t first, uint32_t count, std::span<uint8_t> into) override {
    if (SectorStatus open = OpenForReading(); !open) return open;
    SectorStatus read = ReadSectors(fd_.get(), path_, size_, first, count, into);
    if (read || read.error() != DiskError::ReadFault) return read;
    return ReadDirect(first, count, into, read);
  }

  SectorStatus DoWrite(uint32_t first, uint32_t count, std::span<const uint8_t> from) override {
    if (SectorStatus open = OpenForWriting(); !open) return open;
    if (!Fits(first, count, size_)) return BeyondEnd(path_, first, count, size_);
    int error = WriteSectors(fd_.get(), first, count, from);
    if (error == 0) error = Flush();
    return error == 0 ? SectorStatus::Success() : FailedErrno(path_, error, true);
  }

 private:
  Result<DeviceFacts> FactsOf(int fd) const {
    struct stat status {};
    if (::fstat(fd, &status) != 0) return Failure{Reason(path_, errno)};
    if (!S_ISBLK(status.st_mode)) return Failure{path_ + ": not a block device"};
    DeviceFacts facts;
    if (::ioctl(fd, BLKGETSIZE64, &facts.bytes) != 0) return Failure{Reason(path_, errno)};
    int readOnly = 0;
    if (::ioctl(fd, BLKROGET, &readOnly) != 0) return Failure{Reason(path_, errno)};
    facts.readOnly = readOnly != 0;
    // The floppy driver never sets the read-only flag: its own status of the
    // drive, polled now, says whether the disk's write-protect tab is open.
    if (facts.bytes != 0 && major(status.st_rdev) == kFloppyMajor) {
      floppy_drive_struct drive {};
      if (::ioctl(fd, FDPOLLDRVSTAT, &drive) != 0) return Failure{Reason(path_, errno)};
      if ((drive.flags & FD_DISK_WRITABLE) == 0) facts.readOnly = true;
    }
    facts.mountPoint = MountPointOf(status.st_rdev, ReadTextFile(mountTable_));
    return facts;
  }

  bool IsFloppyController() const {
    struct stat status {};
    return ::stat(path_.c_str(), &status) == 0 && S_ISBLK(status.st_mode) &&
           major(status.st_rdev) == kFloppyMajor;
  }

  SectorStatus OpenForReading() {
    if (fd_.valid()) return SectorStatus::Success();
    UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid()) return FailedErrno(path_, errno, false);
    Result<DeviceFacts> facts = FactsOf(fd.get());
    if (!facts) return SectorStatus::Failed(DiskError::GeneralFailure, facts.message());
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
      if (error == EBUSY) {
        return SectorStatus::Failed(DiskError::GeneralFailure,
                                    "refusing to write to " + path_ +
                                        ": it is in use (mounted or opened by another program)");
      }
      // A device that refuses to be opened for writing holds a disk whose
      // write-protect tab is open (the floppy driver answers so).
      if (error == EROFS) return WriteProtectedDisk(path_);
      return FailedErrno(path_, error, true);
    }
    struct stat opened {};
    Result<DeviceFacts> again = FactsOf(fd.get());
    if (::fstat(fd.get(), &opened) != 0 || opened.st_rdev != probed.st_rdev || !again ||
        again->bytes != facts->bytes) {
      return SectorStatus::Failed(DiskError::GeneralFailure,
                                  "refusing to write to " + path_ + ": the device changed while it was opened");
    }
    size_ = facts->bytes;
    fd_ = std::move(fd);
    writable_ = true;
    return SectorStatus::Success();
  }

  // Reads sectors first .. first + count - 1 with O_DIRECT, one logical block
  // of the device at a time, and stops at the first that fails, as a drive
  // that stops at the bad sector does. `buffered` is the failure of the read
  // through the cache, answered when the device cannot be read directly.
  SectorStatus ReadDirect(uint32_t first, uint32_t count, std::span<uint8_t> into, const SectorStatus& buffered) {
    if (!directFd_.valid()) {
      // The same device as the one read through the cache, or none: a
      // device node that now names another device is not read.
      UniqueFd fd(::open(path_.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC));
      struct stat cached {}, direct {};
      int blockSize = 0;
      if (!fd.valid() || ::fstat(fd_.get(), &cached) != 0 || ::fstat(fd.get(), &direct) != 0 ||
          cached.st_rdev != direct.st_rdev || ::ioctl(fd.get(), BLKSSZGET, &blockSize) != 0 ||
          blockSize < int(kDriveSectorSize) || blockSize % int(kDriveSectorSize) != 0) {
        return buffered;
      }
      void* memory = nullptr;
      if (::posix_memalign(&memory, std::max<std::size_t>(std::size_t(blockSize), 4096), std::size_t(blockSize)) != 0) {
        return buffered;
      }
      directBuffer_.reset(static_cast<uint8_t*>(memory));
      directBlock_ = std::size_t(blockSize);
      directFd_ = std::move(fd);
    }
    const uint32_t sectorsPerBlock = static_cast<uint32_t>(directBlock_ / kDriveSectorSize);
    for (uint32_t sector = first; sector < first + count;) {
      const uint32_t block = sector / sectorsPerBlock;
      const auto offset = static_cast<off_t>(uint64_t{block} * directBlock_);
      ssize_t got = -1;
      do {
        got = ::pread(directFd_.get(), directBuffer_.get(), directBlock_, offset);
      } while (got < 0 && errno == EINTR);
      if (got < 0) return FailedErrno(path_, errno, false);
      if (std::size_t(got) != directBlock_) return FailedErrno(path_, EIO, false);
      const uint32_t last = std::min(first + count, (block + 1) * sectorsPerBlock);
      std::memcpy(into.data() + std::size_t(sector - first) * kDriveSectorSize,
                  directBuffer_.get() + std::size_t(sector - block * sectorsPerBlock) * kDriveSectorSize,
                  std::size_t(last - sector) * kDriveSectorSize);
      sector = last;
    }
    return SectorStatus::Success();
  }

  int Flush() {
    if (::fsync(fd_.get()) != 0) return errno;
    if (IsFloppyController() && ::ioctl(fd_.get(), FDFLUSH) != 0) return errno;
    return 0;
  }

  std::string path_;
  std::string mountTable_;
  UniqueFd fd_;
  UniqueFd directFd_;  // the device opened with O_DIRECT, once a read has failed
  struct FreeDeleter {
    void operator()(uint8_t* bytes) const { std::free(bytes); }
  };
  std::unique_ptr<uint8_t, FreeDeleter> directBuffer_;  // one logical block, aligned for O_DIRECT
  std::size_t directBlock_ = 0;
  bool writable_ = false;
  uint64_t size_ = 0;
};

}  // namespace

SectorStatus DeviceWritePolicy(const std::string& path, const DeviceFacts& facts) {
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
  if (facts.readOnly) return WriteProtectedDisk(path);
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
    if (fields >> id >> parent >> numbers >> root >> mountPoint && numbers == wanted) return mountPoint;
  }
  return "";
}

std::unique_ptr<Drive> MakeBlockDeviceDrive(std::string path, std::string mountTable) {
  return std::make_unique<BlockDeviceDrive>(std::move(path), std::move(mountTable));
}

}  // namespace vornak::drives
