#include "transfer/transfer_drive.h"

#include <string>

namespace vornak {

using drives::DiskError;
using drives::SectorStatus;

SectorStatus CheckDiskHolds(drives::Drive& drive, uint64_t bytes) {
  const drives::Medium medium = drive.Inspect();
  switch (medium.state) {
    case drives::MediaState::NoDisk:
      return SectorStatus::Failed(DiskError::NotReady, medium.detail);
    case drives::MediaState::Unreadable:
    case drives::MediaState::UnknownMedia:
      return SectorStatus::Failed(DiskError::GeneralFailure, medium.detail);
    case drives::MediaState::Ready:
    case drives::MediaState::WriteProtected:
      break;
  }
  if (medium.bytes < bytes) {
    return SectorStatus::Failed(DiskError::SectorNotFound,
                                "refusing to write to " + drive.Path() + ": the disk holds " +
                                    std::to_string(medium.bytes) + " bytes, fewer than the image's " +
                                    std::to_string(bytes));
  }
  return SectorStatus::Success();
}

// The drive numbers sectors from 0 up in unsigned numbers: a negative count or
// sector never reaches it, where it would pass for a very large one. The
// drive itself refuses a count of 0 or over 100 and a sector past the end.
SectorStatus TransferDrive::Check(int32_t first, int32_t count) const {
  if (count < 0) {
    return SectorStatus::Failed(DiskError::GeneralFailure,
                                drive_.Path() + ": a call moves 1 to 100 sectors, not " + std::to_string(count));
  }
  if (first < 0) {
    return SectorStatus::Failed(DiskError::SectorNotFound,
                                drive_.Path() + ": sector " + std::to_string(first) +
                                    " lies before the start of the disk");
  }
  return SectorStatus::Success();
}

SectorStatus TransferDrive::Read(int32_t first, int32_t count, std::span<uint8_t> into) {
  if (SectorStatus checked = Check(first, count); !checked) return checked;
  return drive_.Read(static_cast<uint32_t>(first), static_cast<uint32_t>(count), into);
}

SectorStatus TransferDrive::Write(int32_t first, int32_t count, std::span<const uint8_t> from) {
  if (SectorStatus checked = Check(first, count); !checked) return checked;
  return drive_.Write(static_cast<uint32_t>(first), static_cast<uint32_t>(count), from);
}

// A reset lets go of what backs the drive as a close does, but it does not
// end the transfer: a virtual drive goes on refusing a file put in the place
// of the disk it was reading.
void TransferDrive::Recover() {
  // A reset that fails changes nothing for the transfer: the retry finds out.
  (void)drive_.Reset();
}

}  // namespace vornak
