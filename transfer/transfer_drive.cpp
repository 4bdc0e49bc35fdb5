#include "transfer/transfer_drive.h"

#include <string>

namespace vornak {
namespace {

using platform::DiskError;
using platform::Drive;
using platform::SectorStatus;

// The table a ScopedDriveTable has put in place; null: the system's.
platform::DriveTable* installed = nullptr;

platform::DriveTable& TableInUse() { return installed != nullptr ? *installed : platform::SystemDriveTable(); }

std::string NoSuchDrive(int32_t drive) { return "there is no drive " + std::to_string(drive) + " in the drive table"; }

}  // namespace

ScopedDriveTable::ScopedDriveTable(platform::DriveTable& table) : previous_(installed) { installed = &table; }

ScopedDriveTable::~ScopedDriveTable() { installed = previous_; }

platform::Medium InspectDisk(int32_t drive) {
  Drive* target = TableInUse().At(drive);
  if (target == nullptr) return {platform::MediaState::NoDisk, 0, NoSuchDrive(drive)};
  return target->Inspect();
}

std::optional<std::string> DrivePath(int32_t drive) {
  Drive* target = TableInUse().At(drive);
  if (target == nullptr) return std::nullopt;
  return target->Path();
}

SectorStatus CheckDiskHolds(int32_t drive, uint64_t bytes) {
  Drive* target = TableInUse().At(drive);
  if (target == nullptr) return SectorStatus::Failed(DiskError::NotReady, NoSuchDrive(drive));
  const platform::Medium medium = target->Inspect();
  switch (medium.state) {
    case platform::MediaState::NoDisk:
      return SectorStatus::Failed(DiskError::NotReady, medium.detail);
    case platform::MediaState::Unreadable:
    case platform::MediaState::UnknownMedia:
      return SectorStatus::Failed(DiskError::GeneralFailure, medium.detail);
    case platform::MediaState::Ready:
    case platform::MediaState::WriteProtected:
      break;
  }
  if (medium.bytes < bytes) {
    return SectorStatus::Failed(DiskError::SectorNotFound,
                                "refusing to write to " + target->Path() + ": the disk holds " +
                                    std::to_string(medium.bytes) + " bytes, fewer than the image's " +
                                    std::to_string(bytes));
  }
  return SectorStatus::Success();
}

TransferDrive::TransferDrive(int32_t drive) : table_(TableInUse()), drive_(drive) {}

TransferDrive::~TransferDrive() { table_.CloseAll(); }

// The drive numbers sectors from 0 up in unsigned numbers: a negative count or
// sector never reaches it, where it would pass for a very large one. The
// drive itself refuses a count of 0 or over 100 and a sector past the end.
SectorStatus TransferDrive::Check(int32_t first, int32_t count, Drive*& drive) const {
  drive = table_.At(drive_);
  if (drive == nullptr) return SectorStatus::Failed(DiskError::GeneralFailure, NoSuchDrive(drive_));
  if (count < 0) {
    return SectorStatus::Failed(DiskError::GeneralFailure,
                                drive->Path() + ": a call moves 1 to 100 sectors, not " + std::to_string(count));
  }
  if (first < 0) {
    return SectorStatus::Failed(DiskError::SectorNotFound,
                                drive->Path() + ": sector " + std::to_string(first) +
                                    " lies before the start of the disk");
  }
  return SectorStatus::Success();
}

SectorStatus TransferDrive::Read(int32_t first, int32_t count, std::span<uint8_t> into) {
  Drive* drive = nullptr;
  if (SectorStatus checked = Check(first, count, drive); !checked) return checked;
  return drive->Read(static_cast<uint32_t>(first), static_cast<uint32_t>(count), into);
}

SectorStatus TransferDrive::Write(int32_t first, int32_t count, std::span<const uint8_t> from) {
  Drive* drive = nullptr;
  if (SectorStatus checked = Check(first, count, drive); !checked) return checked;
  return drive->Write(static_cast<uint32_t>(first), static_cast<uint32_t>(count), from);
}

// A reset lets go of what backs each drive as a close does, but it does not
// end the transfer: a virtual drive goes on refusing a file put in the place
// of the disk it was reading.
void TransferDrive::Recover() {
  // A reset that fails changes nothing for the transfer: the retry finds out.
  (void)table_.ResetAll();
}

}  // namespace vornak
