// What every drive shares: the floppy sizes, the codes of failed system
// calls, the checks of every call, and the transfers of the drives that
// stand on a file descriptor.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <type_traits>

#include "drives/drive.h"
#include "drives/drive_io.h"

namespace vornak::drives {

std::string Reason(const std::string& path, int error) { return path + ": " + std::strerror(error); }

SectorStatus FailedErrno(const std::string& path, int error, bool writing) {
  return SectorStatus::Failed(ErrorForErrno(error, writing), Reason(path, error));
}

SectorStatus WriteProtectedDisk(const std::string& path) {
  return SectorStatus::Failed(DiskError::WriteProtected, path + ": the disk is write-protected");
}

SectorStatus BeyondEnd(const std::string& path, uint32_t first, uint32_t count, uint64_t bytes) {
  return SectorStatus::Failed(DiskError::SectorNotFound,
                              path + ": sectors " + std::to_string(first) + " to " +
                                  std::to_string(uint64_t{first} + count - 1) +
                                  " lie beyond the end of the disk (" +
                                  std::to_string(bytes / kDriveSectorSize) + " sectors)");
}

bool Fits(uint32_t first, uint32_t count, uint64_t bytes) {
  return (uint64_t{first} + count) * kDriveSectorSize <= bytes;
}

namespace {

// Reads into or writes from the whole of `bytes` (written when they are
// const), resuming after short transfers. Returns 0 or the errno of the
// failure; a transfer that makes no progress is ENOSPC.
template <typename Byte>
int TransferAll(int fd, std::span<Byte> bytes, uint64_t offset) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto at = static_cast<off_t>(offset + done);
    ssize_t moved = 0;
    if constexpr (std::is_const_v<Byte>) {
      moved = ::pwrite(fd, bytes.data() + done, bytes.size() - done, at);
    } else {
      moved = ::pread(fd, bytes.data() + done, bytes.size() - done, at);
    }
    if (moved < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (moved == 0) return ENOSPC;
    done += static_cast<std::size_t>(moved);
  }
  return 0;
}

}  // namespace

SectorStatus ReadSectors(int fd, const std::string& path, uint64_t diskBytes, uint32_t first, uint32_t count,
                         std::span<uint8_t> into) {
  if (!Fits(first, count, diskBytes)) return BeyondEnd(path, first, count, diskBytes);
  const int error = TransferAll(fd, into.first(count * kDriveSectorSize), uint64_t{first} * kDriveSectorSize);
  return error == 0 ? SectorStatus::Success() : FailedErrno(path, error, false);
}

int WriteSectors(int fd, uint32_t first, uint32_t count, std::span<const uint8_t> from) {
  return TransferAll(fd, from.first(count * kDriveSectorSize), uint64_t{first} * kDriveSectorSize);
}

bool IsFloppySize(uint64_t bytes) {
  return std::find(std::begin(kFloppySizes), std::end(kFloppySizes), bytes) != std::end(kFloppySizes);
}

DiskError ErrorForErrno(int error, bool writing) {
  switch (error) {
    case EROFS:
    case EPERM:
    case EACCES:
      return writing ? DiskError::WriteProtected : DiskError::GeneralFailure;
    case ENOMEDIUM:  // no disk in the drive
    case ENXIO:      // the device is gone: a USB drive pulled out
    case ENODEV:
    case ENOENT:     // an image file that is no longer there
    case ESTALE:     // or one a network file system has lost
      return DiskError::NotReady;
    case EIO:
    case ENODATA:  // a medium error that the disk reports (a read past the page cache)
      return writing ? DiskError::WriteFault : DiskError::ReadFault;
    case ENOSPC:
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
  if (count == 0 || count > kMaxSectorsPerCall || into.size() < count * kDriveSectorSize) {
    return SectorStatus::Failed(DiskError::GeneralFailure,
                                Path() + ": a call reads 1 to 100 sectors into room for them, not " +
                                    std::to_string(count));
  }
  return DoRead(first, count, into);
}

SectorStatus Drive::Write(uint32_t first, uint32_t count, std::span<const uint8_t> from) {
  if (count == 0 || count > kMaxSectorsPerCall || from.size() < count * kDriveSectorSize) {
    return SectorStatus::Failed(DiskError::GeneralFailure,
                                Path() + ": a call writes 1 to 100 sectors from room for them, not " +
                                    std::to_string(count));
  }
  return DoWrite(first, count, from);
}

}  // namespace vornak::drives
